#!/bin/sh
# Builds libdeflate for a mingw-w64 target from Debian's source package, for
# the Windows builds of sfxpack (Debian packages libdeflate for Linux only).
#
#   scripts/libdeflate-mingw.sh FETCH_DIR SOURCE_DIR CC AR
#
# Fetches the source package into FETCH_DIR (once, shared by the targets) with
# a list of sources of its own, so the machine's apt configuration is left as
# it is; unpacks it into SOURCE_DIR and builds SOURCE_DIR/libdeflatestatic.lib
# (the package's name for its static library on Windows targets) with the
# compiler CC and the archiver AR through the package's own Makefile. Does
# nothing when that library is already there.
set -eu
[ $# -eq 4 ] || { echo "usage: $0 FETCH_DIR SOURCE_DIR CC AR" >&2; exit 2; }
FETCH_DIR=$1 SOURCE_DIR=$2 CC=$3 AR=$4
[ -f "$SOURCE_DIR/libdeflatestatic.lib" ] && exit 0

. "$(dirname "$0")/debian-source.sh"
dsc=$(fetch_debian_source libdeflate "$FETCH_DIR")

rm -rf "$SOURCE_DIR"
dpkg-source -x "$dsc" "$SOURCE_DIR" >&2
make -C "$SOURCE_DIR" -j2 CC="$CC" AR="$AR" libdeflatestatic.lib >&2
