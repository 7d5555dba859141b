#!/usr/bin/env python3
"""The site preview server against real clients on 127.0.0.1.

  site_server.py SERVER-PROGRAM

A small site is made in a temporary directory (Chinese paths, _redirects, _headers, its own
404.html, a symbolic link out of it). curl checks each status and header; raw sockets send what
curl will not (a malformed line, a body that is never read, half a head, a reset). The abuse
cases run servers of their own with short time limits and a low descriptor limit; the others run
with limits far above anything they do, so a slow machine never cuts their clients; one serves
the site under a deployment config, whose rule files change while it runs. Every wait has a time
limit (ZK_TEST_TIME_SCALE stretches them). (What the host itself answers is host_parity.py's part.)
"""
import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from limits import limit  # noqa: E402
from files import put as put_file  # noqa: E402

BIG = 4 << 20
# What a client may wait for one answer (sixteen at once take their share of a busy machine).
CLIENT_SECONDS = limit(120)
# The server's head and idle limits where a test does not exercise them.
UNCUT = {"ZK_PREVIEW_HEAD_TIMEOUT_MS": str(limit(600) * 1000), "ZK_PREVIEW_IDLE_TIMEOUT_MS": str(limit(600) * 1000)}
TYPES = {
    "a.htm": "text/html; charset=utf-8", "a.css": "text/css; charset=utf-8",
    "a.js": "text/javascript; charset=utf-8", "a.json": "application/json",
    "a.svg": "image/svg+xml", "a.png": "image/png", "a.jpg": "image/jpeg", "a.MP4": "video/mp4",
    "a.gif": "image/gif", "a.webp": "image/webp", "a.ico": "image/vnd.microsoft.icon", "a.woff2": "font/woff2",
    "a.txt": "text/plain; charset=utf-8", "a.xml": "application/xml", "a.pdf": "application/pdf",
    "a.wasm": "application/wasm", "a.bin": "application/octet-stream", "README": None, "a.zzz": None,
}
HEADERS = ("/*\n  X-Content-Type-Options: nosniff\n/共用/*\n  Cache-Control: public, max-age=3600\n"
           "/新\n  Content-Length: 5\n  Transfer-Encoding: chunked\n  Content-Type: text/plain\n")
failures = []


def check(ok, msg):
    if not ok:
        failures.append(msg)
        print("FAIL:", msg)


def q(path):
    return urllib.parse.quote(path)


def make_site(root):
    def put(rel, data):
        put_file(root, rel, data)
    put("index.html", "<h1>首页</h1>\n")
    put("文档/index.html", "<h1>文档</h1>\n")
    put("共用/样式.css", "body { margin: 0 }\n")
    put("404.html", "<h1>本站没有这一页</h1>\n")
    put("新.html", "新页\n")
    put("大.bin", b"z" * BIG)
    for name in TYPES:
        put("类型/" + name, name)
    put("_redirects", "# comment\n/docs /文档/ 301\n/旧 /新.html 302\n/别名 /新 200\n")
    put("_headers", HEADERS)
    with open(os.path.join(os.path.dirname(root), "秘密.txt"), "w") as f:
        f.write("secret\n")
    os.symlink(os.path.join(os.path.dirname(root), "秘密.txt"), os.path.join(root, "外.txt"))
    os.symlink("共用", os.path.join(root, "里"))
    os.makedirs(os.path.join(root, "出"))
    os.symlink(os.path.join(os.path.dirname(root), "秘密.txt"), os.path.join(root, "出", "404.html"))


class Server:
    def __init__(self, program, root, env=None, nofile=None, host=None, args=None, cwd=None):
        def limit():
            if nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))
        # Standard error (the access log) goes to a file, which never fills up as a pipe would.
        self.log = tempfile.TemporaryFile()
        args = ["0", root] if args is None else args
        self.p = subprocess.Popen([program, *(["--host", host] if host else []), *args], stdout=subprocess.PIPE,
                                  stderr=self.log, env={**os.environ, **(env or {})}, preexec_fn=limit, cwd=cwd)
        line = self.p.stdout.readline().decode()
        if not line.startswith("监听端口："):
            print("FAIL: no port line:", repr(line), self.errors())
            sys.exit(1)
        self.port = int(line.split("：")[1])
        self.address = self.p.stdout.readline().decode().strip()
        self.url = f"http://127.0.0.1:{self.port}"

    def errors(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def alive(self):
        return self.p.poll() is None

    def cpu_seconds(self):
        with open(f"/proc/{self.p.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.p.pid}/fd"))

    def stop(self):
        self.p.kill()
        self.p.wait()


def curl(url, *args):
    """(status, headers as a dict of lower-case names, body) of one curl run."""
    out = subprocess.run(["curl", "-s", "--max-time", str(CLIENT_SECONDS), "--path-as-is", "-D", "-", *args, url],
                         capture_output=True, timeout=CLIENT_SECONDS + 30).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    lines = head.decode().split("\r\n")
    status = int(lines[0].split()[1]) if lines[0].startswith("HTTP/") else 0
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
    return status, headers, body


def raw(port, data, timeout=CLIENT_SECONDS):
    """Everything a raw client gets back after sending data, until the server closes."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(data)
    return raw_rest(s)


def raw_rest(s):
    """The rest of what s receives until the server closes, or until a whole response (as its
    Content-Length says) has come on a connection kept open; then s is closed."""
    got = b""
    try:
        while not complete(got):
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
    except ConnectionResetError:
        pass
    s.close()
    return got


def complete(got):
    head, sep, body = got.partition(b"\r\n\r\n")
    if not sep or b"\r\nConnection: keep-alive" not in head:
        return False
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            return len(body) >= int(line.split(b":")[1])
    return True


def statuses(server, root):
    u = server.url
    index = open(os.path.join(root, "index.html"), "rb").read()
    # (path, curl arguments, status, headers that must be there, body or None)
    cases = [
        ("/", [], 200, {"content-type": "text/html; charset=utf-8", "content-length": str(len(index)),
                        "x-content-type-options": "nosniff", "connection": "keep-alive"}, index),
        ("/" + q("文档"), [], 307, {"location": "/" + q("文档") + "/"}, b""),
        ("/" + q("文档") + "?x=1", [], 307, {"location": "/" + q("文档") + "/?x=1"}, None),
        ("/" + q("新"), [], 200, {"content-type": "text/plain"}, "新页\n".encode()),
        ("/" + q("新.html"), [], 307, {"location": "/" + q("新")}, None),
        ("/" + q("文档") + "/", [], 200, {}, "<h1>文档</h1>\n".encode()),
        ("/" + q("共用/样式.css"), [], 200, {"content-type": "text/css; charset=utf-8",
                                            "cache-control": "public, max-age=3600",
                                            "x-content-type-options": "nosniff"}, None),
        ("/docs", [], 301, {"location": "/" + q("文档") + "/", "x-content-type-options": "nosniff"}, b""),
        ("/" + q("旧"), [], 302, {"location": "/" + q("新.html")}, None),
        ("/" + q("别名"), [], 200, {}, "新页\n".encode()),
        # With the host's defaults, what is missing has no page.
        ("/没有", [], 404, {"content-type": None}, b""),
        ("/_redirects", [], 404, {}, b""),
        ("//_headers", [], 404, {}, b""),
        ("/%5f%68eaders", [], 404, {}, b""),
        ("/" + q("里/样式.css"), [], 200, {}, b"body { margin: 0 }\n"),
        ("/", ["-I"], 200, {"content-length": str(len(index))}, None),
        ("/" + q("大.bin"), ["-I"], 200, {"content-length": str(BIG)}, None),
        # Nothing outside the site, however the path is spelt: dot segments stay inside it.
        ("/" + q("外.txt"), [], 404, {}, b""),
        ("/../秘密.txt", [], 404, {}, b""),
        ("/%2e%2e/" + q("秘密.txt"), [], 404, {}, b""),
        ("/%2E%2E%2F" + q("秘密.txt"), [], 404, {}, b""),
        ("/" + q("文档") + "/..%2f..%2f" + q("秘密.txt"), [], 404, {}, b""),
        ("/" + q("文档") + "/../index.html", [], 307, {"location": "/"}, b""),
        ("/a%00b", [], 404, {}, b""),
        ("/%zz", [], 404, {}, b""),
        ("/%FF", [], 404, {}, b""),
        ("/", ["-X", "POST", "-d", "x=1"], 405, {"allow": "GET, HEAD"}, None),
        ("/", ["-X", "DELETE"], 405, {"allow": "GET, HEAD"}, None),
        ("/" + "a" * 9000, [], 414, {}, None),
        ("/" + "a" * 8000, [], 404, {}, None),
        ("/", ["-H", "X-Big: " + "b" * 17000], 431, {}, None),
    ]
    cases += [("/" + q("类型/" + n), [], 200, {"content-type": t}, n.encode()) for n, t in TYPES.items()]
    for path, args, status, want, body in cases:
        got_status, headers, got_body = curl(u + path, *args)
        what = f"{' '.join(args)} {path[:40]}"
        check(got_status == status, f"{what}: status {got_status}, not {status}")
        for k, v in want.items():
            check(headers.get(k) == v, f"{what}: {k} is {headers.get(k)!r}, not {v!r}")
        if body is not None:
            check(got_body == body, f"{what}: body {got_body[:60]!r}")
        if got_status != 0 and "-I" not in args:
            check(headers.get("content-length") == str(len(got_body)), f"{what}: length")

    # A file that changes is served as it is now, whether it was sent before or not.
    for name, size in (("变.txt", 100), ("变.bin", 100000)):
        for i, fill in enumerate(b"ab"):
            with open(os.path.join(root, name), "wb") as f:
                f.write(bytes([fill]) * (size + i))
            for _ in range(2):
                got_status, _, got_body = curl(u + "/" + q(name))
                check(got_status == 200 and got_body == bytes([fill]) * (size + i), f"{name} {i}: {got_body[:20]!r}")

    # What curl will not send.
    for data, status in [(b"GARBAGE\r\n\r\n", 400), (b"GET  / HTTP/1.1\r\nHost: x\r\n\r\n", 400),
                         (b"GET / HTTP/1.1\r\n\r\n", 400), (b"GET / HTTP/1.1\r\nHost x\r\n\r\n", 400),
                         (b"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505), (b"GET / HTTP/1.0\r\n\r\n", 200),
                         (b"GET http://127.0.0.1/docs HTTP/1.1\r\nHost: x\r\n\r\n", 301),
                         (b"GET /%E6%96%87%E6%A1%A3 HTTP/1.0\r\n\r\n", 307),
                         (b"GET / HTTP/1.1\r\nHost: x\r\n" + b"X: y\r\n" * 4000, 431)]:
        got = raw(server.port, data)
        check(got.startswith(b"HTTP/1.1 %d " % status), f"{data[:30]!r}: got {got[:40]!r}")
    # A rule's framing headers are dropped: the server's own frame the body, once.
    got = raw(server.port, b"GET /%E6%96%B0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    check(got.count(b"Content-Length:") == 1 and b"Content-Length: 7\r\n" in got and b"Transfer-Encoding" not in got
          and got.count(b"Content-Type:") == 1, f"a rule's framing headers: {got!r}")
    got = raw(server.port, b"HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    check(b"Content-Length: %d\r\n" % len(index) in got and got.endswith(b"Connection: close\r\n\r\n"),
          f"HEAD: {got!r}")

    # A large body is never read: the 405 comes while the client has sent a fraction of it, and the
    # client, which goes on sending, is not reset before it has the response.
    s = socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
    s.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n" + b"p" * 65536)
    got = b""
    while b"\r\n\r\n" not in got:
        chunk = s.recv(4096)
        if not chunk:
            break
        got += chunk
    check(got.startswith(b"HTTP/1.1 405 ") and b"Allow: GET, HEAD" in got, f"100 MB POST: {got[:60]!r}")
    s.close()


def concurrent(server):
    # Half a request held open does not hold up sixteen clients at once.
    slow = socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
    slow.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    curls = [subprocess.Popen(["curl", "-s", "--max-time", str(CLIENT_SECONDS), "-o", "/dev/null", "-w",
                               "%{http_code}", server.url + "/" + q("大.bin")], stdout=subprocess.PIPE)
             for _ in range(16)]
    codes = [c.communicate(timeout=CLIENT_SECONDS + 30)[0] for c in curls]
    check(codes == [b"200"] * 16, f"concurrent clients got {codes}")
    slow.sendall(b"\r\n")
    got = raw_rest(slow)
    check(got.startswith(b"HTTP/1.1 200 OK\r\n") and got.endswith("<h1>首页</h1>\n".encode()),
          f"the slow client got {got[:60]!r}")

    # Clients that reset mid-response harm nobody else.
    for _ in range(8):
        s = socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(b"GET /%E5%A4%A7.bin HTTP/1.1\r\nHost: x\r\n\r\n")
        s.recv(1000)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        s.close()
    status, _, body = curl(server.url + "/" + q("大.bin"))
    check(status == 200 and body == b"z" * BIG, f"after resets: {status} {len(body)}")
    check(server.alive(), "the server ended")


def closed_within(s, seconds):
    """Whether the server closes s within the time, while s trickles a header byte now and then."""
    end = time.monotonic() + seconds
    s.settimeout(0.1)
    while time.monotonic() < end:
        try:
            if s.recv(65536) == b"":
                return True
        except socket.timeout:
            try:
                s.send(b"x")
            except OSError:
                return True
        except ConnectionResetError:
            return True
    return False


def time_limits(program, root):
    # Limits short enough to wait for, and still far above a request's way from curl to the server.
    server = Server(program, root, {"ZK_PREVIEW_HEAD_TIMEOUT_MS": str(limit(400)),
                                    "ZK_PREVIEW_IDLE_TIMEOUT_MS": str(limit(800))})
    try:
        baseline = server.descriptors()
        silent = socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
        trickle = socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
        trickle.sendall(b"GET / HTTP/1.1\r\nX-Slow: ")
        # A client that asks for a large file and never reads it stops making progress.
        sink = socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
        sink.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sink.sendall(b"GET /%E5%A4%A7.bin HTTP/1.1\r\nHost: x\r\n\r\n")
        check(closed_within(trickle, limit(30)), "a head trickling in byte by byte is not cut")
        check(closed_within(silent, limit(30)), "a silent client is not cut")
        # Its descriptor is closed (the kernel goes on sending what it had taken).
        end = time.monotonic() + limit(30)
        while server.descriptors() > baseline and time.monotonic() < end:
            time.sleep(0.05)
        check(server.descriptors() == baseline, "a client that reads nothing is not cut")
        sink.close()
        status, _, _ = curl(server.url + "/")
        check(status == 200 and server.alive(), "not serving after the cuts")
    finally:
        server.stop()


def keep_alive_idle(program, root):
    # A kept connection that sends no next request is closed when the head time is up.
    server = Server(program, root, {"ZK_PREVIEW_HEAD_TIMEOUT_MS": str(limit(400)),
                                    "ZK_PREVIEW_IDLE_TIMEOUT_MS": str(limit(600) * 1000)})
    try:
        s = socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        got = responses(s, 1)
        check(len(got) == 1 and got[0][1].get("connection") == "keep-alive", f"kept: {got}")
        try:
            check(s.recv(100) == b"", "an idle kept connection got bytes")
        except socket.timeout:
            check(False, "an idle kept connection is not closed")
        s.close()
    finally:
        server.stop()


def descriptor_limit(program, root):
    # Twelve descriptors: the server runs out with a few idle clients. It must wait, not spin, and
    # serve again once they leave.
    server = Server(program, root, UNCUT, nofile=12)
    try:
        baseline = server.descriptors()
        idle = [socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS) for _ in range(12)]
        time.sleep(0.5)
        cpu, wall = server.cpu_seconds(), time.monotonic()
        time.sleep(1.5)
        used = (server.cpu_seconds() - cpu) / (time.monotonic() - wall)
        check(used < 0.5, f"the server spins at the descriptor limit ({used:.0%} of a processor)")
        for s in idle:
            s.close()
        status, _, _ = curl(server.url + "/")
        check(status == 200, f"not serving after the clients left: {status}")
        check(server.alive(), "the server ended")
        if not server.alive():
            print("the server's log:", server.errors()[-3000:])
            return
        # Idle clients take every descriptor but one: the request on that one still gets its file.
        # (curl's connection is closed first: the server holds it until curl has closed its end.)
        end = time.monotonic() + limit(30)
        while server.descriptors() > baseline and time.monotonic() < end:
            time.sleep(0.02)
        idle = [socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
                for _ in range(11 - server.descriptors())]
        end = time.monotonic() + limit(30)
        while server.descriptors() < 11 and time.monotonic() < end:
            time.sleep(0.05)
        got = raw(server.port, b"GET /%E6%96%87%E6%A1%A3/ HTTP/1.1\r\nHost: x\r\n\r\n")
        check(got.endswith("<h1>文档</h1>\n".encode()), f"at the limit: {got[:60]!r}")
        for s in idle:
            s.close()
    finally:
        server.stop()


CONFIG = """// The site's deployment config.
{
  "name": "test",
  "compatibility_date": "2025-09-01", /* comments and trailing commas are allowed */
  "assets": {
    "directory": "../../../网站",
    "html_handling": "drop-trailing-slash",
    "not_found_handling": "404-page",
  },
}
"""


def configured(program, tmp, root):
    """The site under its deployment config, read from the repository root; its rule files reread."""
    repo = os.path.join(tmp, "仓库")
    folder = os.path.join(repo, "网站", "入口")
    os.makedirs(folder)
    config = os.path.join(folder, "发布配置.jsonc")
    with open(config, "w") as f:
        f.write(CONFIG)
    server = Server(program, root, UNCUT, args=[], cwd=repo)
    redirects = open(os.path.join(root, "_redirects")).read()
    try:
        u = server.url
        status, headers, body = curl(u + "/" + q("没有"))
        check(status == 404 and body == "<h1>本站没有这一页</h1>\n".encode(), f"404-page: {status} {body!r}")
        # A 404.html that leads out of the site is passed over for the next one up.
        status, headers, body = curl(u + "/" + q("出/没有"))
        check(status == 404 and body == "<h1>本站没有这一页</h1>\n".encode(), f"404.html out of the site: {status} {body!r}")
        status, headers, _ = curl(u + "/" + q("文档") + "/")
        check(status == 307 and headers.get("location") == "/" + q("文档"), f"drop-trailing-slash: {status} {headers}")
        # A rebuild that changes the rule files is seen by the next request.
        with open(os.path.join(root, "_redirects"), "a") as f:
            f.write("/后来 /新 301\n")
        with open(os.path.join(root, "_headers"), "a") as f:
            f.write("/后来\n  X-Later: 1\n")
        status, headers, _ = curl(u + "/" + q("后来"))
        check(status == 301 and headers.get("location") == "/" + q("新") and headers.get("x-later") == "1",
              f"the changed rule files: {status} {headers}")
        os.remove(os.path.join(root, "_redirects"))
        status, _, _ = curl(u + "/docs")
        check(status == 404, f"_redirects removed: {status}")
    finally:
        server.stop()
        with open(os.path.join(root, "_redirects"), "w") as f:
            f.write(redirects)
        with open(os.path.join(root, "_headers"), "w") as f:
            f.write(HEADERS)
    # What is wrong with the arguments or the config is said at start: (arguments, config text or
    # None, what standard error says).
    bad = os.path.join(tmp, "坏.jsonc")
    cases = [(["x"], None, "用法"), (["0", os.path.join(tmp, "无")], None, "无法提供站点"),
             (["0", root, "z"], None, "用法"), (["--bogus"], None, "用法"), (["--config"], None, "用法"),
             (["--config", config, "0", root], None, "用法"),
             (["--config", os.path.join(tmp, "无.jsonc")], None, "无.jsonc：No such file"),
             (["--config", tmp], None, "：不是普通文件"),
             ([], None, "网站/入口/发布配置.jsonc：No such file")]
    cases += [(["--config", bad], text, message) for text, message in [
        ('{"assets": {"directory": "."}, "main": "x.js"}', "不运行 Worker"),
        ('{"assets": {"directory": ".", "html_handling": "auto"}}', "“auto”不认识"),
        ('{"assets": {"directory": ".", "binding": "A"}}', "不认识的选项“assets.binding”"),
        ('{"assets": {"directory": "."}, "vars": {}}', "不认识的选项“vars”"),
        ('{"assets": {}}', "缺少 assets.directory"),
        ('{"assets": {"directory": "."', "不是有效的 JSON")]]
    for args, text, message in cases:
        if text is not None:
            with open(bad, "w") as f:
                f.write(text)
        r = subprocess.run([program, *args], capture_output=True, timeout=CLIENT_SECONDS, cwd=tmp)
        check(r.returncode == 1 and message in r.stderr.decode(), f"{args} {text}: {r.returncode} {r.stderr.decode()!r}")


def responses(s, count, heads=()):
    """count responses read from s (a HEAD's, its index in heads, without a body) as
    (status, headers dict, body); fewer when the server closes first."""
    buf, out = b"", []
    while len(out) < count:
        while b"\r\n\r\n" not in buf:
            chunk = s.recv(65536)
            if not chunk:
                return out
            buf += chunk
        head, _, buf = buf.partition(b"\r\n\r\n")
        lines = head.decode().split("\r\n")
        headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
        length = 0 if len(out) in heads else int(headers.get("content-length", "0"))
        while len(buf) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            buf += chunk
        out.append((int(lines[0].split()[1]), headers, buf[:length]))
        buf = buf[length:]
    return out


def patterned(n):
    return bytes(range(256)) * (n // 256) + bytes(range(n % 256))


def keep_alive(server, root):
    index = open(os.path.join(root, "index.html"), "rb").read()
    # Pipelined requests on one connection, answered in order; a close ends it.
    s = socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\nHEAD / HTTP/1.1\r\nHost: x\r\n\r\n"
              b"GET /%E6%B2%A1%E6%9C%89 HTTP/1.1\r\nHost: x\r\n\r\nGET /%E5%A4%A7.bin HTTP/1.1\r\nHost: x\r\n\r\n")
    got = responses(s, 4, heads=(1,))
    check([g[0] for g in got] == [200, 200, 404, 200], f"pipelined: {[g[0] for g in got]}")
    check(len(got) == 4 and got[0][2] == index and got[1][2] == b"" and got[3][2] == b"z" * BIG,
          "pipelined bodies")
    check(all(g[1].get("connection") == "keep-alive" and g[1].get("date", "").endswith(" GMT") for g in got),
          f"pipelined headers: {[g[1] for g in got]}")
    # Sent in pieces, a head split across reads: in its first line, between lines, in its end.
    for part in (b"GET / HT", b"TP/1.1\r\nHo", b"st: x\r\n", b"X-A: b\r\nConnection: close\r\n\r", b"\n"):
        s.sendall(part)
        time.sleep(0.05)
    got = responses(s, 1)
    check(len(got) == 1 and got[0][1].get("connection") == "close" and got[0][2] == index, f"after pieces: {got}")
    check(s.recv(100) == b"", "not closed after Connection: close")
    s.close()
    # HTTP/1.0 closes unless it asks; a refused head closes whatever it asked.
    for data, status, keep in [(b"GET / HTTP/1.0\r\n\r\n", 200, False),
                               (b"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, True),
                               (b"GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, False),
                               (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400, False),
                               (b"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
                                400, False)]:
        s = socket.create_connection(("127.0.0.1", server.port), timeout=CLIENT_SECONDS)
        s.sendall(data)
        got = responses(s, 1)
        check(len(got) == 1 and got[0][0] == status, f"{data[:50]!r}: {got[:1]}")
        if keep:
            s.sendall(b"GET / HTTP/1.0\r\n\r\n")
            check(len(responses(s, 1)) == 1, f"{data[:50]!r}: no second answer")
        else:
            check(s.recv(100) == b"", f"{data[:50]!r}: kept open")
        s.close()
    # No body on a HEAD answer, a refused one included.
    for data in (b"HEAD / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", b"HEAD /%zz HTTP/1.1\r\nHost: x\r\n\r\n",
                 b"HEAD /" + b"a" * 9000 + b" HTTP/1.1\r\nHost: x\r\n\r\n"):
        got = raw(server.port, data)
        check(got.startswith(b"HTTP/1.1 4") and got.endswith(b"\r\n\r\n"), f"{data[:30]!r}: {got[-60:]!r}")


def ranges_and_conditions(server, root):
    # One file per way a body is sent: with the head, from the cache, from the file itself.
    for name, size in (("序/小.bin", 5000), ("序/中.bin", 300000), ("序/大.bin", 3 << 20)):
        data = patterned(size)
        os.makedirs(os.path.join(root, "序"), exist_ok=True)
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
        url = server.url + "/" + q(name)
        for asked, want in [("0-99", data[:100]), (f"{size - 10}-", data[-10:]), ("-7", data[-7:]),
                           (f"{size // 2}-{size // 2 + 70000}", data[size // 2:size // 2 + 70001]),
                           (f"1-{size * 2}", data[1:])]:
            status, headers, body = curl(url, "-r", asked)
            check(status == 206 and body == want, f"{name} bytes={asked}: {status}, {len(body)} bytes")
            check(headers.get("content-length") == str(len(want)), f"{name} bytes={asked}: length")
        status, headers, body = curl(url, "-r", f"{size}-")
        check(status == 416 and headers.get("content-range") == f"bytes */{size}", f"{name}: {status} {headers}")
        status, headers, body = curl(url)
        check(status == 200 and body == data and headers.get("accept-ranges") == "bytes", f"{name}: whole")
        tag, modified = headers.get("etag"), headers.get("last-modified")
        status, headers, body = curl(url, "-H", f"If-None-Match: {tag}")
        check(status == 304 and body == b"" and headers.get("etag") == tag, f"{name}: If-None-Match {status}")
        status, _, body = curl(url, "-H", f"If-Modified-Since: {modified}")
        check(status == 304 and body == b"", f"{name}: If-Modified-Since {status}")
    # A stylesheet edited under a long max-age is seen on revalidation.
    css = os.path.join(root, "共用/样式.css")
    _, headers, _ = curl(server.url + "/" + q("共用/样式.css"))
    with open(css, "w") as f:
        f.write("body { margin: 1px }\n")
    status, _, body = curl(server.url + "/" + q("共用/样式.css"), "-H", f"If-None-Match: {headers.get('etag')}")
    check(status == 200 and body == b"body { margin: 1px }\n", f"an edited stylesheet: {status} {body!r}")
    with open(css, "w") as f:
        f.write("body { margin: 0 }\n")


def access_log(server):
    # One line for each request, once the earlier ones have been written out.
    curl(server.url + "/" + q("日志"), "-H", "X-Log: 1")
    curl(server.url + "/?log", "-I")
    end = time.monotonic() + limit(30)
    while "/?log" not in server.errors() and time.monotonic() < end:
        time.sleep(0.02)
    lines = [l for l in server.errors().splitlines() if "/" + q("日志") in l or "/?log" in l]
    check(len(lines) == 2, f"access log: {lines}")
    for line, (method, path, status, size) in zip(lines, [("GET", "/" + q("日志"), "404", None),
                                                          ("HEAD", "/?log", "200", "0")]):
        words = line.split()
        check(len(words) == 5 and words[:3] == [method, path, status] and words[4].endswith("ms")
              and (size is None or words[3] == size), f"access log line {line!r}")


def log_at_signal(program, root):
    # INT, TERM and HUP end the server as their default actions do, with the log of the last
    # moments written out first: the line of a request answered just before is not lost.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        server = Server(program, root, UNCUT)
        try:
            got = raw(server.port, f"GET /?{sig.name} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
            check(got.startswith(b"HTTP/1.1 200"), f"{sig.name}: {got[:40]!r}")
            server.p.send_signal(sig)
            server.p.wait(timeout=limit(30))
            check(server.p.returncode == -sig, f"{sig.name}: the server ended with {server.p.returncode}")
            check(f"GET /?{sig.name} 200 " in server.errors(), f"{sig.name}: the log lost {server.errors()[-300:]!r}")
        finally:
            server.stop()


def big_file_memory(program, tmp):
    # Parallel downloads of a file far larger than what the server may hold stream from the file.
    root = os.path.join(tmp, "大站")
    os.makedirs(root)
    with open(os.path.join(root, "big.bin"), "wb") as f:
        f.truncate(256 << 20)
    server = Server(program, root, UNCUT)

    def memory(field):
        with open(f"/proc/{server.p.pid}/status") as f:
            return [int(l.split()[1]) for l in f if l.startswith(field)][0] << 10
    try:
        curl(server.url + "/")
        before = memory("VmRSS:")
        curls = [subprocess.Popen(["curl", "-s", "--max-time", str(CLIENT_SECONDS), "-o", "/dev/null", "-w",
                                   "%{size_download}", server.url + "/big.bin"], stdout=subprocess.PIPE)
                 for _ in range(4)]
        sizes = [c.communicate(timeout=2 * CLIENT_SECONDS)[0] for c in curls]
        check(sizes == [str(256 << 20).encode()] * 4, f"downloads: {sizes}")
        grew = memory("VmHWM:") - before
        check(grew < 64 << 20, f"the memory grew by {grew >> 20} MiB serving a 256 MiB file")
    finally:
        server.stop()


def other_host(program, root):
    try:
        socket.create_server(("::1", 0), family=socket.AF_INET6).close()
    except OSError:
        print("no IPv6 loopback: --host not tried")
        return
    server = Server(program, root, UNCUT, host="::1")
    try:
        check(server.address == f"预览地址：http://[::1]:{server.port}/", f"address line {server.address!r}")
        status, _, _ = curl(f"http://[::1]:{server.port}/", "-g")
        check(status == 200, f"--host ::1: {status}")
    finally:
        server.stop()
    for args in (["--host"], ["--host", ""], ["--port", "1"]):
        r = subprocess.run([program, *args], capture_output=True, timeout=limit(30))
        check(r.returncode == 1 and "用法" in r.stderr.decode(), f"{args}: {r.returncode} {r.stderr!r}")


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "网站")
        make_site(root)
        server = Server(program, root, UNCUT)
        try:
            statuses(server, root)
            concurrent(server)
            keep_alive(server, root)
            ranges_and_conditions(server, root)
            access_log(server)
        finally:
            server.stop()
        log_at_signal(program, root)
        time_limits(program, root)
        descriptor_limit(program, root)
        keep_alive_idle(program, root)
        big_file_memory(program, tmp)
        other_host(program, root)
        configured(program, tmp, root)
    if failures:
        sys.exit(1)
    print("site server: every case answered")


if __name__ == "__main__":
    main()
