#!/bin/sh
# Builds libdivsufsort for a mingw-w64 target from Debian's source package,
# for the Windows builds of sfxpack's patch maker (Debian packages
# libdivsufsort for Linux only).
#
#   scripts/libdivsufsort-mingw.sh FETCH_DIR BUILD_DIR CC AR
#
# Fetches the source package into FETCH_DIR (once, shared by the targets) with
# a list of sources of its own, so the machine's apt configuration is left as
# it is; unpacks it into BUILD_DIR/source and builds the static library
# BUILD_DIR/lib/libdivsufsort.a and its header BUILD_DIR/include/divsufsort.h
# with the compiler CC and the archiver AR through the package's own CMake
# build. Does nothing when that library is already there.
set -eu
[ $# -eq 4 ] || { echo "usage: $0 FETCH_DIR BUILD_DIR CC AR" >&2; exit 2; }
FETCH_DIR=$1 BUILD_DIR=$2 CC=$3 AR=$4
[ -f "$BUILD_DIR/lib/libdivsufsort.a" ] && exit 0

. "$(dirname "$0")/debian-source.sh"
dsc=$(fetch_debian_source libdivsufsort "$FETCH_DIR")

rm -rf "$BUILD_DIR"
mkdir -p "$BUILD_DIR"
dpkg-source -x "$dsc" "$BUILD_DIR/source" >&2
# The package's build asks for an old CMake; its outputs land in BUILD_DIR.
cmake -S "$BUILD_DIR/source" -B "$BUILD_DIR" -G Ninja -Wno-dev \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$CC" -DCMAKE_AR="$AR" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_EXAMPLES=OFF -DUSE_OPENMP=OFF >&2
cmake --build "$BUILD_DIR" >&2
