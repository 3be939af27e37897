"""What the Python smoke tests share: the test API server with a scenario and its command channel, a kubeconfig
pointing at it, the program in an X session (found by its window title), pointer clicks and screenshot measures
in window coordinates, and failing with the program's standard error."""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")


# Rows are told apart by where their text ends: api lines far to the right, web lines in the middle.
API_TEXT = "api line {i} " + "with a long text that reaches far to the right of the table " * 2
WEB_TEXT = "web line {i} with a short text to the middle"  # no descenders, which would be rows of their own
# The two pods of the namespace shop, and one in default.
SHOP_PODS = [
    {"name": "web-5b7c-x2kqz", "namespace": "shop", "containers": ["app"], "phase": "Running"},
    {"name": "api-7d9f-abcde", "namespace": "shop", "containers": ["api"], "phase": "Running"},
    {"name": "db-0", "namespace": "default", "containers": ["db"], "phase": "Running"},
]


class Session:
    def __init__(self, binary, work):
        self.bin, self.work = binary, work
        self.server = None
        self.program = None
        self.window = (0, 0)
        self.wid = None
        self.kubeconfig = None

    def fail(self, msg):
        print(f"smoke: FAIL: {msg}", file=sys.stderr)
        try:
            with open(os.path.join(self.work, "stderr")) as f:
                sys.stderr.write(f.read())
        except OSError:
            pass
        sys.exit(1)

    def wait_until(self, pred, what, timeout=60.0):
        deadline = time.monotonic() + timeout
        while True:
            value = pred()
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.2)

    def command(self, line):
        self.server.stdin.write(line + "\n")
        self.server.stdin.flush()
        return json.loads(self.server.stdout.readline())

    def requests(self, path_end=""):
        return [r for r in self.command("requests") if r["path"].endswith(path_end)]

    @staticmethod
    def xdotool(*args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout

    def click(self, at, away=(1000, 5)):
        """Clicks a place of the window, then moves the pointer to `away` so that nothing is drawn hovered."""
        x, y = self.window[0] + at[0], self.window[1] + at[1]
        self.xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.3)
        self.xdotool("mousedown", "1")
        time.sleep(0.15)
        self.xdotool("mouseup", "1")
        time.sleep(0.3)
        self.xdotool("mousemove", str(self.window[0] + away[0]), str(self.window[1] + away[1]))

    def shot(self, name="shot.png", keep=None):
        """A screenshot of the screen; with `keep` (a folder) also the window's part, numbered, for a look by eye."""
        path = os.path.join(self.work, name)
        subprocess.run(["import", "-window", "root", path], check=True)
        if keep:
            self.kept = getattr(self, "kept", 0) + 1
            os.makedirs(keep, exist_ok=True)
            subprocess.run(["convert", path, "-crop", f"1600x800+{self.window[0]}+{self.window[1]}", "+repage",
                            os.path.join(keep, f"{self.kept:02d}-{os.path.splitext(name)[0]}.png")], check=True)
        return path

    def measure(self, region, what, shot=None):
        shot = shot or self.shot()
        x, y, w, h = region
        out = subprocess.run(["python3", os.path.join(HERE, "shot_regions.py"), shot, str(self.window[0] + x),
                              str(self.window[1] + y), str(w), str(h), what], capture_output=True, text=True,
                             check=True)
        return out.stdout.split()

    def log_rows(self, content):
        """The log lines shown in the content column `content`, top to bottom, as "api" and "web": the trailing
        run of text rows that end where an api line (right of x 1100) or a web line (x 600 to 1000) ends; the
        header and anything above it end elsewhere."""
        rows = []
        for band in reversed(self.measure(content, "ends")):
            end = int(band.split(":")[1]) - self.window[0]
            if 1100 < end:
                rows.append("api")
            elif 600 < end < 1000:
                rows.append("web")
            else:
                break
        return rows[::-1]

    def start_server(self, scenario):
        """Starts the test API server with `scenario` and writes a kubeconfig for it (`self.kubeconfig`); returns
        the server's first line (ports and certificate paths)."""
        with open(os.path.join(self.work, "scenario.json"), "w") as f:
            json.dump(scenario, f)
        os.makedirs(os.path.join(self.work, "api"), exist_ok=True)
        self.server = subprocess.Popen(["python3", os.path.join(SUPPORT, "test_api_server.py"), "--dir",
                                        os.path.join(self.work, "api"), "--scenario",
                                        os.path.join(self.work, "scenario.json"), "--lifetime", "400"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        info = json.loads(self.server.stdout.readline())
        self.kubeconfig = os.path.join(self.work, "kubeconfig")
        with open(self.kubeconfig, "w") as f:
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
        return info

    def program_env(self, **extra):
        """The program's environment: its own home and data folder under the work folder, the kubeconfig, debug
        logging, no proxy from the caller's environment, and `extra` on top."""
        env = dict(os.environ, HOME=os.path.join(self.work, "home"), XDG_DATA_HOME=os.path.join(self.work, "data"),
                   KUBECONFIG=self.kubeconfig, SPDLOG_LEVEL="debug", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
        for k in ("HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"):
            env.pop(k, None)
        env.update(extra)
        return env

    def start_program(self, argv=None, env=None, name=None):
        """Starts the program (the session's binary unless `argv` is given, `program_env()` unless `env` is; its
        standard error is added to WORK/stderr) and waits for its window. `name` tells starts apart in a failure."""
        with open(os.path.join(self.work, "stderr"), "a") as err:
            self.program = subprocess.Popen(argv or [self.bin], env=env or self.program_env(), stderr=err,
                                            cwd=self.work)

        def find_window():
            if self.program.poll() is not None:
                self.fail("the program ended before its window appeared" + (f" ({name})" if name else ""))
            ids = self.xdotool("search", "--onlyvisible", "--name", "^Trelvan$").split()
            return ids[0] if ids else None

        self.wid = self.wait_until(find_window, "the window titled Trelvan")
        geo = dict(l.split("=") for l in self.xdotool("getwindowgeometry", "--shell", self.wid).split())
        self.window = (int(geo["X"]), int(geo["Y"]))
        return self.wid

    def start(self, scenario):
        """Starts the server with the scenario and the program with a kubeconfig for it; waits for the window."""
        self.start_server(scenario)
        self.start_program()

    def close_window(self):
        """Closes the window like its close button."""
        subprocess.run(["python3", os.path.join(HERE, "close_window.py"), self.wid], check=True)

    def close(self):
        """Closes the window like its close button; the program must end with status 0."""
        self.close_window()
        self.wait_exit("closing its window")

    def wait_exit(self, what, timeout=30):
        """The program must end with status 0 within `timeout` seconds of `what`."""
        try:
            status = self.program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.program.kill()
            self.fail(f"{what} did not end the program")
        if status != 0:
            self.fail(f"the program ended with status {status}")

    def program_log(self):
        logs = sorted(os.listdir(os.path.join(self.work, "data", "trelvan", "logs")))
        with open(os.path.join(self.work, "data", "trelvan", "logs", logs[-1])) as f:
            return f.read()

    def stop(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
        if self.server:
            self.server.kill()
