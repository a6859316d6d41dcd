#!/usr/bin/env python3
"""Prints the benchmark table (Markdown) from one run of scripts/bench.sh.

usage: report.py INPROCESS.json SIDE.tsv [PATCH.json]
       report.py --sizes SIDE.tsv       (the installer sizes only)
       report.py --patches PATCH.json SIDE.tsv   (the patch installers only)
       report.py --fleet SIDE.tsv       (the fleet patch installer only)

INPROCESS.json and PATCH.json are Google Benchmark's output with repetitions
(medians are used), of archive_bench and patch_bench; SIDE.tsv holds the
side-by-side measurements, one "key<TAB>value" a line, times in microseconds,
sizes in bytes and peak memory in KiB (a value that is not a number, such as
a commit, is kept as text). The patch installers' rows come with PATCH.json,
the fleet patch installer's with its figures in SIDE.tsv.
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
            try:
                values[key] = float(value)
            except ValueError:
                values[key] = value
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


MIB = 1024 * 1024

# The pairs of versions that patch installers are measured on
# (bench/patch-corpus.sh), in the table's order.
PATCH_PAIRS = ("grub", "ours", "fix")


def verdict(target, met):
    """A target and whether this run met it."""
    return f"{target}: {'met' if met else 'missed'}"


def pair_label(s, pair):
    files = f"{s[f'patch_{pair}_files']:.0f} files, {s[f'patch_{pair}_new_bytes'] / MB:.1f} MB"
    if pair == "grub":
        return f"grub-efi-amd64-bin 2.06-13+deb12u1 -> +deb12u2 (the monolithic EFI programs, PE32+: {files})"
    if pair == "fix":
        return (f"our win32 SelfExtractor.exe and sfxpack.exe before and after a small fix, "
                f"{s.get('patch_fix_old_commit', '?')} -> {s.get('patch_fix_new_commit', '?')} ({files})")
    return (f"our win32 SelfExtractor.exe and sfxpack.exe, {s.get('patch_old_commit', '?')} -> "
            f"{s.get('patch_new_commit', 'this build')} ({files})")


def patch_rows(s, patch_inprocess):
    """The patch installers: sizes against bsdiff, zstd and xdelta3, the
    stub's growth, making and applying them (speed and peak memory)."""
    rows = []

    def inprocess(name):
        for key, value in patch_inprocess.items():
            if key == name or key.startswith(name + "/"):
                return value
        return None

    def mib(kb):
        return f"{kb / 1024:.1f} MiB"

    for pair in PATCH_PAIRS:
        if f"patch_{pair}_payload_bytes" not in s:
            rows.append((f"Patch installer, pair '{pair}'", "not measured (see the run's messages)", "", "", ""))
            continue
        p = f"patch_{pair}_"
        ours = s[p + "payload_bytes"]
        rows.append((f"Patch installer, {pair_label(s, pair)}: payload (sfxpack --base, "
                     f"{s[p + 'patched']:.0f} of them as patches) vs the sum of bsdiff 4.3 patches",
                     f"{ours:,.0f} B", f"{s[p + 'bsdiff_bytes']:,.0f} B", f"{ours / s[p + 'bsdiff_bytes']:.3f}",
                     verdict("<= 1", ours <= s[p + "bsdiff_bytes"])))
        rows.append(("  vs the sum of zstd -19 --long=27 --patch-from patches", "",
                     f"{s[p + 'zstd_bytes']:,.0f} B", f"{ours / s[p + 'zstd_bytes']:.3f}", ""))
        rows.append(("  vs the sum of xdelta3 -9 -e -s patches", "",
                     f"{s[p + 'xdelta3_bytes']:,.0f} B", f"{ours / s[p + 'xdelta3_bytes']:.3f}", ""))
        share = ours / s[p + "full_payload_bytes"]
        rows.append(("  vs the full installer's payload (sfxpack --best)", f"{ours:,.0f} B",
                     f"{s[p + 'full_payload_bytes']:,.0f} B", f"{100 * share:.1f} %",
                     verdict("< 5 % for a small fix", share < 0.05) if pair == "fix" else ""))
        speed_make = s[p + "new_bytes"] / s[p + "make_us"]  # bytes per microsecond: MB/s
        rows.append(("  making it: sfxpack create --base -j 1 (MB of new file per second, one thread)",
                     f"{speed_make:.1f} MB/s", "", "", verdict(">= 2 MB/s per thread", speed_make >= 2)))
        rows.append(("    time: sfxpack create --base -j 1 vs the same files packed whole (sfxpack create -j 1)",
                     f"{s[p + 'make_us'] / 1e6:.3f} s", f"{s[p + 'whole_us'] / 1e6:.3f} s",
                     f"{s[p + 'make_us'] / s[p + 'whole_us']:.2f}", ""))
        made = inprocess(f"MakePatch/{pair}")
        if made is not None:
            rows.append(("    of which MakePatch alone, in process (one thread)", f"{made / MB:.1f} MB/s", "", "", ""))
        largest = s[p + "largest_old_bytes"]
        added = (s[p + "make_kb"] - s["patch_make_base_kb"]) * 1024
        rows.append((f"  peak memory making it (sfxpack -j 1), less sfxpack at rest (--version), vs 10 x the largest "
                     f"old file ({largest / MB:.1f} MB)", mib(added / 1024), mib(10 * largest / 1024),
                     f"{added / largest:.1f}x", verdict("<= 10x", added <= 10 * largest)))
        rows.append(("    the run's whole peak (sfxpack's code and libraries at rest do not grow with the files)",
                     mib(s[p + "make_kb"]), mib(10 * largest / 1024), f"{s[p + 'make_kb'] * 1024 / largest:.1f}x", ""))
        rows.append(("    the same run with glibc's mmap threshold held at 128 KiB (MALLOC_MMAP_THRESHOLD_=131072)",
                     mib(s[p + "make_fixed_kb"]), mib(10 * largest / 1024),
                     f"{s[p + 'make_fixed_kb'] * 1024 / largest:.1f}x", ""))
        rows.append(("    of which sfxpack itself (--version)", mib(s["patch_make_base_kb"]), "", "", ""))
        rows.append(("    making the largest file's patch alone (patch_run make), less that program at rest",
                     mib(s[p + "make_one_kb"] - s["patch_apply_rest_kb"]), mib(10 * largest / 1024),
                     f"{(s[p + 'make_one_kb'] - s['patch_apply_rest_kb']) * 1024 / largest:.1f}x", ""))
        applied = inprocess(f"ApplyPatch/{pair}")
        if applied is not None:
            rows.append(("  applying in process (ApplyPatchFile: old file and patch read, new file written)",
                         f"{applied / MB:.1f} MB/s", "", "", verdict(">= 50 MB/s", applied >= 50 * MB)))
        else:
            rows.append(("  applying in process (ApplyPatchFile)", "not measured", "", "", ">= 50 MB/s"))
        old = s[p + "apply_old_bytes"]
        limit = old + 2 * MIB
        grown = (s[p + "apply_kb"] - s["patch_apply_hash_kb"]) * 1024
        rows.append((f"  peak memory applying the largest file's patch (patch_run), less the program with SHA-256 "
                     f"started, vs its old file ({old / MB:.1f} MB) + 2 MiB", mib(grown / 1024), mib(limit / 1024),
                     f"{grown / limit:.2f}", verdict("<= old file + 2 MiB", grown <= limit)))
        rows.append(("    less the program at rest instead (with OpenSSL's start-up, which the Windows installer "
                     "does not have)", mib(s[p + "apply_kb"] - s["patch_apply_rest_kb"]), mib(limit / 1024), "", ""))
        rows.append((f"    the run's whole peak; the program at rest (with SHA-256 started: "
                     f"{mib(s['patch_apply_hash_kb'])})", mib(s[p + "apply_kb"]), mib(s["patch_apply_rest_kb"]), "", ""))
        rows.append(("    applying a 4 KiB file's patch instead, less the program at rest (fixed costs)",
                     mib(s["patch_apply_base_kb"] - s["patch_apply_rest_kb"]), "", "", ""))
        heap = s[p + "apply_heap"] - s["patch_apply_rest_heap"]
        rows.append(("    its heap's peak (valgrind massif), less the program's at rest, vs the same",
                     mib(heap / 1024), mib(limit / 1024), f"{heap / limit:.2f}",
                     f"(old file + {(heap - old) / MIB:.2f} MiB)"))
    if "patch_stub_bytes_new" in s:
        grown = s["patch_stub_bytes_new"] - s["patch_old_stub_bytes"]
        rows.append((f"Stub size: win32 SelfExtractor.exe at {s['patch_new_commit']} vs at {s['patch_old_commit']}",
                     f"{s['patch_stub_bytes_new']:,.0f} B", f"{s['patch_old_stub_bytes']:,.0f} B",
                     f"{grown:+,.0f} B", ""))
    grown = s["patch_stub_bytes"] - s["patch_stub_without_bytes"]
    rows.append(("Stub size: win32 SelfExtractor.exe vs the same tree's without the patch pass "
                 "(bench/stub-without-patches.sh)", f"{s['patch_stub_bytes']:,.0f} B",
                 f"{s['patch_stub_without_bytes']:,.0f} B", f"{grown:+,.0f} B",
                 verdict("<= +6 KiB (6,144 B)", grown <= 6 * 1024)))
    if "patch_old_stub_bytes" in s:
        # The stub was built for size after that commit: beside, not the target.
        grown = s["patch_stub_bytes"] - s["patch_old_stub_bytes"]
        rows.append((f"Stub size: win32 SelfExtractor.exe now vs at {s.get('patch_old_commit', '?')} "
                     "(before the patch applier)", f"{s['patch_stub_bytes']:,.0f} B",
                     f"{s['patch_old_stub_bytes']:,.0f} B", f"{grown:+,.0f} B", ""))
    return rows


def fleet_rows(s):
    """The fleet patch installer (one for every earlier release): its payload
    against the bsdiff and zstd references and the full installer, the bases
    it serves, making it (speed, peak memory), and with one base against
    today's one-base installer."""
    if "fleet_releases" not in s:
        return [("Fleet patch installer", "not measured (no releases; see the run's messages)", "", "", "")]
    releases = str(s["fleet_releases"]).split()
    bases = len(releases) - 1
    label = (f"our win32 SelfExtractor.exe and sfxpack.exe at {len(releases)} releases, "
             f"{' -> '.join(releases)} ({s['fleet_files']:.0f} files, {s['fleet_new_bytes'] / MB:.1f} MB)")
    # The references of each changed file, summed.
    files = [f"fleet_file_{i}_" for i in range(1, int(s["fleet_changed"]) + 1)]
    s = dict(s)
    for key in ("direct", "consecutive", "min", "zstd", "zstd_consecutive"):
        s[f"fleet_{key}_bytes"] = sum(s[f + key] for f in files)
    s["fleet_least_or_whole_bytes"] = sum(min(s[f + "min"], s[f + "whole"]) for f in files)
    measured = "fleet_payload_bytes" in s
    ours = s.get("fleet_payload_bytes")
    not_measured = f"not measured (sfxpack create refused: {s.get('fleet_refused', 'see the run')})"

    def against(what, reference, target=""):
        met = verdict(target, ours <= s[reference]) if measured and target else target
        return (what, f"{ours:,.0f} B" if measured else "", f"{s[reference]:,.0f} B",
                f"{ours / s[reference]:.3f}" if measured else "", met)

    first = against(f"Fleet patch installer, {label}, the newest as FILE..., {bases} bases: payload (sfxpack create "
                    "--best) vs the sum per changed file of the least of (a) and (b) bsdiff 4.3 patches",
                    "fleet_min_bytes", "<= 1")
    if not measured:
        first = (first[0], not_measured) + first[2:]
    rows = [first,
            against("  vs (a) the sum of direct bsdiff 4.3 patches, from each base's distinct content",
                    "fleet_direct_bytes"),
            against("  vs (b) the sum of consecutive bsdiff 4.3 patches, from each release to the next",
                    "fleet_consecutive_bytes"),
            against("  vs the sum of direct zstd -19 --long=27 --patch-from patches", "fleet_zstd_bytes"),
            against("  vs the sum of consecutive zstd patches", "fleet_zstd_consecutive_bytes")]
    for f in files:
        rows.append((f"  reference, {s[f + 'name']} ({s[f + 'bytes']:,.0f} B; {s[f + 'contents']:.0f} distinct "
                     "earlier contents): bsdiff (a) / (b) / least; zstd direct / consecutive; whole (--best)", "",
                     f"{s[f + 'direct']:,.0f} / {s[f + 'consecutive']:,.0f} / {s[f + 'min']:,.0f}; "
                     f"{s[f + 'zstd']:,.0f} / {s[f + 'zstd_consecutive']:,.0f}; {s[f + 'whole']:,.0f} B", "", ""))
    rows.append(against("  vs the sum per changed file of the least of (a), (b) and the file whole",
                        "fleet_least_or_whole_bytes"))
    full = s["fleet_full_payload_bytes"]
    rows.append(("  vs the full installer's payload (sfxpack create --best, no base)",
                 f"{ours:,.0f} B" if measured else "", f"{full:,.0f} B",
                 f"{100 * ours / full:.1f} %" if measured else "",
                 verdict("< the full payload", ours < full) if measured else "< the full payload"))
    if not measured:
        for what, target in (("  bases served (sfxpack check; sfxpack extract --base)", "every base"),
                             ("  making it, one thread (-j 1): MB of new file per second", ">= 1 MB/s per thread"),
                             ("  peak memory making it (-j 1) vs 10 x the largest old file", "<= 10x")):
            rows.append((what, "not measured", "", "", target))
        rows.append(("Fleet installer with one base vs today's one-base installer (sfxpack at "
                     f"{s.get('fleet_today_commit', '?')} --base --best) + its manifest", "not measured",
                     f"{s['fleet_today_payload_bytes']:,.0f} B + ?" if "fleet_today_payload_bytes" in s else "",
                     "", "<= 1"))
        return rows

    served = f"check {s['fleet_checked']:.0f}, extract {s['fleet_extracted']:.0f} of {s['fleet_bases']:.0f}"
    rows.append((f"  bases served: sfxpack check ARCHIVE BASE; sfxpack extract --base BASE giving the newest files "
                 f"({s['fleet_patches']:.0f} patches in {s['fleet_entries']:.0f} entries)", served, "", "",
                 verdict("every base", s["fleet_checked"] == s["fleet_bases"] == s["fleet_extracted"])))
    new = s["fleet_new_bytes"]
    one = new / s["fleet_make_j1_us"]  # bytes per microsecond: MB/s
    rows.append(("  making it, one thread (sfxpack create --best -j 1; /usr/bin/time -v): MB of new file per second",
                 f"{one:.2f} MB/s", "", "", verdict(">= 1 MB/s per thread", one >= 1)))
    rows.append((f"    time on one thread; on {s['fleet_jobs']:.0f} (wall, then CPU: user + system)",
                 f"{s['fleet_make_j1_us'] / 1e6:.2f} s",
                 f"{s['fleet_make_us'] / 1e6:.2f} s, {s['fleet_make_cpu_us'] / 1e6:.2f} s", "", ""))
    rows.append((f"    on {s['fleet_jobs']:.0f} threads, per thread: MB of new file per CPU second",
                 f"{new / s['fleet_make_cpu_us']:.2f} MB/s", "", "", ""))
    largest = s["fleet_largest_old_bytes"]

    def mib(kb):
        return f"{kb / 1024:.1f} MiB"

    for what, key in (("-j 1", "fleet_make_j1_kb"), (f"-j {s['fleet_jobs']:.0f}", "fleet_make_kb")):
        added = (s[key] - s["fleet_make_base_kb"]) * 1024
        rows.append((f"  peak memory making it ({what}), less sfxpack at rest (--version), vs 10 x the largest old "
                     f"file ({largest / MB:.1f} MB)", mib(added / 1024), mib(10 * largest / 1024),
                     f"{added / largest:.1f}x", verdict("<= 10x", added <= 10 * largest) if what == "-j 1" else ""))
    if "fleet_chain_bytes_per_s" in s:
        chain = s["fleet_chain_bytes_per_s"] / MB
        rows.append((f"  applying the chain of {s['fleet_chain_steps']:.0f} patches from the oldest release, in the "
                     "installer's engine (ApplyChain, in process): MB of newest file per second",
                     f"{chain:.1f} MB/s", "", "", verdict(">= 50 MB/s", chain >= 50)))
    if "fleet_one_payload_bytes" in s and "fleet_today_payload_bytes" in s:
        today, manifest = s["fleet_today_payload_bytes"], s["fleet_one_manifest_bytes"]
        rows.append((f"Fleet installer with one base ({releases[-2]}) vs today's one-base installer (sfxpack at "
                     f"{s['fleet_today_commit']} --base --best) + the fleet installer's manifest ({manifest:,.0f} B)",
                     f"{s['fleet_one_payload_bytes']:,.0f} B", f"{today + manifest:,.0f} B",
                     f"{s['fleet_one_payload_bytes'] / (today + manifest):.3f}",
                     verdict("<= 1", s["fleet_one_payload_bytes"] <= today + manifest)))
    else:
        rows.append(("Fleet installer with one base vs today's one-base installer + its manifest", "not measured",
                     f"{s.get('fleet_today_payload_bytes', 0):,.0f} B", "", "<= 1"))
    return rows


def print_table(s, rows):
    print(f"Payload: {s['payload_files']:.0f} files, {s['payload_bytes'] / MB:.1f} MB; "
          "ratios are ours / reference (for times: reference / ours).\n")
    print_rows(rows)


def print_rows(rows):
    print("| Measure | Ours | Reference | Ratio | Target |")
    print("|---|---:|---:|---:|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def main(inprocess_path, side_path, patch_path=None):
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
    if "sfx_update_us" in s:
        timing(update, "sfx_update_us", "nsis_update_us", "ours <= 3.0x NSIS's time")
    else:
        rows.append((update, "not measured", seconds(s["nsis_update_us"]), "", "ours <= 3.0x NSIS's time"))
    if "update_copy_pass_us" in s:
        rows.append(("  of which unpacking, per small file (under 64 KiB; from the run's log)",
                     f"{s['update_unpack_small_us'] / 1000:.2f} ms", "", "", "<= 0.6 ms"))
        rows.append(("  of which the copy pass, per file placed (host product to the last result)",
                     f"{s['update_copy_pass_us'] / 1000:.2f} ms", "", "", "<= 1.6 ms"))
        rows.append(("  of which the commit and the run folder's removal (the last result to the exit code)",
                     f"{s['update_finish_us'] / 1000:.0f} ms", "", "", ""))
    update_target = ""  # the 32-bit guest's ratio is reported, not judged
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
    if patch_path:
        rows += patch_rows(s, medians(patch_path))
    rows += fleet_rows(s)

    print_table(s, rows)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--patches":
        patches = side(sys.argv[3])
        print("Patch installers; ratios are ours / reference.\n")
        print_rows(patch_rows(patches, medians(sys.argv[2])))
    elif len(sys.argv) == 3 and sys.argv[1] == "--fleet":
        print("Fleet patch installer; ratios are ours / reference.\n")
        print_rows(fleet_rows(side(sys.argv[2])))
    elif len(sys.argv) == 3 and sys.argv[1] == "--sizes":
        sizes = side(sys.argv[2])
        print_table(sizes, size_rows(sizes))
    elif len(sys.argv) in (3, 4) and sys.argv[1] not in ("--sizes", "--patches", "--fleet"):
        main(*sys.argv[1:])
    else:
        sys.exit(__doc__)
