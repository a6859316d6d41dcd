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

FIXTURE=$REPO_ROOT/tests/fixtures/host-product
PACKAGES=$REPO_ROOT/build/fixtures

# Boots the prefix $1 unless it is ready.
boot_prefix() {
    [ -f "$1/.sfx-ready" ] && return 0
    echo "setup-wine: preparing $1"
    mkdir -p "$1"
    WINEPREFIX=$1 wineboot -i
    WINEPREFIX=$1 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    WINEPREFIX=$1 wineserver -w
    touch "$1/.sfx-ready"
}

# Sets name, source, code, defines (wixl's options) and hash (of what the
# package is built from) for the product named $1 in $FIXTURE/products.
read_product() {
    # shellcheck disable=SC2046
    set -- $(grep "^$1 " "$FIXTURE/products")
    name=$1 source=$2 code=$3
    shift 3
    defines="-D ProductCode=$code"
    for define in "$@"; do defines="$defines -D $define"; done
    hash=$( { cat "$FIXTURE/$source" "$FIXTURE"/files/*; echo "$defines"; } | sha256sum | cut -c1-16)
}

# Builds the package of the product named $1 unless it is up to date.
build_package() {
    read_product "$1"
    if [ -f "$PACKAGES/$name.msi" ] && [ "$(cat "$PACKAGES/$name.hash" 2>/dev/null)" = "$hash" ]; then
        return 0
    fi
    mkdir -p "$PACKAGES"
    # wixl finds the files named by the source relative to the current folder.
    # shellcheck disable=SC2086
    (cd "$FIXTURE" && wixl $defines -o "$PACKAGES/$name.msi" "$source")
    echo "$hash" >"$PACKAGES/$name.hash"
}

# Installs the product named $2 into the prefix $1 unless its marker is there.
install_product() {
    prefix=$1
    read_product "$2"
    marker=$prefix/.sfx-product-$name-$hash
    [ -f "$marker" ] && return 0

    echo "setup-wine: installing $name $code into $prefix"
    # An older build of the product under the same code must go first: the
    # Installer refuses a second package for an installed product.
    WINEPREFIX=$prefix wine msiexec /x "$code" /qn || true
    if ! WINEPREFIX=$prefix wine msiexec /i "Z:$(echo "$PACKAGES/$name.msi" | tr / '\\')" /qn; then
        echo "setup-wine: msiexec could not install $PACKAGES/$name.msi into $prefix" >&2
        exit 1
    fi
    rm -f "$prefix/.sfx-product-$name-"*
    touch "$marker"
    installed=yes
}

# Prepares the prefix $1 with the products named after it.
prepare_prefix() {
    prefix=$1
    shift
    boot_prefix "$prefix"
    installed=no
    for product in "$@"; do install_product "$prefix" "$product"; done
    # Let the prefix's server write the Installer's registry to disk.
    if [ "$installed" = yes ]; then WINEPREFIX=$prefix wineserver -w; fi
}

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
