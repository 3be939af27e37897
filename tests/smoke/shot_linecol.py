#!/usr/bin/env python3
"""Reads the log table back from a screenshot of the window, for the end-to-end check of the Line column.

Usage: shot_linecol.py SHOT.png X Y W H
       shot_linecol.py handle SHOT.png X Y H   (prints the middle row of the scroll bar's handle in column X)
  X Y W H: the table's part of the window (below the header, the whole width).
Prints, for the lowest row of text: "digits=N zeros=W1,W2,.. right=R border=B bottom=T limit=L pitch=P heights=H1,H2"
  digits: the runs of ink columns in the Line column of that row (one per digit of an Inter number);
  zeros: the widths of the runs after the first (the zeros of 1000000 must be of one width: none is cut);
  right: the last digit's right edge; border: the Line column's right border (a column of the table's lines);
  bottom: the row's last pixel row; limit: the last pixel row of the region; pitch: the distance to the row above;
  heights: the heights of the last two rows' ink.
"""
import subprocess
import sys
from collections import Counter


def pixels(shot, x, y, w, h):
    raw = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def runs(flags):
    out, start = [], None
    for i, f in enumerate(flags + [False]):
        if f and start is None:
            start = i
        elif not f and start is not None:
            out.append((start, i - 1))
            start = None
    return out


def handle(shot, x, y, h):
    """The middle of the scroll bar's handle in the pixel column x, from y down h pixels."""
    col = [row[0] for row in pixels(shot, x, y, 1, h)]
    bg = Counter(col).most_common(1)[0][0]
    marked = [r for r, p in enumerate(col) if sum(abs(a - b) for a, b in zip(p, bg)) > 60]
    print((marked[0] + marked[-1]) // 2 + y if marked else "none")


def main():
    if sys.argv[1] == "handle":
        handle(sys.argv[2], *map(int, sys.argv[3:6]))
        return
    shot, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
    px = pixels(shot, x, y, w, h)
    bg = Counter(p for row in px for p in row).most_common(1)[0][0]
    diff = lambda p: sum(abs(a - b) for a, b in zip(p, bg))
    ink = lambda p: diff(p) > 120
    # The Line column's right border: the first column that is well off the background in nearly every pixel row
    # (text never is; the frame around the pane is only slightly off it).
    border = next((c for c in range(w) if sum(diff(px[r][c]) > 30 for r in range(h)) >= 0.9 * h), None)
    if border is None:
        print("no-border")
        return
    bands = runs([any(ink(px[r][c]) for c in range(border)) for r in range(h)])
    if not bands:
        print("no-rows")
        return
    top, bottom = bands[-1]
    pitch = bands[-1][0] - bands[-2][0] if len(bands) > 1 else 0
    heights = [b - a + 1 for a, b in bands[-2:]]
    # Neighbouring digits touch in their antialiased edges: only the glyphs' solid pixels separate them.
    solid = 0.6 * max(diff(px[r][c]) for r in range(top, bottom + 1) for c in range(border))
    cols = runs([any(diff(px[r][c]) > solid for r in range(top, bottom + 1)) for c in range(border)])
    digits = [c for c in cols if c[1] < border]
    zeros = [b - a + 1 for a, b in digits[1:]]
    print(f"digits={len(digits)} zeros={','.join(map(str, zeros)) or '-'} right={digits[-1][1] + x} "
          f"border={border + x} bottom={bottom + y} limit={y + h - 1} pitch={pitch} "
          f"heights={','.join(map(str, heights))}")

if __name__ == "__main__":
    main()
