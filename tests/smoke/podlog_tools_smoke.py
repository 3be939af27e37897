#!/usr/bin/env python3
"""Line details, bookmarks and "Save log to disk" of a pod log in a real window, run inside an X session by
podlog_tools_smoke.sh.

One container's log of 24 lines is loaded from the test API server as podlog_smoke.py does. Every line holds
its level eight times, so the lines of INFO and WARN end far left of those of ERROR and DEBUG: a run of lines has
a pattern of short and long ends that the screenshots show, in the table as in the other windows.

A second save of the cleared tab to the same file answers the dialog's question before replacing it.

Usage: podlog_tools_smoke.py TRELVAN WORK_DIR
"""
import os
import subprocess
import sys
import time

import podlog_smoke as pod

LINES = 24
TEXT = "{level} " * 8 + "line {i}"
LEVELS = ("INFO", "WARN", "ERROR", "DEBUG", "INFO")
# The pods of podlog_smoke.py, with a log for the api container only.
SCENARIO = dict(pod.SCENARIO, logs={"shop/api-7d9f-abcde/api": {"lines": LINES, "text": TEXT}})


# Places in the window, in points from its top-left corner (1600 x 800, sidebar 400 wide). The toolbar's buttons
# are found from its first selected toggle, "Scroll to bottom", drawn in the selection colour (the search mode
# right of the search box is the other): "Save log to disk" is three buttons left of it, "Bookmarks" the next one
# right.
TOOLBAR = (404, 62, 600, 20)
SAVE_FROM_BOTTOM = -78
BOOKMARKS_FROM_BOTTOM = 22
CLEAR_FROM_SAVE = 29
LINE_NUMBERS_X = 411
# The content column of the log table from the toolbar down; the details window's text; the bookmarks window's
# table.
COLUMN = (500, 60, 1040, 644)
DETAILS = (310, 250, 980, 340)
BOOKMARKS = (830, 372, 700, 360)


def body(i):
    return TEXT.format(i=i, level=LEVELS[i % 5])


def shot(name):
    path = os.path.join(pod.WORK, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def bands(region):
    """The rows of text in a region of the window: (top, bottom, right end), in window points."""
    out = []
    for band in pod.measure(region, "ends"):
        span, right = band.split(":")
        top, bottom = (int(v) - pod.S.window[1] for v in span.split("-"))
        out.append((top, bottom, int(right) - pod.S.window[0]))
    return out


def table_rows():
    """The rows of the content column below the table's header. The header is the band after the one-pixel rule
    under the toolbar, so the rows are found wherever the toolbar's height puts them; with no table drawn (an
    empty log shows at most a spinner), everything below the toolbar."""
    found = bands(COLUMN)
    rule = next((i for i, b in enumerate(found) if b[0] == b[1]), None)
    return found[1:] if rule is None else found[rule + 2:]


def lines_shown():
    return (lambda r: r if len(r) == LINES else None)(table_rows())


def pattern(rows):
    """Short (INFO, WARN) and long (ERROR, DEBUG) lines as "S" and "L", from where each row's text ends."""
    if not rows:
        return ""
    shortest = min(r[2] for r in rows)
    return "".join("L" if r[2] > shortest + 24 else "S" for r in rows)


def expected_pattern(first, count):
    return "".join("L" if LEVELS[i % 5] in ("ERROR", "DEBUG") else "S" for i in range(first, first + count))


def keys(wid, *chords):
    pod.S.xdotool("windowfocus", wid)
    time.sleep(0.3)
    for chord in chords:
        pod.S.xdotool("key", "--window", wid, chord)
        time.sleep(0.3)


def windows():
    # By class: GTK's question before replacing a file has no title.
    return set(pod.S.xdotool("search", "--onlyvisible", "--class", ".").split())


def new_window(before, what):
    return pod.wait_until(lambda: (windows() - before or {None}).pop(), what, timeout=30)


def save(button, path, answer=False):
    """"Save log to disk" into `path` through the desktop's dialog; with `answer`, the question before replacing
    an existing file is expected and confirmed."""
    before = windows()
    pod.click(button)
    dialog = new_window(before, "the save dialog")
    time.sleep(1.5)
    shot("dialog.png")
    keys(dialog, "ctrl+a")
    pod.S.xdotool("type", "--delay", "10", path)
    time.sleep(0.5)
    before = windows()
    keys(dialog, "Return")
    if not answer:
        return None
    question = new_window(before, "the question before replacing the file")
    time.sleep(1.0)
    shot("question.png")
    keys(question, "alt+r")


def main():
    pod.S.start(SCENARIO)
    wid = pod.S.wid
    pod.tick_shop()
    pod.click(pod.POD_BOXES[0])
    pod.click(pod.LOAD_LOGS)
    rows = pod.wait_until(lines_shown, f"{LINES} rows")
    if pattern(rows) != expected_pattern(0, LINES):
        pod.fail(f"the rows do not show the log: {pattern(rows)}")
    print(f"smoke: one tab shows the {LINES} lines of the container")
    selected = pod.measure(TOOLBAR, "tabs")
    if len(selected) != 2:
        pod.fail(f"expected two selected toggles in the toolbar, found {selected}")
    bottom = sum(int(v) for v in selected[0].split("-")) // 2 - pod.S.window[0]
    save_button, bookmarks_toggle = (bottom + SAVE_FROM_BOTTOM, 72), (bottom + BOOKMARKS_FROM_BOTTOM, 72)

    # A click on row 7 (line 6): "Log Details" shows that line and the ones after it.
    row = rows[6]
    pod.click((600, (row[0] + row[1]) // 2))
    details = pod.wait_until(lambda: (lambda r: r if len(r) >= LINES - 6 else None)(bands(DETAILS)),
                             "the details window's text")
    shot("details.png")
    if pattern(details[:LINES - 6]) != expected_pattern(6, LINES - 6):
        pod.fail(f"the details do not start at the clicked line: {pattern(details)} for "
                 f"{expected_pattern(6, LINES - 6)}")
    print(f"smoke: a click on row 7 shows it and the {LINES - 7} lines after it in Log Details")

    keys(wid, "Escape")
    pod.wait_until(lines_shown, "the table without the details window over it")
    print("smoke: Escape closed Log Details")

    # Line numbers of rows 3 and 10 (lines 2 and 9), then the toolbar's "Bookmarks".
    for k in (9, 2):
        pod.click((LINE_NUMBERS_X, (rows[k][0] + rows[k][1]) // 2))
    pod.click(bookmarks_toggle)
    listed = pod.wait_until(lambda: (lambda r: r if len(r) == 3 else None)(bands(BOOKMARKS)),
                            "the bookmarks window's header and two rows")
    shot("bookmarks.png")
    if pattern(listed[1:]) != "SL":
        pod.fail(f"the bookmarks window does not list lines 9 and 2 in that order: {pattern(listed[1:])}")
    print("smoke: two line numbers bookmarked, both listed in Bookmarks in the order of bookmarking")
    pod.click(bookmarks_toggle)

    out = os.path.join(pod.WORK, "saved.log")
    save(save_button, out)
    want = "".join(body(i) + "\n" for i in range(LINES))
    pod.wait_until(lambda: os.path.exists(out) and open(out).read() == want, "the saved file", timeout=30)
    print(f"smoke: Save log to disk wrote the tab's {LINES} lines to the file chosen in the dialog")

    # "Clear log data" (the button after saving), then a save to the same file: the dialog asks first.
    pod.click((save_button[0] + CLEAR_FROM_SAVE, save_button[1]))
    # The table empties; in its place at most the two lines saying the log was cleared and waits for new lines.
    pod.wait_until(lambda: len(table_rows()) <= 2, "an empty table (the cleared log's notice at most)")
    save(save_button, out, answer=True)
    pod.wait_until(lambda: os.path.getsize(out) == 0, "the replaced, empty file", timeout=30)
    print("smoke: saving the cleared log over it asked before replacing the file, then left it empty")

    pod.S.close()
    log = pod.S.program_log()
    for needle in (f"Saving {LINES} lines to file {out}", f"Saving 0 lines to file {out}", "Done saving to file"):
        if needle not in log:
            pod.fail(f"the program's log lacks: {needle}")
    print("smoke: 1 passed, 0 failed")


if __name__ == "__main__":
    try:
        main()
    finally:
        pod.S.stop()
