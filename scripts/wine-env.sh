# Sourced by the scripts that run Windows programs: the test Wine prefix of
# this checkout, quiet, with Mono and Gecko not offered.
REPO_ROOT=${REPO_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
export WINEPREFIX=${SFX_WINEPREFIX:-$REPO_ROOT/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
