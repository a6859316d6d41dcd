#!/bin/sh
# Runs the archive fuzzer, the patch fuzzer, the aware patch fuzzer and the
# release fuzzer, each for a bounded time (default 60 s), from seed archives
# made by the native packer and seed patches made by the fuzz build's
# patch_seeds and aware_patch_seeds. Needs the native and fuzz builds.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_TO_RUN=${1:-60}
SEEDS=$REPO_ROOT/build/fuzz/seeds
CORPUS=$REPO_ROOT/build/fuzz/corpus
SFXPACK=$REPO_ROOT/build/native/bin/sfxpack

rm -rf "$SEEDS"
mkdir -p "$SEEDS/src" "$CORPUS"
cd "$SEEDS/src"
printf 'MZ' > stub
printf 'abc' > a.txt
: > empty.dat
seq 1 3000 > numbers.txt
head -c 6000 /dev/urandom > random.bin
"$SFXPACK" create --stub stub -o ../one.exe a.txt
"$SFXPACK" create --stub stub -o ../three.exe a.txt empty.dat numbers.txt
"$SFXPACK" create --stub stub -o ../random.exe random.bin a.txt
# A signed layout: a 64-bit image's headers as the stub, the archive, zero
# padding to a multiple of 8 and a certificate table that the security
# directory names (its content is not looked at).
put() { printf "$2" | dd of="$3" bs=1 seek="$1" conv=notrunc 2>/dev/null; }
le32() { printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
head -c 512 /dev/zero > image
put 0 'MZ' image; put 60 '\100' image; put 64 'PE' image
put 84 '\360' image                 # size of the optional header
put 88 '\013\002' image             # PE32+
put 196 '\020' image                # 16 data directories
"$SFXPACK" create --stub image -o ../signed.exe a.txt numbers.txt
length=$(wc -c < ../signed.exe)
head -c $(( (8 - length % 8) % 8 )) /dev/zero >> ../signed.exe
offset=$(wc -c < ../signed.exe)
head -c 64 /dev/urandom >> ../signed.exe
put 232 "$(le32 "$offset")$(le32 64)" ../signed.exe
cd "$REPO_ROOT"
rm -rf "$SEEDS/src"

# fuzz NAME WHAT MAX_LEN CORPUS SEEDS: runs build/fuzz/bin/NAME; 1 when it
# found a fault (its log's end is shown).
fuzz() {
    echo "run-fuzz: fuzzing $2 for $SECONDS_TO_RUN s"
    log=$REPO_ROOT/build/fuzz/$1.log
    status=0
    "$REPO_ROOT/build/fuzz/bin/$1" -max_total_time="$SECONDS_TO_RUN" -max_len="$3" \
        -print_final_stats=1 -artifact_prefix="$REPO_ROOT/build/fuzz/" "$4" "$5" \
        >"$log" 2>&1 || status=$?
    grep -E '^(Done|stat::)' "$log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "run-fuzz: the fuzzer found a fault (status $status); see $log"
        return 1
    fi
}

PATCH_SEEDS=$REPO_ROOT/build/fuzz/patch-seeds
PATCH_CORPUS=$REPO_ROOT/build/fuzz/patch-corpus
AWARE_SEEDS=$REPO_ROOT/build/fuzz/aware-seeds
AWARE_CORPUS=$REPO_ROOT/build/fuzz/aware-corpus
RELEASE_SEEDS=$REPO_ROOT/build/fuzz/release-seeds
RELEASE_CORPUS=$REPO_ROOT/build/fuzz/release-corpus
rm -rf "$PATCH_SEEDS" "$AWARE_SEEDS" "$RELEASE_SEEDS"
mkdir -p "$PATCH_SEEDS" "$PATCH_CORPUS" "$AWARE_SEEDS" "$AWARE_CORPUS" "$RELEASE_SEEDS" "$RELEASE_CORPUS"
"$REPO_ROOT/build/fuzz/bin/patch_seeds" "$PATCH_SEEDS" "$RELEASE_SEEDS"
"$REPO_ROOT/build/fuzz/bin/aware_patch_seeds" "$AWARE_SEEDS"

failed=0
fuzz fuzz_archive "ReadDirectory and ExtractAll" 16384 "$CORPUS" "$SEEDS" || failed=1
fuzz fuzz_patch "the patch applier" 8192 "$PATCH_CORPUS" "$PATCH_SEEDS" || failed=1
fuzz fuzz_aware_patch "the executable-aware patch applier" 32768 "$AWARE_CORPUS" "$AWARE_SEEDS" || failed=1
fuzz fuzz_release "release manifests and chains of patches" 16384 "$RELEASE_CORPUS" "$RELEASE_SEEDS" || failed=1
exit "$failed"
