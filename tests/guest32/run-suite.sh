#!/bin/sh
# Runs the 32-bit build's tests in the 32-bit guest (suite.sh there), in one
# boot: run-suite.sh BIN OUT, with BIN the build's program folder. Leaves
# each step's log and status in OUT (read by result.sh), the installer's
# pictures in OUT/pictures, and the times in OUT/times. Fails only when the
# guest could not be built or did not finish; the steps are judged apart.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=$1
OUT=$2
HERE=$REPO_ROOT/tests/guest32

. "$REPO_ROOT/scripts/wine-products.sh"
for product in fabrimo lite viewer; do build_package "$product"; done

input=$(dirname "$OUT")/guest32-in
rm -rf "$input" "$OUT"
mkdir -p "$input/bin" "$input/products" "$OUT"
cp "$HERE/suite.sh" "$REPO_ROOT/scripts/virtual-display.sh" "$REPO_ROOT/tests/cli/sfxpack_cli_test.sh" "$input/"
cp "$BIN"/*.exe "$input/bin/"
cp -r "$BIN/planted" "$BIN/patch-pairs" "$input/bin/"
cp "$PACKAGES"/*.msi "$FIXTURE/products" "$input/products/"

started=$(date +%s)
status=0
"$REPO_ROOT/scripts/guest32-run.sh" --timeout 1800 --out "$OUT" "$input" sh ./suite.sh || status=$?
echo "guest32: the guest run took $(($(date +%s) - started)) s in all"

if command -v convert >/dev/null; then
    for picture in "$OUT"/pictures/*.bmp; do
        [ -f "$picture" ] && convert "$picture" "${picture%.bmp}.png" && rm "$picture"
    done
fi
[ ! -f "$OUT/times" ] || { echo "guest32: seconds per step"; cat "$OUT/times"; }
if [ "$status" -ne 0 ]; then
    echo "guest32: the guest did not run the tests through (exit status $status)" >&2
    exit 1
fi
