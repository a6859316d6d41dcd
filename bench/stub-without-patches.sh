#!/bin/sh
# What the patch support costs the shipped stub: builds this tree's 32-bit
# installer once more as the win32 build does (cmake/Installer32.cmake), from
# a copy of the tracked files as they are now whose patch pass returns at
# once, and prints that program's size in bytes. The copy and its build are
# kept in build/bench/no-patch-pass.
#
#   bench/stub-without-patches.sh
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
copy=$REPO_ROOT/build/bench/no-patch-pass
pass=SelfExtractor/update/PatchPass.cpp

mkdir -p "$copy/src"
(cd "$REPO_ROOT" && git ls-files -z | xargs -0 cp --parents -p -t "$copy/src")
# The pass's first statement returns: everything only it calls drops out of
# the link, as in an installer without patch support.
python3 - "$copy/src/$pass" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
head = "bool CUpdateStage::ApplyPatches(const char* folder)\n{\n"
if text.count(head) != 1:
    sys.exit("bench: the patch pass's head is not where it was: " + path)
open(path, "w").write(text.replace(head, head + "    return folder || !folder;\n"))
PY
cmake -S "$copy/src" -B "$copy/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$copy/src/cmake/mingw-i686.cmake" -DMINGW_THREADS=win32 \
    -DSFX_INSTALLER_ONLY=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DSFX_DEPS_DIR="$REPO_ROOT/build/deps" >&2
cmake --build "$copy/build" --target SelfExtractor >&2
wc -c <"$copy/build/bin/SelfExtractor.exe" | tr -d ' '
