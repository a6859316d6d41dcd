#!/bin/sh
# What the executable-aware applier would cost the shipped stub: builds this
# tree's 32-bit installer once more as the win32 build does
# (cmake/Installer32.cmake), from a copy of the tracked files as they are now
# whose patch chains go through the applier of both kinds
# (ApplyAwarePatch, the one engine with the aware kind's steps) instead of
# the plain kind's alone, and prints that program's size in bytes. Then, on
# stderr, the code (.text) and constants (.rdata) that each of the aware
# kind's own objects takes, compiled alone for i686 with the installer's
# flags (-Oz, no exceptions, no type information). The copy and its build
# are kept in build/bench/aware-patch-pass.
#
#   bench/stub-with-aware-patches.sh
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$REPO_ROOT/bench/stub-variant.sh"
chain=SelfExtractor/patch/PatchSet.cpp

stub_variant_copy aware-patch-pass
python3 - "$copy/src/$chain" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
call = "ApplyPatch(file, source, target, progress, context, &stepFindings);"
include = '#include "PatchSet.h"\n'
if text.count(call) != 1 or text.count(include) != 1:
    sys.exit("bench: the patch chain's call of the applier is not where it was: " + path)
text = text.replace(include, include + '#include "AwarePatchApplier.h"\n')
text = text.replace(call, "ApplyAwarePatch(file, source, target, progress, context, &stepFindings);")
open(path, "w").write(text)
PY
stub_variant_build

mkdir -p "$copy/objects"
total=0
constants=0
for name in AwarePatchApplier AwarePatchFormat ReferenceLabels ImageReferences ImageLayout PeImage ElfObject GrowingArray; do
    object=$copy/objects/$name.o
    i686-w64-mingw32-g++ -std=c++17 -Oz -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
        -mpreferred-stack-boundary=2 -msse2 -mfpmath=sse -DNOMINMAX -DWIN32_LEAN_AND_MEAN \
        -I"$copy/src/SelfExtractor" -I"$REPO_ROOT/build/deps/zlib-mingw-i686/include" -I/usr/i686-w64-mingw32/include \
        -c "$copy/src/SelfExtractor/patch/$name.cpp" -o "$object"
    text=$(i686-w64-mingw32-size -A "$object" | awk '$1 ~ /^\.text/ { sum += $2 } END { print sum + 0 }')
    rdata=$(i686-w64-mingw32-size -A "$object" | awk '$1 ~ /^\.rdata/ { sum += $2 } END { print sum + 0 }')
    echo "stub-with-aware-patches: $name.cpp: $text B of code, $rdata B of constants" >&2
    total=$((total + text))
    constants=$((constants + rdata))
done
echo "stub-with-aware-patches: the aware applier's objects: $total B of code, $constants B of constants" >&2
wc -c <"$copy/build/bin/SelfExtractor.exe" | tr -d ' '
