#!/usr/bin/env python3
"""Prints the benchmark table (Markdown) from one run of scripts/bench.sh.

usage: report.py INPROCESS.json SIDE.tsv
       report.py --sizes SIDE.tsv       (the installer sizes only)

INPROCESS.json is Google Benchmark's output with repetitions (medians are
used); SIDE.tsv holds the side-by-side measurements, one "key<TAB>value" a
line, times in microseconds and sizes in bytes.
"""
import json
import sys

MB = 1e6


def medians(path):
    """Throughput in bytes per second of each benchmark, by run name."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    return {r["run_name"]: r["bytes_per_second"] for r in runs
            if r.get("aggregate_name", "median") == "median" and "bytes_per_second" in r}


def side(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, value = line.rstrip("\n").split("\t")
            values[key] = float(value)
    return values


def speed(ratio):
    """A ratio of times, reference / ours, in words."""
    return f"{ratio:.2f}x faster" if ratio >= 1 else f"{1 / ratio:.2f}x slower"


def size_rows(s):
    """The installers' sizes on both payloads."""
    def compared(what, ours, reference, target):
        return (what, f"{s[ours]:,.0f} B", f"{s[reference]:,.0f} B", f"{s[ours] / s[reference]:.3f}", target)

    repeated = (f"payload with repeated files ({s['repeated_files']:.0f} files, "
                f"{s['repeated_bytes'] / MB:.1f} MB, {s['repeated_copies']:.0f} of them copies)")
    return [
        compared("Installer size: sfxpack (win32 stub) vs NSIS zlib x86-ansi", "sfx_bytes", "nsis_x86_bytes", "<= 1"),
        compared("Installer size: sfxpack --best (win32 stub) vs NSIS zlib x86-ansi", "sfx_best_bytes",
                 "nsis_x86_bytes", "<= 0.98"),
        compared(f"Installer size, {repeated}: sfxpack --best vs NSIS zlib x86-ansi",
                 "repeated_sfx_best_bytes", "repeated_nsis_x86_bytes", "<= 0.98"),
        compared(f"Installer size, {repeated}: sfxpack vs NSIS zlib x86-ansi",
                 "repeated_sfx_bytes", "repeated_nsis_x86_bytes", ""),
        ("Installer size: NSIS zlib amd64-unicode (for reference)", "", f"{s['nsis_amd64_bytes']:,.0f} B", "", ""),
        ("Stub size: win32 SelfExtractor.exe vs NSIS zlib-x86-ansi", f"{s['stub_bytes']:,.0f} B",
         f"{s['nsis_stub_bytes']:,.0f} B", f"{s['stub_bytes'] / s['nsis_stub_bytes']:.2f}", "<= 2.0"),
    ]


def print_table(s, rows):
    print(f"Payload: {s['payload_files']:.0f} files, {s['payload_bytes'] / MB:.1f} MB; "
          "ratios are ours / reference (for times: reference / ours).\n")
    print("| Measure | Ours | Reference | Ratio | Target |")
    print("|---|---:|---:|---:|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def main(inprocess_path, side_path):
    t = medians(inprocess_path)
    s = side(side_path)
    rows = []

    def throughput(what, ours, reference, target=""):
        rows.append((what, f"{t[ours] / MB:.1f} MB/s", f"{t[reference] / MB:.1f} MB/s",
                     f"{t[ours] / t[reference]:.2f}", target))

    extract, pack = "ExtractEngine/real_time", "PackEngine/real_time"
    parallel = "PackParallel/threads:2/largest_last:0/real_time"
    throughput("Extraction, engine vs raw inflate + writing each file whole", extract,
               "InflateAndWriteRaw/step:0/real_time", ">= 0.9")
    throughput("Extraction, engine vs raw inflate in 4096-byte steps + writing each file whole", extract,
               "InflateAndWriteRaw/step:4096/real_time")
    throughput("Extraction, engine vs raw inflate (memory to memory)", extract,
               "InflateRaw/step:0/real_time")
    throughput("Extraction, engine vs raw inflate in 4096-byte steps", extract,
               "InflateRaw/step:4096/real_time")
    throughput("Packing, one thread (PackFiles) vs raw deflate -6", pack,
               "DeflateRaw/real_time", ">= 0.95")
    throughput("Packing, 2 threads vs one thread", parallel, pack, ">= 1.7")
    throughput("Packing, 2 threads, largest file last, vs one thread",
               "PackParallel/threads:2/largest_last:1/real_time", pack)
    gzip = s["payload_bytes"] / (s["gzip_us"] / 1e6)
    rows.append(("Packing, one thread (PackFiles) vs gzip -6 (one process)",
                 f"{t[pack] / MB:.1f} MB/s", f"{gzip / MB:.1f} MB/s", f"{t[pack] / gzip:.2f}", ""))

    def seconds(us):
        return f"{us / 1e6:.3f} s"

    def timing(what, ours, reference, target=""):
        rows.append((what, seconds(s[ours]), seconds(s[reference]), speed(s[reference] / s[ours]), target))

    timing("Building the installer: sfxpack (2 threads) vs makensis", "sfxpack_us", "makensis_us", "faster")
    timing("Building the installer: sfxpack -j 1 vs makensis", "sfxpack_j1_us", "makensis_us")
    timing("Building the installer: sfxpack --best (2 threads) vs makensis", "sfxpack_best_us", "makensis_us")
    rows += size_rows(s)
    timing("Unpacking under wine64: win64 sfxpack.exe extract vs NSIS amd64 /S", "sfx_unpack_us", "nsis_unpack_us")
    rows.append(("  of which starting a program under wine64", seconds(s["wine_start_us"]), "", "", ""))
    update = "Whole update under wine64: installer /quiet vs NSIS amd64 /S (same files, same folders)"
    update_target = "ours <= 1.0x NSIS's time"
    if "sfx_update_us" in s:
        timing(update, "sfx_update_us", "nsis_update_us", update_target)
    else:
        rows.append((update, "not measured", seconds(s["nsis_update_us"]), "", update_target))
    guest = ("Whole update in the 32-bit guest: shipped installer /quiet vs NSIS x86-ansi /S "
             "(same files, both under the same emulation)")
    if "guest_sfx_update_us" in s:
        timing(guest, "guest_sfx_update_us", "guest_nsis_update_us", update_target)
    else:
        rows.append((guest, "not measured", "", "", update_target))

    def mib(kb):
        return f"{kb / 1024:.1f} MiB"

    for what, key in (("packing (2 threads)", "pack_big_kb"), ("extracting", "extract_big_kb")):
        rows.append((f"Peak memory, {what} a 512 MiB file (native sfxpack)", mib(s[key]), "", "", "< 16 MiB"))
    rows.append(("Peak memory, packing the payload with --best (2 threads; largest file 5 MiB)",
                 mib(s["pack_best_kb"]), "", "", ""))
    if "copy_pass_us_per_file" in s:
        rows.append((f"Copy pass, per file ({s['copy_pass_files']:.0f} small files, wine64)",
                     f"{s['copy_pass_us_per_file'] / 1000:.1f} ms", "", "", "<= 2 ms"))
        if "copy_pass_worker_us_per_file" in s:
            rows.append(("  of which the worker alone (its thread, Installer queries, copy)",
                         f"{s['copy_pass_worker_us_per_file'] / 1000:.1f} ms", "", "", ""))
        if "copy_pass_thread_us" in s:
            rows.append(("  starting and ending a thread that does nothing (wine64)",
                         f"{s['copy_pass_thread_us'] / 1000:.1f} ms", "", "", ""))
            rows.append(("  one look at an empty message queue (wine64)",
                         f"{s['copy_pass_queue_check_us']:.0f} us", "", "", ""))
    else:
        rows.append(("Copy pass, per file (256 small files)", "not measured", "", "", "<= 2 ms"))

    print_table(s, rows)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    if sys.argv[1] == "--sizes":
        sizes = side(sys.argv[2])
        print_table(sizes, size_rows(sizes))
    else:
        main(sys.argv[1], sys.argv[2])
