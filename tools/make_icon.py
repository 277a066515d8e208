#!/usr/bin/env python3
"""Writes the program's icon: a 32x32 and a 16x16 image in one .ico, drawn here so that the
build needs no image files or tools. A teal rounded square with an open white book.

Usage: make_icon.py out.ico
"""
import struct
import sys

TEAL = (0x1F, 0x7A, 0x8C, 0xFF)     # RGBA
PAGE = (0xFF, 0xFF, 0xFF, 0xFF)
SPINE = (0xE8, 0xB9, 0x4A, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(x, y, size):
    """The colour at (x, y), y counted from the top."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    r = 0.18  # corner radius, as a share of the side
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return CLEAR
    if 0.47 <= u <= 0.53 and 0.25 <= v <= 0.78:
        return SPINE
    if 0.2 <= u <= 0.8 and 0.28 <= v <= 0.75:
        return PAGE
    return TEAL


def image(size):
    """One icon image: a BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b""
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            rows += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_row * size)  # the alpha channel decides; the mask shows everything
    return header + rows + mask


def main():
    sizes = [32, 16]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
