#!/bin/sh
# Prepares the test Wine prefixes (wine64 only): each is booted, its windows
# use Wine's null graphics driver so that tests run without a display, and it
# holds the test products that its tests ask the Windows Installer about
# (tests/fixtures/host-product, built with wixl into build/fixtures/NAME.msi):
#
#   build/wineprefix              Fabrimo 4.7.1 under the first known product
#                                 code; FabrimoLite and FabrimoViewer
#   build/wineprefix-second-code  Fabrimo 4.6.2 under the second known code,
#                                 without the design files component; FabrimoLite
#   build/wineprefix-candidates   FabrimoLite and FabrimoViewer only
#
# (the first is $SFX_WINEPREFIX when that is set). A product is installed
# once: a marker in the prefix names it with a hash of its source, so a
# changed source replaces the installed product and an unchanged one costs
# nothing. Runs without input; safe to run again and from parallel tests.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)

# One setup at a time; the lock is not passed on to Wine's server.
if [ -z "${SFX_SETUP_WINE_LOCKED:-}" ]; then
    mkdir -p "$REPO_ROOT/build"
    SFX_SETUP_WINE_LOCKED=1 exec flock -o "$REPO_ROOT/build/.setup-wine.lock" "$0" "$@"
fi
. "$REPO_ROOT/scripts/wine-env.sh"

. "$REPO_ROOT/scripts/wine-products.sh"

# The double-byte name tests need a Japanese locale beside the prefixes.
"$REPO_ROOT/scripts/setup-locale.sh" || echo "setup-wine: no ja_JP.UTF-8 locale" >&2

for product in fabrimo fabrimo-second lite viewer; do build_package "$product"; done

# The prefixes are independent, so they are prepared side by side.
prepare_prefix "$WINEPREFIX" fabrimo lite viewer &
main=$!
prepare_prefix "$REPO_ROOT/build/wineprefix-second-code" fabrimo-second lite &
second=$!
prepare_prefix "$REPO_ROOT/build/wineprefix-candidates" lite viewer &
candidates=$!
status=0
for job in $main $second $candidates; do wait "$job" || status=1; done
exit $status
