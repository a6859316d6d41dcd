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
