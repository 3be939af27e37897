#!/usr/bin/env python3
"""Measures regions of a screenshot of the window, for the end-to-end checks.

Usage: shot_regions.py SHOT.png X Y W H tabs|rows
  tabs: the horizontal runs of the active-tab colour (0, 71, 128) in the region, as "start-end" pairs.
  rows: the bands of pixel rows holding something other than the region's background (text lines), as
        "top-bottom" pairs.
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
    elif what == "rows":
        bg = Counter(p for row in px for p in row).most_common(1)[0][0]
        far = lambda p: sum(abs(a - b) for a, b in zip(p, bg)) > 120
        print(" ".join(runs([sum(far(p) for p in row) > 2 for row in px], y)))


if __name__ == "__main__":
    main()
