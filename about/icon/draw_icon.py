#!/usr/bin/env python3
"""Draws the program icon, two file sheets compared by a double arrow, as 16-colour PNGs.

Run it from this folder after changing the artwork: ./draw_icon.py
"""
import struct
import zlib

# Index 0 is transparent; the rest are the classic 16-colour desktop palette.
PALETTE = [
    (128, 128, 0), (0, 0, 0), (255, 255, 255), (192, 192, 192), (128, 128, 128),
    (0, 0, 128), (0, 0, 255), (255, 0, 0), (128, 0, 0), (255, 255, 0), (0, 128, 0),
    (0, 128, 128), (0, 255, 255), (128, 0, 128), (255, 0, 255), (0, 255, 0),
]
CLEAR, BLACK, WHITE, SILVER, GREY, NAVY, BLUE, RED, MAROON = range(9)


def sheet(px, left, top, width, height, edge, ink, fold, gap):
    """A sheet of paper with a folded corner and lines of text."""
    right, bottom = left + width - 1, top + height - 1
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            corner = (x - (right - fold)) > (y - top)
            if corner:
                continue
            border = x in (left, right) or y in (top, bottom) or x - (right - fold) == y - top
            px[y][x] = edge if border else WHITE
    for y in range(top + 1, top + fold + 1):
        for x in range(right - fold + 1, right):
            if x - (right - fold) < y - top:
                px[y][x] = SILVER
    for i, y in enumerate(range(top + fold + 2 - (gap == 2), bottom - 1, gap)):
        length = max(2, (width - 5) - (i * 3) % 4)
        for x in range(left + 2, left + 2 + length):
            px[y][x] = ink


def arrow(px, left, right, middle, shaft, head, tip):
    """A double arrow: a shaft of the given thickness with a triangular head at each end."""
    for y in range(middle - shaft // 2, middle - shaft // 2 + shaft):
        for x in range(left + head, right - head + 1):
            px[y][x] = RED
    for d in range(head):
        half = d + tip  # narrow at the tip, widest where the shaft begins
        for y in range(middle - half, middle + half + (shaft % 2)):
            edge = y in (middle - half, middle + half + (shaft % 2) - 1)
            px[y][left + d] = MAROON if edge else RED
            px[y][right - d] = MAROON if edge else RED
    return px


def draw(size):
    px = [[CLEAR] * size for _ in range(size)]
    if size == 32:
        sheet(px, 1, 2, 13, 28, BLACK, GREY, 4, gap=3)
        sheet(px, 18, 2, 13, 28, NAVY, BLUE, 4, gap=3)
        for y in range(13, 20):
            for x in range(5, 27):
                if px[y][x] in (GREY, BLUE):
                    px[y][x] = WHITE
        arrow(px, 5, 26, 16, 3, 4, tip=2)
    else:
        sheet(px, 0, 1, 7, 14, BLACK, GREY, 2, gap=2)
        sheet(px, 9, 1, 7, 14, NAVY, BLUE, 2, gap=2)
        for y in range(6, 10):
            for x in range(3, 13):
                if px[y][x] in (GREY, BLUE):
                    px[y][x] = WHITE
        arrow(px, 3, 12, 8, 2, 2, tip=1)
    return px


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, px):
    size = len(px)
    rows = b""
    for row in px:
        packed = bytes((row[x] << 4) | row[x + 1] for x in range(0, size, 2))
        rows += b"\0" + packed
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
    png += chunk(b"tRNS", b"\0")
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    for size in (32, 16):
        write_png(f"dirtwin32-{size}.png", draw(size))
