#!/usr/bin/env python3
"""Draws the program icon and writes SelfExtractor.ico.

Six images: 48, 32 and 16 pixels square, each with a 16-colour and a
256-colour palette; a 256-colour image stores only the colours it uses
(biClrUsed), which keeps the installer small. The picture is a blue box with a white arrow pointing
down into a tray: an update being unpacked. Run it again after changing the
drawing; the .ico is kept in the source tree.
"""
import os
import struct
import sys

SIZES = (48, 32, 16)

# The standard 16-colour palette.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def palette256():
    """The 16 colours, a 6x6x6 colour cube and a ramp of greys."""
    colours = list(VGA16)
    steps = (0, 51, 102, 153, 204, 255)
    colours += [(r, g, b) for r in steps for g in steps for b in steps]
    colours += [(v, v, v) for v in range(8, 248, 10)][: 256 - len(colours)]
    return colours + [(0, 0, 0)] * (256 - len(colours))


def pixel(u, v, shaded):
    """Colour at the point (u, v) of the unit square, or None outside."""
    def inside(x0, y0, x1, y1):
        return x0 <= u < x1 and y0 <= v < y1

    # Arrow: a shaft and a head pointing down, over everything.
    if inside(0.42, 0.10, 0.58, 0.46):
        return (255, 255, 255)
    if 0.46 <= v < 0.70 and abs(u - 0.5) < (0.70 - v) * 1.0:
        return (255, 255, 255)
    # Tray: an open box at the bottom.
    if inside(0.08, 0.62, 0.92, 0.92):
        if inside(0.08, 0.86, 0.92, 0.92) or u < 0.16 or u >= 0.84:
            return (64, 64, 64) if shaded else (128, 128, 128)
        if v >= 0.70:
            return (255, 204, 0) if shaded else (255, 255, 0)
    # Box behind the arrow, darker at its edge, shaded top to bottom.
    if inside(0.16, 0.06, 0.84, 0.62):
        if u < 0.21 or u >= 0.79 or v < 0.11:
            return (0, 0, 128)
        if shaded:
            level = int(255 - 120 * (v - 0.06) / 0.56)
            return (0, level // 3, level)
        return (0, 0, 255)
    return None


def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, palette[i])))


def image(size, bits):
    """One icon image: header, palette, colour bits and transparency mask."""
    palette = VGA16 if bits == 4 else palette256()
    rows, mask = [], []
    for y in range(size):
        colour_row, mask_row = [], []
        for x in range(size):
            c = pixel((x + 0.5) / size, (y + 0.5) / size, bits == 8)
            colour_row.append(0 if c is None else nearest(c, palette))
            mask_row.append(1 if c is None else 0)
        rows.append(colour_row)
        mask.append(mask_row)
    if bits == 8:
        # Only the colours used, in palette order; index 0 stays black for
        # the transparent pixels.
        used = sorted({0} | {i for row in rows for i in row})
        position = {colour: i for i, colour in enumerate(used)}
        rows = [[position[i] for i in row] for row in rows]
        palette = [palette[i] for i in used]

    def pack(values, width_bits):
        data = bytearray()
        acc, count = 0, 0
        for value in values:
            acc = (acc << width_bits) | value
            count += width_bits
            if count == 8:
                data.append(acc)
                acc, count = 0, 0
        if count:
            data.append(acc << (8 - count))
        while len(data) % 4:
            data.append(0)
        return bytes(data)

    colour_bits = b"".join(pack(r, bits) for r in reversed(rows))
    mask_bits = b"".join(pack(r, 1) for r in reversed(mask))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(colour_bits) + len(mask_bits), 0, 0, len(palette), 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + table + colour_bits + mask_bits


def main():
    images = [(size, bits, image(size, bits)) for bits in (4, 8) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, data = b"", b""
    for size, bits, body in images:
        entries += struct.pack("<BBBBHHII", size, size, 16 if bits == 4 else 0, 0, 1,
                               bits, len(body), offset + len(data))
        data += body
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "SelfExtractor.ico")
    with open(target, "wb") as out:
        out.write(directory + entries + data)


if __name__ == "__main__":
    main()
