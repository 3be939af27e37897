#!/usr/bin/env python3
"""Every menu, context menu, combo and popup of the program opened once in a real window, run inside an X session
by popups_smoke.sh.

The program starts with a kubeconfig for the test API server (the sidebar and its context picker) and a file
of forty lines in a tab (the default search "Errors" finds its ERROR lines). Each popup is opened the way a person
does it (the pointer comes to rest, a press and a release, the pointer moves away and stays still): the program
must still run and must have drawn the popup in its region (the pixels there changed). Then nine quick Ctrl+1
chords (12 ms between key events) must each flip the sidebar, and File -> Exit must end the program without the
pointer moving again. POPUPS_SMOKE_SHOTS names a folder to keep the screenshots in.

Usage: popups_smoke.py TRELVAN_TEST_SITE WORK_DIR
"""
import os
import subprocess
import sys
import time

from kube_session import Session

BIN, WORK = sys.argv[1], sys.argv[2]
S = Session(BIN, WORK)
SHOTS = os.environ.get("POPUPS_SMOKE_SHOTS")  # a folder to keep the screenshots in, for a look by eye

SCENARIO = {"tokens": ["smoke-token"], "namespaces": ["default", "shop"], "pods": []}

# Places in the window, in points from its top-left corner (1600 x 800, sidebar 400 wide), with the file tab of
# LINES open: the default search "Errors" finds its ERROR lines.
MENU = {"File": (20, 10), "View": (55, 10), "Help": (93, 10)}
THEME = (62, 75)  # "Theme" in the View menu
CONTEXT_COMBO = (200, 43)
TAB = (427, 46)
ROW = (612, 350)  # the text of line 20
LINE_NUMBER = (412, 350)  # its number, which bookmarks it
EDITOR_ENTRY = (687, 362)  # "Configure custom columns" in a line's menu
GENERATE = (1153, 405)  # in the editor, right of its Regex field
DEFAULT_COMBO = (663, 486)  # "No selection", the editor's default-column picker
EDITOR_CLOSE = (1189, 207)
SELECT_COLUMNS = (418, 72)
BOOKMARKS = (497, 72)
SAVED_SEARCHES = (522, 72)
FINDINGS = (822, 71)  # "Errors: 13" in the strip of searches
FINDINGS_ROW = (918, 481)
FINDINGS_COLOR = (937, 379)
FINDINGS_CLOSE = (1570, 359)
BOOKMARKS_ROW = (918, 396)
EXIT = (40, 59)  # in the File menu
NEUTRAL = (800, 10)  # the empty menu bar: a click there only closes what is open
AWAY = (1000, 790)  # where the pointer rests: over nothing that reacts to it
LEFT_OF_SIDEBAR_EDGE = (0, 32, 395, 24)  # the tab bar's part that the sidebar covers while it is shown

def shot(name):
    return S.shot(f"{name}.png", keep=SHOTS)


def changed(before, after, region):
    """How many pixels of `region` (window points) differ between two screenshots."""
    x, y, w, h = region
    crop = f"{w}x{h}+{S.window[0] + x}+{S.window[1] + y}"
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", "(", before, "-crop", crop, "+repage", ")",
                          "(", after, "-crop", crop, "+repage", ")", "null:"], capture_output=True, text=True)
    return int(float(out.stderr.split()[0]))


def alive(what):
    if S.program.poll() is not None:
        S.fail(f"the program ended (status {S.program.returncode}) after {what}")


def rest(at=AWAY):
    S.xdotool("mousemove", "--sync", str(S.window[0] + at[0]), str(S.window[1] + at[1]))
    time.sleep(0.3)


def press(at, button=1, then=AWAY):
    """The pointer comes to rest on `at`, a press and a release, then the pointer rests at `then`."""
    rest(at)
    S.xdotool("mousedown", str(button))
    time.sleep(0.1)
    S.xdotool("mouseup", str(button))
    time.sleep(0.2)
    if then:
        rest(then)


def opened(name, open_it, region, close=True):
    """Opens a popup by `open_it`, waits with the pointer still, and checks that it was drawn in `region`."""
    before = shot("before")
    open_it()
    time.sleep(1.0)
    alive(f"opening {name}")
    after = shot(name.replace(" ", "-").replace("'", ""))
    n = changed(before, after, region)
    if n < 150:
        S.fail(f"{name} was not drawn ({n} pixels changed in {region})")
    print(f"smoke: {name} drawn ({n} pixels changed)")
    if close:
        press(NEUTRAL)
        time.sleep(0.5)
        alive(f"closing {name}")


def sidebar_shown():
    # Without the sidebar the tab bar starts at the window's left edge, and the active tab's colour shows there.
    return not S.measure(LEFT_OF_SIDEBAR_EDGE, "tabs", shot("sidebar"))


def main():
    log = os.path.join(WORK, "app.log")
    with open(log, "w") as f:
        for i in range(40):
            level = ("INFO", "WARN", "ERROR")[i % 3]
            f.write(f"2024-01-01T10:00:{i:02d}.000Z {level} [main] GET orders/{i} 200 took {i}ms\n")
    S.start_server(SCENARIO)
    S.start_program([BIN, log])
    S.xdotool("windowfocus", S.wid)
    S.wait_until(lambda: S.requests("/api/v1/namespaces"), "the namespaces to be asked for")
    time.sleep(2)

    for title, at in MENU.items():
        opened(f"the {title} menu", lambda: press(at), (0, 20, 300, 160))
    opened("the Theme submenu", lambda: (press(MENU["View"], then=THEME), rest((THEME[0] + 80, THEME[1]))),
           (175, 60, 200, 80))
    opened("the context picker", lambda: press(CONTEXT_COMBO), (0, 50, 390, 60))

    opened("the tab's menu", lambda: press(TAB, 3), (400, 50, 200, 60))
    opened("a line's menu", lambda: press(ROW, 3), (ROW[0], ROW[1], 300, 40))
    opened("the Select columns menu", lambda: press(SELECT_COLUMNS), (400, 80, 200, 140))
    opened("the Saved searches menu", lambda: press(SAVED_SEARCHES), (500, 80, 300, 100))

    # The custom column editor from a line's menu, its generated expression and its default-column picker.
    press(ROW, 3)
    time.sleep(0.5)
    opened("the custom column editor", lambda: press(EDITOR_ENTRY), (400, 200, 770, 380), close=False)
    press(GENERATE)
    time.sleep(0.5)
    opened("the default-column picker", lambda: press(DEFAULT_COMBO), (400, 492, 500, 40))
    press(EDITOR_CLOSE)

    # The findings window of the search "Errors": a row's menu and the colour picker.
    opened("the findings window", lambda: press(FINDINGS), (680, 360, 880, 380), close=False)
    opened("a finding's menu", lambda: press(FINDINGS_ROW, 3), (FINDINGS_ROW[0], FINDINGS_ROW[1], 300, 40))
    opened("the colour picker", lambda: press(FINDINGS_COLOR), (FINDINGS_COLOR[0], FINDINGS_COLOR[1] + 10, 200, 200))
    press(FINDINGS_CLOSE)

    # A bookmark and the bookmarks window's row menu.
    press(LINE_NUMBER)
    opened("the bookmarks window", lambda: press(BOOKMARKS), (680, 360, 880, 60), close=False)
    opened("a bookmark's menu", lambda: press(BOOKMARKS_ROW, 3), (BOOKMARKS_ROW[0], BOOKMARKS_ROW[1], 300, 40))
    press(BOOKMARKS)

    # Quick chords: each of nine Ctrl+1, 12 ms apart, flips the sidebar; one more shows it again.
    if not sidebar_shown():
        S.fail("the sidebar is not shown before the chords")
    for n in (9, 1):
        S.xdotool("key", "--delay", "12", *(["ctrl+1"] * n))
        time.sleep(1.0)
        alive("the chords")
        if sidebar_shown() != (n == 1):
            S.fail(f"after {n} quick Ctrl+1 the sidebar is {'shown' if n == 9 else 'hidden'}: a chord was lost")
    print("smoke: every quick Ctrl+1 counted")

    # File -> Exit, the pointer left on the entry.
    press(MENU["File"])
    time.sleep(0.5)
    press(EXIT, then=None)
    S.wait_exit("File -> Exit with the pointer still", timeout=5)
    print("smoke: File -> Exit ended the program with the pointer still")


try:
    main()
finally:
    S.stop()
