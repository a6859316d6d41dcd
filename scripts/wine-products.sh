# Sourced by the scripts that prepare Wine prefixes: builds the test
# products of tests/fixtures/host-product with wixl and installs them into a
# prefix, once per version of their sources. Needs REPO_ROOT.
FIXTURE=$REPO_ROOT/tests/fixtures/host-product
PACKAGES=$REPO_ROOT/build/fixtures

# Boots the prefix $1 unless it is ready. Its windows use Wine's null
# graphics driver (no display needed) unless $2 is "display": then they go to
# the X display, drawn with Wine's own frames. A boot that fails (it does at
# times on a loaded machine) is started again from an empty prefix.
boot_prefix() {
    [ -f "$1/.sfx-ready" ] && return 0
    for attempt in 1 2 3; do
        echo "setup-wine: preparing $1"
        if boot_once "$1" "${2:-null}"; then
            touch "$1/.sfx-ready"
            return 0
        fi
        echo "setup-wine: booting $1 failed (attempt $attempt)" >&2
        WINEPREFIX=$1 wineserver -k 2>/dev/null || true
        rm -rf "$1"
    done
    return 1
}

boot_once() {
    mkdir -p "$1" &&
        WINEPREFIX=$1 wineboot -i &&
        if [ "$2" = display ]; then
            WINEPREFIX=$1 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
        else
            WINEPREFIX=$1 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
        fi &&
        WINEPREFIX=$1 wineserver -w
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

# Prepares the prefix $1 with the products named after it (a first argument
# "--display" boots it for the X display).
prepare_prefix() {
    graphics=null
    if [ "$1" = --display ]; then graphics=display; shift; fi
    prefix=$1
    shift
    boot_prefix "$prefix" "$graphics"
    installed=no
    for product in "$@"; do install_product "$prefix" "$product"; done
    # Let the prefix's server write the Installer's registry to disk.
    if [ "$installed" = yes ]; then WINEPREFIX=$prefix wineserver -w; fi
}

