#!/bin/sh
# Measures the packer and the engine side by side with NSIS on one payload and
# prints one table (Markdown). Not a test: nothing here passes or fails.
#
#   scripts/bench.sh            # a few minutes on 2 cores; BENCH_RUNS=5 by default
#
# Builds the bench preset (Release, with the benchmarks), win64 (the engine
# under wine64) and win32 (the stub), writes the payload to build/bench/run,
# runs the in-process benchmarks (Google Benchmark), times makensis, sfxpack,
# gzip and both installers' unpacking under wine64 (a prefix of its own), and
# times the copy pass in the test prefix. Each time is the median of the runs.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"
RUNS=${BENCH_RUNS:-5}

"$REPO_ROOT/scripts/setup-deps.sh" --bench >&2
"$REPO_ROOT/scripts/build.sh" win32 win64 bench >&2
cmake --build --preset win64 --target copy_pass_bench >&2

RUN=$REPO_ROOT/build/bench/run
BIN=$REPO_ROOT/build/bench/bin
rm -rf "$RUN"
mkdir -p "$RUN"
cd "$RUN"
"$BIN/bench_payload" payload
export LC_ALL=C
FILES=$(ls payload/* | tr '\n' ' ')
RESULTS=$RUN/side.tsv
: >"$RESULTS"

# record KEY VALUE: one measurement for the table; a missing one ends the run.
record() {
    [ -n "$2" ] || { echo "bench: no figure for $1" >&2; exit 1; }
    printf '%s\t%s\n' "$1" "$2" >>"$RESULTS"
}

# median_us COMMAND...: the median wall time of $RUNS runs, in microseconds.
median_us() {
    i=0
    while [ $i -lt "$RUNS" ]; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "bench: '$*' failed" >&2; exit 1; }
        end=$(date +%s%N)
        echo $(((end - start) / 1000))
        i=$((i + 1))
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

size_of() { wc -c <"$1" | tr -d ' '; }

echo "bench: in-process benchmarks" >&2
SFX_BENCH_PAYLOAD=$RUN/payload "$BIN/archive_bench" --benchmark_repetitions="$RUNS" \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.5 \
    --benchmark_out="$RUN/inprocess.json" --benchmark_out_format=json >&2

echo "bench: gzip, sfxpack and makensis" >&2
record payload_bytes "$(cat $FILES | wc -c)"
record payload_files "$(echo $FILES | wc -w)"
# shellcheck disable=SC2086
record gzip_us "$(median_us sh -c "gzip -6 -c $FILES >/dev/null")"

# The NSIS scripts: every file into one folder, zlib, not solid, silent.
nsis_script() {
    {
        echo "$1"
        echo 'SetCompressor zlib'
        echo "OutFile \"$2\""
        echo 'RequestExecutionLevel user'
        echo 'SilentInstall silent'
        echo 'InstallDir "$TEMP\sfx-bench"'
        echo 'Section'
        echo '  SetOutPath "$INSTDIR"'
        for f in $FILES; do echo "  File \"$f\""; done
        echo 'SectionEnd'
    } >"$3"
}
nsis_script 'Target x86-ansi' nsis-x86.exe nsis-x86.nsi
nsis_script 'Unicode true
Target amd64-unicode' nsis-amd64.exe nsis-amd64.nsi
record makensis_us "$(median_us makensis -V1 nsis-x86.nsi)"
makensis -V1 nsis-amd64.nsi >/dev/null
record nsis_x86_bytes "$(size_of nsis-x86.exe)"
record nsis_amd64_bytes "$(size_of nsis-amd64.exe)"
# shellcheck disable=SC2086
record sfxpack_us "$(median_us "$BIN/sfxpack" create -q -o sfx.exe $FILES)"
# shellcheck disable=SC2086
record sfxpack_j1_us "$(median_us "$BIN/sfxpack" create -q -j 1 -o sfx.exe $FILES)"
record sfx_bytes "$(size_of sfx.exe)"
record stub_bytes "$(size_of "$REPO_ROOT/build/win32/bin/SelfExtractor.exe")"
record nsis_stub_bytes "$(size_of /usr/share/nsis/Stubs/zlib-x86-ansi)"

echo "bench: unpacking under wine64" >&2
export WINEPREFIX=$REPO_ROOT/build/wineprefix-bench WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
if [ ! -f "$WINEPREFIX/.sfx-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    touch "$WINEPREFIX/.sfx-ready"
fi
wineserver -k 2>/dev/null || true
wineserver -p  # one server for all runs: none of them pays its start
cp "$REPO_ROOT/build/win64/bin/sfxpack.exe" .
nsis_unpack() { rm -rf nsis-out && wine nsis-amd64.exe /S "/D=Z:$(pwd | tr / '\\')\\nsis-out"; }
sfx_unpack() { rm -rf sfx-out && wine sfxpack.exe extract sfx.exe sfx-out; }
record wine_start_us "$(median_us wine sfxpack.exe --help)"
record nsis_unpack_us "$(median_us nsis_unpack)"
record sfx_unpack_us "$(median_us sfx_unpack)"
diff -r payload nsis-out >/dev/null && diff -r payload sfx-out >/dev/null ||
    { echo "bench: an unpacked folder differs from the payload" >&2; exit 1; }

wineserver -k

echo "bench: the copy pass under wine64, against the test product" >&2
"$REPO_ROOT/scripts/setup-wine.sh" >&2
"$REPO_ROOT/scripts/wine-run.sh" "$REPO_ROOT/build/win64/bin/copy_pass_bench.exe" | tr -d '\r' |
    grep '^copy_pass_' >>"$RESULTS" || echo "bench: the copy pass did not run; no figure" >&2

echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $(. /etc/os-release && echo "$PRETTY_NAME")."
python3 "$REPO_ROOT/bench/report.py" "$RUN/inprocess.json" "$RESULTS"
