#!/usr/bin/env python3
"""Tells text drawn from real glyphs from text drawn as replacement marks: the glyphs of a region (runs of pixel
columns holding something other than its background) and how many of them differ in shape. A text of different
letters drawn as replacement marks has one shape, repeated.

Usage: shot_glyphs.py SHOT.png X Y W H band|tab
  band: the region as given, below its first band of text rows only.
  tab:  the leftmost active tab (colour (0, 71, 128)) inside the region, its title and close glyph.
Prints "glyphs shapes".
"""
import sys
from collections import Counter

from shot_regions import TAB, pixels


def shapes(px):
    h, w = len(px), len(px[0])
    bg = Counter(p for row in px for p in row).most_common(1)[0][0]
    ink = [[sum(abs(a - b) for a, b in zip(p, bg)) > 120 for p in row] for row in px]
    cols = [any(ink[r][c] for r in range(h)) for c in range(w)]
    found, start = [], None
    for c, f in enumerate(cols + [False]):
        if f and start is None:
            start = c
        elif not f and start is not None:
            found.append(tuple(tuple(ink[r][start:c]) for r in range(h)))
            start = None
    return len(found), len(set(found))


def main():
    shot, x, y, w, h, what = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
    px = pixels(shot, x, y, w, h)
    if what == "tab":
        cols = [c for c in range(w) if any(px[r][c] == TAB for r in range(h))]
        if not cols:
            print("0 0")
            return
        left = cols[0]
        right = left
        while right + 1 < w and any(px[r][right + 1] == TAB for r in range(h)):
            right += 1
        rows = [r for r in range(h) if sum(px[r][c] == TAB for c in range(left, right + 1)) > (right - left) // 2]
        px = [row[left:right + 1] for row in px[rows[0]:rows[-1] + 1]]
    else:
        bg = Counter(p for row in px for p in row).most_common(1)[0][0]
        text = [any(sum(abs(a - b) for a, b in zip(p, bg)) > 120 for p in row) for row in px]
        if True not in text:
            print("0 0")
            return
        top = text.index(True)
        bottom = top
        while bottom + 1 < h and text[bottom + 1]:
            bottom += 1
        px = px[top:bottom + 1]
    print(*shapes(px))


if __name__ == "__main__":
    main()
