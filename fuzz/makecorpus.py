#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus into the folder given, in the target's input form: a
valid or broken bitmap, then the settings (four texts split at line feeds), then one byte
giving the settings' length. Every seed but the empty one holds at least 54 bytes of bitmap,
since the settings never take any of the first 54 bytes."""
import os
import struct
import sys


def bmp(width, height, rows, clrused=0, bfsize=None, bisize=40, planes=1, bits=1, sig=b"BM"):
    palette = (clrused or 2) * 4
    data = b"".join(rows)
    size = 54 + palette + len(data) if bfsize is None else bfsize
    head = struct.pack("<2sIHHI", sig, size, 0, 0, 54 + palette)
    info = struct.pack("<IiiHHIIiiII", bisize, width, height, planes, bits, 0, len(data), 0, 0,
                       clrused, 0)
    return head + info + b"\xff\xff\xff\x00" + b"\x00" * (palette - 4) + data


def table_wraps(rows):
    """16384 colours: a table of 65536 bytes, which the reader skips as 0 bytes."""
    data = b"".join(rows)
    size = 54 + 65536 + len(data)
    head = struct.pack("<2sIHHI", b"BM", size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 16, len(rows), 1, 1, 0, len(data), 0, 0, 16384, 0)
    return head + info + data


def seed(settings, body, design=None):
    """design, when given: the bytes after a fourth line feed, which ask for a part (lowest
    bit of the first), up to three more drawings (its next two bits, then a signed level and
    width byte each), copper levels as copper (the bit after those), filled shapes (the
    next) and the part's name (the rest)."""
    text = "\n".join(settings).encode()
    if design is not None:
        text += b"\n" + design
    return body + text + bytes([len(text)])


def main(out):
    os.makedirs(out, exist_ok=True)
    rows = [b"\xc0\x01\x00\x00", b"\xff\xff\x00\x00", b"\xaa\xaa\x00\x00"]
    cases = {
        "worked": seed(["10", "26", "100", "50"], bmp(16, 1, rows[:1])),
        "three-rows": seed(["3", "1", "-20", "-40"], bmp(16, 3, rows)),
        "top-down": seed(["7", "2", "0", "0"], bmp(16, -3, rows)),
        "three-colours": seed(["1", "1", "0", "0"], bmp(16, 3, rows, clrused=3)),
        "size-too-large": seed(["1", "1", "0", "0"], bmp(16, 3, rows, bfsize=78)),
        "narrow-rows": seed(["1", "1", "0", "0"], bmp(40, 3, rows)),
        "no-rows": seed(["1", "1", "0", "0"], bmp(16, 0, [])),
        "no-columns": seed(["1", "1", "0", "0"], bmp(0, 5, [])),
        "os2": seed(["1", "1", "0", "0"], bmp(16, 1, rows[:1], bisize=12)),
        "24-bit": seed(["1", "1", "0", "0"], bmp(16, 1, rows[:1], bits=24)),
        "not-bm": seed(["1", "1", "0", "0"], bmp(16, 1, rows[:1], sig=b"MB")),
        "cut": seed(["1", "1", "0", "0"], bmp(16, 3, rows)[:70]),
        "odd-settings": seed(["40000", " +5x", "-", "\t-32768"], bmp(16, 3, rows)),
        "wide": seed(["32767", "1", "32767", "32767"], bmp(100, 2, [b"\x55" * 16, b"\xff" * 16])),
        "padding": seed(["5", "3", "7", "9"], bmp(13, 3, rows)),
        "long-runs": seed(["2", "4", "-3", "11"], bmp(200, -2, [
            b"\x00" * 7 + b"\x01" + b"\xff" * 8 + b"\x80\x0f\xf0" + b"\x55" * 5 + b"\xff" * 4,
            b"\xff" * 25 + b"\x00" * 3])),
        # Rows of 8 whole words, clear or set but for one odd pixel, one row for each word
        # it can be in: the tracer passes over four words at a time when its pieces hold six
        # or more, and must stop short of each.
        "clear-words": seed(["1", "1", "0", "0"], bmp(512, 8, [
            b"\x00" * (8 * j + 3) + b"\x10" + b"\x00" * (60 - 8 * j) for j in range(8)])),
        "set-words": seed(["1", "1", "0", "0"], bmp(512, -8, [
            b"\xff" * (8 * j + 5) + b"\xfd" + b"\xff" * (58 - 8 * j) for j in range(8)])),
        "cut-top-down": seed(["2", "1", "0", "0"], bmp(16, -3, rows)[:70]),
        "table-wraps": seed(["1", "1", "0", "0"], table_wraps(rows)),
        "part": seed(["10", "26", "100", "50"], bmp(16, 3, rows), b"\x01logo"),
        "levels": seed(["6", "1", "0", "0"], bmp(16, -3, rows), b"\x04\x15\x0e\x1a\x00"),
        "part-levels-cut": seed(["6", "1", "-9", "9"], bmp(16, 3, rows)[:70],
                                b"\x03\x15\x0e\xcf\xbbm\xc3\xa9"),
        "copper": seed(["6", "1", "0", "0"], bmp(16, 3, rows), b"\x0c\x14\x0e\x15\x0a"),
        "copper-part": seed(["6", "20", "5", "5"], bmp(16, -3, rows), b"\x0b\x01\x06cu"),
        "shapes": seed(["6", "1", "0", "0"], bmp(16, 3, rows), b"\x10"),
        "shapes-part-levels": seed(["6", "1", "-9", "9"], bmp(16, -3, rows),
                                   b"\x15\x15\x0e\x1a\x06logo"),
        "shapes-cut": seed(["3", "1", "0", "0"], bmp(16, 3, rows)[:70], b"\x10"),
        "empty": b"",
    }
    for name, data in cases.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fuzz/seeds")
