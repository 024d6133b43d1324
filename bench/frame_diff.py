#!/usr/bin/env python3
"""Compares the pictures of two folders of PNG frames (8-bit RGB or RGBA, as the key frames are
written with QS_WRITE_FRAMES) channel by channel: for each name in both, the largest difference of
a colour channel and how many pixels differ, and the same over all of them.

Usage: bench/frame_diff.py BEFORE_DIR AFTER_DIR
"""
import os
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG file")
    pos, idat, width, height, channels = 8, [], 0, 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            channels = {2: 3, 6: 4}.get(colour, 0)
            if depth != 8 or not channels or interlace:
                raise ValueError(path + ": only 8-bit RGB or RGBA, not interlaced")
        elif kind == b"IDAT":
            idat.append(body)
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    before, after = sys.argv[1], sys.argv[2]
    names = sorted(n for n in os.listdir(before) if n.endswith(".png") and os.path.exists(os.path.join(after, n)))
    worst_all, differ_all, pixels_all = 0, 0, 0
    for name in names:
        w0, h0, c0, a = read_png(os.path.join(before, name))
        w1, h1, c1, b = read_png(os.path.join(after, name))
        if (w0, h0) != (w1, h1):
            print(f"{name}: sizes differ, {w0} x {h0} against {w1} x {h1}")
            continue
        worst, differ = 0, 0
        for ra, rb in zip(a, b):
            if ra == rb and c0 == c1:
                continue
            for x in range(w0):
                d = max(abs(ra[x * c0 + k] - rb[x * c1 + k]) for k in range(3))
                if d:
                    differ += 1
                    worst = max(worst, d)
        print(f"{name}: largest channel difference {worst}, {differ} of {w0 * h0} pixels differ")
        worst_all, differ_all, pixels_all = max(worst_all, worst), differ_all + differ, pixels_all + w0 * h0
    print(f"all {len(names)}: largest channel difference {worst_all}, {differ_all} of {pixels_all} pixels differ")


if __name__ == "__main__":
    main()
