#!/bin/sh
# The copy pass's time per file at an older commit against this tree's, in
# one run: bench/CopyPassBench.cpp (256 small files handed to the update
# workers by the real dialog, new and replacing, against the installed test
# product, under wine64) built at both, run ROUNDS times each in turns.
# Prints the medians and their ratio (Markdown); not a test.
#
#   bench/copy-pass-before-after.sh [OLD_COMMIT [ROUNDS]]   # default a1f87fb, 10
#
# The older commit is built once in build/bench/src-COMMIT (a worktree).
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"
OLD_COMMIT=${1:-a1f87fb}
ROUNDS=${2:-10}

"$REPO_ROOT/scripts/setup-deps.sh" >&2
. "$REPO_ROOT/bench/old-tree.sh"
tree=$(old_tree "$OLD_COMMIT")
old=$(git -C "$tree" rev-parse --short=7 HEAD)
for dir in "$tree" "$REPO_ROOT"; do
    (cd "$dir" && cmake --preset win64 -DSFX_DEPS_DIR="$REPO_ROOT/build/deps" >/dev/null &&
        cmake --build --preset win64 --target copy_pass_bench) >&2
done
"$REPO_ROOT/scripts/setup-wine.sh" >&2

RESULTS=$REPO_ROOT/build/bench/copy-pass-before-after.tsv
mkdir -p "$(dirname "$RESULTS")"
: >"$RESULTS"
round=0
while [ $round -lt "$ROUNDS" ]; do
    for side in before after; do
        dir=$tree
        [ $side = before ] || dir=$REPO_ROOT
        "$REPO_ROOT/scripts/wine-run.sh" "$dir/build/win64/bin/copy_pass_bench.exe" \
            --gtest_filter='CopyPassBench.SmallFiles*' | tr -d '\r' |
            sed -n "s/^\(copy_pass_us_per_file\|copy_pass_replacing_us_per_file\)\t/$side\t\1\t/p" >>"$RESULTS"
    done
    round=$((round + 1))
done

echo "Measured $(date -u +%Y-%m-%d), $old against $(git rev-parse --short=7 HEAD), $ROUNDS rounds each in turns; medians per file."
python3 - "$RESULTS" <<'PYTHON'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    side, key, value = line.split()
    runs.setdefault((side, key), []).append(float(value))
print("| Copy pass, per file | Before | After | After / before |")
print("|---|---:|---:|---:|")
for key, name in (("copy_pass_us_per_file", "new files"), ("copy_pass_replacing_us_per_file", "replacing files")):
    before = statistics.median(runs[("before", key)]) / 1000
    after = statistics.median(runs[("after", key)]) / 1000
    print(f"| {name} | {before:.2f} ms | {after:.2f} ms | {after / before:.3f} |")
PYTHON
