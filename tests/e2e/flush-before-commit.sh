#!/bin/sh
# A quiet run's placed files reach the disk before the run commits: traced
# with strace, every placed file's data is flushed (an fsync on it) before
# the journal's last flush, its commit record. Without that, a power loss in
# the seconds after the commit can leave new names and sizes without their
# data, with the old copies already deleted.
# $1: sfxpack.exe; $2: the installer stub; $3: the launcher for Windows
# programs; $4: a folder to work in (made anew).
set -eu
SFXPACK=$1
STUB=$2
LAUNCHER=$3
WORK=$4
REPO_ROOT=$(cd "$(dirname "$LAUNCHER")/.." && pwd)
. "$REPO_ROOT/scripts/wine-env.sh"
PRODUCT="$WINEPREFIX/drive_c/Program Files (x86)/VELMORA/Fabrimo"
COUNT=12

fail() { echo "FAIL: $*" >&2; exit 1; }
command -v strace >/dev/null || fail "strace is needed (scripts/setup-deps.sh installs it)"
[ -d "$PRODUCT" ] || fail "the test product is not installed in $WINEPREFIX"

rm -rf "$WORK"
mkdir -p "$WORK/payload"
cd "$WORK"
trap 'for i in $(seq $COUNT); do rm -f "$PRODUCT/Flushed$i.txt"; done' EXIT
for i in $(seq $COUNT); do printf 'flushed file %s\n' "$i" > "payload/_Flushed$i.txt"; done
"$LAUNCHER" "$SFXPACK" create --stub "$STUB" -o FabrimoUpdate.exe payload/* >/dev/null

status=0
strace -f -y -qq -e trace=fsync,fdatasync -o trace.txt \
    "$LAUNCHER" FabrimoUpdate.exe /quiet /log run.log >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the run ended with $status: $(cat run.log)"
for i in $(seq $COUNT); do
    [ "$(cat "$PRODUCT/Flushed$i.txt")" = "flushed file $i" ] || fail "Flushed$i.txt was not placed"
done

# The line of the journal's last flush, and of each placed file's first.
commit=$(grep -n 'changes.journal>' trace.txt | tail -n 1 | cut -d: -f1)
[ -n "$commit" ] || fail "the journal was never flushed: $(cat trace.txt)"
for i in $(seq $COUNT); do
    flushed=$(grep -n "/VELMORA/Fabrimo/Flushed$i.txt>" trace.txt | head -n 1 | cut -d: -f1)
    [ -n "$flushed" ] || fail "Flushed$i.txt was never flushed"
    [ "$flushed" -lt "$commit" ] || fail "Flushed$i.txt was flushed after the commit record"
done
echo "every placed file was flushed before the commit record"
