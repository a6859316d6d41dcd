#!/bin/sh
# The packer as a user runs it: outputs, messages and exit statuses.
set -u
# $1: the packer; $2: the installer stub it carries; $3, when given: a
# launcher to run it with (wine for the Windows build).
PROGRAM=$1
BUILTIN_STUB=$2
LAUNCHER=${3:-}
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

# Without --stub the packer writes the 32-bit installer it carries.
expect 0 "create with the built-in stub" -- sfxpack create -o builtin.exe a.txt
stub_size=$(wc -c <"$BUILTIN_STUB")
cmp -s -n "$stub_size" builtin.exe "$BUILTIN_STUB" || fail "built-in stub: the archive does not start with $BUILTIN_STUB"
expect 0 "list with the built-in stub" -- sfxpack list builtin.exe
[ "$(cat out.txt)" = "$(printf '0\ta.txt\t3\t11\t%s' "$stub_size")" ] || fail "built-in stub: list printed $(cat out.txt)"

# The same inputs give the same bytes, whatever the number of threads.
expect 0 "create on one thread" -- sfxpack create -j 1 -o one.exe src/random.bin src/numbers.txt src/empty.dat a.txt
for jobs in 2 3; do
    expect 0 "create on $jobs threads" -- sfxpack create --jobs $jobs -o jobs.exe src/random.bin src/numbers.txt src/empty.dat a.txt
    cmp -s one.exe jobs.exe || fail "create on $jobs threads differs from one thread"
done
expect 0 "create again" -- sfxpack create -o again.exe src/random.bin src/numbers.txt src/empty.dat a.txt
cmp -s one.exe again.exe || fail "create twice: the outputs differ"
[ ! -s err.txt ] || fail "create printed to a stderr that is no terminal: $(cat err.txt)"
expect 2 "zero threads" -- sfxpack create -j 0 -o x.exe a.txt
expect 2 "threads not a number" -- sfxpack create --jobs many -o x.exe a.txt

# Other levels: --level 6 is the default's bytes; every level and --best give
# the same bytes on any number of threads and unpack to the sources; --best
# beats level 9 on text.
SOURCES="src/random.bin src/numbers.txt src/empty.dat a.txt"
expect 0 "create at level 6" -- sfxpack create -j 2 --level 6 -o six.exe $SOURCES
cmp -s one.exe six.exe || fail "--level 6 differs from the default"
for level in "--level 0" "--level 1" "--level 9" "--best"; do
    expect 0 "create $level" -- sfxpack create -j 1 $level -o level1.exe $SOURCES
    expect 0 "create $level on 3 threads" -- sfxpack create -j 3 $level -o level3.exe $SOURCES
    cmp -s level1.exe level3.exe || fail "$level: 3 threads differ from one"
    rm -rf level-out
    expect 0 "extract $level" -- sfxpack extract level1.exe level-out
    for f in $SOURCES; do cmp -s "$f" "level-out/${f#src/}" || fail "$level: $f differs after extraction"; done
    sfxpack list level1.exe | tr -d '\r' | awk -F '\t' '$2 == "numbers.txt" { print $4 }' >"packed$level.txt"
done
[ "$(cat "packed--best.txt")" -lt "$(cat "packed--level 9.txt")" ] ||
    fail "--best packs numbers.txt into $(cat "packed--best.txt") bytes, level 9 into $(cat "packed--level 9.txt")"
for bad in 10 -1 x 55 ""; do
    expect 2 "level '$bad'" -- sfxpack create --level "$bad" -o x.exe a.txt
done
expect 2 "a level without its value" -- sfxpack create -o x.exe a.txt --level
expect 2 "--best with --level" -- sfxpack create --best --level 9 -o x.exe a.txt
[ ! -e x.exe ] || fail "a refused level wrote an output"

# --best packs a file of up to 16 MiB whole and a larger one at level 9.
seq 1 3000000 | head -c 16777216 > limit.txt
{ cat limit.txt; printf x; } > above.txt
for f in limit above; do
    expect 0 "--best, $f" -- sfxpack create --stub stub.exe --best -o best-$f.exe $f.txt
    expect 0 "level 9, $f" -- sfxpack create --stub stub.exe --level 9 -o nine-$f.exe $f.txt
done
cmp -s best-above.exe nine-above.exe || fail "--best: a file above 16 MiB is not packed at level 9"
cmp -s best-limit.exe nine-limit.exe && fail "--best: a file of 16 MiB is packed at level 9, not whole"
rm -f limit.txt above.txt best-*.exe nine-*.exe

# Refusals come before anything is written.
# refused STATUS DESCRIPTION TEXT -- ARGS...: create refuses with STATUS, says
# TEXT on stderr and leaves no output file.
refused() {
    want=$1; what=$2; text=$3; shift 4
    rm -f refused.exe
    expect "$want" "$what" -- sfxpack create -o refused.exe "$@"
    grep -q -- "$text" err.txt || fail "$what: message lacks '$text': $(cat err.txt)"
    [ ! -e refused.exe ] || fail "$what: an output file was created"
}
refused 4 "missing source" "nothing.txt: no such file" -- a.txt nothing.txt
refused 4 "missing stub" "cannot read the stub" -- --stub nothing.exe a.txt
printf x > CON
refused 2 "a device name" "cannot be stored as a file name" -- a.txt CON
refused 2 "a folder" "not a plain file" -- a.txt src
long_name=$(head -c 1001 /dev/zero | tr '\0' n)
refused 2 "a name of 1001 bytes" "longer than 1000 bytes" -- "src/$long_name"
truncate -s 2147483648 huge.bin
refused 2 "a file of 2 GiB" "under 2 GiB" -- a.txt huge.bin
rm -f huge.bin
i=0; set --
while [ $i -lt 257 ]; do set -- "$@" a.txt; i=$((i + 1)); done
refused 2 "257 files" "at most 256" -- "$@"

# A progress bar on a terminal only, and not with --quiet (natively: the
# terminal is a pseudo-terminal from script).
if [ -z "$LAUNCHER" ] && command -v script >/dev/null; then
    script -qec "$PROGRAM create -o tty.exe src/random.bin a.txt" /dev/null >tty.txt
    grep -q "2/2 files" tty.txt || fail "no progress bar on a terminal: $(cat tty.txt)"
    script -qec "$PROGRAM create --quiet -o tty.exe src/random.bin a.txt" /dev/null >tty.txt
    [ ! -s tty.txt ] || fail "--quiet: the terminal got $(cat tty.txt)"
fi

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
