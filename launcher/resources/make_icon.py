#!/usr/bin/env python3
"""Draws the brand's cube as tival.ico: the teal cube of the page's top bar on
its dark rounded tile, at the sizes Windows asks for. Standard library only and
free of time stamps, so the same script always writes the same bytes.

    python3 launcher/resources/make_icon.py [output.ico] [--png DIR]
"""
import math
import os
import struct
import sys
import zlib

TILE = (0x18, 0x2E, 0x36)   # the brand mark's background
STROKE = (0x7D, 0xF0, 0xCA)  # the page's teal
SIZES = (16, 24, 32, 48, 64, 256)

# The cube's drawing in its 36 by 36 box: the outline, then the inner edges.
OUTLINE = [(18, 2), (32, 10), (32, 26), (18, 34), (4, 26), (4, 10)]
INNER = [((4, 10), (18, 18)), ((18, 18), (32, 10)), ((18, 18), (18, 34)), ((11, 14), (25, 6))]


def segments():
    closed = [(OUTLINE[i], OUTLINE[(i + 1) % len(OUTLINE)]) for i in range(len(OUTLINE))]
    return closed + INNER


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def rounded_square_distance(px, py, centre, half, radius):
    qx = abs(px - centre) - (half - radius)
    qy = abs(py - centre) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def coverage(signed_distance):
    # One pixel of soft edge: enough anti-aliasing for flat shapes.
    return min(1.0, max(0.0, 0.5 - signed_distance))


def render(size):
    """Straight-alpha RGBA rows, top row first."""
    small = size <= 32
    margin = 0 if small else round(size * 0.03)
    tile = size - 2 * margin
    centre = size / 2
    radius = tile * 11 / 38
    # In the top bar the cube is 24 of the mark's 38 pixels; small icons draw
    # it larger and bolder so that it stays legible.
    scale = tile * (0.82 if small else 24 / 38) / 36
    half_stroke = max(2 * scale, 1.3 if small else 0) / 2
    lines = [((ax - 18) * scale + centre, (ay - 18) * scale + centre,
              (bx - 18) * scale + centre, (by - 18) * scale + centre) for (ax, ay), (bx, by) in segments()]
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            tile_alpha = coverage(rounded_square_distance(px, py, centre, tile / 2, radius))
            nearest = min(distance_to_segment(px, py, *line) for line in lines)
            stroke_alpha = coverage(nearest - half_stroke) * tile_alpha
            colour = [round(t + (s - t) * stroke_alpha) for t, s in zip(TILE, STROKE)]
            row += bytes(colour + [round(255 * tile_alpha)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    # The classic entry for older readers: a bottom-up 32-bit BGRA image, then
    # the 1-bit mask, which the alpha channel makes redundant but must exist.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dimension = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return directory + entries + blobs


def main(argv):
    args = list(argv)
    png_dir = None
    if "--png" in args:
        at = args.index("--png")
        png_dir = args[at + 1]
        del args[at:at + 2]
    output = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "tival.ico")
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= 256 else dib(size, rows)))
        if png_dir:
            with open(os.path.join(png_dir, f"tival-{size}.png"), "wb") as preview:
                preview.write(png(size, rows))
    with open(output, "wb") as out:
        out.write(ico(images))


if __name__ == "__main__":
    main(sys.argv[1:])
