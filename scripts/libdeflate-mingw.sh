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

mkdir -p "$FETCH_DIR"
FETCH_DIR=$(cd "$FETCH_DIR" && pwd)
# One fetch at a time: two builds may be configured at once.
exec 9>"$FETCH_DIR/.lock"
flock 9
if ! ls "$FETCH_DIR"/libdeflate_*.dsc >/dev/null 2>&1; then
    mkdir -p "$FETCH_DIR/lists/partial" "$FETCH_DIR/cache/archives/partial"
    . /etc/os-release
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME main" \
        >"$FETCH_DIR/sources.list"
    apt_private() {
        apt-get -q -o Dir::Etc::SourceList="$FETCH_DIR/sources.list" \
            -o Dir::Etc::SourceParts=/nonexistent -o Dir::State::Lists="$FETCH_DIR/lists" \
            -o Dir::Cache="$FETCH_DIR/cache" -o Debug::NoLocking=1 "$@"
    }
    apt_private update >&2
    (cd "$FETCH_DIR" && apt_private source --download-only libdeflate >&2)
fi

rm -rf "$SOURCE_DIR"
dpkg-source -x "$(ls "$FETCH_DIR"/libdeflate_*.dsc | tail -n 1)" "$SOURCE_DIR" >&2
make -C "$SOURCE_DIR" -j2 CC="$CC" AR="$AR" libdeflatestatic.lib >&2
