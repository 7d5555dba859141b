#!/usr/bin/env python3
"""Every page of the demo site, built by the publisher, loaded in a headless Chromium from the
preview server on 127.0.0.1 under the site's deployment config: no request may fail, no console
error may appear, and each page ends at its pretty URL.

  site_browser.py SERVER-PROGRAM ZIDOVA DEMO-SCRIPT

The browser is driven over its debugging protocol on a pair of pipes (descriptors 3 and 4 of the
browser), so nothing but the preview server listens on the network. The redirects of the site's
_redirects are followed by the browser too. Every wait has a time limit (ZK_TEST_TIME_SCALE
stretches them).
"""
import fcntl
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from limits import limit  # noqa: E402

failures = []


def check(ok, msg):
    if not ok:
        failures.append(msg)
        print("FAIL:", msg)


class Browser:
    def __init__(self, profile):
        exe = shutil.which("chromium") or shutil.which("chromium-browser")
        if not exe:
            print("FAIL: chromium is not installed (.ci/deps installs it)")
            sys.exit(1)
        to_browser_r, self.out = os.pipe()
        self.inp, from_browser_w = os.pipe()

        def wire():
            a = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            b = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.p = subprocess.Popen(
            [exe, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--no-first-run", "--no-default-browser-check", "--disable-extensions",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-pipe", f"--user-data-dir={profile}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=wire, pass_fds=(3, 4))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.events = queue.Queue()
        self.replies = {}
        self.cond = threading.Condition()
        self.next_id = 0
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        buf = b""
        while True:
            chunk = os.read(self.inp, 65536)
            if not chunk:
                break
            buf += chunk
            while b"\0" in buf:
                raw, buf = buf.split(b"\0", 1)
                msg = json.loads(raw)
                if "id" in msg:
                    with self.cond:
                        self.replies[msg["id"]] = msg
                        self.cond.notify_all()
                else:
                    self.events.put(msg)

    def call(self, method, params=None, session=None, timeout=limit(120)):
        self.next_id += 1
        n = self.next_id
        msg = {"id": n, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.out, json.dumps(msg).encode() + b"\0")
        end = time.monotonic() + timeout
        with self.cond:
            while n not in self.replies:
                left = end - time.monotonic()
                if left <= 0:
                    raise TimeoutError(method)
                self.cond.wait(left)
            reply = self.replies.pop(n)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error']}")
        return reply.get("result", {})

    def close(self):
        try:
            self.call("Browser.close", timeout=limit(10))
        except Exception:
            pass
        try:
            self.p.wait(timeout=limit(10))
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def pages_of(site):
    """(file path, URL path) of every page: its .html file, and where the host serves it, a
    directory's index.html as the directory and any other page without its extension."""
    pages = []
    for d, _, files in os.walk(site):
        for f in files:
            if not f.endswith(".html"):
                continue
            rel = "/" + os.path.relpath(os.path.join(d, f), site).replace(os.sep, "/")
            pages.append((rel, rel[: -len("index.html")] if rel.endswith("/index.html") else rel[:-5]))
    return sorted(pages)


def visit(b, session, url):
    """Loads url; returns (problems, requested URLs, final path)."""
    while not b.events.empty():
        b.events.get()
    b.call("Page.navigate", {"url": url}, session)
    problems, requested = [], []
    end = time.monotonic() + limit(120)
    loaded_at = None
    while True:
        now = time.monotonic()
        # Late errors of the page's scripts come shortly after the load.
        if loaded_at and now > loaded_at + limit(0.3):
            break
        if now > end:
            problems.append("no load event")
            break
        try:
            ev = b.events.get(timeout=0.05)
        except queue.Empty:
            continue
        if ev.get("sessionId") != session:
            continue
        m, p = ev["method"], ev.get("params", {})
        if m == "Page.loadEventFired":
            loaded_at = time.monotonic()
        elif m == "Network.requestWillBeSent":
            requested.append(p["request"]["url"])
        elif m == "Network.responseReceived" and p["response"]["status"] >= 400:
            problems.append(f"{p['response']['status']} {p['response']['url']}")
        elif m == "Network.loadingFailed":
            problems.append(f"failed request: {p.get('errorText')}")
        elif m == "Runtime.exceptionThrown":
            problems.append(f"exception: {p['exceptionDetails'].get('text')}")
        elif m == "Runtime.consoleAPICalled" and p["type"] in ("error", "assert"):
            problems.append(f"console {p['type']}: {p['args']}")
        elif m == "Log.entryAdded" and p["entry"]["level"] == "error":
            problems.append(f"log: {p['entry']['text']}")
    where = b.call("Runtime.evaluate", {"expression": "location.pathname", "returnByValue": True}, session)
    return problems, requested, where["result"].get("value")


def main():
    server_program, zidova, demo = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        built = subprocess.run(["sh", demo], env={**os.environ, "ZIDOVA": zidova, "TMPDIR": tmp},
                               capture_output=True, timeout=limit(600))
        out = built.stdout.decode()
        if built.returncode != 0 or "demo：站点在 " not in out:
            print("FAIL: the demo site was not built:", out[-2000:], built.stderr.decode()[-2000:])
            sys.exit(1)
        site = out.rsplit("demo：站点在 ", 1)[1].strip()
        # Served under the demo's own deployment config, as it will be published. The browser's
        # connections are never cut: the limits stand far above what a page takes.
        config = os.path.join(os.path.dirname(os.path.dirname(site)), "网站", "入口", "发布配置.jsonc")
        uncut = {"ZK_PREVIEW_HEAD_TIMEOUT_MS": str(limit(600) * 1000), "ZK_PREVIEW_IDLE_TIMEOUT_MS": str(limit(600) * 1000)}
        # Standard error, the access log, goes to a file: a pipe left unread would fill and stop it.
        log = open(os.path.join(tmp, "server.log"), "wb")
        server = subprocess.Popen([server_program, "--config", config, "0"], stdout=subprocess.PIPE, stderr=log,
                                  env={**os.environ, **uncut})
        b = None
        try:
            port = int(server.stdout.readline().decode().split("：")[1])
            base = f"http://127.0.0.1:{port}"
            b = Browser(os.path.join(tmp, "profile"))
            target = b.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = b.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            for domain in ("Page", "Runtime", "Log", "Network"):
                b.call(domain + ".enable", {}, session)
            pages = pages_of(site)
            check(len(pages) >= 10, f"only {len(pages)} pages in {site}")
            seen = set()
            # Each page by its file's name, which takes the browser to its pretty URL.
            for path, pretty in pages:
                url = base + urllib.parse.quote(path)
                problems, requested, where = visit(b, session, url)
                seen.update(requested)
                check(not problems, f"{path}: {problems}")
                check(where == urllib.parse.quote(pretty), f"{path}: ended at {where}, not at {pretty}")
            for asset in ("/共用/样式.css", "/共用/界面.js"):
                check(base + urllib.parse.quote(asset) in seen, f"{asset} was never requested: {sorted(seen)[:5]}")
            # The site's redirects, as the browser follows them.
            with open(os.path.join(site, "_redirects"), encoding="utf-8") as f:
                rules = [line.split() for line in f if line.strip() and not line.startswith("#")]
            for rule in rules:
                if not (os.path.exists(os.path.join(site, rule[1].lstrip("/")))):
                    continue
                problems, _, where = visit(b, session, base + urllib.parse.quote(rule[0]))
                check(not problems and where == urllib.parse.quote(rule[1]), f"{rule}: {problems} at {where}")
            check(server.poll() is None, "the server ended")
            print(f"{len(pages)} pages and {len(rules)} redirects loaded in the browser")
        finally:
            if b:
                b.close()
            server.kill()
            server.wait()
            log.close()
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
