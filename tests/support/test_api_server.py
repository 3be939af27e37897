#!/usr/bin/env python3
"""A small Kubernetes API server for the tests: HTTPS on 127.0.0.1 with certificates made at start,
token, basic and client-certificate authentication, the namespace, pod and log endpoints, faults on
demand, a request log, and an HTTP CONNECT proxy that records its tunnels.

Started by the tests' fixture. It prints one JSON line with its ports and certificate paths, then reads
commands from standard input, one per line, and answers each with one JSON line:
  requests          the API requests received so far
  tunnels           the proxy tunnels opened so far
  clear             forgets both
  set {json}        merges keys into the scenario
  down              stops listening and drops every open connection, as a server that went away
  up                listens again on the same port
The maker's version file is served at /static/version.toml as the scenario's "version" key says.
It exits when standard input closes or after --lifetime seconds.
"""

import argparse
import base64
import datetime
import json
import os
import resource
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
SCENARIO = {}
REQUESTS = []
TUNNELS = []
LOG_STATE = {}  # key -> {"t0": ns, "requests": n}
PENDING_SEEN = {}  # pod key -> reads answered Pending so far
OPEN = set()  # the API server's connections now open
START_NS = time.time_ns()


def make_certs(directory):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=directory,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
        "-subj", "/CN=test-ca")
    with open(os.path.join(directory, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:kube.test\n"
                "extendedKeyUsage=serverAuth\n")
    with open(os.path.join(directory, "client.ext"), "w") as f:
        f.write("extendedKeyUsage=clientAuth\n")
    for name, subj in (("server", "/CN=kube.test"), ("client", "/O=testers/CN=cert-user")):
        run("req", "-new", *ec, "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", subj)
        run("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", f"{name}.crt", "-days", "2", "-extfile", f"{name}.ext")
    # A second authority that signed nothing the server uses.
    run("req", "-x509", *ec, "-keyout", "other-ca.key", "-out", "other-ca.crt", "-days", "2",
        "-subj", "/CN=other-ca")
    return {k: os.path.join(directory, v) for k, v in
            (("ca", "ca.crt"), ("other_ca", "other-ca.crt"), ("client_cert", "client.crt"),
             ("client_key", "client.key"), ("server_cert", "server.crt"))}


def wait_readable(sock, timeout):
    """select() cannot watch descriptors above 1024, which thousands of streams reach."""
    poller = select.poll()
    poller.register(sock, select.POLLIN | select.POLLHUP | select.POLLERR)
    return bool(poller.poll(timeout * 1000))


def rfc3339(ns):
    secs, frac = divmod(ns, 1_000_000_000)
    base = datetime.datetime.fromtimestamp(secs, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")
    return f"{base}.{frac:09d}Z"


def status(code, reason, message):
    return {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
            "message": message, "reason": reason, "code": code}


def scenario(key, default=None):
    with LOCK:
        return SCENARIO.get(key, default)


class LogSource:
    """One container's log: line i carries the time t0 + i * interval and exists from that time on."""

    def __init__(self, key, cfg):
        self.cfg = cfg
        with LOCK:
            # "backdate_ms" moves the first line into the past, so that part of the log is there at once.
            t0 = time.time_ns() - int(float(cfg.get("backdate_ms", 0)) * 1e6)
            st = LOG_STATE.setdefault(key, {"t0": t0, "requests": 0})
            self.index = st["requests"]
            st["requests"] += 1
            self.t0 = st["t0"]
        self.total = int(cfg.get("lines", 0))
        rate = float(cfg.get("rate", 0))
        self.interval = int(1e9 / rate) if rate > 0 else 1000
        self.text = cfg.get("text", "line {i}")
        self.bad = set(cfg.get("invalid_utf8", []))
        # "line_bytes": {"i": n} makes line i's text n bytes long, "x" up to its last word "end".
        self.long = {int(i): int(n) for i, n in cfg.get("line_bytes", {}).items()}
        self._cache = {}

    def ts(self, i):
        return self.t0 + i * self.interval

    def line(self, i):
        b = self._cache.get(i)
        if b is None:
            body = self.text.format(i=i, level=("INFO", "WARN", "ERROR", "DEBUG", "INFO")[i % 5]).encode()
            if i in self.bad:
                body += b" bad \xff\xfe bytes"
            if i in self.long:
                body = (body + b" ").ljust(self.long[i] - 4, b"x") + b" end"
            b = rfc3339(self.ts(i)).encode() + b" " + body + b"\n"
            if len(self._cache) < 100000:
                self._cache[i] = b
        return b

    def available(self):
        if self.interval == 1000:
            return self.total
        return max(0, min(self.total, (time.time_ns() - self.t0) // self.interval + 1))


class ApiHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def identity(self):
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Bearer "):
            token = auth[7:]
            return ("bearer", token) if token in scenario("tokens", []) else ("bad-bearer", token)
        if auth.startswith("Basic "):
            user, _, pw = base64.b64decode(auth[6:]).decode().partition(":")
            ok = [user, pw] in scenario("basic", [])
            return ("basic", user) if ok else ("bad-basic", user)
        try:
            cert = self.connection.getpeercert()
        except Exception:
            cert = None
        if cert:
            for rdn in cert.get("subject", ()):
                for k, v in rdn:
                    if k == "commonName":
                        return ("cert", v)
        return ("none", "")

    def send_json(self, code, doc):
        body = json.dumps(doc).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        kind, who = self.identity()
        with LOCK:
            REQUESTS.append({"method": "GET", "path": url.path, "query": url.query, "auth": kind,
                             "who": who, "host": self.headers.get("Host", ""),
                             "time_ms": (time.time_ns() - START_NS) // 1_000_000})
        if url.path == "/static/version.toml":
            return self.version_file()
        if scenario("hang", False):
            deadline = time.time() + 60
            while time.time() < deadline and scenario("hang", False):
                time.sleep(0.05)
            self.close_connection = True
            return
        if kind not in ("bearer", "basic", "cert"):
            return self.send_json(401, status(401, "Unauthorized", "Unauthorized"))
        parts = url.path.split("/")
        # ['', 'api', 'v1', 'namespaces', ns, 'pods', pod, 'log']
        if parts[:4] != ["", "api", "v1", "namespaces"]:
            return self.send_json(404, status(404, "NotFound", "the server could not find the requested resource"))
        if len(parts) == 4:
            return self.namespaces()
        if len(parts) == 6 and parts[5] == "pods":
            return self.pods(parts[4])
        if len(parts) == 7 and parts[5] == "pods":
            return self.pod(parts[4], parts[6])
        if len(parts) == 8 and parts[5] == "pods" and parts[7] == "log":
            return self.log(parts[4], parts[6], urllib.parse.parse_qs(url.query))
        return self.send_json(404, status(404, "NotFound", "the server could not find the requested resource"))

    def stay_silent(self):
        """Answers nothing until the client goes away (or a minute passes)."""
        wait_readable(self.connection, 60)
        self.close_connection = True

    def version_file(self):
        # The maker's version file, for the version check; scenario "version": {"status", "body",
        # "content_type", "delay_s"}.
        cfg = scenario("version", {}) or {}
        time.sleep(float(cfg.get("delay_s", 0)))
        body = cfg.get("body", 'current = "1.3.4"\n')
        body = body.encode(cfg.get("encoding", "utf-8"))
        self.send_response(int(cfg.get("status", 200)))
        self.send_header("Content-Type", cfg.get("content_type", "text/plain; charset=utf-8"))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def namespaces(self):
        if scenario("forbid_namespaces", False):
            return self.send_json(403, status(
                403, "Forbidden",
                'namespaces is forbidden: User "tester" cannot list resource "namespaces" in API group "" '
                'at the cluster scope'))
        items = [{"metadata": {"name": n, "uid": f"uid-{n}"}, "status": {"phase": "Active"}}
                 for n in scenario("namespaces", [])]
        items += scenario("namespace_items", [])
        self.send_json(200, {"kind": "NamespaceList", "apiVersion": "v1",
                             "metadata": {"resourceVersion": "1"}, "items": items})

    def pod_object(self, p, pending=False):
        obj = {"metadata": {"name": p["name"], "namespace": p["namespace"], "uid": f"uid-{p['name']}"}}
        if p.get("created"):
            obj["metadata"]["creationTimestamp"] = p["created"]
        if not p.get("no_spec"):
            obj["spec"] = {"containers": [{"name": c, "image": "busybox"} for c in p.get("containers", [])]}
            if p.get("node"):
                obj["spec"]["nodeName"] = p["node"]
            if p.get("init"):
                obj["spec"]["initContainers"] = [{"name": c, "image": "busybox"} for c in p["init"]]
        phase = "Pending" if pending else p.get("phase")
        if phase is not None:
            obj["status"] = {"phase": phase}
        return obj

    def pods(self, ns):
        if ns in scenario("forbid_pods", []):
            return self.send_json(403, status(403, "Forbidden", f'pods is forbidden in namespace "{ns}"'))
        items = [self.pod_object(p) for p in scenario("pods", []) if ns == "" or p["namespace"] == ns]
        self.send_json(200, {"kind": "PodList", "apiVersion": "v1", "metadata": {"resourceVersion": "1"},
                             "items": items})

    def find_pod(self, ns, name):
        for p in scenario("pods", []):
            if p["namespace"] == ns and p["name"] == name:
                return p
        return None

    def pod(self, ns, name):
        if f"{ns}/{name}" in scenario("silent_pods", []):
            return self.stay_silent()
        p = self.find_pod(ns, name)
        if p is None:
            return self.send_json(404, status(404, "NotFound", f'pods "{name}" not found'))
        key = f"{ns}/{name}"
        pending = False
        with LOCK:
            if PENDING_SEEN.get(key, 0) < SCENARIO.get("pending_reads", {}).get(key, 0):
                PENDING_SEEN[key] = PENDING_SEEN.get(key, 0) + 1
                pending = True
        self.send_json(200, self.pod_object(p, pending))

    def log(self, ns, name, q):
        p = self.find_pod(ns, name)
        if p is None:
            return self.send_json(404, status(404, "NotFound", f'pods "{name}" not found'))
        container = q.get("container", [""])[0]
        if container not in p.get("init", []) + p.get("containers", []):
            return self.send_json(400, status(400, "BadRequest",
                                              f"container {container} is not valid for pod {name}"))
        key = f"{ns}/{name}/{container}"
        cfg = dict(scenario("log_default", {}))
        cfg.update(scenario("logs", {}).get(key, {}))
        failure = cfg.get("previous_error" if q.get("previous", ["false"])[0] == "true" else "error")
        if failure:
            code, message = failure
            return self.send_json(code, status(code, "BadRequest" if code == 400 else "InternalError", message))
        if cfg.get("silent"):
            return self.stay_silent()
        if cfg.get("drop"):
            # The connection closes without a reply, as a proxy or an overloaded server drops it.
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if cfg.get("waiting"):
            return self.send_json(400, status(
                400, "BadRequest", f'container "{container}" in pod "{name}" is waiting to start: ContainerCreating'))
        previous = q.get("previous", ["false"])[0] == "true"
        follow = q.get("follow", ["false"])[0] == "true"
        src = LogSource(key + ("#previous" if previous else ""),
                        {"lines": cfg.get("previous_lines", 0), "text": cfg.get("previous_text", "previous {i}")}
                        if previous else cfg)
        start = 0
        avail = src.available()
        if "sinceSeconds" in q:
            since_ns = time.time_ns() - int(q["sinceSeconds"][0]) * 1_000_000_000
            while start < avail and src.ts(start) < since_ns:
                start += 1
        if "tailLines" in q:
            start = max(start, avail - int(q["tailLines"][0]))
        breaks = cfg.get("break_after", [])
        break_after = breaks[src.index] if src.index < len(breaks) else None

        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        sock = self.connection

        def chunk(data):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()

        sent = 0
        i = start
        try:
            while True:
                avail = src.available()
                if i < avail:
                    batch = []
                    size = 0
                    while i < avail and size < 65536:
                        if break_after is not None and sent == break_after:
                            line = src.line(i)
                            chunk(b"".join(batch) + line[: len(line) // 2])
                            sock.shutdown(socket.SHUT_RDWR)
                            self.close_connection = True
                            return
                        batch.append(src.line(i))
                        size += len(batch[-1])
                        i += 1
                        sent += 1
                    chunk(b"".join(batch))
                    continue
                if i >= src.total and (previous or not follow or cfg.get("end_stream", False)):
                    self.wfile.write(b"0\r\n\r\n")
                    self.wfile.flush()
                    self.close_connection = True
                    return
                # Wait for the next line, or for the client to go away.
                wait = 0.2
                if i < src.total:
                    wait = max(0.0, min(0.2, (src.ts(i) - time.time_ns()) / 1e9))
                if wait_readable(sock, wait):
                    try:
                        if not sock.recv(1, socket.MSG_PEEK if not isinstance(sock, ssl.SSLSocket) else 0):
                            return
                    except (ssl.SSLWantReadError, BlockingIOError):
                        pass
                    except Exception:
                        return
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True


class ApiServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 4096  # thousands of streams connect at once

    def __init__(self, addr, handler, ctx):
        super().__init__(addr, handler)
        self.ctx = ctx

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, so a silent client blocks no one.
        request.settimeout(30)
        try:
            tls = self.ctx.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        tls.settimeout(None)
        with LOCK:
            OPEN.add(tls)
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            with LOCK:
                OPEN.discard(tls)


class ProxyHandler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(65536).decode("latin-1").strip()
        headers = {}
        while True:
            h = self.rfile.readline(65536).decode("latin-1")
            if h in ("\r\n", "\n", ""):
                break
            k, _, v = h.partition(":")
            headers[k.strip().lower()] = v.strip()
        method, _, rest = line.partition(" ")
        target = rest.partition(" ")[0]
        auth = headers.get("proxy-authorization", "")
        user = ""
        if auth.startswith("Basic "):
            user = base64.b64decode(auth[6:]).decode().partition(":")[0]
        with LOCK:
            TUNNELS.append({"method": method, "target": target, "user": user})
        need = scenario("proxy_auth")
        if need and auth != "Basic " + base64.b64encode(need.encode()).decode():
            self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = target.rpartition(":")
        if method != "CONNECT" or host.strip("[]") not in ("127.0.0.1", "localhost", "::1"):
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        upstream.settimeout(None)
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        client = self.connection
        buffered = self.rfile.peek() if hasattr(self.rfile, "peek") else b""
        if buffered:
            upstream.sendall(self.rfile.read(len(buffered)))
        pair = {client: upstream, upstream: client}
        try:
            while True:
                r, _, _ = select.select(list(pair), [], [], 600)
                if not r:
                    return
                for s in r:
                    data = s.recv(65536)
                    if not data:
                        return
                    pair[s].sendall(data)
        except OSError:
            return
        finally:
            upstream.close()


class ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--dir", default="")
    ap.add_argument("--scenario", default="")
    ap.add_argument("--lifetime", type=float, default=600)
    args = ap.parse_args()

    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    threading.stack_size(256 * 1024)
    directory = args.dir or tempfile.mkdtemp(prefix="trelvan-api-")
    certs = make_certs(directory)
    if args.scenario:
        with open(args.scenario) as f:
            SCENARIO.update(json.load(f))

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(directory, "server.crt"), os.path.join(directory, "server.key"))
    ctx.load_verify_locations(certs["ca"])
    ctx.verify_mode = ssl.CERT_OPTIONAL
    api = ApiServer(("127.0.0.1", args.port), ApiHandler, ctx)
    proxy = ProxyServer(("127.0.0.1", 0), ProxyHandler)
    for srv in (api, proxy):
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    port = api.server_address[1]

    print(json.dumps({"port": port, "proxy_port": proxy.server_address[1],
                      "dir": directory, **certs}), flush=True)
    for line in sys.stdin:
        cmd, _, arg = line.strip().partition(" ")
        if cmd == "down" and api is not None:
            api.shutdown()
            api.server_close()
            api = None
            with LOCK:
                dropped = list(OPEN)
            for conn in dropped:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            print(json.dumps({"ok": True}), flush=True)
            continue
        if cmd == "up" and api is None:
            api = ApiServer(("127.0.0.1", port), ApiHandler, ctx)
            threading.Thread(target=api.serve_forever, daemon=True).start()
            print(json.dumps({"ok": True}), flush=True)
            continue
        with LOCK:
            if cmd == "requests":
                reply = list(REQUESTS)
            elif cmd == "tunnels":
                reply = list(TUNNELS)
            elif cmd == "clear":
                REQUESTS.clear()
                TUNNELS.clear()
                reply = {"ok": True}
            elif cmd == "set":
                SCENARIO.update(json.loads(arg))
                reply = {"ok": True}
            else:
                reply = {"error": f"unknown command {cmd}"}
        print(json.dumps(reply), flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
