#!/bin/sh
# The main job: builds everything, installs the sample host product Fabrimo
# into a demo Wine prefix, packs a sample update installer from the sample
# payload and runs it in a window. On $DISPLAY a person drives it; without a
# display it runs on a virtual one (Xvfb), is driven by keystrokes, and
# pictures of its Ready, Updating and Done states go to build/screenshots/.
# Ends by showing what landed in the product's folders.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"

"$REPO_ROOT/scripts/setup-deps.sh"
echo "== building (win32, native, win64)"
mkdir -p "$REPO_ROOT/build"
"$REPO_ROOT/scripts/build.sh" >"$REPO_ROOT/build/demo-build.log" 2>&1 ||
    { tail -n 30 "$REPO_ROOT/build/demo-build.log"; exit 1; }

. "$REPO_ROOT/scripts/wine-env.sh"
export WINEPREFIX=$REPO_ROOT/build/wineprefix-demo
. "$REPO_ROOT/scripts/wine-products.sh"

DEMO=$REPO_ROOT/build/demo
SHOTS=$REPO_ROOT/build/screenshots
BIN64=$REPO_ROOT/build/win64/bin
SFXPACK=$REPO_ROOT/build/native/bin/sfxpack
CAPTION='Fabrimo 7571 Update'
PRODUCT="$WINEPREFIX/drive_c/Program Files (x86)/VELMORA/Fabrimo"

# A display: the person's, or a virtual one for an unattended run.
. "$REPO_ROOT/scripts/virtual-display.sh"
unattended=
[ -n "${DISPLAY:-}" ] || { start_virtual_display; unattended=yes; }
cleanup() {
    wineserver -k 2>/dev/null || true
    stop_virtual_display
}
trap cleanup EXIT INT TERM

echo "== installing the sample host product Fabrimo 4.7.1 into $WINEPREFIX"
build_package fabrimo
prepare_prefix --display "$WINEPREFIX" fabrimo

echo "== packing the sample update installer"
rm -rf "$DEMO"
mkdir -p "$DEMO/payload" "$DEMO/logs" "$SHOTS"
cp "$REPO_ROOT/tests/fixtures/sample-payload/"* "$DEMO/payload/"
cp "$BIN64/UpdateProgram.exe" "$DEMO/payload/FabrimoPatch.exe"
cp "$BIN64/versioned_130.exe" "$DEMO/payload/Tool.ex_"
# The packer carries the 32-bit installer; the 64-bit one is given with --stub.
"$SFXPACK" create -q -o "$DEMO/FabrimoUpdate.exe" "$DEMO/payload/"*
"$SFXPACK" create -q --stub "$BIN64/SelfExtractor.exe" -o "$DEMO/FabrimoUpdate-x64.exe" "$DEMO/payload/"*
echo "$DEMO/FabrimoUpdate.exe (32-bit, as shipped) holds:"
"$SFXPACK" list "$DEMO/FabrimoUpdate.exe" | awk -F'\t' '{ printf "  %-18s %7d bytes\n", $2, $3 }'
echo "$DEMO/FabrimoUpdate-x64.exe: the same payload behind the 64-bit build, which runs here"

# A design file that the payload's delete list removes.
mkdir -p "$PRODUCT/Designs"
printf 'an outdated design\r\n' >"$PRODUCT/Designs/Obsolete.pdsn"
touch "$DEMO/started"
sleep 1

UPDATE_PROGRAM_LOG_DIR=$(winepath -w "$DEMO/logs")
export UPDATE_PROGRAM_LOG_DIR
wine "$DEMO/FabrimoUpdate-x64.exe" &
installer=$!

# The run's folder: under the Windows temporary folder when the installer runs
# elevated (as it always does under Wine), else under the user's.
run_folders() {
    find "$WINEPREFIX/drive_c/windows/temp" "$WINEPREFIX/drive_c/users" -maxdepth 3 \
        -type d -name 'temp_*' 2>/dev/null | wc -l
}
shoot() {
    import -window root "$SHOTS/installer-$1.png"
    echo "   picture: $SHOTS/installer-$1.png"
}

if [ -n "$unattended" ]; then
    echo "== running the installer on a virtual display"
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$CAPTION\$" | head -n 1)
    [ -n "$window" ] || { echo "demo: the installer's dialog did not appear" >&2; exit 1; }
    sleep 1
    echo "-- Ready"; shoot ready
    xdotool windowfocus --sync "$window" key Return   # Enter presses Update
    sleep 2
    echo "-- Updating"; shoot updating
    tries=0
    while [ "$(run_folders)" -ne 0 ]; do
        tries=$((tries + 1))
        [ $tries -lt 600 ] || { echo "demo: the run did not end" >&2; exit 1; }
        sleep 0.2
    done
    sleep 1
    echo "-- Done"; shoot done
    xdotool windowfocus --sync "$window" key Escape    # Exit has the focus
else
    echo "== the installer is open on $DISPLAY: click Update, then Exit"
fi
# Wine passes on the low 8 bits of the exit code: 1602 (left without running
# the update) arrives as 66.
status=0
wait "$installer" || status=$?
case $status in
    0) ;;
    66) echo "== the installer was left without running the update"; exit 0 ;;
    *) echo "demo: the installer ended with an error (exit status $status, low 8 bits)" >&2; exit 1 ;;
esac

echo "== what landed in the product's folders ($PRODUCT)"
(cd "$PRODUCT" && find . -type f -newer "$DEMO/started" | sed 's|^\./|  |' | sort)
[ -e "$PRODUCT/Designs/Obsolete.pdsn" ] || echo "  (Designs/Obsolete.pdsn was deleted by the delete list)"
if [ -f "$DEMO/logs/FabrimoPatch.exe.cmdline" ]; then
    printf "== the update program ran with: %s\n" "$(cat "$DEMO/logs/FabrimoPatch.exe.cmdline")"
fi
