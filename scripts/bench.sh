#!/bin/sh
# Measures the packer and the engine side by side with NSIS on one payload (the
# installer sizes on two) and prints one table (Markdown). Not a test: nothing
# here passes or fails.
#
#   scripts/bench.sh            # a few minutes on 2 cores; BENCH_RUNS=5 by default
#   scripts/bench.sh --sizes    # only the installer sizes, on both payloads
#   scripts/bench.sh --patches  # only the patch installers, on pairs of versions
#   scripts/bench.sh --fleet    # only the fleet patch installer, on consecutive releases
#
# Builds the bench preset (Release, with the benchmarks), win64 (the engine
# under wine64) and win32 (the stub), writes the payload to build/bench/run,
# runs the in-process benchmarks (Google Benchmark), times makensis, sfxpack,
# gzip and both installers' unpacking under wine64 (a prefix of its own),
# measures peak memory packing and unpacking a 512 MiB file, times the copy
# pass in the test prefix, and times a whole update of the test product by our
# installer (/quiet) and by an NSIS installer (/S) that writes the same files:
# under wine64 with the win64 build, and in the 32-bit guest with the shipped
# build against NSIS x86-ansi (scripts/guest32-run.sh; the first run builds
# the guest, about 10 minutes).
# Each time is the median of the runs. Installer sizes are also measured on a
# second payload in which many files repeat another's bytes.
#
# Patch installers (also alone: scripts/bench.sh --patches) are measured on
# pairs of real versions that bench/patch-corpus.sh lays out in
# build/bench/corpus: two versions of Debian's grub-efi-amd64-bin (its EFI
# programs, PE files; the downloads are checked against
# bench/patch-corpus.sha256), our own win32 installer and packer at an
# older commit (BENCH_PATCH_OLD_COMMIT, default a1f87fb, built once in a
# worktree in build/bench) against this tree's build (or
# BENCH_PATCH_NEW_COMMIT's), and the same two programs before and after one
# small fix (BENCH_PATCH_FIX_COMMITS, default "6a6f02f d07b98b"). For each
# pair: the patch installer's payload against Debian's bsdiff 4.3, zstd
# --patch-from and xdelta3, and against the full --best installer; making it
# with sfxpack -j 1 (time and peak memory); applying (bench/PatchBench.cpp in
# process, and the peak memory of one patch applied by patch_run). And what
# the patch support costs the stub: its size against this tree's stub built
# without the patch pass (bench/stub-without-patches.sh), and against the
# older commit's.
#
# The fleet patch installer (also alone: scripts/bench.sh --fleet), one
# installer for every earlier release, is measured on consecutive releases
# that bench/fleet-corpus.sh lays out: our win32 installer and packer built at
# several commits (BENCH_FLEET_COMMITS), the newest as FILE... and each
# earlier one a base (sfxpack create --best --base NAME=OLD ...). Its payload
# against the references: for each file that changes, the least of the sum of
# direct bsdiff 4.3 patches from each base's distinct content and the sum of
# patches from each release to the next; direct zstd --patch-from patches;
# the full --best installer. Then the bases it serves (sfxpack check, extract
# --base), making it on every core and with -j 1 (/usr/bin/time -v: time, CPU
# time, peak memory), and with one base against the one-base installer of
# the sfxpack at BENCH_FLEET_ONE_BASE_COMMIT (default fad479e, built once in
# a worktree) plus the manifest. An sfxpack that refuses named bases leaves
# the installer's rows "not measured"; the references are measured all the
# same.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO_ROOT"
RUNS=${BENCH_RUNS:-5}
SIZES_ONLY=""
PATCHES_ONLY=""
FLEET_ONLY=""
[ "${1:-}" != "--sizes" ] || SIZES_ONLY=yes
[ "${1:-}" != "--patches" ] || PATCHES_ONLY=yes
[ "${1:-}" != "--fleet" ] || FLEET_ONLY=yes
. "$REPO_ROOT/bench/old-tree.sh"

"$REPO_ROOT/scripts/setup-deps.sh" --bench >&2
if [ -n "$PATCHES_ONLY$FLEET_ONLY" ]; then
    # The stub and the Windows packer (the pair 'ours'), and the native tools.
    cmake --preset win32 >/dev/null
    cmake --build --preset win32 --target sfxpack >&2
    "$REPO_ROOT/scripts/build.sh" bench >&2
elif [ -n "$SIZES_ONLY" ]; then
    "$REPO_ROOT/scripts/build.sh" win32 bench >&2
else
    "$REPO_ROOT/scripts/build.sh" win32 win64 bench >&2
    cmake --build --preset win64 --target copy_pass_bench >&2
fi
[ -n "$SIZES_ONLY" ] || cmake --build --preset bench --target patch_bench patch_run >&2

RUN=$REPO_ROOT/build/bench/run
BIN=$REPO_ROOT/build/bench/bin
rm -rf "$RUN"
mkdir -p "$RUN"
cd "$RUN"
export LC_ALL=C
RESULTS=$RUN/side.tsv
: >"$RESULTS"

# record KEY VALUE: one measurement for the table; a missing one ends the run.
record() {
    [ -n "$2" ] || { echo "bench: no figure for $1" >&2; exit 1; }
    printf '%s\t%s\n' "$1" "$2" >>"$RESULTS"
}

size_of() { wc -c <"$1" | tr -d ' '; }

# median_us COMMAND...: the median wall time of $RUNS runs, in microseconds.
# When BEFORE names a command, it runs before each run, outside the timing.
median_us() {
    i=0
    while [ $i -lt "$RUNS" ]; do
        [ -z "${BEFORE:-}" ] || $BEFORE >/dev/null
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "bench: '$*' failed" >&2; exit 1; }
        end=$(date +%s%N)
        echo $(((end - start) / 1000))
        i=$((i + 1))
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# peak_kb COMMAND...: the command's peak resident memory, in KiB (what
# /usr/bin/time -v calls its maximum resident set size).
peak_kb() { /usr/bin/time -f %M -o peak.txt "$@" >/dev/null 2>&1 && cat peak.txt; }

# heap_peak COMMAND...: the most the command's heap held at once, in bytes
# (valgrind's massif): what it allocated, without the code and the libraries'
# pages that its peak resident memory also counts.
heap_peak() {
    valgrind -q --tool=massif --massif-out-file=massif.out "$@" >/dev/null 2>&1 &&
        sed -n 's/^mem_heap_B=//p' massif.out | sort -n | tail -n 1
}

# bsdiff_patch OLD NEW, zstd_patch OLD NEW, xdelta3_patch OLD NEW: the
# reference patch from OLD to NEW (Debian's bsdiff 4.3; zstd -19 --long=27
# --patch-from; xdelta3 -9), applied back and compared with NEW; its size in
# PATCH_BYTES. A patch that does not give NEW ends the run.
bsdiff_patch() {
    bsdiff "$1" "$2" ref.bsdiff
    bspatch "$1" ref.out ref.bsdiff
    applied bsdiff "$2" ref.bsdiff
}
zstd_patch() {
    zstd -q -f -19 --long=27 --patch-from="$1" "$2" -o ref.zst 2>/dev/null
    zstd -q -f -d --long=27 --patch-from="$1" ref.zst -o ref.out
    applied zstd "$2" ref.zst
}
xdelta3_patch() {
    xdelta3 -f -9 -e -s "$1" "$2" ref.xd3
    xdelta3 -f -d -s "$1" ref.xd3 ref.out
    applied xdelta3 "$2" ref.xd3
}
applied() {
    cmp -s ref.out "$2" || { echo "bench: $1's patch of $2 does not apply" >&2; exit 1; }
    PATCH_BYTES=$(size_of "$3")
}

# The patch installers, on each pair of versions that the corpus has (a pair
# it could not lay out gets "not measured" rows); writes patch.json.
patch_installers() {
    echo "bench: patch installers, on pairs of versions" >&2
    corpus=$REPO_ROOT/build/bench/corpus
    "$REPO_ROOT/bench/patch-corpus.sh" "$corpus" >&2
    stub_bytes=$(size_of "$REPO_ROOT/build/win32/bin/SelfExtractor.exe")
    record patch_stub_bytes "$stub_bytes"
    record patch_stub_without_bytes "$("$REPO_ROOT/bench/stub-without-patches.sh")"
    if [ -f "$corpus/ours/commit" ]; then
        record patch_old_commit "$(cat "$corpus/ours/commit")"
        record patch_old_stub_bytes "$(size_of "$corpus/ours/old/SelfExtractor.exe.bin")"
        if [ -f "$corpus/ours/new-commit" ]; then
            record patch_new_commit "$(cat "$corpus/ours/new-commit")"
            record patch_stub_bytes_new "$(size_of "$corpus/ours/new/SelfExtractor.exe.bin")"
        fi
    fi
    if [ -f "$corpus/fix/commit" ]; then
        record patch_fix_old_commit "$(cat "$corpus/fix/commit")"
        record patch_fix_new_commit "$(cat "$corpus/fix/new-commit")"
    fi
    # What a run of each program holds whatever its input: sfxpack printing
    # its version, patch_run doing nothing, patch_run with SHA-256 started
    # (natively OpenSSL's start-up, which the Windows installer, hashing
    # through the CryptoAPI, does not have), and patch_run applying the patch
    # of a 4 KiB file (its fixed costs: buffers, zlib, SHA-256).
    record patch_make_base_kb "$(peak_kb "$BIN/sfxpack" --version)"
    record patch_apply_rest_kb "$(peak_kb "$BIN/patch_run" rest)"
    record patch_apply_hash_kb "$(peak_kb "$BIN/patch_run" hash)"
    seq 1000 1999 | head -c 4096 >tiny.old
    seq 1000 1999 | sed 's/^1500$/15000/' | head -c 4096 >tiny.new
    "$BIN/patch_run" make tiny.old tiny.new tiny.patch
    record patch_apply_base_kb "$(peak_kb "$BIN/patch_run" apply tiny.patch tiny.old tiny.out)"
    cmp -s tiny.new tiny.out || { echo "bench: the 4 KiB patch did not give the new file" >&2; exit 1; }
    record patch_apply_rest_heap "$(heap_peak "$BIN/patch_run" rest)"
    record patch_apply_base_heap "$(heap_peak "$BIN/patch_run" apply tiny.patch tiny.old tiny.out)"

    for pair in grub ours fix; do
        dir=$corpus/$pair
        [ -d "$dir/new" ] || { echo "bench: no pair '$pair'; its rows say not measured" >&2; continue; }
        echo "bench: patch installers, pair '$pair'" >&2
        new=$(ls "$dir"/new/* | tr '\n' ' ')
        p=patch_${pair}_
        # shellcheck disable=SC2086
        record ${p}files "$(echo $new | wc -w)"
        # shellcheck disable=SC2086
        record ${p}new_bytes "$(cat $new | wc -c)"
        largest=$(ls -S "$dir"/old/* | head -n 1)
        record ${p}largest_old_bytes "$(size_of "$largest")"

        # The installers' payloads: each file less the stub, whose size the
        # first entry's offset confirms.
        # shellcheck disable=SC2086
        "$BIN/sfxpack" create -q -j 1 --base "$dir/old" -o "patch-$pair.exe" $new 2>"patch-$pair.log"
        [ "$("$BIN/sfxpack" list "patch-$pair.exe" | head -n 1 | cut -f 5)" = "$stub_bytes" ] ||
            { echo "bench: patch-$pair.exe does not carry build/win32/bin/SelfExtractor.exe" >&2; exit 1; }
        record ${p}payload_bytes "$(($(size_of "patch-$pair.exe") - stub_bytes))"
        record ${p}patched "$("$BIN/sfxpack" list "patch-$pair.exe" | awk -F '\t' '$6 == "patch" && $7 != "release manifest"' | wc -l)"
        # shellcheck disable=SC2086
        "$BIN/sfxpack" create -q --best -o "full-$pair.exe" $new
        record ${p}full_payload_bytes "$(($(size_of "full-$pair.exe") - stub_bytes))"

        # The references, each patch applied back and compared.
        bsdiff_sum=0 zstd_sum=0 xdelta3_sum=0
        for file in $new; do
            old=$dir/old/$(basename "$file")
            if [ ! -f "$old" ] || cmp -s "$old" "$file"; then continue; fi
            bsdiff_patch "$old" "$file"
            bsdiff_sum=$((bsdiff_sum + PATCH_BYTES))
            zstd_patch "$old" "$file"
            zstd_sum=$((zstd_sum + PATCH_BYTES))
            xdelta3_patch "$old" "$file"
            xdelta3_sum=$((xdelta3_sum + PATCH_BYTES))
        done
        record ${p}bsdiff_bytes "$bsdiff_sum"
        record ${p}zstd_bytes "$zstd_sum"
        record ${p}xdelta3_bytes "$xdelta3_sum"

        # Making the patch installer on one thread: its time, the same files
        # packed whole for comparison, and its peak memory.
        # shellcheck disable=SC2086
        record ${p}make_us "$(median_us "$BIN/sfxpack" create -q -j 1 --base "$dir/old" -o "patch-$pair.exe" $new)"
        # shellcheck disable=SC2086
        record ${p}whole_us "$(median_us "$BIN/sfxpack" create -q -j 1 -o "whole-$pair.exe" $new)"
        # shellcheck disable=SC2086
        record ${p}make_kb "$(peak_kb "$BIN/sfxpack" create -q -j 1 --base "$dir/old" -o "patch-$pair.exe" $new)"
        # The same with glibc's threshold for giving large blocks their own
        # mapping held at its initial 128 KiB: glibc raises it when such a
        # block is freed, and later large blocks then stay in the heap.
        # shellcheck disable=SC2086
        record ${p}make_fixed_kb "$(peak_kb env MALLOC_MMAP_THRESHOLD_=131072 "$BIN/sfxpack" create -q -j 1 \
            --base "$dir/old" -o "patch-$pair.exe" $new)"

        # Making and applying the patch of the largest old file, each alone
        # in a process.
        record ${p}make_one_kb "$(peak_kb "$BIN/patch_run" make "$largest" "$dir/new/$(basename "$largest")" \
            largest.patch)"
        record ${p}apply_old_bytes "$(size_of "$largest")"
        record ${p}apply_kb "$(peak_kb "$BIN/patch_run" apply largest.patch "$largest" largest.out)"
        record ${p}apply_heap "$(heap_peak "$BIN/patch_run" apply largest.patch "$largest" largest.out)"
        cmp -s largest.out "$dir/new/$(basename "$largest")" ||
            { echo "bench: the patch of $largest did not give the new file" >&2; exit 1; }
        rm -f largest.out largest.patch ref.*
    done

    echo "bench: patches in process" >&2
    SFX_BENCH_PATCH_CORPUS=$corpus "$BIN/patch_bench" --benchmark_repetitions="$RUNS" \
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.5 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_out="$RUN/patch.json" --benchmark_out_format=json >&2
}

# payload_of ARCHIVE: the sum of the packed sizes of its entries (sfxpack list).
payload_of() { "$BIN/sfxpack" list "$1" | awk -F '\t' '{ n += $4 } END { print n + 0 }'; }

# record_timed KEY COMMAND...: $RUNS runs of the command, each under
# /usr/bin/time -v: the median wall time and CPU time (user + system) as
# KEY_us and KEY_cpu_us, in microseconds, and the largest peak resident
# memory as KEY_kb, in KiB. The wall time is taken around the run, finer
# than the hundredths of a second that /usr/bin/time gives.
record_timed() {
    key=$1
    shift
    : >timed.txt
    i=0
    while [ $i -lt "$RUNS" ]; do
        start=$(date +%s%N)
        /usr/bin/time -v -o time-v.txt "$@" >/dev/null 2>&1 || { echo "bench: '$*' failed" >&2; exit 1; }
        end=$(date +%s%N)
        awk -F ': ' -v wall=$(((end - start) / 1000)) '
            /User time|System time/ { cpu += $2 }
            /Maximum resident set size/ { kb = $2 }
            END { printf "%d %.0f %d\n", wall, cpu * 1e6, kb }' time-v.txt >>timed.txt
        i=$((i + 1))
    done
    record "${key}_us" "$(median_of 1 <timed.txt)"
    record "${key}_cpu_us" "$(median_of 2 <timed.txt)"
    record "${key}_kb" "$(cut -d' ' -f3 timed.txt | sort -n | tail -n 1)"
}

# median_of FIELD: the median of the space-separated FIELD of stdin's lines.
median_of() { cut -d' ' -f"$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The fleet patch installer, one for every earlier release, on consecutive
# releases that bench/fleet-corpus.sh lays out: the newest release's files as
# FILE..., every earlier release a base. The references (bsdiff and zstd
# patches, the full installer) are measured by any sfxpack; the installer
# itself only by one that takes several named bases (--base NAME=OLD): the
# refusal of another is recorded, and its rows say not measured.
fleet_installers() {
    echo "bench: the fleet patch installer, on consecutive releases" >&2
    corpus=$REPO_ROOT/build/bench/corpus
    "$REPO_ROOT/bench/fleet-corpus.sh" "$corpus" >&2
    fleet=$corpus/fleet
    [ -f "$fleet/releases" ] || { echo "bench: no releases for a fleet; its rows say not measured" >&2; return 0; }
    releases=$(cat "$fleet/releases")
    newest=$(tail -n 1 "$fleet/releases")
    bases=$(sed '$d' "$fleet/releases")
    previous=$(echo "$bases" | tail -n 1)
    new=$(ls "$fleet/$newest"/* | tr '\n' ' ')
    record fleet_releases "$(paste -sd ' ' "$fleet/releases")"
    # shellcheck disable=SC2086
    record fleet_files "$(echo $new | wc -w)"
    # shellcheck disable=SC2086
    record fleet_new_bytes "$(cat $new | wc -c)"
    # shellcheck disable=SC2046
    record fleet_largest_old_bytes "$(size_of "$(ls -S $(for base in $bases; do echo "$fleet/$base"/*; done) |
        head -n 1)")"

    # The full installer, which serves every release.
    # shellcheck disable=SC2086
    "$BIN/sfxpack" create -q --best -o fleet-full.exe $new
    record fleet_full_payload_bytes "$(payload_of fleet-full.exe)"

    fleet_references

    # Today's one-base patch installer from the newest base, made by the
    # sfxpack of BENCH_FLEET_ONE_BASE_COMMIT (default fad479e, the last that
    # takes one base only), for the fleet installer with that base alone.
    today_commit=${BENCH_FLEET_ONE_BASE_COMMIT:-fad479e}
    today=$(built_at "$today_commit" native sfxpack sfxpack)
    if [ -n "$today" ]; then
        record fleet_today_commit "$(git -C "$REPO_ROOT" rev-parse --short=7 "$today_commit")"
        # shellcheck disable=SC2086
        "$today/sfxpack" create -q --best --base "$fleet/$previous" -o fleet-today.exe $new
        record fleet_today_payload_bytes "$(payload_of fleet-today.exe)"
    fi

    set --
    for base in $bases; do set -- "$@" --base "$base=$fleet/$base"; done
    # shellcheck disable=SC2086
    if ! "$BIN/sfxpack" create -q --best "$@" -o fleet.exe $new 2>fleet.log; then
        refusal=$(tail -n 1 fleet.log | tr '\t' ' ')
        record fleet_refused "${refusal:-no message}"
        echo "bench: sfxpack create refused the named bases ($(tail -n 1 fleet.log));" \
            "the fleet installer is not measured" >&2
        return 0
    fi
    record fleet_payload_bytes "$(payload_of fleet.exe)"
    record fleet_patches "$("$BIN/sfxpack" list fleet.exe | awk -F '\t' '$6 == "patch" && $7 != "release manifest"' | wc -l)"
    record fleet_entries "$("$BIN/sfxpack" list fleet.exe | awk -F '\t' '$1 ~ /^[0-9]+$/' | wc -l)"
    # shellcheck disable=SC2086
    fleet_check fleet.exe $bases

    # Making it on every core and on one thread (time, CPU time, peak memory).
    record fleet_jobs "$(nproc)"
    # shellcheck disable=SC2086
    record_timed fleet_make "$BIN/sfxpack" create -q --best "$@" -o fleet.exe $new
    # shellcheck disable=SC2086
    record_timed fleet_make_j1 "$BIN/sfxpack" create -q --best -j 1 "$@" -o fleet.exe $new
    record fleet_make_base_kb "$(peak_kb "$BIN/sfxpack" --version)"

    # Applying the chain from the oldest release through every later one in
    # the installer's own engine (patch_bench's ApplyChain, median).
    SFX_BENCH_FLEET_CORPUS=$fleet "$BIN/patch_bench" --benchmark_filter=ApplyChain \
        --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true --benchmark_min_time=0.5 \
        --benchmark_out=fleet-chain.json --benchmark_out_format=json >&2
    record fleet_chain_bytes_per_s "$(python3 -c 'import json, sys
runs = [r for r in json.load(open(sys.argv[1]))["benchmarks"] if r.get("aggregate_name") == "median"]
print(round(runs[0]["bytes_per_second"]))' fleet-chain.json)"
    record fleet_chain_steps "$(echo "$bases" | wc -l)"

    # One base: the fleet installer against today's one-base installer and
    # the fleet installer's manifest (the entry that list names the release manifest).
    # shellcheck disable=SC2086
    if "$BIN/sfxpack" create -q --best --base "$previous=$fleet/$previous" -o fleet-one.exe $new 2>fleet.log; then
        record fleet_one_payload_bytes "$(payload_of fleet-one.exe)"
        record fleet_one_manifest_bytes "$("$BIN/sfxpack" list fleet-one.exe |
            awk -F '\t' '$7 == "release manifest" { n += $4 } END { print n + 0 }')"
    else
        echo "bench: sfxpack create refused one named base ($(tail -n 1 fleet.log))" >&2
    fi
}

# fleet_references: for each of the newest release's files that some base
# has in other bytes (fleet_file_N_...; bench/report.py sums them), the
# references that the fleet installer is held to: (a) direct, the patches
# from each base's distinct content straight to the new file; (b)
# consecutive, the patches from each release's content to the next
# release's; the less of the two; the same for zstd. Each patch is applied
# back. A base without the file needs it whole: its references are then the
# file's size packed in the full installer.
fleet_references() {
    changed=0
    for file in $new; do
        name=$(basename "$file")
        lacking=""
        for base in $bases; do [ -f "$fleet/$base/$name" ] || lacking="$lacking $base"; done
        contents=$(for base in $bases; do [ ! -f "$fleet/$base/$name" ] || sha256sum "$fleet/$base/$name"; done |
            awk -v new="$(sha256sum "$file" | cut -d' ' -f1)" '$1 != new && !seen[$1]++ { print $2 }')
        [ -n "$contents$lacking" ] || continue
        changed=$((changed + 1))
        k=fleet_file_${changed}_
        whole=$("$BIN/sfxpack" list fleet-full.exe | awk -F '\t' -v name="$name" '$2 == name { print $4 }')
        record ${k}name "$name"
        record ${k}bytes "$(size_of "$file")"
        record ${k}whole "$whole"
        # shellcheck disable=SC2086
        record ${k}contents "$(echo $contents | wc -w)"
        if [ -n "$lacking" ]; then
            echo "bench: $name is missing from$lacking: its references are the whole file" >&2
            direct=$whole consecutive=$whole min=$whole zstd=$whole zstd_consecutive=$whole
        else
            direct=0 zstd=0
            for old in $contents; do
                bsdiff_patch "$old" "$file"
                direct=$((direct + PATCH_BYTES))
                zstd_patch "$old" "$file"
                zstd=$((zstd + PATCH_BYTES))
            done
            consecutive=0 zstd_consecutive=0 earlier=""
            for release in $releases; do
                if [ -n "$earlier" ] && ! cmp -s "$fleet/$earlier/$name" "$fleet/$release/$name"; then
                    bsdiff_patch "$fleet/$earlier/$name" "$fleet/$release/$name"
                    consecutive=$((consecutive + PATCH_BYTES))
                    zstd_patch "$fleet/$earlier/$name" "$fleet/$release/$name"
                    zstd_consecutive=$((zstd_consecutive + PATCH_BYTES))
                fi
                earlier=$release
            done
            min=$direct
            [ "$consecutive" -ge "$min" ] || min=$consecutive
        fi
        record ${k}direct "$direct"
        record ${k}consecutive "$consecutive"
        record ${k}min "$min"
        record ${k}zstd "$zstd"
        record ${k}zstd_consecutive "$zstd_consecutive"
    done
    record fleet_changed "$changed"
    rm -f ref.*
}

# fleet_check ARCHIVE BASE...: how many of the bases the fleet installer
# serves, by sfxpack check ARCHIVE BASE and by sfxpack extract --base BASE:
# each file that it gives must be the newest release's, and each that it
# does not give the base's own in the newest release's bytes.
fleet_check() {
    archive=$1
    shift
    checked=0 extracted=0
    for base in "$@"; do
        "$BIN/sfxpack" check "$archive" "$fleet/$base" >/dev/null 2>&1 && checked=$((checked + 1))
        rm -rf fleet-out
        "$BIN/sfxpack" extract --base "$fleet/$base" "$archive" fleet-out >/dev/null 2>&1 || continue
        same=yes
        for file in "$fleet/$newest"/*; do
            name=$(basename "$file")
            if [ -f "fleet-out/$name" ]; then
                cmp -s "$file" "fleet-out/$name" || same=""
            else
                cmp -s "$file" "$fleet/$base/$name" || same=""
            fi
        done
        [ -z "$same" ] || extracted=$((extracted + 1))
    done
    rm -rf fleet-out
    record fleet_bases "$#"
    record fleet_checked "$checked"
    record fleet_extracted "$extracted"
}

measured() {
    echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $(. /etc/os-release && echo "$PRETTY_NAME")."
}
if [ -n "$PATCHES_ONLY" ]; then
    patch_installers
    measured
    python3 "$REPO_ROOT/bench/report.py" --patches "$RUN/patch.json" "$RESULTS"
    exit 0
fi
if [ -n "$FLEET_ONLY" ]; then
    fleet_installers
    measured
    python3 "$REPO_ROOT/bench/report.py" --fleet "$RESULTS"
    exit 0
fi

"$BIN/bench_payload" payload
FILES=$(ls payload/* | tr '\n' ' ')

# nsis_script HEADER OUT NSI FILE...: an NSIS script that puts every FILE into
# one folder, zlib, not solid, silent.
nsis_script() {
    header=$1 out=$2 nsi=$3
    shift 3
    {
        echo "$header"
        echo 'SetCompressor zlib'
        echo "OutFile \"$out\""
        echo 'RequestExecutionLevel user'
        echo 'SilentInstall silent'
        echo 'InstallDir "$TEMP\sfx-bench"'
        echo 'Section'
        echo '  SetOutPath "$INSTDIR"'
        for f in "$@"; do echo "  File \"$f\""; done
        echo 'SectionEnd'
    } >"$nsi"
}

# The installers' sizes: ours (default and --best, win32 stub) against NSIS,
# which also stores identical data once, on both payloads.
echo "bench: installer sizes" >&2
"$BIN/bench_payload" --repeated repeated
REPEATED=$(ls repeated/* | tr '\n' ' ')
# shellcheck disable=SC2086
record payload_bytes "$(cat $FILES | wc -c)"
record payload_files "$(echo $FILES | wc -w)"
nsis_script 'Target x86-ansi' nsis-x86.exe nsis-x86.nsi $FILES
nsis_script 'Unicode true
Target amd64-unicode' nsis-amd64.exe nsis-amd64.nsi $FILES
nsis_script 'Target x86-ansi' nsis-repeated.exe nsis-repeated.nsi $REPEATED
for nsi in nsis-x86 nsis-amd64 nsis-repeated; do makensis -V1 $nsi.nsi >/dev/null; done
record nsis_x86_bytes "$(size_of nsis-x86.exe)"
record nsis_amd64_bytes "$(size_of nsis-amd64.exe)"
# shellcheck disable=SC2086
"$BIN/sfxpack" create -q -o sfx.exe $FILES
record sfx_bytes "$(size_of sfx.exe)"
# shellcheck disable=SC2086
"$BIN/sfxpack" create -q --best -o sfx-best.exe $FILES
record sfx_best_bytes "$(size_of sfx-best.exe)"
record stub_bytes "$(size_of "$REPO_ROOT/build/win32/bin/SelfExtractor.exe")"
record nsis_stub_bytes "$(size_of /usr/share/nsis/Stubs/zlib-x86-ansi)"
# shellcheck disable=SC2086
record repeated_bytes "$(cat $REPEATED | wc -c)"
record repeated_files "$(echo $REPEATED | wc -w)"
# shellcheck disable=SC2086
record repeated_copies "$(md5sum $REPEATED | sort | awk '$1 == last { n++ } { last = $1 } END { print n + 0 }')"
record repeated_nsis_x86_bytes "$(size_of nsis-repeated.exe)"
# shellcheck disable=SC2086
"$BIN/sfxpack" create -q -o sfx-repeated.exe $REPEATED
record repeated_sfx_bytes "$(size_of sfx-repeated.exe)"
# shellcheck disable=SC2086
"$BIN/sfxpack" create -q --best -o sfx-repeated-best.exe $REPEATED
record repeated_sfx_best_bytes "$(size_of sfx-repeated-best.exe)"
rm -rf repeated-out
"$BIN/sfxpack" extract sfx-repeated-best.exe repeated-out >/dev/null
diff -r repeated repeated-out >/dev/null || { echo "bench: the repeated payload came back different" >&2; exit 1; }
if [ -n "$SIZES_ONLY" ]; then
    python3 "$REPO_ROOT/bench/report.py" --sizes "$RESULTS"
    exit 0
fi

# The repetitions of all benchmarks are interleaved, so that a load that comes
# and goes on a shared machine weighs on ours and the references alike.
echo "bench: in-process benchmarks" >&2
SFX_BENCH_PAYLOAD=$RUN/payload "$BIN/archive_bench" --benchmark_repetitions="$RUNS" \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$RUN/inprocess.json" --benchmark_out_format=json >&2

echo "bench: gzip, sfxpack and makensis" >&2
# shellcheck disable=SC2086
record gzip_us "$(median_us sh -c "gzip -6 -c $FILES >/dev/null")"
record makensis_us "$(median_us makensis -V1 nsis-x86.nsi)"
# shellcheck disable=SC2086
record sfxpack_us "$(median_us "$BIN/sfxpack" create -q -o sfx.exe $FILES)"
# shellcheck disable=SC2086
record sfxpack_j1_us "$(median_us "$BIN/sfxpack" create -q -j 1 -o sfx.exe $FILES)"
# shellcheck disable=SC2086
record sfxpack_best_us "$(median_us "$BIN/sfxpack" create -q --best -o sfx-best.exe $FILES)"

echo "bench: peak memory with a 512 MiB file" >&2
# The payload over and over (cat stops when head has enough): as compressible
# as the payload itself.
# shellcheck disable=SC2086
while cat $FILES; do :; done | head -c 536870912 >big.bin
record pack_big_kb "$(peak_kb "$BIN/sfxpack" create -q -o big.exe big.bin)"
rm -rf big-out
record extract_big_kb "$(peak_kb "$BIN/sfxpack" extract big.exe big-out)"
cmp -s big.bin big-out/big.bin || { echo "bench: the 512 MiB file came back different" >&2; exit 1; }
rm -rf big.bin big.exe big-out
# --best holds whole files: its peak on the payload, whose largest file is 5 MiB.
# shellcheck disable=SC2086
record pack_best_kb "$(peak_kb "$BIN/sfxpack" create -q --best -o sfx-best.exe $FILES)"

patch_installers
fleet_installers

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

echo "bench: the whole update under wine64, our installer /quiet against NSIS /S" >&2
# The payload under names that the update places into the product's folders:
# the name rules read an underscore as a subfolder, so underscores are
# dropped, except in Data_Table.bin, which goes into the product's Data
# folder. The NSIS installer writes the same files to the same places.
. "$REPO_ROOT/scripts/wine-env.sh"
PRODUCT="$WINEPREFIX/drive_c/Program Files (x86)/VELMORA/Fabrimo"
rm -rf update
mkdir update
for f in payload/*; do
    name=$(basename "$f")
    case $name in Data_*) ;; *) name=$(echo "$name" | tr -d _) ;; esac
    cp "$f" "update/$name"
done
destination() { case $1 in Data_*) echo "Data/${1#Data_}" ;; *) echo "$1" ;; esac; }
"$BIN/sfxpack" create -q --stub "$REPO_ROOT/build/win64/bin/SelfExtractor.exe" -o sfx-update.exe update/*
# nsis_update_script TARGET OUTPUT: the NSIS installer of the same update for
# TARGET (its Target and Unicode lines), written to OUTPUT.nsi.
nsis_update_script() {
    {
        echo "$1"
        echo 'SetCompressor zlib'
        echo "OutFile \"$2.exe\""
        echo 'RequestExecutionLevel user'
        echo 'SilentInstall silent'
        echo 'InstallDir "C:\Program Files (x86)\VELMORA\Fabrimo"'  # where the 32-bit product is
        echo 'Section'
        echo '  SetOutPath "$INSTDIR"'
        for f in update/*; do case $f in update/Data_*) ;; *) echo "  File \"$f\"" ;; esac; done
        echo '  SetOutPath "$INSTDIR\Data"'
        echo '  File /oname=Table.bin "update/Data_Table.bin"'
        echo 'SectionEnd'
    } >"$2.nsi"
}
nsis_update_script 'Unicode true
Target amd64-unicode' nsis-update
makensis -V1 nsis-update.nsi >/dev/null
# Each run starts from the product as installed: what a run placed goes.
unplace() { for f in update/*; do rm -f "$PRODUCT/$(destination "$(basename "$f")")"; done; }
placed() {
    for f in update/*; do cmp -s "$f" "$PRODUCT/$(destination "$(basename "$f")")" || return 1; done
}
sfx_update() { timeout 60 wine sfx-update.exe /quiet; }
nsis_update() { wine nsis-update.exe /S; }
wineserver -k 2>/dev/null || true
wineserver -p
(unset DISPLAY; BEFORE=unplace; record nsis_update_us "$(median_us nsis_update)")
placed || { echo "bench: the NSIS installer did not place every file" >&2; exit 1; }
# The installer runs quietly only with /quiet; without it, it would wait for
# a click, so a run that does not end in time gives no figure.
if (unset DISPLAY; unplace && timeout 60 wine sfx-update.exe /quiet >/dev/null 2>&1) && placed; then
    (unset DISPLAY; BEFORE=unplace; record sfx_update_us "$(median_us sfx_update)")
    placed || { echo "bench: our installer did not place every file" >&2; exit 1; }
    # The same runs with their logs, which split them: unpacking per small
    # file (under 64 KiB), the copy pass per file placed, and its finish.
    i=0
    while [ $i -lt "$RUNS" ]; do
        unplace
        (unset DISPLAY; timeout 60 wine sfx-update.exe /quiet /log "update-$i.log" >/dev/null 2>&1) && placed ||
            { echo "bench: a logged quiet run failed" >&2; exit 1; }
        i=$((i + 1))
    done
    python3 "$REPO_ROOT/bench/update_log.py" update 65536 update-*.log >>"$RESULTS"
else
    echo "bench: the installer did not finish a quiet run; no whole-update figure" >&2
fi
unplace
wineserver -k

echo "bench: the whole update in the 32-bit guest, the shipped installer /quiet against NSIS x86-ansi /S" >&2
# Both 32-bit, under the same emulation (scripts/guest32-run.sh), against the
# test product installed there by the 32-bit Windows Installer.
rm -rf guest guest-out
mkdir guest
cp -r update "$REPO_ROOT/bench/guest32-update.sh" "$REPO_ROOT/scripts/virtual-display.sh" guest/
"$BIN/sfxpack" create -q --stub "$REPO_ROOT/build/win32/bin/SelfExtractor.exe" -o guest/sfx-update.exe update/*
(cd guest && nsis_update_script 'Target x86-ansi' nsis-update && makensis -V1 nsis-update.nsi >/dev/null)
. "$REPO_ROOT/scripts/wine-products.sh"
build_package fabrimo
cp "$PACKAGES/fabrimo.msi" guest/Fabrimo.msi
if "$REPO_ROOT/scripts/guest32-run.sh" --timeout 1800 --out guest-out guest sh ./guest32-update.sh "$RUNS" >&2; then
    tr ' ' '\t' <guest-out/results >>"$RESULTS"
else
    echo "bench: the guest run failed; no figure for the 32-bit whole update" >&2
fi

measured
python3 "$REPO_ROOT/bench/report.py" "$RUN/inprocess.json" "$RESULTS" "$RUN/patch.json"
