#!/bin/sh
# Configures and builds the given presets (default: native win64 win32).
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"
[ $# -gt 0 ] || set -- native win64 win32
for preset in "$@"; do
    echo "== build $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done
