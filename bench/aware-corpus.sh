#!/bin/sh
# Lays out the pairs of releases that the executable-aware patches are
# measured on besides bench/patch-corpus.sh's, in CORPUS:
#
#   zstd-x86, zstd-x64    the zstd program (zstd.exe.bin), built from Debian's
#                         libzstd source packages 1.5.4+dfsg2-5 (bookworm) and
#                         1.5.4+dfsg2-5+deb12u1 (bookworm-security) with the
#                         32-bit and 64-bit mingw compilers, as CORPUS/PAIR/old
#                         and new
#   expat-x86, expat-x64  libexpat-1.dll and xmlwf.exe.bin from Debian's expat
#                         2.5.0-1+deb12u2 (bookworm) and 2.5.0-1+deb12u6
#                         (bookworm-security), built with CMake and each compiler
#   win64                 our installer and packer built with the win64 preset at
#                         consecutive commits (BENCH_AWARE_WIN64_COMMITS, default
#                         "2448d1b 4646ee1 fad479e"): CORPUS/win64/releases names
#                         them, CORPUS/win64/COMMIT holds SelfExtractor.exe.bin
#                         and sfxpack.exe.bin (bench/aware_patches.py fleet:...)
#
#   bench/aware-corpus.sh CORPUS
#
# Builds are reproducible: each file's SHA-256 is compared with the one that
# bench/aware-corpus.sha256 lists, and one that differs (another toolchain) is
# said so on stderr and kept, as its figures then differ from the recorded
# ones. Source packages are fetched with apt-get source through a list of sources of
# its own (the machine's apt configuration is left as it is) into
# CORPUS/sources and kept; builds go with fixed flags and no link time, so that
# the two releases differ by their sources alone. Each commit is built once in
# a worktree of its own in build/bench/win64-src-COMMIT. A pair that cannot be
# had is said so on stderr and left out.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 CORPUS" >&2; exit 2; }
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
CORPUS=$(cd "$1" && pwd)
SOURCES=$CORPUS/sources
say() { echo "aware-corpus: $*" >&2; }

mkdir -p "$SOURCES/lists/partial" "$SOURCES/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$SOURCES/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_private() {
    apt-get -q -o Dir::Etc::SourceList="$SOURCES/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
        -o Dir::State::Lists="$SOURCES/lists" -o Dir::Cache="$SOURCES/cache" -o Debug::NoLocking=1 "$@"
}
apt_private update >&2 || say "apt-get update failed: only sources fetched before can be used"

# unpacked PACKAGE VERSION: the folder of the source package, unpacked with
# its patches, on stdout; nothing when it cannot be had.
unpacked() {
    folder=$SOURCES/$1_$2
    if [ ! -d "$folder" ]; then
        rm -rf "$folder.fetch"
        mkdir -p "$folder.fetch"
        if ! (cd "$folder.fetch" && apt_private source "$1=$2" >&2); then
            say "apt-get source $1=$2 failed"
            return 0
        fi
        mv "$folder.fetch" "$folder"
    fi
    find "$folder" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

compiler() { if [ "$1" = x86 ]; then echo i686-w64-mingw32-gcc; else echo x86_64-w64-mingw32-gcc; fi; }

# zstd_program SOURCE WIDTH OUT: the zstd program, its compressor and
# decompressor without assembly, compiled in one command.
zstd_program() {
    (cd "$1" && "$(compiler "$2")" -O2 -s -Wl,--no-insert-timestamp -ffile-prefix-map="$1"=. -DZSTD_DISABLE_ASM \
        -Ilib -Ilib/common lib/common/*.c lib/compress/*.c lib/decompress/*.c lib/dictBuilder/*.c programs/*.c \
        -o "$3/zstd.exe.bin")
}

# expat_library SOURCE WIDTH OUT: libexpat-1.dll and xmlwf, by expat's CMake
# build. Debian's patches test XML_DTD and XML_NS for 1, which its own
# configuration defines them as; CMake's defines them empty.
expat_library() {
    source=$1/expat
    build=$1/build-$2
    cc=$(compiler "$2")
    rm -rf "$build"
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_CXX_COMPILER="${cc%gcc}g++" -DCMAKE_RC_COMPILER="${cc%gcc}windres" -DCMAKE_BUILD_TYPE=Release \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=ON \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$source=." -DCMAKE_SHARED_LINKER_FLAGS="-s -Wl,--no-insert-timestamp" \
        -DCMAKE_EXE_LINKER_FLAGS="-s -Wl,--no-insert-timestamp" >&2
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' "$build/expat_config.h"
    cmake --build "$build" -j6 >&2
    cp "$build/libexpat-1.dll" "$3/"
    cp "$build/xmlwf/xmlwf.exe" "$3/xmlwf.exe.bin"
}

# debian_pair NAME PACKAGE OLD NEW BUILD: the program BUILD makes from the
# two versions, for both widths, as CORPUS/NAME-x86 and CORPUS/NAME-x64.
debian_pair() {
    old_source=$(unpacked "$2" "$3")
    new_source=$(unpacked "$2" "$4")
    for width in x86 x64; do
        pair=$CORPUS/$1-$width
        rm -rf "$pair"
        [ -n "$old_source" ] && [ -n "$new_source" ] || { say "so the pair '$1-$width' is left out"; continue; }
        mkdir -p "$pair/old" "$pair/new"
        if ! "$5" "$old_source" $width "$pair/old" || ! "$5" "$new_source" $width "$pair/new"; then
            say "building $2 for $width failed, so the pair '$1-$width' is left out"
            rm -rf "$pair"
            continue
        fi
        say "$1-$width: $2 $3 -> $4"
    done
}

debian_pair zstd libzstd 1.5.4+dfsg2-5 1.5.4+dfsg2-5+deb12u1 zstd_program
debian_pair expat expat 2.5.0-1+deb12u2 2.5.0-1+deb12u6 expat_library

# Our installer and packer, 64-bit, at consecutive commits.
fleet=$CORPUS/win64
rm -rf "$fleet"
mkdir -p "$fleet"
for commit in ${BENCH_AWARE_WIN64_COMMITS:-2448d1b 4646ee1 fad479e}; do
    short=$(git -C "$REPO_ROOT" rev-parse --short=7 "$commit^{commit}" 2>/dev/null) || {
        say "this clone has no commit $commit"
        continue
    }
    tree=$REPO_ROOT/build/bench/win64-src-$short
    if [ ! -f "$tree/build/win64/bin/sfxpack.exe" ]; then
        [ -d "$tree" ] || git -C "$REPO_ROOT" worktree add --detach "$tree" "$short" >&2
        say "building the win64 installer and packer at $short in $tree (once)"
        (cd "$tree" && cmake --preset win64 -DSFX_DEPS_DIR="$REPO_ROOT/build/deps" >/dev/null &&
            cmake --build --preset win64 -j6 --target sfxpack SelfExtractor) >&2 || {
            say "the win64 build at $short failed"
            continue
        }
    fi
    mkdir -p "$fleet/$short"
    cp "$tree/build/win64/bin/SelfExtractor.exe" "$fleet/$short/SelfExtractor.exe.bin"
    cp "$tree/build/win64/bin/sfxpack.exe" "$fleet/$short/sfxpack.exe.bin"
    echo "$short" >>"$fleet/releases"
done

(cd "$CORPUS" && find . -path ./sources -prune -o -type f \( -name '*.bin' -o -name '*.dll' \) -print | sed 's|^\./||' |
    sort | while read -r file; do
        expected=$(awk -v name="$file" '$2 == name { print $1 }' "$REPO_ROOT/bench/aware-corpus.sha256")
        actual=$(sha256sum "$file" | cut -d' ' -f1)
        [ "$expected" = "$actual" ] ||
            say "$file has SHA-256 $actual, not ${expected:-one} as bench/aware-corpus.sha256 lists: kept, its figures differ"
    done)
