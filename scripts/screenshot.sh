#!/bin/sh
# Pictures of the installer's dialog as a person sees it: the win64 build
# under Wine's X11 driver on a virtual display (Xvfb), once as built (it
# carries no payload) and once with a small payload appended.
#
# Writes build/screenshots/dialog-no-data.png and dialog-ready.png (the whole
# screen) and the same names with -window for the dialog alone.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$REPO_ROOT/scripts/wine-env.sh"
# A prefix of its own: the test prefix draws with the null driver. Windows
# get Wine's own frame and caption, as there is no window manager.
export WINEPREFIX=$REPO_ROOT/build/wineprefix-display
OUT=$REPO_ROOT/build/screenshots
INSTALLER=$REPO_ROOT/build/win64/bin/SelfExtractor.exe
SFXPACK=$REPO_ROOT/build/native/bin/sfxpack
CAPTION='Fabrimo 7571 Update'

for tool in Xvfb xdpyinfo xdotool import wine; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/setup-deps.sh)" >&2; exit 1; }
done
[ -f "$INSTALLER" ] || { echo "screenshot: build win64 first" >&2; exit 1; }
[ -x "$SFXPACK" ] || { echo "screenshot: build native first" >&2; exit 1; }

. "$REPO_ROOT/scripts/virtual-display.sh"
start_virtual_display
cleanup() {
    wineserver -k 2>/dev/null || true
    stop_virtual_display
}
trap cleanup EXIT INT TERM

. "$REPO_ROOT/scripts/wine-products.sh"
boot_prefix "$WINEPREFIX" display

mkdir -p "$OUT"
work=$(mktemp -d)
printf 'sample update file\r\n' >"$work/readme.txt"
"$SFXPACK" create --stub "$INSTALLER" -o "$work/FabrimoUpdate.exe" "$work/readme.txt" >/dev/null

# shoot NAME PROGRAM: starts the program, waits for its dialog, takes the
# pictures, then leaves the dialog with Esc as a person would.
shoot() {
    wine "$2" &
    program=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$CAPTION\$" | head -n 1)
    [ -n "$window" ] || { echo "screenshot: no dialog from $2" >&2; exit 1; }
    sleep 1  # let the first paint finish
    import -window root "$OUT/$1.png"
    import -window "$window" "$OUT/$1-window.png"
    xdotool windowfocus --sync "$window" key Escape
    if ! timeout 10 sh -c "while kill -0 $program 2>/dev/null; do sleep 0.1; done"; then
        echo "screenshot: the dialog did not close on Esc" >&2
        exit 1
    fi
    echo "screenshot: $OUT/$1.png"
}

shoot dialog-no-data "$INSTALLER"
shoot dialog-ready "$work/FabrimoUpdate.exe"
rm -rf "$work"
