"""What the Python smoke tests share: the test API server as a child with its command channel, a kubeconfig
for it, the program's window found by its title, pointer clicks, screenshot measures and failing with the
program's standard error. The scripts set `state.work` first; the other fields are set by the functions here.
"""
import json
import os
import subprocess
import sys
import time
from types import SimpleNamespace

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")

state = SimpleNamespace(work=None, server=None, program=None, window=(0, 0))


def fail(msg):
    print(f"smoke: FAIL: {msg}", file=sys.stderr)
    try:
        with open(os.path.join(state.work, "stderr")) as f:
            sys.stderr.write(f.read())
    except OSError:
        pass
    sys.exit(1)


def wait_until(pred, what, timeout=60.0):
    deadline = time.monotonic() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"timed out waiting for {what}")
        time.sleep(0.2)


def start_server(scenario):
    """Starts the test API server with `scenario`; returns its first line (ports and certificate paths)."""
    with open(os.path.join(state.work, "scenario.json"), "w") as f:
        json.dump(scenario, f)
    os.makedirs(os.path.join(state.work, "api"), exist_ok=True)
    state.server = subprocess.Popen(["python3", os.path.join(SUPPORT, "test_api_server.py"), "--dir",
                                     os.path.join(state.work, "api"), "--scenario",
                                     os.path.join(state.work, "scenario.json"), "--lifetime", "400"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return json.loads(state.server.stdout.readline())


def write_kubeconfig(info):
    """A kubeconfig whose one context "smoke" reaches the server over TLS with its own CA."""
    path = os.path.join(state.work, "kubeconfig")
    with open(path, "w") as f:
        f.write(f"""apiVersion: v1
kind: Config
clusters:
- name: smoke-cluster
  cluster:
    server: https://127.0.0.1:{info['port']}
    certificate-authority: {info['ca']}
users:
- name: smoke-user
  user: {{token: smoke-token}}
contexts:
- name: smoke
  context: {{cluster: smoke-cluster, user: smoke-user}}
""")
    return path


def command(line):
    state.server.stdin.write(line + "\n")
    state.server.stdin.flush()
    return json.loads(state.server.stdout.readline())


def requests(path_end=""):
    return [r for r in command("requests") if r["path"].endswith(path_end)]


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def start_program(argv, env, name="start"):
    """Starts the program (its standard error goes to WORK/stderr) and waits for its window; returns its id."""
    with open(os.path.join(state.work, "stderr"), "a") as err:
        state.program = subprocess.Popen(argv, env=env, stderr=err, cwd=state.work)

    def find_window():
        if state.program.poll() is not None:
            fail(f"the program ended before its window appeared ({name})")
        ids = xdotool("search", "--onlyvisible", "--name", "^Trelvan$").split()
        return ids[0] if ids else None

    wid = wait_until(find_window, "the window titled Trelvan")
    geo = dict(l.split("=") for l in xdotool("getwindowgeometry", "--shell", wid).split())
    state.window = (int(geo["X"]), int(geo["Y"]))
    return wid


def click(at, away=(1000, 5)):
    """Clicks a place of the window, then moves the pointer to `away` so that nothing is drawn hovered."""
    x, y = state.window[0] + at[0], state.window[1] + at[1]
    xdotool("mousemove", "--sync", str(x), str(y))
    time.sleep(0.3)
    xdotool("mousedown", "1")
    time.sleep(0.15)
    xdotool("mouseup", "1")
    time.sleep(0.3)
    xdotool("mousemove", str(state.window[0] + away[0]), str(state.window[1] + away[1]))


def screenshot():
    path = os.path.join(state.work, "shot.png")
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def measure(region, what, shot=None):
    """shot_regions.py's measure of a region of the window (a fresh screenshot unless one is given)."""
    x, y, w, h = region
    out = subprocess.run(["python3", os.path.join(HERE, "shot_regions.py"), shot or screenshot(),
                          str(state.window[0] + x), str(state.window[1] + y), str(w), str(h), what],
                         capture_output=True, text=True, check=True)
    return out.stdout.split()


def stop_all():
    if state.program and state.program.poll() is None:
        state.program.kill()
    if state.server:
        state.server.kill()
