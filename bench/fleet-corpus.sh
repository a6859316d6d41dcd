#!/bin/sh
# Lays out consecutive releases that scripts/bench.sh measures fleet patch
# installers on (one installer for every earlier release): the shipped
# installer (SelfExtractor.exe) and the Windows packer (sfxpack.exe) of the
# win32 build at each of several commits, oldest first, as
#
#   CORPUS/fleet/RELEASE/SelfExtractor.exe.bin and sfxpack.exe.bin
#   CORPUS/fleet/releases   the releases' names (the commits' short names),
#                           one a line, oldest first
#
# The files are laid out as *.exe.bin: in an update every .exe is an update
# program, which the installer runs and sfxpack always stores whole, so under
# their own names no patch would be made of them.
#
#   bench/fleet-corpus.sh CORPUS
#
# BENCH_FLEET_COMMITS names the commits (default five since the build became
# reproducible, each with a different installer: "1460c4a 17a0c59 2448d1b
# 4646ee1 fad479e"). Each is built once in a worktree in build/bench/src-SHORT
# (bench/old-tree.sh) and kept for later runs. A commit that this clone lacks
# or that does not build is said so on stderr and left out; with fewer than
# two releases left there is no fleet, and CORPUS/fleet is removed.
#
# Builds are reproducible, so each file's SHA-256 is compared with the one
# that bench/fleet-corpus.sha256 lists for it: one that differs (another
# toolchain) is said so on stderr and kept, as its figures then differ from
# the recorded ones.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 CORPUS" >&2; exit 2; }
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
CORPUS=$(cd "$1" && pwd)
FLEET=$CORPUS/fleet
SUMS=$REPO_ROOT/bench/fleet-corpus.sha256
COMMITS=${BENCH_FLEET_COMMITS:-1460c4a 17a0c59 2448d1b 4646ee1 fad479e}
FILES="SelfExtractor.exe sfxpack.exe"
. "$REPO_ROOT/bench/old-tree.sh"

say() { echo "fleet-corpus: $*" >&2; }

# check_sum RELEASE/FILE: says on stderr when the file's SHA-256 is not the
# one that bench/fleet-corpus.sha256 lists.
check_sum() {
    expected=$(awk -v name="$1" '$2 == name { print $1 }' "$SUMS")
    actual=$(sha256sum "$FLEET/$1" | cut -d' ' -f1)
    if [ -z "$expected" ]; then
        say "$1 has no SHA-256 in bench/fleet-corpus.sha256 (it has $actual)"
    elif [ "$expected" != "$actual" ]; then
        say "$1 has SHA-256 $actual, not $expected as bench/fleet-corpus.sha256 lists:" \
            "built by another toolchain, so its figures differ from the recorded ones"
    fi
}

rm -rf "$FLEET"
mkdir -p "$FLEET"
: >"$FLEET/releases"
previous=""
for commit in $COMMITS; do
    built=$(built_at "$commit")
    if [ -z "$built" ]; then
        say "so the release $commit is left out"
        continue
    fi
    release=$(git -C "$REPO_ROOT" rev-parse --short=7 "$commit")
    mkdir -p "$FLEET/$release"
    for file in $FILES; do
        cp "$built/$file" "$FLEET/$release/$file.bin"
        check_sum "$release/$file.bin"
    done
    if [ -n "$previous" ] && cmp -s "$FLEET/$previous/SelfExtractor.exe.bin" "$FLEET/$release/SelfExtractor.exe.bin"; then
        say "the installer at $release has the same bytes as at $previous: not a release of its own"
    fi
    echo "$release" >>"$FLEET/releases"
    previous=$release
done

count=$(wc -l <"$FLEET/releases")
if [ "$count" -lt 2 ]; then
    say "fewer than two releases could be built: no fleet"
    rm -rf "$FLEET"
    exit 0
fi
say "fleet: $count releases, oldest first: $(paste -sd ' ' "$FLEET/releases")"
