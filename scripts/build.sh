#!/bin/sh
# Configures and builds the given presets (default: win32 native win64). The
# win32 installer goes first: the packers of the other builds carry it.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"
[ $# -gt 0 ] || set -- win32 native win64
for preset in "$@"; do
    echo "== build $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done
