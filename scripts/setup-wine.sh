#!/bin/sh
# Prepares the test Wine prefix (wine64 only): a booted prefix whose windows
# use Wine's null graphics driver, so that tests run without a display.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$REPO_ROOT/scripts/wine-env.sh"

if [ ! -f "$WINEPREFIX/.sfx-ready" ]; then
    echo "setup-wine: preparing $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    wineserver -w
    touch "$WINEPREFIX/.sfx-ready"
fi
