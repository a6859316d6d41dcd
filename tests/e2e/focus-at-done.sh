#!/bin/sh
# Done after a console update program, on a virtual display without a
# window manager: the program's console window took the activation with it,
# and the dialog takes it back, so that Enter, pressed as a person presses it
# without clicking first, goes to Exit and ends the installer. Run a few
# times: the console's end and the run's end race.
# $1: sfxpack.exe; $2: the installer stub; $3: the console update program;
# $4: a folder to work in (made anew); $5: runs (default 3).
set -eu
SFXPACK=$1
STUB=$2
CONSOLE=$3
WORK=$4
RUNS=${5:-3}
REPO_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$REPO_ROOT/scripts/wine-env.sh"
export WINEPREFIX=$REPO_ROOT/build/wineprefix-focus
. "$REPO_ROOT/scripts/wine-products.sh"
. "$REPO_ROOT/scripts/virtual-display.sh"
CAPTION='Fabrimo 7571 Update'
PRODUCT="$WINEPREFIX/drive_c/Program Files (x86)/VELMORA/Fabrimo"

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdpyinfo xdotool wine; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps.sh)"
done

start_virtual_display
cleanup() {
    [ -z "${installer:-}" ] || kill "$installer" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    stop_virtual_display
}
trap cleanup EXIT INT TERM
build_package fabrimo
prepare_prefix --display "$WINEPREFIX" fabrimo >&2

rm -rf "$WORK"
mkdir -p "$WORK/payload"
cp "$CONSOLE" "$WORK/payload/Setup.exe"
printf 'read me\r\n' >"$WORK/payload/_Readme.txt"
wine "$SFXPACK" create --stub "$STUB" -o "$WORK/FabrimoUpdate.exe" "$WORK/payload/Setup.exe" \
    "$WORK/payload/_Readme.txt" >/dev/null

run=1
while [ $run -le "$RUNS" ]; do
    rm -f "$PRODUCT/Readme.txt" "$WORK/run.log"
    wine "$WORK/FabrimoUpdate.exe" /log "$(winepath -w "$WORK/run.log")" &
    installer=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$CAPTION\$" | head -n 1)
    [ -n "$window" ] || fail "run $run: the installer's dialog did not appear"
    sleep 1
    xdotool windowfocus --sync "$window" key Return   # Enter presses Update
    tries=0
    until grep -q "Readme.txt: update result 1" "$WORK/run.log" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -lt 600 ] || fail "run $run: the update did not finish: $(cat "$WORK/run.log")"
        sleep 0.1
    done
    sleep 2  # the run's end: the folder removed, Exit enabled
    xdotool key Return   # to whatever has the focus, as a person's key goes
    if ! timeout 10 sh -c "while kill -0 $installer 2>/dev/null; do sleep 0.1; done"; then
        fail "run $run: Enter at Done did not end the installer (Exit has no focus)"
    fi
    status=0
    wait "$installer" || status=$?
    installer=
    [ "$status" -eq 0 ] || fail "run $run: the installer ended with $status (low 8 bits)"
    echo "run $run: Enter at Done ended the installer"
    run=$((run + 1))
done
