#!/usr/bin/env python3
"""Splits quiet update runs by their logs (/log) and prints the medians as
"KEY VALUE" lines for scripts/bench.sh:

  update_unpack_small_us   unpacking, per small file: the time from the log
                           line before each "unpacked NAME" of a file under
                           SMALL bytes to that line, averaged over those files
  update_copy_pass_us      the copy pass, per file placed: from "host product"
                           to the last "update result", over the "placing" lines
  update_finish_us         from the last "update result" to "exit code": the
                           commit (every placed file flushed) and the run
                           folder's removal

  update_log.py PAYLOAD_DIR SMALL LOG...
"""
import datetime
import os
import statistics
import sys


def stamp(line):
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")


def micros(later, earlier):
    return (later - earlier).total_seconds() * 1e6


def split(log, small_names):
    lines = [line for line in open(log, encoding="latin-1").read().splitlines() if len(line) > 24]
    small = []
    for previous, line in zip(lines, lines[1:]):
        text = line[24:]
        if text.startswith("unpacked ") and text[len("unpacked "):] in small_names:
            small.append(micros(stamp(line), stamp(previous)))
    host = next(stamp(line) for line in lines if line[24:].startswith("host product "))
    results = [stamp(line) for line in lines if ": update result " in line]
    placed = sum(1 for line in lines if line[24:].startswith("placing "))
    end = next(stamp(line) for line in lines if line[24:].startswith("exit code "))
    return {
        "update_unpack_small_us": statistics.mean(small),
        "update_copy_pass_us": micros(results[-1], host) / placed,
        "update_finish_us": micros(end, results[-1]),
    }


def main():
    payload, limit, logs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    small_names = {name for name in os.listdir(payload) if os.path.getsize(os.path.join(payload, name)) < limit}
    runs = [split(log, small_names) for log in logs]
    for key in runs[0]:
        print(f"{key}\t{statistics.median(run[key] for run in runs):.0f}")


if __name__ == "__main__":
    main()
