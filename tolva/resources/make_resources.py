#!/usr/bin/env python3
"""Draws Tolva32's cursors and icons and writes them as .cur and .ico files.

The pictures are the library's own artwork, drawn here from simple shapes so
they can be remade or changed: run this script in its folder and commit the
files it writes beside it.

  cursor_101.cur .. cursor_104.cur  32 x 32, 16 colours, hot spot (11, 9)
  icon_105.ico .. icon_109.ico      32 x 32 16 colours, 48 x 48 256 colours,
                                    16 x 16 16 colours

Every shape is a function of (u, v), the centre of a pixel in units of the
image's width (0 at the left and top, 1 at the right and bottom), that gives a
colour or None (transparent); later shapes paint over earlier ones.
"""
import math
import os
import struct

# The sixteen colours of the standard VGA palette (the Windows 16-colour one).
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]

# 256 colours: the VGA sixteen, a 6 x 6 x 6 cube, then a ramp of greys.
PALETTE_256 = (VGA + [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6)
                      for b in range(6)]
               + [(round(i * 255 / 23),) * 3 for i in range(24)])
assert len(PALETTE_256) == 256

BLACK, WHITE = (0, 0, 0), (255, 255, 255)
GREY, SILVER = (128, 128, 128), (192, 192, 192)
NAVY, BLUE, TEAL = (0, 0, 128), (0, 0, 255), (0, 128, 128)
GREEN, OLIVE, YELLOW = (0, 128, 0), (128, 128, 0), (255, 255, 0)
RED, MAROON, CYAN = (255, 0, 0), (128, 0, 0), (0, 255, 255)

CURSOR_SIZE = 32
HOT_SPOT = (11, 9)
ICON_IMAGES = [(32, 4), (48, 8), (16, 4)]  # (size, bits per pixel), in file order


# ---- Shapes ----

def disc(cx, cy, r, colour):
    return lambda u, v: colour if (u - cx) ** 2 + (v - cy) ** 2 <= r * r else None


def ring(cx, cy, r, width, colour):
    def shape(u, v):
        d = math.hypot(u - cx, v - cy)
        return colour if r - width <= d <= r else None
    return shape


def box(x0, y0, x1, y1, colour):
    return lambda u, v: colour if x0 <= u < x1 and y0 <= v < y1 else None


def frame(x0, y0, x1, y1, width, colour):
    inner = box(x0 + width, y0 + width, x1 - width, y1 - width, colour)
    outer = box(x0, y0, x1, y1, colour)
    return lambda u, v: colour if outer(u, v) and not inner(u, v) else None


def bar(x0, y0, x1, y1, width, colour):
    """A straight stroke from (x0, y0) to (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def shape(u, v):
        t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / length2))
        return colour if math.hypot(u - x0 - t * dx, v - y0 - t * dy) <= width / 2 else None
    return shape


def triangle(points, colour):
    (ax, ay), (bx, by), (cx, cy) = points

    def side(px, py, qx, qy, u, v):
        return (qx - px) * (v - py) - (qy - py) * (u - px)

    def shape(u, v):
        s = [side(ax, ay, bx, by, u, v), side(bx, by, cx, cy, u, v),
             side(cx, cy, ax, ay, u, v)]
        return colour if all(x >= 0 for x in s) or all(x <= 0 for x in s) else None
    return shape


# ---- Pictures ----
# Cursors: the centre of the lens (or cross) is the hot spot, 11, 9 of 32.
HX, HY = (HOT_SPOT[0] + 0.5) / CURSOR_SIZE, (HOT_SPOT[1] + 0.5) / CURSOR_SIZE


def magnifier(mark):
    shapes = [bar(HX + 0.16, HY + 0.16, 0.9, 0.9, 0.16, BLACK),
              bar(HX + 0.18, HY + 0.18, 0.86, 0.86, 0.08, OLIVE),
              disc(HX, HY, 0.28, BLACK), disc(HX, HY, 0.22, WHITE)]
    if mark in ("+", "-"):
        shapes.append(box(HX - 0.14, HY - 0.03, HX + 0.14, HY + 0.03, BLACK))
    if mark == "+":
        shapes.append(box(HX - 0.03, HY - 0.14, HX + 0.03, HY + 0.14, BLACK))
    return shapes


def hand_cross():
    return [box(HX - 0.3, HY - 0.035, HX + 0.3, HY + 0.035, BLACK),
            box(HX - 0.035, HY - 0.28, HX + 0.035, HY + 0.3, BLACK),
            ring(HX, HY, 0.16, 0.05, RED),
            triangle([(0.55, 0.55), (0.95, 0.7), (0.7, 0.95)], NAVY),
            triangle([(0.6, 0.6), (0.88, 0.71), (0.71, 0.88)], CYAN)]


CURSORS = {
    101: magnifier("+"),  # zoom in
    102: magnifier("-"),  # zoom out
    103: magnifier(""),   # look closer
    104: hand_cross(),    # place a picture
}

ICONS = {
    # The catalog: a grid of thumbnails in a frame.
    105: [box(0.06, 0.1, 0.94, 0.9, SILVER), frame(0.06, 0.1, 0.94, 0.9, 0.06, NAVY)]
         + [box(0.18 + i * 0.24, 0.22 + j * 0.24, 0.36 + i * 0.24, 0.4 + j * 0.24,
                [TEAL, OLIVE, MAROON][(i + j) % 3])
            for i in range(3) for j in range(3)],
    # A picture: sky, sun and hills in a frame.
    106: [box(0.08, 0.14, 0.92, 0.86, (0, 128, 255)), disc(0.7, 0.34, 0.1, YELLOW),
          triangle([(0.08, 0.86), (0.4, 0.4), (0.72, 0.86)], GREEN),
          triangle([(0.45, 0.86), (0.7, 0.55), (0.92, 0.86)], (0, 160, 0)),
          frame(0.08, 0.14, 0.92, 0.86, 0.06, BLACK)],
    # An album: a bound book with a picture on its cover.
    107: [box(0.16, 0.06, 0.86, 0.94, MAROON), box(0.16, 0.06, 0.26, 0.94, (96, 0, 0)),
          box(0.36, 0.24, 0.76, 0.56, WHITE), disc(0.56, 0.4, 0.1, RED),
          frame(0.16, 0.06, 0.86, 0.94, 0.04, BLACK)],
    # A sound file: two beamed notes.
    108: [disc(0.3, 0.76, 0.13, BLUE), disc(0.72, 0.68, 0.13, BLUE),
          box(0.38, 0.16, 0.45, 0.76, NAVY), box(0.8, 0.08, 0.87, 0.68, NAVY),
          triangle([(0.38, 0.16), (0.87, 0.08), (0.87, 0.2)], NAVY),
          triangle([(0.38, 0.16), (0.38, 0.28), (0.87, 0.2)], NAVY)],
    # A slide show: a screen on a stand showing a picture.
    109: [bar(0.5, 0.7, 0.3, 0.95, 0.06, GREY), bar(0.5, 0.7, 0.7, 0.95, 0.06, GREY),
          box(0.06, 0.1, 0.94, 0.72, WHITE), frame(0.06, 0.1, 0.94, 0.72, 0.05, BLACK),
          triangle([(0.4, 0.24), (0.4, 0.58), (0.68, 0.41)], GREEN)],
}


# ---- Rendering and files ----

def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, palette[i])))


def render(shapes, size, palette):
    """Rows top first of palette indices, None where transparent."""
    cache = {}
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            colour = None
            for shape in shapes:
                painted = shape((x + 0.5) / size, (y + 0.5) / size)
                if painted is not None:
                    colour = painted
            if colour is not None and colour not in cache:
                cache[colour] = nearest(colour, palette)
            row.append(None if colour is None else cache[colour])
        rows.append(row)
    return rows


def pack_row(values, bits):
    """Packs one row of values of `bits` each, padded to 4 bytes."""
    data = bytearray()
    per_byte = 8 // bits
    for start in range(0, len(values), per_byte):
        byte = 0
        for i, value in enumerate(values[start:start + per_byte]):
            byte |= value << (8 - bits * (i + 1))
        data.append(byte)
    while len(data) % 4:
        data.append(0)
    return bytes(data)


def image_bytes(rows, bits, palette):
    """The icon-resource form of an image: header, colour table, XOR and AND
    masks, rows bottom first; transparent pixels are black with the AND bit set."""
    size = len(rows)
    colours = 1 << bits
    xor = b"".join(pack_row([0 if p is None else p for p in row], bits)
                   for row in reversed(rows))
    mask = b"".join(pack_row([1 if p is None else 0 for p in row], 1)
                    for row in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette[:colours])
    return header + table + xor + mask


def write_directory(path, kind, entries):
    """entries: (size, colour count, field4, field6, image bytes); for an icon
    fields 4 and 6 are planes and bit count, for a cursor the hot spot."""
    offset = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, kind, len(entries))
    body = b""
    for size, count, field4, field6, data in entries:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, count % 256, 0, field4, field6,
                                 len(data), offset + len(body))
        body += data
    with open(path, "wb") as out:
        out.write(directory + body)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for number, shapes in CURSORS.items():
        rows = render(shapes, CURSOR_SIZE, VGA)
        data = image_bytes(rows, 4, VGA)
        write_directory(os.path.join(here, "cursor_%d.cur" % number), 2,
                        [(CURSOR_SIZE, 16, HOT_SPOT[0], HOT_SPOT[1], data)])
    for number, shapes in ICONS.items():
        entries = []
        for size, bits in ICON_IMAGES:
            palette = VGA if bits == 4 else PALETTE_256
            data = image_bytes(render(shapes, size, palette), bits, palette)
            entries.append((size, 16 if bits == 4 else 0, 1, bits, data))
        write_directory(os.path.join(here, "icon_%d.ico" % number), 1, entries)


if __name__ == "__main__":
    main()
