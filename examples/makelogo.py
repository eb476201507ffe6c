#!/usr/bin/env python3
"""Draws the bundled example, examples/logo.bmp: the word RASTLIN in a rounded frame
beside a ring, as a 1-bit BMP with a 40-byte info header."""
import struct
import sys

FONT = {  # 5 x 7 glyphs, one string per row, top row first
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
}

W, H, SCALE = 176, 44, 3


def image():
    px = [[0] * W for _ in range(H)]  # px[y][x], y = 0 at the top
    # Rounded frame, two pixels thick.
    for y in range(H):
        for x in range(W):
            dx = max(4 - x, x - (W - 5), 0)
            dy = max(4 - y, y - (H - 5), 0)
            r = (dx * dx + dy * dy) ** 0.5
            edge = min(x, y, W - 1 - x, H - 1 - y)
            if (dx and dy and 3 <= r <= 4.6) or (not (dx and dy) and edge in (0, 1)):
                px[y][x] = 1
    # A ring on the left, like a via pad.
    cx, cy = 21, H // 2
    for y in range(H):
        for x in range(W):
            r = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if 7 <= r <= 13 or r <= 2.5:
                px[y][x] = 1
    # The word, scaled up.
    x0, y0 = 42, (H - 7 * SCALE) // 2
    for i, ch in enumerate("RASTLIN"):
        for gy, line in enumerate(FONT[ch]):
            for gx, c in enumerate(line):
                if c == "#":
                    for sy in range(SCALE):
                        for sx in range(SCALE):
                            px[y0 + gy * SCALE + sy][x0 + i * 6 * SCALE + gx * SCALE + sx] = 1
    return px


def bmp(px):
    stride = (W + 31) // 32 * 4
    rows = b""
    for y in reversed(range(H)):  # bottom row first
        bits = bytearray(stride)
        for x in range(W):
            if px[y][x]:
                bits[x // 8] |= 0x80 >> (x % 8)
        rows += bytes(bits)
    palette = b"\xff\xff\xff\x00\x00\x00\x00\x00"  # 0 white, 1 black
    off = 14 + 40 + len(palette)
    head = struct.pack("<2sIHHI", b"BM", off + len(rows), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 1, 0, len(rows), 2835, 2835, 2, 2)
    return head + info + palette + rows


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "examples/logo.bmp"
    data = bmp(image())
    with open(out, "wb") as f:
        f.write(data)
    if "--show" in sys.argv:
        for row in image():
            print("".join("#" if c else "." for c in row))
