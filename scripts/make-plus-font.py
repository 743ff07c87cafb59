#!/usr/bin/env python3
"""Draws the one-glyph font that shows the fullwidth plus "＋" (U+FF0B) of
"＋ Créer un autre projet" on systems whose fonts lack it, where a box would
stand instead, and writes it into web/style.css as the data address of the
"TIVAL Plus" font face. Standard library only and free of time stamps, so
the same script always writes the same bytes.

    python3 scripts/make-plus-font.py
"""
import base64
import os
import re
import struct
import sys

CODE_POINT = 0xFF0B
FAMILY = "TIVAL Plus"
UNITS_PER_EM = 1000
ADVANCE = 1000          # a fullwidth sign takes a whole em
ASCENT, DESCENT = 800, 200  # within the text font's own, so no line grows
CENTRE = (500, 350)     # at the height of the plus of the text font
HALF_ARM = 330
HALF_STROKE = 45

STYLE_SHEET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "style.css")


def plus_outline():
    """The plus as one closed contour, clockwise as TrueType wants it."""
    cx, cy = CENTRE
    a, w = HALF_ARM, HALF_STROKE
    return [(cx - w, cy + a), (cx + w, cy + a), (cx + w, cy + w), (cx + a, cy + w),
            (cx + a, cy - w), (cx + w, cy - w), (cx + w, cy - a), (cx - w, cy - a),
            (cx - w, cy - w), (cx - a, cy - w), (cx - a, cy + w), (cx - w, cy + w)]


def glyph(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    data = struct.pack(">hhhhh", 1, min(xs), min(ys), max(xs), max(ys))
    data += struct.pack(">HH", len(points) - 1, 0)  # last point of the contour; no instructions
    data += bytes([0x01] * len(points))  # every point on the curve, coordinates as 16-bit deltas
    previous = 0
    for x in xs:
        data += struct.pack(">h", x - previous)
        previous = x
    previous = 0
    for y in ys:
        data += struct.pack(">h", y - previous)
        previous = y
    return data


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def checksum(data):
    data = pad4(data)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def cmap_table():
    # Format 4: the sign, then the closing segment every table ends with.
    ends, starts = [CODE_POINT, 0xFFFF], [CODE_POINT, 0xFFFF]
    deltas = [(1 - CODE_POINT) & 0xFFFF, 1]
    seg_count = len(ends)
    search = 2 * 2 ** (seg_count.bit_length() - 1)
    body = struct.pack(">%dH" % seg_count, *ends) + b"\0\0" + struct.pack(">%dH" % seg_count, *starts)
    body += struct.pack(">%dH" % seg_count, *deltas) + struct.pack(">%dH" % seg_count, 0, 0)
    subtable = struct.pack(">7H", 4, 14 + len(body), 0, seg_count * 2, search,
                           search.bit_length() - 2, seg_count * 2 - search) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + subtable


def name_table():
    names = {1: FAMILY, 2: "Regular", 3: FAMILY + " Regular", 4: FAMILY, 5: "Version 1.0",
             6: FAMILY.replace(" ", "") + "-Regular"}
    records, strings = b"", b""
    for name_id, text in names.items():
        encoded = text.encode("utf-16-be")
        records += struct.pack(">6H", 3, 1, 0x409, name_id, len(encoded), len(strings))
        strings += encoded
    return struct.pack(">3H", 0, len(names), 6 + len(records)) + records + strings


def font():
    points = plus_outline()
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    box = (min(xs), min(ys), max(xs), max(ys))
    plus = pad4(glyph(points))
    tables = {
        "OS/2": struct.pack(">HhHHH11h10s4I4sHHHhhhHHIIhhHHH",
                            4, ADVANCE, 400, 5, 0,
                            650, 600, 0, 75, 650, 600, 0, 350, 50, 250, 0,
                            b"\0" * 10, 0, 0, 1 << (68 - 64), 0, b"TIVL",
                            0x40 | 0x80, CODE_POINT, CODE_POINT, ASCENT, -DESCENT, 0, ASCENT, DESCENT,
                            0, 0, 0, 0, 0, 0x20, 1),
        "cmap": cmap_table(),
        "glyf": plus,
        "head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B,
                            UNITS_PER_EM, 0, 0, *box, 0, 8, 2, 1, 0),
        "hhea": struct.pack(">IhhhHhhhhhh4hhH", 0x00010000, ASCENT, -DESCENT, 0, ADVANCE, 0,
                            ADVANCE - box[2], box[2], 1, 0, 0, 0, 0, 0, 0, 0, 2),
        "hmtx": struct.pack(">HhHh", ADVANCE, 0, ADVANCE, box[0]),
        "loca": struct.pack(">3I", 0, 0, len(plus)),  # .notdef is empty
        "maxp": struct.pack(">I14H", 0x00010000, 2, len(points), 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        "name": name_table(),
        "post": struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    tags = sorted(tables)
    count = len(tags)
    search = 16 * 2 ** (count.bit_length() - 1)
    header = struct.pack(">IHHHH", 0x00010000, count, search, count.bit_length() - 1, count * 16 - search)
    offset = len(header) + 16 * count
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag.encode("ascii"), checksum(data), offset + len(body), len(data))
        body += pad4(data)
    whole = header + directory + body
    # The head table's adjustment makes the whole font sum to the magic number.
    adjustment = (0xB1B0AFBA - checksum(whole)) & 0xFFFFFFFF
    head_at = offset + sum(len(pad4(tables[tag])) for tag in tags[:tags.index("head")])
    return whole[:head_at + 8] + struct.pack(">I", adjustment) + whole[head_at + 12:]


def main():
    address = "data:font/ttf;base64," + base64.b64encode(font()).decode("ascii")
    with open(STYLE_SHEET, encoding="utf-8") as f:
        sheet = f.read()
    rule = re.compile(r'(font-family: "%s";\s*src: url\(")[^)"]*("\))' % re.escape(FAMILY))
    if not rule.search(sheet):
        sys.exit("make-plus-font: no @font-face for \"%s\" in %s" % (FAMILY, STYLE_SHEET))
    with open(STYLE_SHEET, "w", encoding="utf-8") as f:
        f.write(rule.sub(lambda m: m.group(1) + address + m.group(2), sheet, count=1))


if __name__ == "__main__":
    main()
