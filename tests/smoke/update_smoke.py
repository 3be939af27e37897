#!/usr/bin/env python3
"""The version check, the update window, Settings and File -> Exit end to end, run inside an X session by
update_smoke.sh.

The test API server publishes version 1.3.5 and serves one namespace with one pod; the program under test is
the test build that takes the maker's site from TRELVAN_TEST_SITE_URL (with the server's CA). A stand-in
xdg-open on PATH records the addresses the program asks to open. Steps: the update window shows its link (a
click on it opens <site>/download/); "Skip this version"; Help -> Settings, a proxy address, "Use proxy", Save;
the pod's log is loaded and goes through that proxy (the server's CONNECT proxy logs the tunnel); File -> Exit
ends the program with app.ron holding the skipped version and the proxy; a second start asks for the version
again and shows no window.

Usage: update_smoke.py TRELVAN_TEST_SITE WORK_DIR
"""
import os
import sys
import time

from kube_session import Session

BIN, WORK = sys.argv[1], sys.argv[2]
S = Session(BIN, WORK)
SHOTS = os.environ.get("UPDATE_SMOKE_SHOTS")  # a folder to keep the screenshots in, for a look by eye

SCENARIO = {
    "tokens": ["smoke-token"],
    "namespaces": ["default", "shop"],
    "pods": [{"name": "web-5b7c-x2kqz", "namespace": "shop", "containers": ["app"], "phase": "Running"}],
    "logs": {"shop/web-5b7c-x2kqz/app": {"lines": 5, "rate": 1, "text": "web line {i} of the shop"}},
    "version": {"body": 'current = "1.3.5"\n'},
}

# Places in the window, in points from its top-left corner (1600 x 800, sidebar 400 wide).
MENU = {"File": (20, 10), "View": (55, 10), "Help": (93, 10)}
LINK = (800, 391)  # "Download version: 1.3.5" in the update window
SKIP = (900, 427)  # "Skip this version"
SETTINGS = (107, 43)  # "Settings" in the Help menu
SETTINGS_WINDOW = (605, 355, 340, 110)  # left of "No logs loaded"
PROXY_FIELD = (750, 400)
USE_PROXY = (674, 422)
SAVE = (977, 454)
SHOP_BOX = (11, 126)
POD_BOX = (11, 368)
LOAD_LOGS = (61, 301)
EXIT = (40, 59)  # in the File menu

AWAY = (1000, 700)  # where the pointer rests between clicks


def shot(name):
    return S.shot(f"{name}.png", keep=SHOTS)


def rows(region):
    return S.measure(region, "rows", shot("rows"))


def tap(at):
    S.click(at, AWAY)
    time.sleep(0.2)


# The middle of the window where the update window shows (300 points wide, centred), left of "No logs loaded".
DIALOG = (645, 355, 290, 100)


def main():
    info = S.start_server(SCENARIO)
    site = f"https://127.0.0.1:{info['port']}"
    # A stand-in browser launcher that records what it was asked to open.
    bindir = os.path.join(WORK, "bin")
    os.makedirs(bindir, exist_ok=True)
    opened = os.path.join(WORK, "opened.txt")
    with open(os.path.join(bindir, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{opened}"\n')
    os.chmod(os.path.join(bindir, "xdg-open"), 0o755)
    data = os.path.join(WORK, "data")
    env = S.program_env(TRELVAN_TEST_SITE_URL=site, TRELVAN_TEST_SITE_CA=info["ca"],
                        PATH=bindir + os.pathsep + os.environ.get("PATH", ""))

    # First start: 1.3.5 is published, so the update window comes up by itself.
    S.start_program(env=env, name="first start")
    S.wait_until(lambda: S.requests("/static/version.toml"), "the version check")
    S.wait_until(lambda: len(rows(DIALOG)) >= 4, "the update window's lines")
    print("smoke: the update window is shown")
    tap(LINK)
    S.wait_until(lambda: os.path.exists(opened) and open(opened).read().split(),
                 "the download page to be opened")
    if open(opened).read().split() != [site + "/download/"]:
        S.fail(f"opened {open(opened).read()!r}, not the download page")
    print("smoke: its link opens the download page")
    tap(SKIP)
    S.wait_until(lambda: not rows(DIALOG), "the update window to go")
    print("smoke: skipped 1.3.5")
    tap(MENU["Help"])
    tap(SETTINGS)
    S.wait_until(lambda: len(rows(SETTINGS_WINDOW)) >= 4, "the Settings window")
    proxy = f"http://127.0.0.1:{info['proxy_port']}"
    tap(PROXY_FIELD)
    S.xdotool("type", "--delay", "20", proxy)
    tap(USE_PROXY)
    shot("settings-typed")
    tap(SAVE)
    S.wait_until(lambda: not rows(SETTINGS_WINDOW), "the Settings window to close")
    print("smoke: saved the proxy in Settings")

    # The pod's log, loaded after the save, goes through the proxy.
    S.command("clear")
    tap(SHOP_BOX)
    S.wait_until(lambda: S.requests("/api/v1/namespaces/shop/pods"), "the pods of shop to be asked for")
    time.sleep(1)
    tap(POD_BOX)
    tap(LOAD_LOGS)
    S.wait_until(lambda: S.requests("/log"), "the log request")
    target = f"127.0.0.1:{info['port']}"
    tunnels = S.wait_until(lambda: [t for t in S.command("tunnels") if t["target"] == target],
                           "a proxy tunnel")
    print(f"smoke: the pod list and the log went through the proxy ({len(tunnels)} tunnels)")
    shot("log-loaded")

    tap(MENU["File"])
    shot("file-menu")
    tap(EXIT)
    S.wait_exit("File -> Exit")
    store = os.path.join(data, "trelvan", "app.ron")
    text = open(store).read()
    if '1.3.5' not in text or proxy not in text:
        S.fail(f"app.ron lacks the skipped version or the proxy: {text[:2000]}")
    print("smoke: File -> Exit ended the program; app.ron holds 1.3.5 and the proxy")

    # Second start: the check runs again and, 1.3.5 being skipped, no window shows.
    S.command("clear")
    S.start_program(env=env, name="second start")
    S.wait_until(lambda: S.requests("/static/version.toml"), "the second start's version check")
    time.sleep(2)
    if rows(DIALOG):
        S.fail("the update window showed again for the skipped version")
    print("smoke: the second start shows no update window")
    S.close_window()
    S.program.wait(timeout=30)


try:
    main()
finally:
    S.stop()
