#!/bin/sh
# Lays out the pairs of versions that scripts/bench.sh measures patch
# installers on, each as CORPUS/PAIR/old and CORPUS/PAIR/new (files of the
# same names):
#
#   grub  the monolithic EFI programs (PE32+) of Debian's grub-efi-amd64-bin,
#         2.06-13+deb12u1 (bookworm-security) against 2.06-13+deb12u2
#         (bookworm), fetched with apt-get download and checked against the
#         SHA-256 in bench/patch-corpus.sha256
#   ours  the shipped installer (SelfExtractor.exe) and the Windows packer
#         (sfxpack.exe) of the win32 build at an older commit (a git worktree
#         in build/bench, built once and kept) against this tree's win32 build
#         (build/win32/bin, which the caller builds first). They are laid out
#         as SelfExtractor.exe.bin and sfxpack.exe.bin: in an update every
#         .exe is an update program, which the installer runs and sfxpack
#         always stores whole, so under their own names no patch would be
#         made of them.
#   fix   the same two programs built at a commit and at the one after it
#         (6a6f02f -> d07b98b, one small fix): what a patch installer of a
#         small fix carries.
#
#   bench/patch-corpus.sh CORPUS
#
# BENCH_PATCH_OLD_COMMIT names the older commit of 'ours' (default a1f87fb);
# BENCH_PATCH_NEW_COMMIT, when set, a commit built the same way in place of
# this tree's build (to measure another pair of commits).
# BENCH_PATCH_FIX_COMMITS names the two commits of 'fix' (default
# "6a6f02f d07b98b"; empty leaves the pair out). A pair that cannot be had (a
# version gone from the package lists, a download whose SHA-256 differs, a
# commit this clone lacks or that does not build) is said so on stderr and
# left out: its folder is removed, and the other pairs are still laid out.
# Each commit's worktree and build stay in build/bench/src-COMMIT for later
# runs. Downloads are kept in CORPUS/debs.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 CORPUS" >&2; exit 2; }
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
CORPUS=$(cd "$1" && pwd)
SUMS=$REPO_ROOT/bench/patch-corpus.sha256
OLD_COMMIT=${BENCH_PATCH_OLD_COMMIT:-a1f87fb}
DEBS=$CORPUS/debs
mkdir -p "$DEBS"

say() { echo "patch-corpus: $*" >&2; }

# fetch_deb PACKAGE VERSION: the .deb's path on stdout, once it is in DEBS and
# has the SHA-256 that bench/patch-corpus.sha256 lists for it; nothing (and a
# reason on stderr) when it cannot be had.
fetch_deb() {
    package=$1 version=$2
    # The file name apt gives it: the epoch's colon is written %3a.
    file=$(ls "$DEBS/${package}_$(echo "$version" | sed 's/:/%3a/')_"*.deb 2>/dev/null | head -n 1 || true)
    if [ -z "$file" ]; then
        if ! apt-cache madison "$package" 2>/dev/null | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' |
            grep -qxF "$version"; then
            say "$package $version is not in this machine's package lists (apt-cache madison $package;" \
                "run apt-get update if the lists are old): gone from the suites, so the pair '$pair' is left out"
            return 0
        fi
        if ! (cd "$DEBS" && apt-get download -q "$package=$version" >&2); then
            say "apt-get download $package=$version failed, so the pair '$pair' is left out"
            return 0
        fi
        file=$(ls "$DEBS/${package}_$(echo "$version" | sed 's/:/%3a/')_"*.deb | head -n 1)
    fi
    name=$(basename "$file")
    expected=$(awk -v name="$name" '$2 == name { print $1 }' "$SUMS")
    actual=$(sha256sum "$file" | cut -d' ' -f1)
    if [ -z "$expected" ]; then
        say "$name has no SHA-256 in bench/patch-corpus.sha256 (it has $actual), so the pair '$pair' is left out"
        return 0
    fi
    if [ "$expected" != "$actual" ]; then
        say "$name has SHA-256 $actual, not $expected as bench/patch-corpus.sha256 lists:" \
            "not the file the figures were measured on; removed, and the pair '$pair' is left out"
        rm -f "$file"
        return 0
    fi
    echo "$file"
}

# debian_pair PAIR PACKAGE OLD_VERSION NEW_VERSION FOLDER: the files of
# FOLDER in the package's two versions as CORPUS/PAIR/old and new.
debian_pair() {
    pair=$1 package=$2 old_version=$3 new_version=$4 folder=$5
    rm -rf "${CORPUS:?}/$pair"
    old_deb=$(fetch_deb "$package" "$old_version")
    new_deb=$(fetch_deb "$package" "$new_version")
    [ -n "$old_deb" ] && [ -n "$new_deb" ] || return 0
    for side in old new; do
        if [ $side = old ]; then deb=$old_deb; else deb=$new_deb; fi
        rm -rf "$CORPUS/$pair.x"
        dpkg-deb -x "$deb" "$CORPUS/$pair.x"
        mkdir -p "$CORPUS/$pair/$side"
        find "$CORPUS/$pair.x/$folder" -maxdepth 1 -type f -exec cp {} "$CORPUS/$pair/$side/" \;
    done
    rm -rf "$CORPUS/$pair.x"
    say "$pair: $package $old_version -> $new_version, $(ls "$CORPUS/$pair/new" | wc -l) files"
}

debian_pair grub grub-efi-amd64-bin 2.06-13+deb12u1 2.06-13+deb12u2 usr/lib/grub/x86_64-efi/monolithic

. "$REPO_ROOT/bench/old-tree.sh"

# commit_pair PAIR OLD_COMMIT [NEW_COMMIT]: the two programs built at
# OLD_COMMIT against those built at NEW_COMMIT, or without one against this
# tree's build, as CORPUS/PAIR/old and new; the commits' short names in
# CORPUS/PAIR/commit and new-commit (none for this tree's build).
commit_pair() {
    pair=$1 old_commit=$2 new_commit=${3:-}
    rm -rf "${CORPUS:?}/$pair"
    old_built=$(built_at "$old_commit")
    old_label=$(git -C "$REPO_ROOT" rev-parse --short=7 "$old_commit" 2>/dev/null || echo "$old_commit")
    if [ -n "$new_commit" ]; then
        new_built=$(built_at "$new_commit")
        new_label=$(git -C "$REPO_ROOT" rev-parse --short=7 "$new_commit" 2>/dev/null || echo "$new_commit")
    else
        new_built=$REPO_ROOT/build/win32/bin
        new_label="this tree's build"
    fi
    if [ -z "$old_built" ] || [ -z "$new_built" ]; then
        say "so the pair '$pair' is left out"
        return 0
    fi
    for file in SelfExtractor.exe sfxpack.exe; do
        [ -f "$new_built/$file" ] || {
            say "$new_built/$file is missing (build the win32 preset), so the pair '$pair' is left out"
            rm -rf "${CORPUS:?}/$pair"
            return 0
        }
        mkdir -p "$CORPUS/$pair/old" "$CORPUS/$pair/new"
        cp "$old_built/$file" "$CORPUS/$pair/old/$file.bin"
        cp "$new_built/$file" "$CORPUS/$pair/new/$file.bin"
    done
    echo "$old_label" >"$CORPUS/$pair/commit"
    [ -z "$new_commit" ] || echo "$new_label" >"$CORPUS/$pair/new-commit"
    say "$pair: win32 SelfExtractor.exe and sfxpack.exe at $old_label -> $new_label"
}
commit_pair ours "$OLD_COMMIT" "${BENCH_PATCH_NEW_COMMIT:-}"
FIX_COMMITS=${BENCH_PATCH_FIX_COMMITS-6a6f02f d07b98b}
if [ -n "$FIX_COMMITS" ]; then
    # shellcheck disable=SC2086
    set -- $FIX_COMMITS
    [ $# -eq 2 ] || { echo "BENCH_PATCH_FIX_COMMITS needs two commits, not '$FIX_COMMITS'" >&2; exit 2; }
    commit_pair fix "$1" "$2"
else
    rm -rf "${CORPUS:?}/fix"
fi
