#!/bin/sh
# The installer built at an older commit against this tree's, in one run:
# the whole update of the test product with the benchmark payload (207 files,
# 11.3 MB), /quiet /log, by both in turns: under wine64 with the win64 build
# and in the 32-bit guest with the shipped build. Each run is timed from the
# process's start to its end, and its log splits it into start-up (to the
# directory read), extraction (to the extraction result) and the copy pass
# (to the exit code). Prints one table (Markdown); not a test.
#
#   bench/before-after.sh [OLD_COMMIT]    # default d1d9c49; BENCH_RUNS runs each (5)
#
# The older commit is built once in build/bench/src-COMMIT (a worktree, as
# bench/patch-corpus.sh builds it); this tree's builds are brought up to date.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"
OLD_COMMIT=${1:-d1d9c49}
RUNS=${BENCH_RUNS:-5}

"$REPO_ROOT/scripts/setup-deps.sh" --bench >&2
old=$(git rev-parse --short=7 "$OLD_COMMIT^{commit}")
tree=$REPO_ROOT/build/bench/src-$old
if [ "$(git -C "$tree" rev-parse --short=7 HEAD 2>/dev/null || true)" != "$old" ]; then
    rm -rf "$tree"
    git worktree prune
    git worktree add --detach "$tree" "$old" >&2
fi
echo "bench: the installer at $old (win32 and win64, once) and at this tree" >&2
for dir in "$tree" "$REPO_ROOT"; do
    (cd "$dir" &&
        cmake --preset win32 -DSFX_DEPS_DIR="$REPO_ROOT/build/deps" >/dev/null &&
        cmake --build --preset win32 --target SelfExtractor &&
        cmake --preset win64 -DSFX_DEPS_DIR="$REPO_ROOT/build/deps" >/dev/null &&
        cmake --build --preset win64 --target SelfExtractor) >&2
done
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_payload sfxpack >&2
BIN=$REPO_ROOT/build/bench/bin

RUN=$REPO_ROOT/build/bench/before-after
rm -rf "$RUN"
mkdir -p "$RUN/update" "$RUN/guest"
cd "$RUN"
"$BIN/bench_payload" payload >/dev/null
# Names that the update places into the product's folders, as scripts/bench.sh
# gives them: no underscores but in Data_Table.bin, which goes into Data.
for f in payload/*; do
    name=$(basename "$f")
    case $name in Data_*) ;; *) name=$(echo "$name" | tr -d _) ;; esac
    cp "$f" "update/$name"
done
for build in win64 win32; do
    "$BIN/sfxpack" create -q --stub "$tree/build/$build/bin/SelfExtractor.exe" -o "before-$build.exe" update/*
    "$BIN/sfxpack" create -q --stub "$REPO_ROOT/build/$build/bin/SelfExtractor.exe" -o "after-$build.exe" update/*
done
RESULTS=$RUN/runs.tsv
: >"$RESULTS"

echo "bench: the whole update under wine64, before and after in turns" >&2
"$REPO_ROOT/scripts/setup-wine.sh" >&2
. "$REPO_ROOT/scripts/wine-env.sh"
PRODUCT="$WINEPREFIX/drive_c/Program Files (x86)/VELMORA/Fabrimo"
destination() { case $1 in Data_*) echo "Data/${1#Data_}" ;; *) echo "$1" ;; esac; }
unplace() { for f in update/*; do rm -f "$PRODUCT/$(destination "$(basename "$f")")"; done; }
placed() {
    for f in update/*; do cmp -s "$f" "$PRODUCT/$(destination "$(basename "$f")")" || return 1; done
}
# one_run KEY INSTALLER: the run's wall time and its log, as a line of RESULTS.
one_run() {
    unplace
    rm -f run.log
    start=$(date +%s%N)
    (unset DISPLAY; timeout 120 wine "$2" /quiet /log run.log >/dev/null 2>&1) ||
        { echo "bench: $2 failed" >&2; exit 1; }
    end=$(date +%s%N)
    placed || { echo "bench: $2 did not place every file" >&2; exit 1; }
    printf '%s\t%s\t%s\n' "$1" $(((end - start) / 1000)) "$(tr -d '\r' <run.log | tr '\n' '|')" >>"$RESULTS"
}
wineserver -k 2>/dev/null || true
wineserver -p
one_run warm before-win64.exe
one_run warm after-win64.exe
i=0
while [ $i -lt "$RUNS" ]; do
    one_run wine64_before before-win64.exe
    one_run wine64_after after-win64.exe
    i=$((i + 1))
done
unplace
wineserver -k

echo "bench: the whole update in the 32-bit guest, before and after in turns" >&2
cp -r update before-win32.exe after-win32.exe "$REPO_ROOT/bench/guest32-before-after.sh" \
    "$REPO_ROOT/scripts/virtual-display.sh" guest/
. "$REPO_ROOT/scripts/wine-products.sh"
build_package fabrimo
cp "$PACKAGES/fabrimo.msi" guest/Fabrimo.msi
if "$REPO_ROOT/scripts/guest32-run.sh" --timeout 2400 --out guest-out guest sh ./guest32-before-after.sh "$RUNS" >&2; then
    cat guest-out/runs.tsv >>"$RESULTS"
else
    echo "bench: the guest run failed; no 32-bit figures" >&2
fi

echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores, $old against $(git -C "$REPO_ROOT" rev-parse --short=7 HEAD) ($RUNS runs each, in turns; medians)."
python3 "$REPO_ROOT/bench/before_after_report.py" "$RESULTS" \
    "$(wc -c <"$tree/build/win32/bin/SelfExtractor.exe")" "$(wc -c <"$REPO_ROOT/build/win32/bin/SelfExtractor.exe")"
