#!/bin/sh
# Installs every Debian package the project needs that is not there yet
# (dpkg-dev unpacks the libdeflate and libdivsufsort source packages for the
# mingw builds);
# with --bench also what scripts/bench.sh compares against (NSIS, gzip) and
# formats with (python3). Runs as root on CI; uses sudo otherwise. Safe to
# run again.
set -eu

PACKAGES="cmake ninja-build g++ make pkg-config
zlib1g-dev libdeflate-dev libdivsufsort-dev libssl-dev libgtest-dev googletest libbenchmark-dev
dpkg-dev
g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 libz-mingw-w64-dev
clang libclang-rt-14-dev
wine wine64 wixl msitools
osslsigncode openssl strace
xvfb xdotool imagemagick x11-utils locales"
if [ "${1:-}" = "--bench" ]; then
    PACKAGES="$PACKAGES nsis gzip python3 bsdiff zstd xdelta3 time valgrind"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

if [ -z "$missing" ]; then
    echo "setup-deps: all packages present"
else
    echo "setup-deps: installing$missing"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # wine64 only: this kernel cannot run 32-bit Linux programs, so wine32 is never pulled in.
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi

"$(dirname "$0")/setup-locale.sh"
