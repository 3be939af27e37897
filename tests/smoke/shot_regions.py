#!/usr/bin/env python3
"""Measures regions of a screenshot of the window, for the end-to-end checks.

Usage: shot_regions.py SHOT.png X Y W H tabs|tabrows|rows|ends|cols
  tabs: the horizontal runs of the active-tab colour (0, 71, 128) in the region, as "start-end" pairs.
  tabrows: the bands of pixel rows holding the active-tab colour, as "top-bottom" pairs.
  rows: the bands of pixel rows holding something other than the region's background (text lines), as
        "top-bottom" pairs.
  ends: the same bands, each with the column of its rightmost such pixel, as "top-bottom:right".
  cols: the runs of pixel columns holding something other than the region's background (glyphs, icons), as
        "left-right" pairs.
"""
import subprocess
import sys
from collections import Counter

TAB = (0, 71, 128)


def pixels(shot, x, y, w, h):
    raw = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def runs(flags, offset):
    out, start = [], None
    for i, f in enumerate(flags + [False]):
        if f and start is None:
            start = i
        elif not f and start is not None:
            out.append(f"{start + offset}-{i - 1 + offset}")
            start = None
    return out


def main():
    shot, x, y, w, h, what = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
    px = pixels(shot, x, y, w, h)
    if what == "tabs":
        cols = [any(px[r][c] == TAB for r in range(h)) for c in range(w)]
        print(" ".join(runs(cols, x)))
    elif what == "tabrows":
        print(" ".join(runs([TAB in row for row in px], y)))
    elif what in ("rows", "ends", "cols"):
        bg = Counter(p for row in px for p in row).most_common(1)[0][0]
        far = lambda p: sum(abs(a - b) for a, b in zip(p, bg)) > 120
        if what == "cols":
            print(" ".join(runs([any(far(px[r][c]) for r in range(h)) for c in range(w)], x)))
            return
        bands = runs([sum(far(p) for p in row) > 2 for row in px], y)
        if what == "ends":
            def right(band):
                top, bottom = (int(v) - y for v in band.split("-"))
                return max(c for r in range(top, bottom + 1) for c in range(w) if far(px[r][c])) + x
            bands = [f"{b}:{right(b)}" for b in bands]
        print(" ".join(bands))


if __name__ == "__main__":
    main()
