#!/usr/bin/env python3
"""The timeline and the facet pane of a pod-log tab end to end in a real window, run inside an X session by
facet_timeline_smoke.sh.

Two pods of the test API server are loaded into one tab (as in podlog_smoke.py); a search for "web" is typed
into the search box; "Toggle timeline" shows the plot between toolbar and table, whose bars must be drawn in
the colour the search highlights its hits with. Then "Facet view" opens the facet pane and the value "api" of
the Container facet is checked: the table must show only the api container's lines.

Usage: facet_timeline_smoke.py TRELVAN WORK_DIR [SHOTS_DIR]
"""
import os
import shutil
import subprocess
import sys
import time

from kube_session import API_TEXT, HERE, SHOP_PODS, WEB_TEXT, Session

BIN, WORK = sys.argv[1], sys.argv[2]
SHOTS = sys.argv[3] if len(sys.argv) > 3 else None

LINES = 12
SCENARIO = {
    "tokens": ["smoke-token"],
    "namespaces": ["default", "shop"],
    "pods": SHOP_PODS,
    "logs": {
        "shop/api-7d9f-abcde/api": {"lines": LINES, "rate": 20, "backdate_ms": 3000, "text": API_TEXT},
        "shop/web-5b7c-x2kqz/app": {"lines": LINES, "rate": 20, "backdate_ms": 2500, "text": WEB_TEXT},
    },
}

# Places in the window, in points from its top-left corner (1600 x 800, sidebar 400 wide).
SHOP_BOX = (11, 126)
POD_BOXES = [(11, 368), (11, 387)]
LOAD_LOGS = (61, 301)
TOGGLE_TIMELINE = (444, 70)
FACET_VIEW = (525, 70)
SEARCH_BOX = (678, 70)
FACET_PANE = (1250, 90, 340, 200)
CONTAINER_API = (1270, 139)  # the check box of "api", the second value of the Container facet
TIMELINE = (420, 80, 800, 170)  # the plot's place below the toolbar
# The content column of the log table while the facet pane takes the right of the tab.
CONTENT = (500, 60, 700, 680)

S = Session(BIN, WORK)


def keep(shot, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        shutil.copy(shot, os.path.join(SHOTS, name))


def table_rows(width=CONTENT[2]):
    return S.log_rows((CONTENT[0], CONTENT[1], width, CONTENT[3]))


def new_color(before, after, region):
    x, y, w, h = region
    out = subprocess.run(["python3", os.path.join(HERE, "shot_colors.py"), "new", before, after,
                          str(S.window[0] + x), str(S.window[1] + y), str(w), str(h)],
                         capture_output=True, text=True, check=True).stdout.split()
    return (tuple(int(v) for v in out[0].split(",")), int(out[1])) if out else (None, 0)


def main():
    S.start(SCENARIO)
    S.wait_until(lambda: S.requests("/api/v1/namespaces"), "the namespace request")
    S.wait_until(lambda: len(S.measure((20, 78, 200, 60), "rows")) == 3, "the rows All, default and shop")
    S.click(SHOP_BOX)
    S.wait_until(lambda: len(S.measure((20, 360, 200, 36), "rows")) == 2, "the two pods of shop")
    for box in POD_BOXES:
        S.click(box)
    S.click(LOAD_LOGS)
    time.sleep(3)
    keep(S.shot(), "loaded.png")
    S.wait_until(lambda: len(table_rows(1040)) == 2 * LINES, f"{2 * LINES} rows of both logs", timeout=90)
    print("smoke: one tab shows the lines of both pods")

    # A search typed into the search box.
    before = S.shot("before.png")
    S.click(SEARCH_BOX)
    S.xdotool("type", "--delay", "50", "web")
    time.sleep(0.2)
    S.xdotool("key", "Return")

    def highlighted():
        color, n = new_color(before, S.shot(), (500, 100, 1040, 700))
        return color if n > 200 else None

    color = S.wait_until(highlighted, "the hits of the search highlighted")
    print(f"smoke: the search highlights its hits in {color}")

    S.click(TOGGLE_TIMELINE)

    def bar_pixels():
        shot = S.shot("timeline.png")
        counted = subprocess.run(["python3", os.path.join(HERE, "shot_colors.py"), "count", shot,
                                  ",".join(map(str, color)), str(S.window[0] + TIMELINE[0]),
                                  str(S.window[1] + TIMELINE[1]), str(TIMELINE[2]), str(TIMELINE[3])],
                                 capture_output=True, text=True, check=True).stdout.split()
        keep(shot, "timeline.png")
        return int(counted[0]) if int(counted[0]) >= 500 else None

    bars = S.wait_until(bar_pixels, f"bars in the search's colour {color} in the timeline", timeout=20)
    print(f"smoke: the timeline shows bars in the search's colour ({bars} pixels)")

    S.click(TOGGLE_TIMELINE)
    S.wait_until(lambda: len(table_rows(1040)) == 2 * LINES, "the table below the toolbar again")
    S.click(FACET_VIEW)
    S.wait_until(lambda: len(S.measure(FACET_PANE, "rows")) >= 5, "the facet pane's tables")
    S.click(CONTAINER_API)
    keep(S.shot(), "checked.png")
    rows = S.wait_until(lambda: (lambda r: r if r and "web" not in r else None)(table_rows()),
                        "the table filtered to the api container")
    shot = S.shot("facets.png")
    keep(shot, "facets.png")
    if rows != ["api"] * LINES:
        S.fail(f"the filtered table does not show exactly the api container's {LINES} lines: {rows}")
    print(f"smoke: checking Container api shows only its {LINES} lines")

    S.close()
    if "Starting stream for pod/container: api-7d9f-abcde/api" not in S.program_log():
        S.fail("the program's log lacks the api container's stream")
    print("smoke: 1 passed, 0 failed")

try:
    main()
finally:
    S.stop()
