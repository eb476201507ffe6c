#!/usr/bin/env python3
"""Draws the programs' icon, windows/rastlin.ico: the ring of the bundled logo (a via pad,
copper on a dark board square), at the sizes Explorer asks for. Standard library only."""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
BOARD = (0x1f, 0x4d, 0x2c)  # solder-mask green
COPPER = (0xd8, 0x8a, 0x3c)
SAMPLES = 4  # per pixel and axis, for smooth edges


def coverage(n, x, y):
    """The share of pixel (x, y) of an n x n icon that is ring, and that is board."""
    ring = board = 0
    c = n / 2
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES
            py = y + (sy + 0.5) / SAMPLES
            # The board: a square with rounded corners, leaving a thin margin.
            m, rr = n * 0.03, n * 0.16
            dx = max(m + rr - px, px - (n - m - rr), 0)
            dy = max(m + rr - py, py - (n - m - rr), 0)
            if dx * dx + dy * dy <= rr * rr and m <= px <= n - m and m <= py <= n - m:
                board += 1
            # The ring and its centre dot, in the logo's proportions (7, 13 and 2.5 of 13).
            r = ((px - c) ** 2 + (py - c) ** 2) ** 0.5 / (n * 0.40)
            if 7 / 13 <= r <= 1 or r <= 2.5 / 13:
                ring += 1
    whole = SAMPLES * SAMPLES
    return ring / whole, board / whole


def pixels(n):
    """Rows top first, each pixel as (r, g, b, a)."""
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            ring, board = coverage(n, x, y)
            a = max(ring, board)
            if a == 0:
                row.append((0, 0, 0, 0))
                continue
            t = ring / a
            rgb = tuple(round(COPPER[i] * t + BOARD[i] * (1 - t)) for i in range(3))
            row.append(rgb + (round(a * 255),))
        rows.append(row)
    return rows


def bmpentry(n, rows):
    # 32-bit BGRA, bottom row first, the height doubled for the (empty) AND mask after it.
    head = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    data = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask = bytes(((n + 31) // 32 * 4) * n)
    return head + data + mask


def pngentry(n, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico():
    images = []
    for n in SIZES:
        rows = pixels(n)
        # Vista and later read the large size as PNG, which keeps the file small.
        images.append(pngentry(n, rows) if n >= 256 else bmpentry(n, rows))
    out = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for n, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "rastlin.ico", "wb") as f:
        f.write(ico())
