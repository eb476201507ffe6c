#!/usr/bin/env python3
"""Writes an RGB PNG of grain over a gradient, the same for the same size, as a photo is
to the decoder and the preparation stage: photo.py WIDTH HEIGHT FILE."""
import random
import struct
import sys
import zlib


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: photo.py WIDTH HEIGHT FILE")
    w, h, name = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(12345)
    grain = rng.randbytes(3 * w + 4096)
    # Grain of 0..63 over a shade that darkens down the image.
    tables = [bytes(min(255, (b & 0x3F) + s) for b in range(256)) for s in range(193)]
    z = zlib.compressobj(1)
    data = []
    for y in range(h):
        at = rng.randrange(4096)
        row = grain[at:at + 3 * w].translate(tables[192 * y // max(1, h - 1)])
        data.append(z.compress(b"\0" + row))
    data.append(z.flush())

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", b"".join(data)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
