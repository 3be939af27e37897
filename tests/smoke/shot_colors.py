#!/usr/bin/env python3
"""Finds where a colour that a step added to the window is drawn, for the end-to-end checks.

Usage:
  shot_colors.py new BEFORE.png AFTER.png X Y W H
      the most common colour of the region in AFTER that the same region of BEFORE does not hold, as "r,g,b n"
      (n: its pixels); nothing when there is none.
  shot_colors.py label BEFORE.png AFTER.png R,G,B X Y W H
      what AFTER adds to the region: its pixels in that colour or in blends of it with the background (anti-aliased
      glyphs), and the columns in which something new is drawn (a new label), as "n columns".
  shot_colors.py count SHOT.png R,G,B X Y W H
      the pixels of the region in exactly that colour, as "n".
"""
import sys
from collections import Counter

from shot_regions import pixels


def far(p, q):
    return sum(abs(a - b) for a, b in zip(p, q)) > 120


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
    elif what == "count":
        shot, color = sys.argv[2], tuple(map(int, sys.argv[3].split(",")))
        x, y, w, h = map(int, sys.argv[4:8])
        print(sum(p == color for row in pixels(shot, x, y, w, h) for p in row))
    elif what == "label":
        before, after, color = sys.argv[2], sys.argv[3], tuple(map(int, sys.argv[4].split(",")))
        x, y, w, h = map(int, sys.argv[5:9])
        old, px = pixels(before, x, y, w, h), pixels(after, x, y, w, h)
        bg = Counter(p for row in px for p in row).most_common(1)[0][0]
        added = [(r, c) for r in range(h) for c in range(w) if far(px[r][c], old[r][c])]
        tint = sum(tinted(px[r][c], bg, color) for r, c in added)
        print(f"{tint} {len({c for _, c in added})}")

main()
