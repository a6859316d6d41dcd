#!/bin/sh
# The main job: builds everything, packs a sample update installer with the
# packer, lists it and unpacks it again with the installer's own engine.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"

"$REPO_ROOT/scripts/setup-deps.sh"
"$REPO_ROOT/scripts/build.sh" native win32 >/dev/null

DEMO=$REPO_ROOT/build/demo
SFXPACK=$REPO_ROOT/build/native/bin/sfxpack
STUB=$REPO_ROOT/build/win32/bin/sfxpack.exe
rm -rf "$DEMO"
mkdir -p "$DEMO/payload"
cp "$REPO_ROOT/tests/fixtures/sample-payload/"* "$DEMO/payload/"

echo "== packing $(ls "$DEMO/payload" | wc -l) files behind the 32-bit stub"
"$SFXPACK" create --stub "$STUB" -o "$DEMO/FabrimoUpdate.exe" "$DEMO/payload/"*
ls -l "$DEMO/FabrimoUpdate.exe"
echo "== directory (index, name, size, packed size, offset)"
"$SFXPACK" list "$DEMO/FabrimoUpdate.exe"
echo "== unpacking into $DEMO/extracted"
"$SFXPACK" extract "$DEMO/FabrimoUpdate.exe" "$DEMO/extracted"
diff -r "$DEMO/payload" "$DEMO/extracted" && echo "unpacked files match the payload"
