#!/bin/sh
# Runs every test of every build on this machine, installing what is missing:
# native unit and packer tests, the win64 tests under wine64, the win32 build
# checks and the shipped 32-bit build run end to end in the 32-bit guest, a
# rebuild in another folder that must give the same bytes, and a bounded
# fuzzing run. The guest is built the first time (about 10 minutes, while the
# builds run; scripts/guest32-image.sh) and kept for later runs.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

"$REPO_ROOT/scripts/setup-deps.sh"
mkdir -p build
echo "== 32-bit guest: building it in the background if needed (log: build/guest32-image.log)"
"$REPO_ROOT/scripts/guest32-image.sh" >build/guest32-image.log 2>&1 &
guest=$!
"$REPO_ROOT/scripts/setup-wine.sh"
"$REPO_ROOT/scripts/build.sh" win32 native win64 fuzz

failed=""
for preset in native win64; do
    echo "== test $preset"
    ctest --preset "$preset" || failed="$failed $preset"
done
echo "== 32-bit guest"
guest_status=0
wait "$guest" || guest_status=$?
cat build/guest32-image.log
if [ "$guest_status" -ne 0 ]; then
    echo "The 32-bit guest could not be built (see above): the shipped 32-bit build was not run."
    failed="$failed guest32"
fi
echo "== test win32"
ctest --preset win32 || failed="$failed win32"
echo "== the same bytes from a rebuild in another folder"
"$REPO_ROOT/scripts/check-reproducible.sh" || failed="$failed reproducible"
echo "== fuzz"
"$REPO_ROOT/scripts/run-fuzz.sh" "$FUZZ_SECONDS" || failed="$failed fuzz"

if [ -n "$failed" ]; then
    echo "FAILED:$failed"
    exit 1
fi
echo "All tests passed."
