#!/bin/sh
# The packer as a user runs it: outputs, messages and exit statuses.
set -u
# $1: the packer; $2, when given: a launcher to run it with (wine for the
# Windows build).
PROGRAM=$1
LAUNCHER=${2:-}
sfxpack() {
    if [ -n "$LAUNCHER" ]; then "$LAUNCHER" "$PROGRAM" "$@"; else "$PROGRAM" "$@"; fi
}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS DESCRIPTION -- COMMAND...: runs the command, keeps its
# stdout in out.txt and stderr in err.txt, and checks the exit status.
expect() {
    want=$1; what=$2; shift 3
    "$@" >out.raw 2>err.txt
    got=$?
    tr -d '\r' <out.raw >out.txt  # Windows consoles end lines with CR LF
    [ "$got" -eq "$want" ] || fail "$what: exit status $got, expected $want ($(cat err.txt))"
}

# A 1000-byte stub and the file a.txt holding abc.
head -c 1000 /dev/zero | tr '\0' 'S' > stub.exe
printf 'abc' > a.txt

expect 0 "create" -- sfxpack create --stub stub.exe -o setup.exe a.txt
{ cat stub.exe
  printf '\170\234\113\114\112\006\000\002\115\001\047'
  printf '\350\003\000\000\003\000\000\000\013\000\000\000a.txt\005\000\000\000'
  printf '\001\000\000\0001.10!ZOLT_SFX!'; } > expected.exe
cmp -s setup.exe expected.exe || fail "create: archive differs from the expected bytes"

expect 0 "list" -- sfxpack list setup.exe
[ "$(cat out.txt)" = "$(printf '0\ta.txt\t3\t11\t1000')" ] || fail "list printed: $(cat out.txt)"

# Round trip of several files of different kinds into a folder that does not exist yet.
mkdir src
head -c 300000 /dev/urandom > src/random.bin
seq 1 50000 > src/numbers.txt
: > src/empty.dat
expect 0 "create several" -- sfxpack create --stub stub.exe -o multi.exe src/random.bin src/numbers.txt src/empty.dat
expect 0 "extract" -- sfxpack extract multi.exe new/folder
for f in random.bin numbers.txt empty.dat; do
    cmp -s "src/$f" "new/folder/$f" || fail "extract: $f differs"
done
expect 0 "list several" -- sfxpack list multi.exe
[ "$(cut -f1,2 out.txt | tr '\n\t' ' :')" = "0:random.bin 1:numbers.txt 2:empty.dat " ] || fail "list order: $(cat out.txt)"

# Failures, each with its own status and a message on stderr.
expect 3 "list a file that is no archive" -- sfxpack list stub.exe
[ -s err.txt ] && [ ! -s out.txt ] || fail "no-archive: message belongs on stderr only"
expect 4 "list a missing file" -- sfxpack list missing.exe
expect 3 "extract a file that is no archive" -- sfxpack extract stub.exe out1
expect 2 "no command" -- sfxpack
expect 2 "unknown command" -- sfxpack pack x
expect 2 "create without -o" -- sfxpack create --stub stub.exe a.txt
expect 2 "create without files" -- sfxpack create --stub stub.exe -o x.exe
expect 2 "extract without folder" -- sfxpack extract setup.exe
expect 0 "help" -- sfxpack --help
grep -q "Exit status" out.txt || fail "--help does not document the exit statuses"

expect 2 "create without a stub in a packer that carries none" -- sfxpack create -o nostub.exe a.txt
grep -q -- "--stub" err.txt || fail "no-stub message does not mention --stub"
[ ! -e nostub.exe ] || fail "no-stub: an output file was created"

expect 4 "missing source" -- sfxpack create --stub stub.exe -o miss.exe a.txt nothing.txt
[ ! -e miss.exe ] || fail "missing source: an output file was created"
expect 4 "missing stub" -- sfxpack create --stub nothing.exe -o miss.exe a.txt
printf x > CON
expect 2 "a device name" -- sfxpack create --stub stub.exe -o dev.exe CON
i=0; set --
while [ $i -lt 257 ]; do set -- "$@" a.txt; i=$((i + 1)); done
expect 2 "257 files" -- sfxpack create --stub stub.exe -o many.exe "$@"
[ ! -e many.exe ] || fail "257 files: an output file was created"

# A damaged stream: that entry fails, the others are still extracted.
sfxpack create --stub stub.exe -o damaged.exe a.txt src/numbers.txt
printf '\377\377\377\377' | dd of=damaged.exe bs=1 seek=1100 conv=notrunc 2>/dev/null
expect 1 "extract a damaged entry" -- sfxpack extract damaged.exe dmg
grep -q "numbers.txt" err.txt || fail "damaged: the failed entry is not named"
[ ! -e dmg/numbers.txt ] || fail "damaged: partial output left behind"
cmp -s a.txt dmg/a.txt || fail "damaged: the good entry was not extracted"

# A crafted entry named ../escape.txt stays outside nothing: it fails.
{ cat stub.exe
  printf '\170\234\113\114\112\006\000\002\115\001\047'
  printf '\350\003\000\000\003\000\000\000\013\000\000\000../escape.txt\015\000\000\000'
  printf '\001\000\000\0001.10!ZOLT_SFX!'; } > escape.exe
mkdir -p jail
expect 1 "extract a name that leaves the folder" -- sfxpack extract escape.exe jail/inner
[ ! -e jail/escape.txt ] && [ ! -e escape.txt ] || fail "escape: a file was written outside the folder"

[ "$failures" -eq 0 ] && echo "sfxpack CLI: all checks passed"
exit "$failures"
