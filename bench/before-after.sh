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
. "$REPO_ROOT/bench/old-tree.sh"
tree=$(old_tree "$OLD_COMMIT")
old=$(git -C "$tree" rev-parse --short=7 HEAD)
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
"$BIN/sfxpack" create -q --stub "$tree/build/win64/bin/SelfExtractor.exe" -o before-wine64.exe update/*
"$BIN/sfxpack" create -q --stub "$REPO_ROOT/build/win64/bin/SelfExtractor.exe" -o after-wine64.exe update/*
"$BIN/sfxpack" create -q --stub "$tree/build/win32/bin/SelfExtractor.exe" -o guest/before-guest32.exe update/*
"$BIN/sfxpack" create -q --stub "$REPO_ROOT/build/win32/bin/SelfExtractor.exe" -o guest/after-guest32.exe update/*
RESULTS=$RUN/runs.tsv
: >"$RESULTS"

echo "bench: the whole update under wine64, before and after in turns" >&2
"$REPO_ROOT/scripts/setup-wine.sh" >&2
. "$REPO_ROOT/scripts/wine-env.sh"
PRODUCT="$WINEPREFIX/drive_c/Program Files (x86)/VELMORA/Fabrimo"
RUN_TIMEOUT=120
. "$REPO_ROOT/bench/update-runs.sh"
unset DISPLAY  # quiet runs under Wine's null graphics driver, as scripts/bench.sh times them
wineserver -k 2>/dev/null || true
wineserver -p
in_turns wine64 "$RUNS"
wineserver -k

echo "bench: the whole update in the 32-bit guest, before and after in turns" >&2
cp -r update "$REPO_ROOT/bench/guest32-before-after.sh" "$REPO_ROOT/bench/update-runs.sh" \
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
