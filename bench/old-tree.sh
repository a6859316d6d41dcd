# Sourced by the benchmarks that build an older commit beside this tree.
#
# old_tree COMMIT: prints the folder of a worktree of COMMIT,
# build/bench/src-SHORT, made once and kept for later runs.
old_tree() {
    short=$(git -C "$REPO_ROOT" rev-parse --short=7 "$1^{commit}")
    tree=$REPO_ROOT/build/bench/src-$short
    if [ "$(git -C "$tree" rev-parse --short=7 HEAD 2>/dev/null || true)" != "$short" ]; then
        rm -rf "$tree"
        git -C "$REPO_ROOT" worktree prune
        git -C "$REPO_ROOT" worktree add --detach "$tree" "$short" >&2
    fi
    echo "$tree"
}

# built_at COMMIT [PRESET TARGET FILE...]: the bin folder of COMMIT's build
# with the preset PRESET on stdout, once TARGET is built and every FILE is in
# it (by default the win32 installer and packer: win32 sfxpack
# SelfExtractor.exe sfxpack.exe); nothing, and the reason on stderr, when they
# cannot be had (a commit this clone lacks, a build that fails). Each build is
# made once in the commit's worktree (old_tree) and kept for later runs.
built_at() {
    [ $# -gt 1 ] || set -- "$1" win32 sfxpack SelfExtractor.exe sfxpack.exe
    commit=$1 preset=$2 target=$3
    shift 3
    if ! git -C "$REPO_ROOT" rev-parse --verify -q "$commit^{commit}" >/dev/null; then
        echo "$(basename "$0"): this clone has no commit $commit" >&2
        return 0
    fi
    short=$(git -C "$REPO_ROOT" rev-parse --short=7 "$commit^{commit}")
    tree=$(old_tree "$commit")
    missing=""
    for file in "$@"; do [ -f "$tree/build/$preset/bin/$file" ] || missing=yes; done
    if [ -n "$missing" ]; then
        echo "$(basename "$0"): building $target ($preset) at $short in $tree (once)" >&2
        # Source packages fetched for this tree's builds serve the other too.
        if ! (cd "$tree" && cmake --preset "$preset" -DSFX_DEPS_DIR="$REPO_ROOT/build/deps" >/dev/null &&
            cmake --build --preset "$preset" --target "$target") >&2; then
            echo "$(basename "$0"): the $preset build at $short failed" >&2
            return 0
        fi
    fi
    echo "$tree/build/$preset/bin"
}
