#!/usr/bin/env python3
"""Writes a 1-bit BMP of random pixels, each set or clear with even odds, always the same
for the same size: noise.py WIDTH HEIGHT FILE. The preview's hardest case: runs of every
length from one pixel up, most of them short, at every position."""
import random
import struct
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: noise.py WIDTH HEIGHT FILE")
    w, h, name = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    stride = (w + 31) // 32 * 4
    rng = random.Random(12345)
    with open(name, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 62 + stride * h, 0, 0, 62))
        f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 1, 0, stride * h, 0, 0, 0, 0))
        f.write(b"\xff\xff\xff\x00\x00\x00\x00\x00")
        # Bits past the width stay clear.
        last = (1 << (8 - w % 8)) - 1 if w % 8 else 0
        used = (w + 7) // 8
        for _ in range(h):
            row = bytearray(rng.randbytes(used)) + bytes(stride - used)
            if last:
                row[used - 1] &= ~last & 0xFF
            f.write(row)


if __name__ == "__main__":
    main()
