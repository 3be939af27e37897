#!/usr/bin/env python3
"""Pod logs end to end in a real window, run inside an X session by podlog_smoke.sh.

The test API server serves the namespaces default and shop, two pods in shop and a log for each container;
the kubeconfig points at it over TLS with the server's own CA. The program is driven with pointer clicks at
fixed places of the sidebar (its layout does not change at the fixed window size): tick shop, tick both pods,
"Load logs". The server's request log shows which containers were asked for and how; screenshots show one
tab whose rows are the two logs merged in time order (the api lines are long, the web lines short, and their
timestamps alternate) and that keeps growing while the server streams. Then "Load previous logs" opens a
second tab with the previous instances' lines.

Usage: podlog_smoke.py TRELVAN WORK_DIR
"""
import os
import subprocess
import sys

from smoke_session import (HERE, click, fail, measure, requests, start_program, start_server, state, stop_all,
                           wait_until, write_kubeconfig)

BIN, WORK = sys.argv[1], sys.argv[2]
state.work = WORK

# Rows are told apart by where their text ends: api lines far to the right, web lines in the middle.
API_TEXT = "api line {i} " + "with a long text that reaches far to the right of the table " * 2
WEB_TEXT = "web line {i} with a short text to the middle"  # no descenders, which would be rows of their own
LINES = 15
PREVIOUS = 4
SCENARIO = {
    "tokens": ["smoke-token"],
    "namespaces": ["default", "shop"],
    "pods": [
        {"name": "web-5b7c-x2kqz", "namespace": "shop", "containers": ["app"], "phase": "Running"},
        {"name": "api-7d9f-abcde", "namespace": "shop", "containers": ["api"], "phase": "Running"},
        {"name": "db-0", "namespace": "default", "containers": ["db"], "phase": "Running"},
    ],
    # One line a second; the api lines fall half a second before the web lines of the same number.
    "logs": {
        "shop/api-7d9f-abcde/api": {"lines": LINES, "rate": 1, "backdate_ms": 3000, "text": API_TEXT,
                                    "previous_lines": PREVIOUS, "previous_text": "old " + API_TEXT},
        "shop/web-5b7c-x2kqz/app": {"lines": LINES, "rate": 1, "backdate_ms": 2500, "text": WEB_TEXT,
                                    "previous_lines": PREVIOUS, "previous_text": "old " + WEB_TEXT},
    },
}

# Places in the window, in points from its top-left corner (1600 x 800, sidebar 400 wide).
SHOP_BOX = (11, 126)
POD_BOXES = [(11, 368), (11, 387)]  # api-7d9f-abcde, web-5b7c-x2kqz (sorted by name)
LOAD_LOGS = (61, 301)
LOAD_PREVIOUS = (245, 301)
TAB_BAR = (404, 32, 1196, 24)  # x, y, w, h
# The content column of the log table, right of the column borders.
CONTENT = (500, 60, 1040, 740)

def tabs():
    return [tuple(int(v) for v in t.split("-")) for t in measure(TAB_BAR, "tabs")]


def table_rows():
    """The log lines shown, top to bottom, as "api" and "web": the trailing run of text rows of the content
    column that end where an api or a web line ends (the header and anything above it end elsewhere)."""
    rows = []
    for band in reversed(measure(CONTENT, "ends")):
        end = int(band.split(":")[1]) - state.window[0]
        if 1100 < end:
            rows.append("api")
        elif 600 < end < 1000:
            rows.append("web")
        else:
            break
    return rows[::-1]


def log_requests(previous):
    out = {}
    for r in requests("/log"):
        if ("previous=true" in r["query"]) == previous:
            out.setdefault(r["path"], []).append(r["query"])
    return out


def main():
    info = start_server(SCENARIO)
    kubeconfig = write_kubeconfig(info)
    env = dict(os.environ, HOME=os.path.join(WORK, "home"), XDG_DATA_HOME=os.path.join(WORK, "data"),
               KUBECONFIG=kubeconfig, SPDLOG_LEVEL="debug", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
    env.pop("HTTPS_PROXY", None)
    env.pop("https_proxy", None)
    wid = start_program([BIN], env)

    # The first context is chosen and its namespaces load by themselves.
    wait_until(lambda: requests("/api/v1/namespaces"), "the namespace request")
    wait_until(lambda: len(measure((20, 78, 200, 60), "rows")) == 3, "the rows All, default and shop")
    click(SHOP_BOX)
    wait_until(lambda: requests("/api/v1/namespaces/shop/pods"), "the pods of shop to be asked for")
    wait_until(lambda: len(measure((20, 360, 200, 36), "rows")) == 2, "the two pods of shop")
    print("smoke: ticked shop, its two pods are listed")

    for box in POD_BOXES:
        click(box)
    click(LOAD_LOGS)
    asked = wait_until(lambda: (lambda r: r if len(r) == 2 else None)(log_requests(False)), "two log requests")
    expected = {
        "/api/v1/namespaces/shop/pods/api-7d9f-abcde/log": "container=api&follow=true&sinceSeconds=1800&timestamps=true",
        "/api/v1/namespaces/shop/pods/web-5b7c-x2kqz/log": "container=app&follow=true&sinceSeconds=1800&timestamps=true",
    }
    for path, query in expected.items():
        if asked.get(path) != [query]:
            fail(f"expected one request {path}?{query}, the server saw {asked}")
    print("smoke: Load logs asked for both containers, following, 30 minutes back")

    first = wait_until(lambda: tabs(), "a tab")
    if len(first) != 1:
        fail(f"expected one active tab, found {first}")

    # The rows grow while the server streams, and stay in time order: api, web, api, web, ...
    seen = []

    def streamed():
        rows = table_rows()
        if not seen or len(rows) != seen[-1]:
            seen.append(len(rows))
        return rows if len(rows) == 2 * LINES else None

    rows = wait_until(streamed, f"{2 * LINES} rows of merged log lines", timeout=90)
    if rows != ["api", "web"] * LINES:
        fail(f"the rows are not the two logs merged in time order: {rows}")
    if len([n for n in seen if 0 < n < 2 * LINES]) < 1:
        fail(f"the tab did not follow the streams: row counts seen {seen}")
    print(f"smoke: one tab shows both logs merged in time order, following (rows seen: {seen})")

    for box in POD_BOXES:
        click(box)
    click(LOAD_PREVIOUS)
    prev = wait_until(lambda: (lambda r: r if len(r) == 2 else None)(log_requests(True)), "two previous-log requests")
    for path, queries in prev.items():
        container = "api" if "api-7d9f" in path else "app"
        want = f"container={container}&follow=true&previous=true&tailLines=50000&timestamps=true"
        if path not in expected or set(queries) != {want}:
            fail(f"unexpected previous-log requests: {prev}")
    second = wait_until(lambda: (lambda t: t if t and t[0][0] > first[0][0] else None)(tabs()), "a second, active tab")
    if len(second) != 1 or abs((second[0][1] - second[0][0]) - (first[0][1] - first[0][0])) > 2:
        fail(f"the second tab is not as wide as the first (same pods, same title): {first} then {second}")
    rows = wait_until(lambda: (lambda r: r if len(r) >= 2 * PREVIOUS else None)(table_rows()),
                      f"{2 * PREVIOUS} previous lines")
    if sorted(rows) != sorted(["api", "web"] * PREVIOUS):
        fail(f"the second tab does not show the previous lines of both containers: {rows}")
    print("smoke: Load previous logs opened a second tab with the previous instances' lines")

    subprocess.run(["python3", os.path.join(HERE, "close_window.py"), wid], check=True)
    try:
        status = state.program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        state.program.kill()
        fail("the program did not end after its window was closed")
    if status != 0:
        fail(f"the program ended with status {status}")
    logs = sorted(os.listdir(os.path.join(WORK, "data", "trelvan", "logs")))
    with open(os.path.join(WORK, "data", "trelvan", "logs", logs[-1])) as f:
        log = f.read()
    for needle in ("Loading namespaces in context 'smoke'",
                   "Loading pods for namespaces 'shop' in context 'smoke'",
                   "Starting stream for pod/container: api-7d9f-abcde/api",
                   "Starting stream for pod/container: web-5b7c-x2kqz/app"):
        if needle not in log:
            fail(f"the program's log lacks: {needle}")
    print("smoke: 1 passed, 0 failed")


try:
    main()
finally:
    stop_all()
