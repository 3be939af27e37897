#!/usr/bin/env python3
"""Draws the window icon, assets/icon.png: 128x128 RGBA, a dark rounded tile with log lines, one highlighted.

Pure standard library so it runs anywhere; run it again only when the picture should change.
"""
import os
import struct
import zlib

SIZE = 128
SS = 4  # supersampling per axis, for smooth edges


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


# (left, top, right, bottom, colour) of the bars drawn on the tile, back to front
BARS = [
    (24, 30, 92, 38, (200, 200, 200)),
    (24, 46, 76, 54, (200, 200, 200)),
    (20, 60, 108, 72, (70, 141, 198)),
    (24, 78, 100, 86, (200, 200, 200)),
    (24, 94, 64, 102, (200, 200, 200)),
]


def sample(x, y):
    if not rounded_rect(x, y, 4, 4, 124, 124, 22):
        return (0, 0, 0, 0)
    colour = (30, 30, 34)
    if not rounded_rect(x, y, 7, 7, 121, 121, 19):
        colour = (70, 141, 198)
    for (l, t, r, b, c) in BARS:
        if rounded_rect(x, y, l, t, r, b, (b - t) / 2):
            colour = c
    return colour + (255,)


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # PNG filter type: none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(render(), 9))
    png += chunk(b"IEND", b"")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "icon.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
