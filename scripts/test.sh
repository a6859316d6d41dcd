#!/bin/sh
# Runs every test of every build on this machine, installing what is missing:
# native unit and packer tests, the win64 tests under wine64, the win32 build
# checks, and a bounded fuzzing run.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

"$REPO_ROOT/scripts/setup-deps.sh"
"$REPO_ROOT/scripts/setup-wine.sh"
"$REPO_ROOT/scripts/build.sh" win32 native win64 fuzz

failed=""
for preset in native win64 win32; do
    echo "== test $preset"
    ctest --preset "$preset" || failed="$failed $preset"
done
echo "== fuzz"
"$REPO_ROOT/scripts/run-fuzz.sh" "$FUZZ_SECONDS" || failed="$failed fuzz"

if [ -n "$failed" ]; then
    echo "FAILED:$failed"
    exit 1
fi
echo "All tests passed."
