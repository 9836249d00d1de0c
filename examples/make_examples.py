#!/usr/bin/env python3
"""Makes the sample images of examples/: the project's own pictures, a different
one in each kind of file the libraries read (BMP of 24 and 8 bits, Targa, Q0, HSI
raw, JPEG, also one stored sideways with an EXIF orientation, PNG, an icon, a
cursor, and a Photo CD picture in the demo stand-in's own format), small enough to
commit (a few hundred kilobytes).

    python3 examples/make_examples.py [OUTPUT_DIR]

The JPEG sample is encoded by libjpeg-turbo's cjpeg (Debian libjpeg-turbo-progs)
from the same picture, so the demo also reads a stream another encoder wrote.
"""
import math
import os
import struct
import subprocess
import sys
import zlib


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


def rings(width, height):
    """Concentric colour rings around an off-centre point."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            d = math.hypot(x - width * 0.4, y - height * 0.55)
            row.append((int(127 + 127 * math.sin(d / 5)), int(127 + 127 * math.sin(d / 7 + 2)),
                        int(127 + 127 * math.sin(d / 11 + 4))))
        rows.append(row)
    return rows


def wheel(width, height):
    """A hue wheel fading to white in the middle, on grey."""
    rows = []
    cx, cy, radius = width / 2, height / 2, min(width, height) * 0.45
    for y in range(height):
        row = []
        for x in range(width):
            dx, dy = x - cx, y - cy
            d = math.hypot(dx, dy)
            if d > radius:
                row.append((96, 96, 96))
                continue
            hue = (math.atan2(dy, dx) / (2 * math.pi)) % 1.0
            sat = d / radius
            row.append(tuple(int(255 * (1 - sat + sat * c)) for c in hue_rgb(hue)))
        rows.append(row)
    return rows


def hue_rgb(hue):
    h = hue * 6
    i, f = int(h) % 6, h - int(h)
    return [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][i]


def tiles(width, height):
    """A mosaic of coloured tiles with dark grout."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            tx, ty = x // 12, y // 12
            if x % 12 == 0 or y % 12 == 0:
                row.append((30, 25, 20))
            else:
                seed = (tx * 73 + ty * 151) % 256
                row.append((seed, (seed * 7) % 256, (seed * 13 + 90) % 256))
        rows.append(row)
    return rows


def bars(width, height):
    """Colour bars above a grey ramp, as on a test card."""
    colours = [(235, 235, 235), (235, 235, 16), (16, 235, 235), (16, 235, 16),
               (235, 16, 235), (235, 16, 16), (16, 16, 235)]
    rows = []
    for y in range(height):
        if y < height * 2 // 3:
            row = [colours[x * len(colours) // width] for x in range(width)]
        else:
            row = [(x * 255 // max(1, width - 1),) * 3 for x in range(width)]
        rows.append(row)
    return rows


def plasma(width, height):
    """Sums of sines: a soft, photographic-looking colour field."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            v = math.sin(x / 16) + math.sin(y / 9) + math.sin((x + y) / 23) + math.sin(math.hypot(x, y) / 12)
            row.append((int(128 + 30 * v), int(128 + 30 * math.sin(v * 2)), int(128 - 30 * v)))
        rows.append(row)
    return rows


def stripes(width, height):
    """Diagonal stripes of three colours."""
    colours = [(200, 60, 50), (240, 200, 80), (40, 90, 160)]
    return [[colours[((x + 2 * y) // 10) % 3] for x in range(width)] for y in range(height)]


def checks(width, height):
    """A checkerboard over a warm-to-cool gradient."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            t = x / max(1, width - 1)
            dark = ((x // 16) + (y // 16)) % 2 == 0
            base = (int(230 - 150 * t), int(120 + 40 * t), int(60 + 170 * t))
            row.append(tuple(c // 2 for c in base) if dark else base)
        rows.append(row)
    return rows


def dots(width, height):
    """Rows of (r, g, b, a): soft coloured dots on a transparent ground."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            cx, cy = (x // 24) * 24 + 12, (y // 24) * 24 + 12
            d = math.hypot(x - cx, y - cy)
            a = max(0, min(255, int(255 * (11 - d) / 3)))
            hue = ((x // 24) * 0.13 + (y // 24) * 0.29) % 1.0
            r, g, b = (int(255 * c) for c in hue_rgb(hue))
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def png_rgba(rows):
    """An 8-bit RGBA PNG, interlace off."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def smiley(size):
    """Rows of (r, g, b, a): a yellow face on a transparent ground."""
    rows = []
    c, r = (size - 1) / 2, size * 0.45
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            eye = min(math.hypot(x - c + r / 2.5, y - c + r / 3), math.hypot(x - c - r / 2.5, y - c + r / 3))
            mouth = abs(math.hypot(x - c, y - c + r / 6) - r * 0.55) < max(1, size / 24) and y > c + r / 6
            if d > r:
                row.append((0, 0, 0, 0))
            elif eye < r / 7 or mouth:
                row.append((40, 30, 20, 255))
            else:
                row.append((250, 210, 40, 255))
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


def icon_image32(rows):
    """One 32-bit icon image: its header (height doubled), BGRA rows, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def cursor_image1(size):
    """One 1-bit cursor image: an arrow, white with a black edge."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    table = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    stride = ((size + 31) // 32) * 4
    colour, mask = bytearray(), bytearray()
    for y in reversed(range(size)):
        c, m = bytearray(stride), bytearray(stride)
        for x in range(size):
            inside = x <= y * 0.6 and y < size * 0.8
            edge = inside and (x == 0 or x >= int(y * 0.6) or y == int(size * 0.8) - 1)
            if not inside:
                m[x // 8] |= 0x80 >> (x % 8)
            elif not edge:
                c[x // 8] |= 0x80 >> (x % 8)
        colour += c
        mask += m
    return header + table + bytes(colour) + bytes(mask)


def directory(kind, images, hotspots=None):
    """An icon (kind 1) or cursor (kind 2) file of (size, bit count, image bytes)."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for i, (size, bits, data) in enumerate(images):
        planes, count = (hotspots[i] if hotspots else (1, bits))
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 2 if bits == 1 else 0, 0, planes, count,
                           len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def photo_cd_standin(rows):
    """The demo Photo CD library's own format: a tag, 16-bit width and height, RGB rows."""
    height, width = len(rows), len(rows[0])
    return b"PCDDEMO1" + struct.pack("<HH", width, height) + rgb_bytes(rows)


def with_exif_orientation(jpeg, orientation):
    """The JPEG stream with an EXIF block (APP1, little-endian TIFF, IFD0 holding only
    the orientation tag) after its JFIF segment, as a camera writes a photo it stores
    sideways."""
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1)
    tiff += struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack("<I", 0)
    body = b"Exif\0\0" + tiff
    app1 = b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
    assert jpeg[:4] == b"\xff\xd8\xff\xe0"
    after_app0 = 4 + struct.unpack(">H", jpeg[4:6])[0]
    return jpeg[:after_app0] + app1 + jpeg[after_app0:]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {
        "sunset.bmp": bmp24(picture(160, 120, 0.1)),
        "wheel.bmp": bmp8(wheel(120, 90)),
        "stripes.tga": targa(stripes(128, 96)),
        "tiles.q0": rgb_bytes(tiles(100, 80)),
        "tiles.IPR": b"100 80\n",
        "rings.raw": hsi_raw(rings(140, 100)),
        "bars.bmp": bmp24(bars(64, 40)),  # fits 96 x 96: kept as it is
        "smiley.ico": directory(1, [(s, 32, icon_image32(smiley(s))) for s in (16, 32, 48)]),
        "arrow.cur": directory(2, [(32, 1, cursor_image1(32))], hotspots=[(0, 0)]),
        "checks.pcd": photo_cd_standin(checks(192, 128)),
        "dots.png": png_rgba(dots(144, 120)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    source = os.path.join(out, "photo.ppm")
    with open(source, "wb") as f:
        f.write(ppm(plasma(320, 240)))
    subprocess.run(["cjpeg", "-quality", "85", "-outfile", os.path.join(out, "photo.jpg"), source], check=True)
    os.remove(source)
    # The same photo as a portrait stored sideways: shown upright, it is 240 x 320.
    with open(os.path.join(out, "photo.jpg"), "rb") as f:
        portrait = with_exif_orientation(f.read(), 6)
    with open(os.path.join(out, "portrait.jpg"), "wb") as f:
        f.write(portrait)


if __name__ == "__main__":
    main()
