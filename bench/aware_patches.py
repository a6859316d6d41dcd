#!/usr/bin/env python3
"""Executable-aware patches against the references, pair by pair (Markdown).

Usage: bench/aware_patches.py [--runs N] PAIR...

Each PAIR is a folder with old/ and new/ holding files of the same names
(as bench/patch-corpus.sh lays them out), or fleet:FOLDER for consecutive
releases (FOLDER/releases names them, oldest first; FOLDER/RELEASE holds each
one's files): every release against the one before it. For each file that
both versions hold with other bytes: Debian's bsdiff 4.3 patch, zstd -19
--long=27 --patch-from, today's plain patch (MakePatch) and the aware one
(MakeAwarePatch), each applied back and compared; a patch's size as the
installer stores it is its zlib stream at level 9, as sfxpack stores an
entry. The packer keeps the smaller of the two kinds, so the payload is the
sum of those. Making and applying are timed in process (MakeAwarePatch memory
to memory; ApplyAwarePatchFile reading the old file and the patch and
writing the new file) and as whole runs of aware_run (medians of N runs, one
thread), their peak memory by /usr/bin/time: making
against aware_run doing nothing, applying against aware_run with SHA-256
started (OpenSSL's start-up, which the installer does not have).

AWARE_RUN names the program (default build/bench/bin/aware_run).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AWARE_RUN = os.environ.get("AWARE_RUN", os.path.join(REPO, "build", "bench", "bin", "aware_run"))
MIB = 1 << 20


def run(*command, status=0):
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != status:
        sys.exit("aware_patches: %s failed (%d): %s" % (" ".join(command), result.returncode,
                                                         result.stderr.decode(errors="replace")))


def seconds(runs, *command):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        run(*command)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def peak_kib(*command):
    with tempfile.NamedTemporaryFile() as out:
        run("/usr/bin/time", "-f", "%M", "-o", out.name, *command)
        return int(open(out.name).read().split()[-1])


def same(a, b):
    return open(a, "rb").read() == open(b, "rb").read()


def size(path):
    return os.path.getsize(path)


def stored(path):
    return len(zlib.compress(open(path, "rb").read(), 9))


def measure_file(old, new, work, runs, rest, hashing):
    row = {"old": size(old), "new": size(new)}
    out = os.path.join(work, "out")
    bsd = os.path.join(work, "p.bsdiff")
    run("bsdiff", old, new, bsd)
    run("bspatch", old, out, bsd)
    assert same(out, new), "bsdiff's patch of %s does not apply" % new
    row["bsdiff"] = size(bsd)
    zst = os.path.join(work, "p.zst")
    run("zstd", "-q", "-f", "-19", "--long=27", "--patch-from=" + old, new, "-o", zst)
    run("zstd", "-q", "-f", "-d", "--long=27", "--patch-from=" + old, zst, "-o", out)
    assert same(out, new), "zstd's patch of %s does not apply" % new
    row["zstd"] = size(zst)
    plain = os.path.join(work, "p.plain")
    run(AWARE_RUN, "plain", old, new, plain)
    row["plain"], row["plain_stored"] = size(plain), stored(plain)
    aware = os.path.join(work, "p.aware")
    made = subprocess.run([AWARE_RUN, "make", old, new, aware]).returncode
    if made == 3:  # no image: the plain patch serves
        row.update(aware=None, aware_stored=None, kind="plain")
        return row
    assert made == 0, "aware_run make %s failed" % new
    run(AWARE_RUN, "apply", aware, old, out)
    assert same(out, new), "the aware patch of %s does not apply" % new
    row["aware"], row["aware_stored"] = size(aware), stored(aware)
    row["kind"] = "aware" if row["aware_stored"] < row["plain_stored"] else "plain"
    row["make_s"] = seconds(runs, AWARE_RUN, "make", old, new, aware)
    row["apply_s"] = seconds(runs, AWARE_RUN, "apply", aware, old, out)
    timed = subprocess.run([AWARE_RUN, "time", old, new, str(runs)], capture_output=True, text=True, check=True)
    row["make_in_s"], row["apply_in_s"] = map(float, timed.stdout.split())
    row["make_kib"] = peak_kib(AWARE_RUN, "make", old, new, aware) - rest
    row["apply_kib"] = peak_kib(AWARE_RUN, "apply", aware, old, out) - hashing
    return row


def file_pairs(argument):
    """(pair name, [(name, old path, new path)]) for each pair an argument names."""
    if argument.startswith("fleet:"):
        folder = argument[len("fleet:"):]
        releases = open(os.path.join(folder, "releases")).read().split()
        for older, newer in zip(releases, releases[1:]):
            names = sorted(os.listdir(os.path.join(folder, newer)))
            yield "%s %s->%s" % (os.path.basename(folder.rstrip("/")), older, newer), [
                (n, os.path.join(folder, older, n), os.path.join(folder, newer, n)) for n in names
                if os.path.exists(os.path.join(folder, older, n))]
    else:
        names = sorted(os.listdir(os.path.join(argument, "new")))
        yield os.path.basename(argument.rstrip("/")), [
            (n, os.path.join(argument, "old", n), os.path.join(argument, "new", n)) for n in names
            if os.path.exists(os.path.join(argument, "old", n))]


def main():
    args = sys.argv[1:]
    runs = 3
    if args[:1] == ["--runs"]:
        runs, args = int(args[1]), args[2:]
    if not args:
        sys.exit(__doc__)
    rest, hashing = peak_kib(AWARE_RUN, "rest"), peak_kib(AWARE_RUN, "hash")
    summary, details = [], []
    with tempfile.TemporaryDirectory() as work:
        for argument in args:
            for pair, files in file_pairs(argument):
                rows = []
                for name, old, new in files:
                    if same(old, new):
                        continue
                    row = measure_file(old, new, work, runs, rest, hashing)
                    row["name"] = name
                    rows.append(row)
                    details.append((pair, row))
                if rows:
                    summary.append((pair, rows))

    print("| pair | files | bsdiff 4.3 | zstd -19 --long=27 --patch-from | plain patch (stored) | aware patch "
          "(stored) | payload, the smaller kind of each | payload / bsdiff | plain / bsdiff | making, 1 thread: "
          "in process (whole run) | making's peak / largest old file | applying: in process (whole run) | "
          "applying's peak beyond old + new file |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for pair, rows in summary:
        total = lambda key: sum(r[key] for r in rows if r.get(key) is not None)
        payload = sum(min(r["plain_stored"], r["aware_stored"] or r["plain_stored"]) for r in rows)
        aware_rows = [r for r in rows if r.get("aware") is not None]
        new_bytes = sum(r["new"] for r in aware_rows)
        make_s, apply_s = total("make_s"), total("apply_s")
        make_in, apply_in = total("make_in_s"), total("apply_in_s")
        largest = max(r["old"] for r in rows)
        make_peak = max((r["make_kib"] for r in aware_rows), default=0) * 1024
        apply_extra = max((r["apply_kib"] * 1024 - r["old"] - r["new"] for r in aware_rows), default=0)
        rate = lambda spent: new_bytes / 1e6 / spent if spent else 0
        print("| %s | %d | %s B | %s B | %s B | %s B | %s B | %.3f | %.3f | %.1f (%.1f) MB/s | %.1f x "
              "| %.0f (%.0f) MB/s | %.2f MiB |" % (
                  pair, len(rows), f"{total('bsdiff'):,}", f"{total('zstd'):,}", f"{total('plain_stored'):,}",
                  f"{total('aware_stored'):,}", f"{payload:,}", payload / total("bsdiff"),
                  total("plain_stored") / total("bsdiff"), rate(make_in), rate(make_s), make_peak / largest,
                  rate(apply_in), rate(apply_s), apply_extra / MIB))
    print()
    print("| pair | file | old | new | bsdiff 4.3 | zstd | plain (stored) | aware (stored) | kind stored |"
          " making | applying | making's peak | applying's peak |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|")
    for pair, r in details:
        aware = "-" if r["aware"] is None else f"{r['aware']:,} ({r['aware_stored']:,})"
        timing = ("| - | - | - | - |" if r["aware"] is None else "| %.3f s | %.3f s | %.1f MiB | %.1f MiB |" % (
            r["make_s"], r["apply_s"], r["make_kib"] / 1024, r["apply_kib"] / 1024))
        print("| %s | %s | %s | %s | %s | %s | %s (%s) | %s | %s %s" % (
            pair, r["name"], f"{r['old']:,}", f"{r['new']:,}", f"{r['bsdiff']:,}", f"{r['zstd']:,}",
            f"{r['plain']:,}", f"{r['plain_stored']:,}", aware, r["kind"], timing))


if __name__ == "__main__":
    main()
