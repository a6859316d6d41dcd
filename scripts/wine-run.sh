#!/bin/sh
# Runs a Windows program in the test prefix; used as CMake's emulator for the
# win64 build's tests.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$REPO_ROOT/scripts/wine-env.sh"
[ -f "$WINEPREFIX/.sfx-ready" ] || "$REPO_ROOT/scripts/setup-wine.sh" >&2
exec wine "$@"
