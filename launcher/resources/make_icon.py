#!/usr/bin/env python3
"""Draws the brand's cube: the teal cube of the page's top bar on its dark
rounded tile. By default it writes tival.ico, at the sizes Windows asks for;
--hicolor DIR writes instead the Linux desktop's icon theme tree under DIR
(hicolor/scalable/apps/tival.svg and hicolor/NxN/apps/tival.png), for which
the SVG is drawn from the same geometry. Standard library only and free of
time stamps, so the same script always writes the same bytes.

    python3 launcher/resources/make_icon.py [output.ico] [--png DIR]
    python3 launcher/resources/make_icon.py --hicolor DIR
"""
import math
import os
import struct
import sys
import zlib

TILE = (0x18, 0x2E, 0x36)   # the brand mark's background
STROKE = (0x7D, 0xF0, 0xCA)  # the page's teal
SIZES = (16, 24, 32, 48, 64, 256)
THEME_SIZES = (16, 32, 48, 64, 128, 256)
THEME_ICON_NAME = "tival"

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


def layout(size):
    """Tile side, tile corner radius, cube scale and half stroke width for a
    square of the given side."""
    small = size <= 32
    margin = 0 if small else round(size * 0.03)
    tile = size - 2 * margin
    radius = tile * 11 / 38
    # In the top bar the cube is 24 of the mark's 38 pixels; small icons draw
    # it larger and bolder so that it stays legible.
    scale = tile * (0.82 if small else 24 / 38) / 36
    half_stroke = max(2 * scale, 1.3 if small else 0) / 2
    return tile, radius, scale, half_stroke


def render(size):
    """Straight-alpha RGBA rows, top row first."""
    tile, radius, scale, half_stroke = layout(size)
    centre = size / 2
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


def svg():
    # Drawn on the largest bitmap's square, so that both agree to the pixel.
    size = max(THEME_SIZES)
    tile, radius, scale, half_stroke = layout(size)
    offset = (size - tile) / 2
    shift = size / 2 - 18 * scale

    def path(points, closed):
        return "M" + " ".join(f"{x} {y}" for x, y in points) + ("Z" if closed else "")

    cube = [path(OUTLINE, True)] + [path(segment, False) for segment in INNER]
    hex_colour = "#{:02x}{:02x}{:02x}".format
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">\n'
            f'  <rect x="{offset:g}" y="{offset:g}" width="{tile:g}" height="{tile:g}" rx="{radius:g}"'
            f' fill="{hex_colour(*TILE)}"/>\n'
            f'  <path transform="translate({shift:g} {shift:g}) scale({scale:g})" fill="none"'
            f' stroke="{hex_colour(*STROKE)}" stroke-width="{2 * half_stroke / scale:g}" d="{"".join(cube)}"/>\n'
            f'</svg>\n')


def write_theme(root):
    def place(folder, name, data):
        directory = os.path.join(root, "hicolor", folder, "apps")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)

    place("scalable", THEME_ICON_NAME + ".svg", svg().encode())
    for size in THEME_SIZES:
        place(f"{size}x{size}", THEME_ICON_NAME + ".png", png(size, render(size)))


def main(argv):
    args = list(argv)

    def option(name):
        if name not in args:
            return None
        at = args.index(name)
        value = args[at + 1]
        del args[at:at + 2]
        return value

    theme_dir = option("--hicolor")
    if theme_dir:
        write_theme(theme_dir)
        return
    png_dir = option("--png")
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
