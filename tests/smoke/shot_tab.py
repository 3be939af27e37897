#!/usr/bin/env python3
"""Measures the leftmost active tab in a screenshot: "height width label" in pixels, where label is the width of its
white title (with the close glyph) inside the tab's colour (0, 71, 128).

Usage: shot_tab.py SHOT.png X Y W H
"""
import subprocess
import sys

TAB = (0, 71, 128)


def main():
    shot, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
    raw = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    px = [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]
    # The tabs sit at the left of the bar; the toolbar's toggles of the same colour further right are not counted.
    tinted = [any(px[r][c] == TAB for r in range(h)) for c in range(w)]
    if True not in tinted:
        print("0 0 0")
        return
    first = tinted.index(True)
    last = first
    while last + 1 < w and tinted[last + 1]:
        last += 1
    cols = list(range(first, last + 1))
    rows = [r for r in range(h) if any(px[r][c] == TAB for c in cols)]
    # Only the tab's own rows: a toggle below it may share its columns.
    rows = [r for i, r in enumerate(rows) if r - rows[0] == i]
    cols = [c for c in cols if any(px[r][c] == TAB for r in rows)]
    white = [c for c in cols if any(min(px[r][c]) > 180 for r in rows)]
    label = white[-1] - white[0] + 1 if white else 0
    print(rows[-1] - rows[0] + 1, cols[-1] - cols[0] + 1, label)


if __name__ == "__main__":
    main()
