#!/usr/bin/env python3
"""The file dialog and the program's end, fifty times each, with the pointer kept still, run inside an X session by
dialog_exit_smoke.sh.

One run of the program opens a file through the desktop's file dialog fifty times (Ctrl+O, the path typed into the
dialog, Return): each time the dialog must leave the screen at once and the program must take the chosen file, without
the pointer moving. Then short runs of the program, each started with a file and ended by File -> Exit, must each end
within a few seconds with the pointer left on the entry.

Usage: dialog_exit_smoke.py TRELVAN_TEST_SITE WORK_DIR [DIALOGS [RUNS]]
"""
import os
import sys
import time

from kube_session import Session

BIN, WORK = sys.argv[1], sys.argv[2]
DIALOGS = int(sys.argv[3]) if len(sys.argv) > 3 else 50
RUNS = int(sys.argv[4]) if len(sys.argv) > 4 else 50
S = Session(BIN, WORK)
FILE_MENU = (20, 10)
EXIT = (40, 59)  # in the File menu
AWAY = (1000, 790)


def visible():
    return set(S.xdotool("search", "--onlyvisible", "--name", ".").split())


def alive(what):
    if S.program.poll() is not None:
        S.fail(f"the program ended (status {S.program.returncode}) during {what}")


def rest(at, pause=0.2):
    S.xdotool("mousemove", "--sync", str(S.window[0] + at[0]), str(S.window[1] + at[1]))
    time.sleep(pause)


def press(at, pause=0.2):
    rest(at, pause)
    S.xdotool("mousedown", "1")
    time.sleep(0.1)
    S.xdotool("mouseup", "1")


def chosen(path):
    return f"File dialog closed: {path}\n" in S.program_log()


def dialog_round(i, path):
    before = visible()
    S.xdotool("windowfocus", S.wid)
    S.xdotool("key", "--delay", "40", "ctrl+o")

    def dialog():
        alive(f"dialog {i}")
        new = visible() - before
        return next(iter(new)) if new else None

    d = S.wait_until(dialog, f"file dialog {i}", timeout=30)
    S.xdotool("windowfocus", "--sync", d)
    time.sleep(0.15)
    S.xdotool("key", "ctrl+l")
    time.sleep(0.15)
    S.xdotool("type", "--delay", "2", path)
    time.sleep(0.2)
    # The location field may take a Return to accept its own completion of the name: Return again until the
    # program has the choice. From then on the dialog must be gone at once.
    for _ in range(8):
        S.xdotool("key", "Return")
        deadline = time.monotonic() + 0.3
        while not chosen(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        if chosen(path):
            break
        alive(f"dialog {i}")
        S.xdotool("windowfocus", d)
    else:
        S.fail(f"file dialog {i} did not take {path}")
    deadline = time.monotonic() + 2
    while d in visible():
        if time.monotonic() > deadline:
            S.fail(f"file dialog {i} stayed on the screen after its choice")
        time.sleep(0.05)


def main():
    S.kubeconfig = os.path.join(WORK, "no-kubeconfig")
    paths = []
    for i in range(max(DIALOGS, RUNS)):
        paths.append(os.path.join(WORK, f"file-{i:02d}.log"))
        with open(paths[-1], "w") as f:
            f.write(f"2024-01-01T10:00:00Z file {i}\n")

    if DIALOGS:
        started = time.monotonic()
        S.start_program()
        rest(AWAY)
        for i, path in enumerate(paths[:DIALOGS]):
            dialog_round(i, path)
        print(f"smoke: {DIALOGS} files opened through the file dialog in {time.monotonic() - started:.1f} s, "
              "each dialog gone at once")
        press(FILE_MENU)
        time.sleep(0.4)
        press(EXIT)
        S.wait_exit("File -> Exit after the dialogs", timeout=5)
    if not RUNS:
        return

    started = time.monotonic()
    for i in range(RUNS):
        S.start_program(argv=[BIN, paths[i]], name=f"run {i}")
        press(FILE_MENU, 0.1)
        time.sleep(0.2)
        press(EXIT, 0.1)
        S.wait_exit(f"File -> Exit with the pointer still (run {i})", timeout=5)
    print(f"smoke: {RUNS} runs ended by File -> Exit in {time.monotonic() - started:.1f} s")


try:
    main()
finally:
    S.stop()
