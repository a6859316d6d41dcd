#!/usr/bin/env python3
"""What each part of the installer weighs, from its GNU ld link map.

Usage: map-sizes.py MAP [--by-file]

Sums the sizes of the input sections placed in the image, grouped into the
parts the README's size table names (the installer's own code after link-time
optimisation, zlib, the C++ runtime, the C runtime, imports, resources), or
with --by-file per object file. Relocations, headers and section alignment
are what the file holds beyond these sums.
"""
import re
import sys
from collections import defaultdict

LINE = re.compile(r"^ (\.\S+|COMMON)?\s*0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
PARTS = [
    ("zlib", re.compile(r"libz\.a|sfx_zlib")),
    ("C++ runtime (libstdc++, libsupc++)", re.compile(r"libstdc\+\+|libsupc\+\+")),
    ("unwinder (libgcc_eh)", re.compile(r"libgcc_eh")),
    ("libgcc", re.compile(r"libgcc\.a")),
    ("C runtime start-up (crt2, crtbegin/end, mingw32, mingwex)",
     re.compile(r"crt2\.o|crtbegin|crtend|libmingw32|libmingwex|libmsvcrt|crt1\.o")),
    ("import thunks and tables", re.compile(r"lib(advapi32|kernel32|user32|gdi32|shell32|comctl32|ntdll|bcrypt|msvcrt)\w*\.a")),
    ("resources", re.compile(r"\.rc\.res|\.res$|\.rc\.obj|rsrc")),
    ("the installer's own code", re.compile(r"ltrans|SelfExtractor/|\.cpp\.obj")),
]


def placed_sections(lines):
    """Yields (section, size, file) for each input section placed in the image."""
    started = False
    pending = None
    for line in lines:
        if line.startswith("Linker script and memory map"):
            started = True
            continue
        if not started:
            continue
        if pending is not None:
            match = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if match:
                yield pending, int(match.group(2), 16), match.group(3).strip()
            pending = None
            continue
        if re.match(r"^ \.\S+$", line.rstrip()):
            pending = line.strip()
            continue
        match = LINE.match(line.rstrip())
        if match and match.group(1) and int(match.group(2), 16) != 0:
            yield match.group(1), int(match.group(3), 16), match.group(4).strip()


def part_of(path):
    for name, pattern in PARTS:
        if pattern.search(path):
            return name
    return "other: " + path


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) >= 2 else 2
    by_file = "--by-file" in sys.argv[2:]
    totals = defaultdict(lambda: defaultdict(int))
    with open(sys.argv[1], encoding="utf-8", errors="replace") as map_file:
        for section, size, path in placed_sections(map_file):
            key = path if by_file else part_of(path)
            kind = section.split("$")[0]
            if kind.startswith(".debug") or kind == ".stab":
                continue
            totals[key][kind] += size
    for key, kinds in sorted(totals.items(), key=lambda item: -sum(item[1].values())):
        detail = ", ".join(f"{kind} {size}" for kind, size in sorted(kinds.items(), key=lambda i: -i[1]))
        print(f"{sum(kinds.values()):8d}  {key}  ({detail})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
