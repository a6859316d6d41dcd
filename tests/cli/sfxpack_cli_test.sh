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
umask 022
# Natively as root, as_user runs a command as an ordinary user.
as_user=""
if [ -z "$LAUNCHER" ] && [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    chmod 777 "$WORK"
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi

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
[ "$(cat out.txt)" = "$(printf '0\ta.txt\t3\t11\t1000\twhole')" ] || fail "list printed: $(cat out.txt)"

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
expect 4 "create into a folder that does not exist" -- sfxpack create --stub stub.exe -o no-such-dir/setup.exe a.txt
grep -q 'cannot write no-such-dir/setup.exe: the folder no-such-dir/ does not exist' err.txt ||
    fail "create into a missing folder said: $(cat err.txt)"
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
[ "$(cat out.txt)" = "$(printf '0\ta.txt\t3\t11\t%s\twhole' "$stub_size")" ] || fail "built-in stub: list printed $(cat out.txt)"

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

# --best stores files of the same bytes once: their records share one stream
# (same offset and packed size), and both unpack; the default keeps a stream
# for each.
cp src/numbers.txt copy-of-numbers.txt
for option in --best ""; do
    expect 0 "create ${option:-default} with a copy" -- sfxpack create $option -o copies.exe src/numbers.txt a.txt copy-of-numbers.txt
    sfxpack list copies.exe | tr -d '\r' | awk -F '\t' '$2 ~ /numbers/ { print $4 ":" $5 }' | sort -u | wc -l >streams.txt
    rm -rf copies-out
    expect 0 "extract ${option:-default} with a copy" -- sfxpack extract copies.exe copies-out
    cmp -s copies-out/copy-of-numbers.txt src/numbers.txt && cmp -s copies-out/numbers.txt src/numbers.txt ||
        fail "${option:-default}: a copy does not unpack to its bytes"
    [ "$(cat streams.txt)" -eq "$([ -n "$option" ] && echo 1 || echo 2)" ] ||
        fail "${option:-default}: the two copies have $(cat streams.txt) streams"
done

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
    grep -qF -- "$text" err.txt || fail "$what: message lacks '$text': $(cat err.txt)"
    [ ! -e refused.exe ] || fail "$what: an output file was created"
}
refused 4 "missing source" "nothing.txt: no such file" -- a.txt nothing.txt
refused 4 "missing stub" "cannot read the stub" -- --stub nothing.exe a.txt
printf x > CON
refused 2 "a device name" "cannot be stored as a file name" -- a.txt CON
refused 2 "a folder" "not a plain file" -- a.txt src
# Names that Windows cannot create, or two files that would be stored under
# one name (Windows does not tell letter case apart), are refused by name.
mkdir -p d1 d2 x
printf one > d1/a.txt; printf two > d2/a.txt; printf three > d2/A.TXT
refused 2 "one name twice" "d1/a.txt and d2/a.txt would be stored as one file" -- d1/a.txt d2/a.txt
refused 2 "one name in two cases" "d1/a.txt and d2/A.TXT would be stored as one file" -- src/empty.dat d1/a.txt d2/A.TXT
# Two names that the installer would place as one file of the product, by
# its name rules and letter case aside, are refused by name; a program and a
# file placed under the program's name are not (the program is run, not
# placed).
mkdir -p p
for f in 3a.dll System_a.dll Twice.txt _Twice.txt Tool.exe Tool.ex_; do printf "$f" > "p/$f"; done
refused 2 "two names placed as one file" "p/3a.dll and p/System_a.dll would both be installed as 'System\a.dll'" -- p/3a.dll a.txt p/System_a.dll
refused 2 "a name and its underscore" "p/Twice.txt and p/_Twice.txt would both be installed as 'Twice.txt'" -- p/Twice.txt p/_Twice.txt
expect 0 "a program and a file placed under its name" -- sfxpack create --stub stub.exe -o tool.exe p/Tool.exe p/Tool.ex_
for name in 'a?b.txt' 'readme.' 'trail ' 'a<b' 'a>b' 'a|b' 'q"q' 'a*' "$(printf 'tab\tname')"; do
    printf x > "x/$name"
    refused 2 "the name '$name'" "'$name' cannot be stored as a file name" -- a.txt "x/$name"
done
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

# Crafted archives whose names cannot all be written as they are: a name that
# leaves the folder, one that Windows cannot create, one name twice in two
# cases. Each is no valid archive, and nothing is written.
# crafted NAME...: the 1000-byte stub, then one stream of abc for all the
# records, one per NAME.
crafted() {
    cat stub.exe
    printf '\170\234\113\114\112\006\000\002\115\001\047'
    for name in "$@"; do
        printf '\350\003\000\000\003\000\000\000\013\000\000\000%s' "$name"
        printf "$(printf '\\%03o' ${#name})\\000\\000\\000"
    done
    printf "$(printf '\\%03o' $#)\\000\\000\\0001.10!ZOLT_SFX!"
}
crafted ../escape.txt > escape.exe
crafted 'a?b.txt' > forbidden.exe
crafted a.txt Setup.dll SETUP.DLL > twice.exe
crafted one.txt two.txt > shared.exe
mkdir -p jail
for archive in escape.exe forbidden.exe twice.exe; do
    expect 3 "extract $archive" -- sfxpack extract $archive jail/inner
    grep -q "not an archive" err.txt || fail "extract $archive: message $(cat err.txt)"
    [ -z "$(ls -A jail/inner)" ] || fail "extract $archive: it wrote $(ls -A jail/inner)"
    expect 3 "list $archive" -- sfxpack list $archive
done
[ ! -e jail/escape.txt ] && [ ! -e escape.txt ] || fail "escape: a file was written outside the folder"
# Two records that share one stream: both files come back.
expect 0 "extract records that share a stream" -- sfxpack extract shared.exe shared
[ "$(cat shared/one.txt)$(cat shared/two.txt)" = abcabc ] || fail "shared stream: $(ls shared)"

# The output: written beside OUT and put in its place only when complete;
# nothing else is ever destroyed, and nothing is left beside it.
# stray: temporary files left in the work folder.
stray() { ls -A | grep -E '^\..+\.[A-Za-z0-9]{6}$|^sfx[0-9A-Fa-f]+\.tmp$'; }
printf 'an older installer' > over.exe
expect 0 "create over an existing file" -- sfxpack create --stub stub.exe -o over.exe a.txt
cmp -s over.exe expected.exe || fail "create over an existing file: it was not replaced"

# On Windows the installer keeps a hidden, system output's attributes (wine
# marks every file for archiving, so the archive attribute is not checked).
# Wine keeps these attributes in the file system's extended attributes: on
# one without them (the 32-bit guest's tmpfs) attrib cannot set them, and
# the check is skipped with a word.
if [ -n "$LAUNCHER" ]; then
    # dos_flags FILE: the letters that attrib shows for FILE.
    dos_flags() { "$LAUNCHER" attrib "$1" | tr -d '\r' | sed 's/[A-Za-z]:\\.*//'; }
    hidden_system() { case $(dos_flags "$1") in *S*H* | *H*S*) ;; *) return 1 ;; esac; }
    printf 'an older installer' > hidden.exe
    "$LAUNCHER" attrib +h hidden.exe && "$LAUNCHER" attrib +s hidden.exe
    if hidden_system hidden.exe; then
        expect 0 "create over a hidden system file" -- sfxpack create --stub stub.exe -o hidden.exe a.txt
        cmp -s hidden.exe expected.exe || fail "a hidden system output: it was not replaced"
        hidden_system hidden.exe || fail "a hidden system output: its attributes became '$(dos_flags hidden.exe)'"
    else
        echo "skipped: this file system keeps no hidden or system attribute ('$(dos_flags hidden.exe)')"
    fi
fi

# The output's permissions: a new one gets the usual mode (0666 less the
# umask), an existing one keeps its mode (and, natively as root, its owner and
# group); nothing of the stub is carried over: not its mode, nor on Windows
# its read-only attribute (a stub without write permission is read-only under
# wine). Wine differs from Windows here: its shell copy did not carry the
# read-only attribute to the installer even before, so under wine this only
# checks that the installer stays writable.
mode_of() { stat -c %a "$1"; }
cp stub.exe stub-mode.exe
for mode in 600 666 444; do
    chmod $mode stub-mode.exe
    rm -f mode.exe
    expect 0 "a stub of mode $mode" -- sfxpack create --stub stub-mode.exe -o mode.exe a.txt
    cmp -s mode.exe expected.exe || fail "a stub of mode $mode: the installer differs"
    if [ -z "$LAUNCHER" ]; then
        [ "$(mode_of mode.exe)" = 644 ] || fail "a stub of mode $mode gave an installer of mode $(mode_of mode.exe)"
    else
        [ -n "$(find mode.exe -perm -u+w)" ] || fail "a stub of mode $mode gave a read-only installer"
    fi
done
if [ -z "$LAUNCHER" ]; then
    printf 'an older installer' > exec.exe
    chmod 750 exec.exe
    expect 0 "over an installer of mode 750" -- sfxpack create --stub stub-mode.exe -o exec.exe a.txt
    [ "$(mode_of exec.exe)" = 750 ] || fail "an installer of mode 750 became $(mode_of exec.exe)"
    if [ -n "$as_user" ]; then
        expect 0 "a read-only stub, as an ordinary user" -- $as_user "$PROGRAM" create --stub stub-mode.exe -o user.exe a.txt
        [ "$(mode_of user.exe)" = 644 ] || fail "as an ordinary user: an installer of mode $(mode_of user.exe)"
        printf 'an older installer' > owned.exe
        chown nobody:nogroup owned.exe
        chmod 664 owned.exe
        expect 0 "over an installer of another owner" -- sfxpack create -o owned.exe a.txt
        [ "$(stat -c %U:%G:%a owned.exe)" = nobody:nogroup:664 ] ||
            fail "an installer of nobody:nogroup:664 became $(stat -c %U:%G:%a owned.exe)"
    fi

    # A symbolic link at the output stays: the file it leads to is replaced,
    # wherever the link points from (a relative link in another folder, a
    # link to a file that does not exist yet).
    mkdir -p releases links
    ln -s releases/FabrimoUpdate.exe current.exe
    ln -s ../releases/FabrimoUpdate.exe links/current.exe
    ln -s releases/next.exe next.exe
    for link in current.exe links/current.exe next.exe; do
        printf 'an older installer' > releases/FabrimoUpdate.exe
        expect 0 "create through the link $link" -- sfxpack create --stub stub.exe -o $link a.txt
        [ -L $link ] || fail "$link: the link was replaced by a file"
        cmp -s $link expected.exe || fail "$link: the file it leads to was not replaced"
    done
    [ "$(ls -A releases | tr '\n' ' ')" = "FabrimoUpdate.exe next.exe " ] ||
        fail "links: the releases folder holds $(ls -A releases)"

    # The installer's data reaches the disk before it replaces the output,
    # and the folder after: after a crash the output is the old file or the
    # new one, never an empty one.
    if command -v strace >/dev/null; then
        printf 'an older installer' > durable.exe
        strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o trace.txt \
            "$PROGRAM" create --stub stub.exe -o durable.exe a.txt >/dev/null 2>&1
        awk -v dir="$(pwd -P)" '
            index($0, "fsync(") && index($0, "<" dir "/.durable.exe.") && !renamed { synced = 1 }
            index($0, "rename") && index($0, "\"durable.exe\"") { renamed = synced }
            index($0, "fsync(") && index($0, "<" dir ">") && renamed { folder = 1 }
            END { exit !(renamed && folder) }' trace.txt ||
            fail "durability: no fsync of the new file before its rename and of the folder after: $(cat trace.txt)"
        cmp -s durable.exe expected.exe || fail "durability: the output was not replaced"
    else
        fail "strace is needed (scripts/setup-deps.sh installs it)"
    fi
fi

# An output that is the stub or an input is refused before anything is
# written, whatever its spelling, on one thread and on two.
cp src/numbers.txt in.txt
ln in.txt in-link.txt 2>/dev/null || cp in.txt in-link.txt
for jobs in 1 2; do
    for out in in.txt ./in.txt in-link.txt; do
        expect 2 "output $out is an input (-j $jobs)" -- sfxpack create --stub stub.exe -j $jobs -o $out a.txt in.txt
        grep -q "to be packed" err.txt || fail "output $out is an input: message $(cat err.txt)"
        cmp -s in.txt src/numbers.txt || fail "output $out is an input (-j $jobs): the input changed"
    done
done
cp stub.exe stub-copy.exe
expect 2 "output is the stub" -- sfxpack create --stub stub.exe -o ./stub.exe a.txt
cmp -s stub.exe stub-copy.exe || fail "output is the stub: the stub changed"

# An output that is a folder: refused, nothing written inside it.
mkdir outdir
expect 2 "output is a folder" -- sfxpack create --stub stub.exe -o outdir a.txt
grep -q "is a folder" err.txt || fail "output is a folder: message $(cat err.txt)"
[ -z "$(ls -A outdir)" ] || fail "output is a folder: it holds $(ls -A outdir)"

# A read-only output stays as it was: one without any write permission bit,
# whoever runs the packer (root may write any file), and natively one that an
# ordinary user may not write.
# kept MODE DESCRIPTION -- PACKER...: create over keep.exe of mode MODE fails
# with status 4, says why and leaves keep.exe as it was.
kept() {
    mode=$1; what=$2; shift 3
    rm -f keep.exe
    printf 'keep me' > keep.exe
    chmod "$mode" keep.exe
    expect 4 "$what" -- "$@" create -o keep.exe a.txt
    [ "$(cat keep.exe 2>/dev/null)" = "keep me" ] || fail "$what: it did not survive"
    grep -q "read-only" err.txt || fail "$what: message $(cat err.txt)"
}
for mode in 444 400 555; do
    kept $mode "create over a file of mode $mode" -- sfxpack
done
if [ -n "$as_user" ]; then
    kept 444 "create over a file of mode 444, as an ordinary user" -- $as_user "$PROGRAM"
    kept 644 "create over root's file of mode 644, as an ordinary user" -- $as_user "$PROGRAM"
fi

if [ -z "$LAUNCHER" ]; then
    # A packing thread that cannot start: a clean failure, no output left.
    if [ -n "$as_user" ]; then
        run_limited="$as_user prlimit --nproc=2"
    elif [ "$(id -u)" -ne 0 ]; then
        run_limited="prlimit --nproc=$(( $(ps -L -u "$(id -u)" --no-headers | wc -l) + 2 ))"
    else
        run_limited=""
        fail "no way to limit threads here (setpriv is missing)"
    fi
    if [ -n "$run_limited" ]; then
        for i in 1 2 3 4 5 6 7 8; do cp src/numbers.txt thread$i.txt; done
        expect 5 "a thread that cannot start" -- $run_limited "$PROGRAM" create -j 8 -o nproc.exe thread*.txt
        grep -q "cannot start a packing thread" err.txt || fail "thread limit: message $(cat err.txt)"
        [ ! -e nproc.exe ] || fail "thread limit: an output was left"
    fi

    # A close that reports a deferred write error fails the run.
    if [ -n "${SFX_CLOSE_FAULT:-}" ]; then
        expect 4 "an error on closing the output" -- env LD_PRELOAD="$SFX_CLOSE_FAULT" \
            SFX_FAIL_CLOSE=/.closing.exe. "$PROGRAM" create -o closing.exe a.txt src/numbers.txt
        [ ! -e closing.exe ] || fail "close error: an output was left"
    else
        fail "SFX_CLOSE_FAULT does not name the close fault library"
    fi
fi
# Signed installers, with a throwaway code-signing certificate made here and
# removed with the work folder.
sign() {  # sign IN OUT [options...]
    in=$1; out=$2; shift 2
    osslsigncode sign -certs cert.pem -key key.pem -h sha256 -n "Fabrimo update" \
        "$@" -in "$in" -out "$out" >sign.txt 2>&1 || fail "signing $in: $(cat sign.txt)"
}
verifies() { osslsigncode verify -CAfile cert.pem -in "$1" >verify.txt 2>&1; }
# security_directory FILE: the 8 bytes of a 32-bit image's security
# directory; table_offset FILE: the first 4 of them, a number.
security_directory() {
    pe=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
    od -An -tx1 -j $((pe + 24 + 96 + 32)) -N 8 "$1" | tr -d ' \n'
}
table_offset() {
    pe=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
    od -An -tu4 -j $((pe + 24 + 96 + 32)) -N 4 "$1" | tr -d ' '
}
if ! command -v osslsigncode >/dev/null || ! command -v openssl >/dev/null; then
    fail "osslsigncode and openssl are needed (scripts/setup-deps.sh installs them)"
else
    openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
        -subj "/CN=Fabrimo test signer" -addext extendedKeyUsage=codeSigning >openssl.txt 2>&1 ||
        fail "openssl: $(cat openssl.txt)"
    expect 0 "create to sign" -- sfxpack create -o plain.exe src/random.bin src/numbers.txt src/empty.dat a.txt
    expect 0 "list before signing" -- sfxpack list plain.exe
    mv out.txt plain.list
    sign plain.exe signed.exe
    verifies signed.exe || fail "the signed installer does not verify: $(cat verify.txt)"
    sign signed.exe nested.exe -nest
    verifies nested.exe || fail "the installer with a nested signature does not verify: $(cat verify.txt)"
    for installer in signed.exe nested.exe; do
        expect 0 "list $installer" -- sfxpack list $installer
        cmp -s out.txt plain.list || fail "list $installer differs from before signing: $(cat out.txt)"
        rm -rf unpacked
        expect 0 "extract $installer" -- sfxpack extract $installer unpacked
        for f in random.bin numbers.txt empty.dat; do
            cmp -s "src/$f" "unpacked/$f" || fail "extract $installer: $f differs"
        done
        cmp -s a.txt unpacked/a.txt || fail "extract $installer: a.txt differs"
    done
    # The signature covers the payload: a changed installer no longer verifies.
    cp signed.exe changed.exe
    printf 'X' | dd of=changed.exe bs=1 seek=$(( $(wc -c <"$BUILTIN_STUB") + 100 )) conv=notrunc 2>/dev/null
    ! verifies changed.exe || fail "an installer changed after signing still verifies"

    # A signed stub: its certificate table is left out, and the installer
    # signs and verifies as any other.
    sign "$BUILTIN_STUB" signed-stub.exe
    stub_table=$(security_directory signed-stub.exe)
    stub_image_end=$(table_offset signed-stub.exe)
    expect 0 "create with a signed stub" -- sfxpack create --stub signed-stub.exe -o from-signed.exe a.txt
    grep -q "signed" err.txt || fail "a signed stub: nothing said on stderr"
    [ "$(security_directory from-signed.exe)" = 0000000000000000 ] ||
        fail "a signed stub: the security directory was not cleared (the stub's was $stub_table)"
    expect 0 "list from a signed stub" -- sfxpack list from-signed.exe
    [ "$(cut -f5 out.txt)" = "$stub_image_end" ] ||
        fail "a signed stub: the payload does not follow the stub's image: $(cat out.txt)"
    sign from-signed.exe from-signed-signed.exe
    verifies from-signed-signed.exe || fail "an installer from a signed stub does not verify once signed"
    rm -rf unpacked
    expect 0 "extract from a signed stub, signed" -- sfxpack extract from-signed-signed.exe unpacked
    cmp -s a.txt unpacked/a.txt || fail "a signed stub: a.txt differs"
fi

# Patch installers: --base names the previous release, a folder of its files
# or an installer made from them. A file with OLD's bytes is left out, one
# that differs becomes a patch when that packs smaller, and update programs,
# their parameter files and what OLD lacks are stored whole.
expect 0 "--version" -- sfxpack --version
grep -q '^sfxpack [0-9.]*, carries installer 1\.02, writes patch formats 1 and 2, release manifest 1$' out.txt ||
    fail "--version printed: $(cat out.txt)"
mkdir -p old new
seq 1 30000 > old/tool.dll
sed 's/^2000$/two thousand/; s/^17000$/seventeen thousand/' old/tool.dll > new/tool.dll
printf 'the same' > old/same.txt; cp old/same.txt new/same.txt
head -c 40000 /dev/urandom > old/noise.bin; head -c 40000 /dev/urandom > new/noise.bin
seq 1 5000 > old/Setup.exe; seq 2 5000 > new/Setup.exe
printf '/S\n' > old/Setup.txt; printf '/S /V\n' > new/Setup.txt
printf 'new file' > new/fresh.txt
expect 0 "create an installer of the old release" -- sfxpack create --stub stub.exe -o old.exe old/Setup.exe old/Setup.txt old/noise.bin old/same.txt old/tool.dll
for base in old old.exe; do
    expect 0 "create --base $base" -- sfxpack create --stub stub.exe --base $base -o patch.exe new/Setup.exe new/Setup.txt new/fresh.txt new/noise.bin new/same.txt new/tool.dll
    grep -q 'same.txt: the same bytes as in' err.txt || fail "--base $base: the unchanged file was not named: $(cat err.txt)"
    grep -q 'noise.bin: stored whole' err.txt || fail "--base $base: no word on the file stored whole: $(cat err.txt)"
    expect 0 "list a patch installer" -- sfxpack list patch.exe
    kinds=$(grep '^[0-9]' out.txt | cut -f2,6,7 | tr '\t\n' ':,')
    [ "$kinds" = "Setup.exe:whole,Setup.txt:whole,fresh.txt:whole,noise.bin:whole,tool.dll:patch:old,~release:patch:release manifest," ] ||
        fail "--base $base: stored $kinds"
    [ "$(grep -v '^[0-9]' out.txt | tr '\t\n' ':,')" = "release:patch,bases:old," ] ||
        fail "--base $base: the release and its base were listed as $(cat out.txt)"
done
printf 'beside' > new/_tool.dll
expect 2 "create --base with two names placed as one file" -- sfxpack create --stub stub.exe --base old -o clash.exe new/tool.dll new/_tool.dll
grep -qF "new/tool.dll and new/_tool.dll would both be installed as 'tool.dll'" err.txt || fail "--base: two names placed as one file: $(cat err.txt)"
[ ! -e clash.exe ] || fail "--base: an installer placing two files as one was written"
rm -rf unpacked
expect 0 "extract a patch installer" -- sfxpack extract patch.exe unpacked
[ -f unpacked/~patches/tool.dll ] && [ ! -e unpacked/tool.dll ] || fail "extract: the patch is not in unpacked/~patches"
grep -q 'tool.dll: a patch (format 1' err.txt || fail "extract: the patch was not named: $(cat err.txt)"
cmp -s new/fresh.txt unpacked/fresh.txt || fail "extract: fresh.txt differs"
expect 2 "create --base with nothing changed" -- sfxpack create --stub stub.exe --base old -o none.exe old/same.txt
[ ! -e none.exe ] || fail "an installer with nothing to install was written"
# An old file larger than the installer patches is never read: the new one
# is stored whole, and the packer says why. (The old file is sparse.)
mkdir -p huge-old huge-new
truncate -s $((512 * 1024 * 1024 + 1)) huge-old/big.dat
seq 1 1000 > huge-new/big.dat
expect 0 "create --base with an old file over 512 MiB" -- sfxpack create --stub stub.exe --base huge-old -o huge.exe huge-new/big.dat
grep -q 'big.dat: stored whole (its old file, 536870913 bytes, is larger than the installer patches: 512 MiB)' err.txt ||
    fail "--base: the old file over 512 MiB: $(cat err.txt)"
expect 0 "list it" -- sfxpack list huge.exe
[ "$(cut -f2,6 out.txt | head -n 1)" = "$(printf 'big.dat\twhole')" ] || fail "--base: the file over 512 MiB is stored as $(cat out.txt)"
rm -rf huge-old huge-new huge.exe
expect 4 "create --base that does not exist" -- sfxpack create --stub stub.exe --base missing -o none.exe new/tool.dll


# One patch installer for several releases. Four releases r0 to r3 of a small
# product; the patch installer makes r3 from r0, r1 and r2 (named "two"):
#   chain.dat   each release replaces one more block of r0's by random bytes:
#               r0 -> r1 -> r2 -> r3 costs one block a step, a patch between
#               any other two releases at least as much, r0 -> r3 three
#   detour.dat  a fix of r1 that r2 lacked and r3 has again: r0 and r2 hold
#               one content, which one patch starts from, and r1 the new one
#   half.dll    changed in r1 only (the half-update case below)
#   same.txt    the same in every release: left out
#   Tool.exe    an update program with its parameter file Tool.txt: stored whole
#   fresh.txt   new in r3: stored whole
# "other" is a release that is no base: r0 with two files of another branch.
f=fleet
mkdir -p $f/r0 $f/r1 $f/r2 $f/r3 $f/other
for block in a x y z b1 b2 b3; do head -c 20000 /dev/urandom > $f/$block; done
cat $f/a $f/x $f/y $f/z > $f/r0/chain.dat
cat $f/a $f/b1 $f/y $f/z > $f/r1/chain.dat
cat $f/a $f/b1 $f/b2 $f/z > $f/r2/chain.dat
cat $f/a $f/b1 $f/b2 $f/b3 > $f/r3/chain.dat
seq 1 30000 > $f/r0/detour.dat; cp $f/r0/detour.dat $f/r2/detour.dat
seq 1 30000 | sed 's/^7$/seven/' > $f/r3/detour.dat; cp $f/r3/detour.dat $f/r1/detour.dat
seq 1 20000 > $f/r0/half.dll; seq 1 20000 | sed 's/^500$/five hundred/' > $f/r1/half.dll
cp $f/r1/half.dll $f/r2/half.dll; cp $f/r1/half.dll $f/r3/half.dll
for r in r0 r1 r2 r3; do printf 'the same' > $f/$r/same.txt; printf '/S\n' > $f/$r/Tool.txt; printf "tool $r" > $f/$r/Tool.exe; done
printf 'new in r3' > $f/r3/fresh.txt
cp $f/r0/* $f/other/; seq 1 30000 | sed 's/^9$/nine/' > $f/other/detour.dat; printf 'another branch' > $f/other/chain.dat
expect 0 "create a full installer of r1" -- sfxpack create --stub stub.exe -o $f/r1.exe $f/r1/Tool.exe $f/r1/Tool.txt $f/r1/chain.dat $f/r1/detour.dat $f/r1/half.dll $f/r1/same.txt
expect 0 "create a patch installer from three bases" -- sfxpack create --stub stub.exe -j 1 --base $f/r0 --base $f/r1.exe --base two=$f/r2 --release 3.0 -o $f/r3.exe $f/r3/Tool.exe $f/r3/Tool.txt $f/r3/chain.dat $f/r3/detour.dat $f/r3/fresh.txt $f/r3/half.dll $f/r3/same.txt
grep -q 'chain.dat: 3 patches of [0-9]* bytes packed (the whole file: [0-9]* bytes): from r0 to the file of r1 ([0-9]* bytes); from r1 to the file of two ([0-9]* bytes); from two ([0-9]* bytes)' err.txt ||
    fail "several bases: chain.dat was not patched through the releases: $(cat err.txt)"
tr -d '\r' <err.txt | grep -q 'detour.dat: a patch of [0-9]* bytes packed (the whole file: [0-9]* bytes): from r0, two$' ||
    fail "several bases: detour.dat's patches: $(cat err.txt)"
grep -q 'same.txt: the same bytes as in r0, r1, two: left out' err.txt || fail "several bases: same.txt: $(cat err.txt)"
grep -q 'fresh.txt: stored whole (release r0 has no file of its name)' err.txt || fail "several bases: fresh.txt: $(cat err.txt)"
grep -q 'Tool.exe: stored whole (the installer runs or reads it itself)' err.txt || fail "several bases: Tool.exe: $(cat err.txt)"
expect 0 "list the patch installer of three bases" -- sfxpack list $f/r3.exe
[ "$(cut -f2,6,7 out.txt | tr '\t\n' ':,')" = "Tool.exe:whole,Tool.txt:whole,chain.dat:patch:r0; r1; two,detour.dat:patch:r0, two,fresh.txt:whole,half.dll:patch:r0,~release:patch:release manifest,3.0,r0," ] ||
    fail "list of three bases: $(cat out.txt)"
grep -q "^release	3.0$" out.txt && grep -q "^bases	r0	r1	two$" out.txt || fail "list of three bases: the release: $(cat out.txt)"
# The chain is smaller than each base's own patch to r3 together: going
# through the releases saves three blocks of 20,000 random bytes.
chain_size=$(grep 'chain.dat' out.txt | cut -f4)
direct=0
for base in r0 r1 r2; do
    expect 0 "create a patch installer of chain.dat from $base alone" -- sfxpack create --stub stub.exe --base $f/$base -o $f/alone.exe $f/r3/chain.dat
    direct=$((direct + $(sfxpack list $f/alone.exe | tr -d '\r' | grep '^0' | cut -f4)))
done
[ "$chain_size" -lt $((direct - 55000)) ] || fail "several bases: the chain takes $chain_size bytes, the direct patches $direct"
expect 0 "the same installer on four threads" -- sfxpack create --stub stub.exe -j 4 --base $f/r0 --base $f/r1.exe --base two=$f/r2 --release 3.0 -o $f/r3-j4.exe $f/r3/Tool.exe $f/r3/Tool.txt $f/r3/chain.dat $f/r3/detour.dat $f/r3/fresh.txt $f/r3/half.dll $f/r3/same.txt
cmp -s $f/r3.exe $f/r3-j4.exe || fail "several bases: -j 4 wrote other bytes than -j 1"
rm -rf unpacked
expect 0 "extract an entry of several patches" -- sfxpack extract $f/r3.exe unpacked
grep -q 'chain.dat: 3 patches (format 2, for old files of 80000, 80000, 80000 bytes)' err.txt || fail "extract: chain.dat's patches: $(cat err.txt)"
grep -q '~release: the release manifest (format 1) of release 3.0' err.txt || fail "extract: the manifest: $(cat err.txt)"

# Product states, each a folder of installed files by name: what check says
# of each file, and what extract --base writes (r3's files, or nothing).
mkdir -p $f/mixed $f/changed $f/missing
cp $f/r0/* $f/mixed/; cp $f/r2/chain.dat $f/r2/half.dll $f/mixed/
cp $f/r1/* $f/changed/; printf 'edited' >> $f/changed/half.dll
cp $f/r1/* $f/missing/; rm $f/missing/detour.dat
# state|status|what check prints of each file (tabs as ':', lines ended by ',')
while IFS='|' read -r state status lines; do
    expect "$status" "check on $state" -- sfxpack check $f/r3.exe $f/$state
    got=$(grep -v '^release ' out.txt | sed 's/SHA-256 [0-9a-f]\{64\}/SHA-256 H/g' | tr '\t\n' ':,')
    [ "$got" = "$lines" ] || fail "check on $state printed $(cat out.txt)"
    rm -rf made
    if [ "$status" -eq 0 ]; then
        grep -q '^release 3.0 from r0, r1, two: the update fits' out.txt || fail "check on $state: the last line: $(cat out.txt)"
        expect 0 "extract --base $state" -- sfxpack extract --base $f/$state $f/r3.exe made
        diff -r $f/r3 made >/dev/null || fail "extract --base $state: the files made are not r3's: $(diff -rq $f/r3 made)"
    else
        grep -q '^release 3.0 from r0, r1, two: the update does not fit the installed files' out.txt ||
            fail "check on $state: the last line: $(cat out.txt)"
        expect 6 "extract --base $state" -- sfxpack extract --base $f/$state $f/r3.exe made
        [ ! -e made ] || fail "extract --base $state: it wrote $(ls made) though the update does not fit"
    fi
done <<ROWS
r0|0|Tool.exe:not placed,Tool.txt:not placed,chain.dat:patch from release r0 through r1, two,detour.dat:patch from release r0, two,fresh.txt:whole,half.dll:patch from release r0,same.txt:current,
r1|0|Tool.exe:not placed,Tool.txt:not placed,chain.dat:patch from release r1 through two,detour.dat:current,fresh.txt:whole,half.dll:current,same.txt:current,
r2|0|Tool.exe:not placed,Tool.txt:not placed,chain.dat:patch from release two,detour.dat:patch from release r0, two,fresh.txt:whole,half.dll:current,same.txt:current,
r3|0|Tool.exe:not placed,Tool.txt:not placed,chain.dat:current,detour.dat:current,fresh.txt:current,half.dll:current,same.txt:current,
mixed|0|Tool.exe:not placed,Tool.txt:not placed,chain.dat:patch from release two,detour.dat:patch from release r0, two,fresh.txt:whole,half.dll:current,same.txt:current,
other|6|Tool.exe:not placed,Tool.txt:not placed,chain.dat:does not fit: wanted 80000 bytes, SHA-256 H; found 14 bytes, SHA-256 H,detour.dat:does not fit: wanted 168898 bytes, SHA-256 H; found 168897 bytes, SHA-256 H,fresh.txt:whole,half.dll:patch from release r0,same.txt:current,
changed|6|Tool.exe:not placed,Tool.txt:not placed,chain.dat:patch from release r1 through two,detour.dat:current,fresh.txt:whole,half.dll:does not fit: wanted 108903 bytes, SHA-256 H; found 108909 bytes, SHA-256 H,same.txt:current,
missing|6|Tool.exe:not placed,Tool.txt:not placed,chain.dat:patch from release r1 through two,detour.dat:does not fit: wanted 168898 bytes, SHA-256 H; found no such file,fresh.txt:whole,half.dll:current,same.txt:current,
ROWS
# The half update: half.dll changed from r0 to r1 and not since, so an
# installer made from r2 alone leaves it out; on r0 it does not fit.
expect 0 "create a patch installer from r2 alone" -- sfxpack create --stub stub.exe --base $f/r2 -o $f/from-r2.exe $f/r3/chain.dat $f/r3/half.dll $f/r3/same.txt
grep -q 'half.dll: the same bytes as in r2: left out' err.txt || fail "from r2: half.dll was stored: $(cat err.txt)"
expect 6 "check the installer from r2 on r0" -- sfxpack check $f/from-r2.exe $f/r0
grep -q "^half.dll	does not fit: wanted 108903 bytes" out.txt || fail "the half update: half.dll was not named: $(cat out.txt)"
expect 6 "extract --base r0 with the installer from r2" -- sfxpack extract --base $f/r0 $f/from-r2.exe made
grep -q "half.dll: does not fit" err.txt && [ ! -e made ] || fail "extract --base, the half update: $(cat err.txt)"
# A parameter file that says ?C: the copy pass places only language and
# design files, so a plain file that does not fit is no misfit; without ?C
# it is one.
mkdir -p $f/c-old $f/c-new $f/c-desktop
printf 'tool' > $f/c-old/Tool.exe; printf 'tool' > $f/c-new/Tool.exe; printf '/S\n' > $f/c-old/Tool.txt
seq 1 9000 > $f/c-old/look.pdsn; seq 1 9000 | sed 's/^99$/ninety-nine/' > $f/c-new/look.pdsn
seq 1 9000 > $f/c-old/plain.dll; seq 2 9000 > $f/c-new/plain.dll
cp $f/c-old/* $f/c-desktop/; printf 'edited' >> $f/c-desktop/plain.dll
for mode in '?C' '/S'; do
    printf '%s\n' "$mode" > $f/c-new/Tool.txt
    expect 0 "create a patch installer whose parameter file says $mode" -- sfxpack create --stub stub.exe --base $f/c-old -o $f/c.exe $f/c-new/Tool.exe $f/c-new/Tool.txt $f/c-new/look.pdsn $f/c-new/plain.dll
    if [ "$mode" = '?C' ]; then want=0 plain='not placed'; else want=6 plain='does not fit'; fi
    expect $want "check, the parameter file saying $mode" -- sfxpack check $f/c.exe $f/c-desktop
    grep -q "^look.pdsn	patch from release c-old$" out.txt && grep -q "^plain.dll	$plain" out.txt ||
        fail "check, the parameter file saying $mode: $(cat out.txt)"
done

# Refusals, before anything is written.
expect 2 "--base given a patch installer" -- sfxpack create --stub stub.exe --base $f/r0 --base $f/r3.exe -o $f/no.exe $f/r3/chain.dat
grep -qF -- "--base $f/r3.exe: a base must be a full release" err.txt || fail "--base a patch installer: $(cat err.txt)"
rm -rf unpacked
sfxpack extract $f/r3.exe unpacked >/dev/null 2>&1
expect 2 "--base given a patch installer's files" -- sfxpack create --stub stub.exe --base unpacked -o $f/no.exe $f/r3/chain.dat
grep -qF "a base must be a full release" err.txt || fail "--base a patch installer's files: $(cat err.txt)"
mkdir -p $f/unrelated; printf 'x' > $f/unrelated/readme.txt
expect 2 "--base with no file in common" -- sfxpack create --stub stub.exe --base $f/r0 --base $f/unrelated -o $f/no.exe $f/r3/chain.dat
grep -qF -- "--base $f/unrelated holds none of the FILEs by name" err.txt || fail "--base with no file in common: $(cat err.txt)"
expect 2 "two bases of one name" -- sfxpack create --stub stub.exe --base $f/r0 --base r0=$f/r1 -o $f/no.exe $f/r3/chain.dat
grep -qF "are both named 'r0'" err.txt || fail "two bases of one name: $(cat err.txt)"
printf 'x' > $f/~release
expect 2 "a FILE named ~release in a patch installer" -- sfxpack create --stub stub.exe --base $f/r0 -o $f/no.exe $f/r3/chain.dat $f/~release
expect 2 "a release name over 255 bytes" -- sfxpack create --stub stub.exe --base $f/r0 --release "$(printf '%0256d' 0)" -o $f/no.exe $f/r3/chain.dat
[ ! -e $f/no.exe ] || fail "a refused patch installer was written"
expect 3 "check a full installer" -- sfxpack check $f/r1.exe $f/r1
grep -q 'not a patch installer' err.txt || fail "check a full installer: $(cat err.txt)"
rm -rf made unpacked

[ -z "$(stray)" ] || fail "temporary files were left: $(stray)"

[ "$failures" -eq 0 ] && echo "sfxpack CLI: all checks passed"
exit "$failures"
