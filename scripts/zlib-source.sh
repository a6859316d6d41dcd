#!/bin/sh
# Unpacks zlib's Debian source package, for the shipped installer, which
# compiles the inflater itself for size (cmake/ZlibStub.cmake).
#
#   scripts/zlib-source.sh FETCH_DIR SOURCE_DIR
#
# Fetches the source package into FETCH_DIR (once, shared by the builds) with
# a list of sources of its own, so the machine's apt configuration is left as
# it is, and unpacks it into SOURCE_DIR. Does nothing when SOURCE_DIR already
# holds it.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 FETCH_DIR SOURCE_DIR" >&2; exit 2; }
FETCH_DIR=$1 SOURCE_DIR=$2
[ -f "$SOURCE_DIR/inflate.c" ] && exit 0

. "$(dirname "$0")/debian-source.sh"
dsc=$(fetch_debian_source zlib "$FETCH_DIR")

rm -rf "$SOURCE_DIR"
dpkg-source -x "$dsc" "$SOURCE_DIR" >&2
