#!/bin/sh
# Rebuilds this tree in another folder and checks that it gives the same
# bytes as the builds in build/: the shipped 32-bit installer, the 64-bit
# one, and the installer that the packer writes with the stub it carries.
# The copy holds the tree's files (tracked and new, not ignored ones) under
# another path, so a source or build folder that reached a program would
# show. Needs build/win32, build/win64 and build/native (scripts/build.sh).
#
#   scripts/check-reproducible.sh
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"
OTHER=$(mktemp -d /tmp/sfx-rebuild.XXXXXX)
trap 'rm -rf "$OTHER"' EXIT
mkdir "$OTHER/tree"
git ls-files -z --cached --others --exclude-standard |
    tar --null -T - -cf - | tar -xf - -C "$OTHER/tree"

# quietly COMMAND...: runs it with its output kept, shown only when it fails.
quietly() {
    "$@" >"$OTHER/step.log" 2>&1 || { cat "$OTHER/step.log"; exit 1; }
}
configure() {  # configure BUILD-FOLDER CMAKE-ARGUMENTS...
    folder=$1
    shift
    quietly cmake -S "$OTHER/tree" -B "$OTHER/$folder" -G Ninja -DSFX_DEPS_DIR="$REPO_ROOT/build/deps" "$@"
}

echo "== rebuilding in $OTHER"
# As cmake/Installer32.cmake builds the shipped installer.
configure installer32 -DCMAKE_TOOLCHAIN_FILE="$OTHER/tree/cmake/mingw-i686.cmake" \
    -DMINGW_THREADS=win32 -DSFX_INSTALLER_ONLY=ON -DCMAKE_BUILD_TYPE=MinSizeRel
quietly cmake --build "$OTHER/installer32" --target SelfExtractor
# As the win64 preset builds its installer.
configure win64 -DCMAKE_TOOLCHAIN_FILE="$OTHER/tree/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly cmake --build "$OTHER/win64" --target SelfExtractor
# The native packer, carrying the stub rebuilt above.
configure native -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSFX_STUB="$OTHER/installer32/bin/SelfExtractor.exe"
quietly cmake --build "$OTHER/native" --target sfxpack

failed=0
same() {  # same WHAT OURS REBUILT
    if cmp -s "$2" "$3"; then
        echo "same bytes: $1"
    else
        echo "FAIL: $1 differs between $2 and $3"
        failed=1
    fi
}
same "the shipped 32-bit installer" build/win32/bin/SelfExtractor.exe "$OTHER/installer32/bin/SelfExtractor.exe"
same "the 64-bit installer" build/win64/bin/SelfExtractor.exe "$OTHER/win64/bin/SelfExtractor.exe"

# Both packers pack the sample payload with the stub they carry, the second
# from a copy whose files have other times.
cp -R tests/fixtures/sample-payload "$OTHER/payload"
build/native/bin/sfxpack create -q -o "$OTHER/ours.exe" tests/fixtures/sample-payload/*
"$OTHER/native/bin/sfxpack" create -q -o "$OTHER/rebuilt.exe" "$OTHER"/payload/*
same "an installer that sfxpack writes" "$OTHER/ours.exe" "$OTHER/rebuilt.exe"
exit "$failed"
