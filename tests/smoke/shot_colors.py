#!/usr/bin/env python3
"""Finds where a colour that a step added to the window is drawn, for the end-to-end checks.

Usage:
  shot_colors.py new BEFORE.png AFTER.png X Y W H
      the most common colour of the region in AFTER that the same region of BEFORE does not hold, as "r,g,b n"
      (n: its pixels); nothing when there is none.
  shot_colors.py label SHOT.png R,G,B X Y W H
      in the region: the pixels of that colour or of its blends with the background (anti-aliased glyphs), and the
      columns of text (pixels far from the background) in the 100 pixels right of the rightmost one, as
      "n columns".
"""
import sys
from collections import Counter

from shot_regions import pixels


def far(p, bg):
    return sum(abs(a - b) for a, b in zip(p, bg)) > 120


def tinted(p, bg, color):
    """Whether p lies at least halfway from the background towards the colour."""
    d = [c - b for c, b in zip(color, bg)]
    dd = sum(v * v for v in d)
    if dd == 0:
        return False
    t = sum((q - b) * v for q, b, v in zip(p, bg, d)) / dd
    return 0.5 <= t <= 1.1 and all(abs(q - (b + t * v)) <= 10 for q, b, v in zip(p, bg, d))


def main():
    what = sys.argv[1]
    if what == "new":
        before, after, (x, y, w, h) = sys.argv[2], sys.argv[3], map(int, sys.argv[4:8])
        old = {p for row in pixels(before, x, y, w, h) for p in row}
        added = Counter(p for row in pixels(after, x, y, w, h) for p in row if p not in old)
        if added:
            (r, g, b), n = added.most_common(1)[0]
            print(f"{r},{g},{b} {n}")
    elif what == "label":
        shot, color, (x, y, w, h) = sys.argv[2], tuple(map(int, sys.argv[3].split(","))), map(int, sys.argv[4:8])
        px = pixels(shot, x, y, w, h)
        bg = Counter(p for row in px for p in row).most_common(1)[0][0]
        cols = [c for row in px for c, p in enumerate(row) if tinted(p, bg, color)]
        if not cols:
            print("0 0")
            return
        right = max(cols)
        text = sum(any(far(px[r][c], bg) for r in range(h)) for c in range(right + 1, min(w, right + 101)))
        print(f"{len(cols)} {text}")


main()
