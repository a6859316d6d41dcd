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
. "$REPO_ROOT/bench/stub-variant.sh"
pass=SelfExtractor/update/PatchPass.cpp

stub_variant_copy no-patch-pass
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
stub_variant_build
wc -c <"$copy/build/bin/SelfExtractor.exe" | tr -d ' '
