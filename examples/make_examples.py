#!/usr/bin/env python3
"""Makes the sample images of examples/: the project's own pictures, one file of
each kind the library reads, small enough to commit (a few hundred kilobytes).

    python3 examples/make_examples.py [OUTPUT_DIR]

The JPEG sample is encoded by libjpeg-turbo's cjpeg (Debian libjpeg-turbo-progs)
from the same picture, so the demo also reads a stream another encoder wrote.
"""
import math
import os
import struct
import subprocess
import sys


def picture(width, height, seed):
    """Rows of (r, g, b), top row first: a sky gradient, a sun and hills."""
    rows = []
    sun_x, sun_y, sun_r = width * (0.3 + 0.4 * seed), height * 0.35, min(width, height) * 0.15
    for y in range(height):
        row = []
        for x in range(width):
            t = y / max(1, height - 1)
            r, g, b = int(40 + 200 * t), int(60 + 90 * t), int(200 - 120 * t)
            if (x - sun_x) ** 2 + (y - sun_y) ** 2 < sun_r ** 2:
                r, g, b = 255, 220, 90
            hill = height * (0.7 + 0.08 * math.sin(x / width * 6.3 + seed * 3))
            if y > hill:
                shade = int(30 * math.sin(x * 0.3) * math.sin(y * 0.2))
                r, g, b = 40 + shade, 120 + shade, 50
            row.append((max(0, min(255, r)), max(0, min(255, g)), max(0, min(255, b))))
        rows.append(row)
    return rows


def bmp24(rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 54) + header + pixels


def bmp8(rows):
    """An 8-bit palette BMP: a 6x6x6 colour cube plus greys."""
    height, width = len(rows), len(rows[0])
    palette = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    palette += [(i * 255 // 39,) * 3 for i in range(40)]
    stride = (width + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytes((round(r / 51) * 36 + round(g / 51) * 6 + round(b / 51)) for r, g, b in row)
        pixels += line + bytes(stride - len(line))
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 0, 0, 256, 0)
    offset = 14 + 40 + len(table)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + header + table + pixels


def targa(rows):
    height, width = len(rows), len(rows[0])
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0)
    pixels = b"".join(bytes((b, g, r)) for row in reversed(rows) for r, g, b in row)
    return header + pixels


def rgb_bytes(rows):
    return b"".join(bytes(p) for row in rows for p in row)


def hsi_raw(rows):
    height, width = len(rows), len(rows[0])
    header = b"mhwanh" + bytes(2) + struct.pack(">HHH", width, height, 0) + bytes(18)
    return header + rgb_bytes(rows)


def ppm(rows):
    height, width = len(rows), len(rows[0])
    return b"P6\n%d %d\n255\n" % (width, height) + rgb_bytes(rows)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {
        "sunset.bmp": bmp24(picture(160, 120, 0.1)),
        "cube.bmp": bmp8(picture(120, 90, 0.5)),
        "hills.tga": targa(picture(128, 96, 0.8)),
        "scan.q0": rgb_bytes(picture(100, 80, 0.3)),
        "scan.IPR": b"100 80\n",
        "field.raw": hsi_raw(picture(140, 100, 0.6)),
        "small.bmp": bmp24(picture(64, 40, 0.9)),  # fits 96 x 96: kept as it is
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    source = os.path.join(out, "photo.ppm")
    with open(source, "wb") as f:
        f.write(ppm(picture(320, 240, 0.4)))
    subprocess.run(["cjpeg", "-quality", "85", "-outfile", os.path.join(out, "photo.jpg"), source], check=True)
    os.remove(source)


if __name__ == "__main__":
    main()
