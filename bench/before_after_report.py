#!/usr/bin/env python3
"""The table of bench/before-after.sh: RUNS.tsv OLD_STUB_BYTES NEW_STUB_BYTES.

Each line of RUNS.tsv is a run: its key (wine64_before, wine64_after,
guest32_before, guest32_after; warm runs are left out), its wall time in
microseconds and its log, lines joined by '|'. From the log: start-up is the
time from its first line to the directory read ("archive: "), extraction to
"extraction result", the copy pass from there to "exit code".
"""
import re
import statistics
import sys
from datetime import datetime

STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (.*)$")


def phases(log):
    times = {}
    first = None
    for line in log.split("|"):
        match = STAMP.match(line)
        if not match:
            continue
        at = datetime.strptime(match.group(1), "%Y-%m-%d %H:%M:%S.%f")
        first = first or at
        text = match.group(2)
        for key, prefix in (("read", "archive: "), ("extracted", "extraction result"), ("end", "exit code")):
            if text.startswith(prefix) and key not in times:
                times[key] = at
    if first is None or len(times) < 3:
        return None
    ms = lambda a, b: (b - a).total_seconds() * 1000
    return ms(first, times["read"]), ms(times["read"], times["extracted"]), ms(times["extracted"], times["end"])


def main():
    runs = {}
    with open(sys.argv[1], encoding="utf-8", errors="replace") as results:
        for line in results:
            key, wall, log = line.rstrip("\n").split("\t", 2)
            if key == "warm":
                continue
            split = phases(log)
            if split is None:
                sys.exit(f"before-after: a run of {key} has no complete log")
            runs.setdefault(key, []).append((int(wall) / 1000,) + split)
    print("| Measure | Before | After | After / before |")
    print("|---|---:|---:|---:|")
    print(f"| Stub size (win32) | {int(sys.argv[2]):,} B | {int(sys.argv[3]):,} B | {int(sys.argv[3]) / int(sys.argv[2]):.3f} |")
    names = ("whole run (wall)", "start-up to the directory read", "extraction", "copy pass to the exit code")
    for where in ("wine64", "guest32"):
        before, after = runs.get(where + "_before"), runs.get(where + "_after")
        if not before or not after:
            print(f"| {where}: not measured | | | |")
            continue
        for i, name in enumerate(names):
            b = statistics.median(r[i] for r in before)
            a = statistics.median(r[i] for r in after)
            print(f"| {where}, {name} | {b:.0f} ms | {a:.0f} ms | {a / b:.3f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
