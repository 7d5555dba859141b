#!/usr/bin/env python3
"""The site preview server beside nginx, on 127.0.0.1.

    make && taskset -c 0-11 python3 bench/site_bench.py [BUILD-DIR] [ROUNDS]   (build, 3)

nginx (Debian's nginx; installed here when it is missing and we are root, as is wrk) runs with one
worker and sendfile on, from a configuration of its own in a temporary directory, on a free port;
both serve the same directory, under the same limits, and each measurement runs on both servers
one after the other, ROUNDS times (the rates reported are the medians). The load generators are
build/bench/zk_http_load (one request per connection) and wrk (keep-alive). Reported, with the
targets:
  - requests/s and p99 latency for a 2 KB and a 200 KB file at 1, 64 and 512 clients
    (targets: at least 0.5x nginx's rate at 64 clients on the small file; p99 at most 10x nginx's
    at 512 clients);
  - keep-alive: requests/s of 64 wrk connections on the 2 KB and the 200 KB file (targets: at
    least 1.0x and 0.9x nginx's);
  - 16 active clients beside 1,000 idle connections, and beside 5,000 slowloris clients (each
    sending a byte of an endless head now and then), against none (targets: at least 0.9 and 0.8);
  - with `ulimit -n 64`, the rate of 500 clients (target: at least 0.5x nginx's);
  - 30 parallel downloads of a 64 MB file: the server's peak resident memory (target: under
    100 MB) and the slowest of the 2 KB requests made one after another beside them (target:
    50 ms);
  - the time until 10,000 simultaneous connects are accepted (target: 2 s), and the server's open
    descriptors after they are dropped (target: back to where they were);
  - the peak resident memory after answering for 8,000 files of 12 to 16 KB, 112 MB in all, twice
    (the cache's 64 MiB and the rest of the server: under 100 MB).
"""
import os
import re
import resource
import statistics
import threading
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SMALL, LARGE, HUGE = 2048, 204800, 64 << 20


def raise_nofile():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def load(gen, port, requests, clients, path):
    out = subprocess.run([gen, str(port), str(requests), str(clients), path], capture_output=True,
                         timeout=600, preexec_fn=raise_nofile)
    words = out.stdout.decode().split()
    if out.returncode != 0 or "每秒请求" not in words:
        sys.exit(f"zk_http_load failed on port {port}: {out.stderr.decode()}")
    return float(words[words.index("每秒请求") + 1]), float(words[words.index("p99毫秒") + 1])


def install(program, package):
    if not shutil.which(program) and os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "-qq", package], check=True,
                       env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    return shutil.which(program) is not None


def limit_nofile(n):
    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))
    return limit


def start_preview(program, root, nofile=None):
    p = subprocess.Popen([program, "0", root], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         preexec_fn=limit_nofile(nofile) if nofile else raise_nofile,
                         env={**os.environ, "ZK_PREVIEW_HEAD_TIMEOUT_MS": "120000",
                              "ZK_PREVIEW_IDLE_TIMEOUT_MS": "120000"})
    return p, int(p.stdout.readline().decode().split("：")[1])


def start_nginx(tmp, root, nofile=None):
    if not install("nginx", "nginx"):
        print("nginx is not installed: only the preview server is measured")
        return None, None
    port = free_port()
    tmp = tempfile.mkdtemp(dir=tmp)
    conf = os.path.join(tmp, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""worker_processes 1;
worker_rlimit_nofile {nofile or 20000};
daemon off;
pid {tmp}/nginx.pid;
error_log {tmp}/nginx-error.log;
events {{ worker_connections {1024 if nofile else 16384}; }}
http {{
  access_log off;
  sendfile on;
  client_body_temp_path {tmp}/body;
  proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fastcgi;
  uwsgi_temp_path {tmp}/uwsgi;
  scgi_temp_path {tmp}/scgi;
  client_header_timeout 120s;
  keepalive_timeout 120s;
  keepalive_requests 1000000;
  {"open_file_cache max=64;" if nofile else ""}
  server {{ listen 127.0.0.1:{port} backlog=4096; root {root}; }}
}}
""")
    p = subprocess.Popen(["nginx", "-c", conf, "-p", tmp], preexec_fn=limit_nofile(nofile) if nofile else raise_nofile)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return p, port
        except OSError:
            time.sleep(0.05)
    sys.exit("nginx did not start")


def wait_descriptors(pid, at_least):
    if pid:
        end = time.monotonic() + 20
        while descriptors(pid) < at_least and time.monotonic() < end:
            time.sleep(0.01)


def idle_rate(gen, port, pid):
    """Requests/s of 16 clients without, then with, 1,000 idle connections held open."""
    alone, _ = load(gen, port, 20000, 16, "/small.html")
    base = descriptors(pid) if pid else 0
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(1000)]
    wait_descriptors(pid, base + 1000)
    crowded, _ = load(gen, port, 20000, 16, "/small.html")
    for s in idle:
        s.close()
    return alone, crowded


def slowloris_rate(gen, port, pid, clients=5000):
    """Requests/s of 16 clients without, then beside, clients that each send a byte of a head that
    never ends, one client after another, every few milliseconds."""
    alone, _ = load(gen, port, 20000, 16, "/small.html")
    base = descriptors(pid) if pid else 0
    slow = []
    for _ in range(clients):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        slow.append(s)
    wait_descriptors(pid, base + clients)
    stop = threading.Event()

    def trickle():
        i = 0
        while not stop.is_set():
            try:
                slow[i % clients].send(b"X-a: b\r\n")
            except OSError:
                pass
            i += 1
            if i % 50 == 0:
                time.sleep(0.005)
    t = threading.Thread(target=trickle)
    t.start()
    crowded, _ = load(gen, port, 20000, 16, "/small.html")
    stop.set()
    t.join()
    for s in slow:
        s.close()
    return alone, crowded


def keepalive_rate(port, path, clients=64, seconds=5):
    out = subprocess.run(["wrk", "-t2", f"-c{clients}", f"-d{seconds}s", f"http://127.0.0.1:{port}{path}"],
                         capture_output=True, timeout=120, preexec_fn=raise_nofile).stdout.decode()
    m = re.search(r"Requests/sec:\s*([\d.]+)", out)
    if not m or "Non-2xx" in out or "Socket errors" in out:
        sys.exit(f"wrk failed on port {port}: {out}")
    return float(m.group(1))


def peak_rss(pid):
    with open(f"/proc/{pid}/status") as f:
        return [int(l.split()[1]) for l in f if l.startswith("VmHWM:")][0] << 10


def huge_downloads(port, pid):
    """30 parallel downloads of the 64 MB file, and 2 KB requests one after another beside them:
    the server's peak resident memory, and the slowest and the median 2 KB request, in ms."""
    curls = [subprocess.Popen(["curl", "-s", "-o", "/dev/null", f"http://127.0.0.1:{port}/huge.bin"])
             for _ in range(30)]
    times = []
    while any(c.poll() is None for c in curls):
        t0 = time.monotonic()
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(b"GET /small.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        got = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        s.close()
        if not got.startswith(b"HTTP/1.1 200"):
            sys.exit(f"a 2 KB request beside the downloads failed: {got[:60]!r}")
        times.append((time.monotonic() - t0) * 1000)
        time.sleep(0.01)
    for c in curls:
        c.wait()
    return peak_rss(pid), max(times), statistics.median(times)


def cache_memory(program, tmp):
    """The peak resident memory of a server that has answered twice for each of 8,000 files of
    12 to 16 KB (112 MB in all, which its cache must not hold), over one kept connection."""
    root = os.path.join(tmp, "many")
    os.mkdir(root)
    sizes = [12000 + i % 4000 for i in range(8000)]
    for i, n in enumerate(sizes):
        with open(os.path.join(root, f"{i}.bin"), "wb") as f:
            f.write(b"m" * n)
    p, port = start_preview(program, root)
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        for _ in range(2):
            for i, n in enumerate(sizes):
                s.sendall(f"GET /{i}.bin HTTP/1.1\r\nHost: x\r\n\r\n".encode())
                got = b""
                while b"\r\n\r\n" not in got:
                    got += s.recv(65536)
                left = n - len(got.partition(b"\r\n\r\n")[2])
                while left > 0:
                    left -= len(s.recv(65536))
        s.close()
        return peak_rss(p.pid)
    finally:
        p.kill()
        p.wait()


def connect_storm(port, pid):
    """Seconds until 10,000 simultaneous connects are accepted; descriptors before and after."""
    base = descriptors(pid)
    socks = []
    t0 = time.monotonic()
    for _ in range(10000):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        socks.append(s)
    end = t0 + 30
    while descriptors(pid) < base + 10000 and time.monotonic() < end:
        time.sleep(0.005)
    took = time.monotonic() - t0
    accepted = descriptors(pid) - base
    for s in socks:
        s.close()
    end = time.monotonic() + 30
    while descriptors(pid) > base and time.monotonic() < end:
        time.sleep(0.05)
    return took, accepted, base, descriptors(pid)


def alternated(rounds, measure_zk, measure_ng):
    """The medians of each side's measurement, the two run one after the other in every round."""
    zk, ng = [], []
    for _ in range(rounds):
        zk.append(measure_zk())
        if measure_ng:
            ng.append(measure_ng())
    med = lambda v: tuple(statistics.median(x) for x in zip(*v)) if v and isinstance(v[0], tuple) else \
        (statistics.median(v) if v else None)
    return med(zk), med(ng)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    gen = os.path.join(build, "bench/zk_http_load")
    server_program = os.path.join(build, "服务器")
    raise_nofile()
    have_wrk = install("wrk", "wrk")
    with tempfile.TemporaryDirectory() as tmp:
        # nginx's worker runs as another user, which must reach the files.
        os.chmod(tmp, 0o755)
        root = os.path.join(tmp, "site")
        os.mkdir(root)
        for name, size in (("index.html", SMALL), ("small.html", SMALL), ("large.bin", LARGE)):
            with open(os.path.join(root, name), "wb") as f:
                f.write(b"x" * size)
        with open(os.path.join(root, "huge.bin"), "wb") as f:
            for _ in range(HUGE >> 20):
                f.write(os.urandom(1 << 20))
        zk, zk_port = start_preview(server_program, root)
        ng, ng_port = start_nginx(tmp, root)
        ng_ = (lambda f: (lambda: f(ng_port))) if ng else (lambda f: None)
        try:
            print(f"{'file':<8}{'clients':>8}{'preview r/s':>13}{'nginx r/s':>11}{'ratio':>7}"
                  f"{'preview p99 ms':>16}{'nginx p99 ms':>14}{'p99 ratio':>11}")
            for path, size, counts in (("/small.html", "2 KB", {1: 5000, 64: 30000, 512: 30000}),
                                       ("/large.bin", "200 KB", {1: 2000, 64: 5000, 512: 5000})):
                for clients, requests in counts.items():
                    (r, p), got = alternated(rounds, lambda: load(gen, zk_port, requests, clients, path),
                                             ng_(lambda port: load(gen, port, requests, clients, path)))
                    if got:
                        nr, np_ = got
                        print(f"{size:<8}{clients:>8}{r:>13.0f}{nr:>11.0f}{r / nr:>7.2f}{p:>16.2f}{np_:>14.2f}"
                              f"{p / np_:>11.2f}")
                    else:
                        print(f"{size:<8}{clients:>8}{r:>13.0f}{'':>11}{'':>7}{p:>16.2f}")
            print("targets: ratio >= 0.5 for 2 KB at 64 clients; p99 ratio <= 10 at 512 clients")
            if have_wrk:
                for path, size, target in (("/small.html", "2 KB", 1.0), ("/large.bin", "200 KB", 0.9)):
                    r, nr = alternated(rounds, lambda: keepalive_rate(zk_port, path), ng_(
                        lambda port: keepalive_rate(port, path)))
                    print(f"keep-alive, 64 clients, {size}: {r:.0f} r/s" +
                          (f", nginx {nr:.0f}: {r / nr:.2f} (target >= {target})" if nr else ""))
            for what, measure, target in (("1,000 idle connections", idle_rate, 0.9),
                                          ("5,000 slowloris clients", slowloris_rate, 0.8)):
                (alone, crowded), got = alternated(rounds, lambda: measure(gen, zk_port, zk.pid),
                                                   ng_(lambda port: measure(gen, port, None)))
                print(f"16 clients: {alone:.0f} r/s alone, {crowded:.0f} r/s beside {what}: "
                      f"{crowded / alone:.2f} (target >= {target})" +
                      (f"; nginx {got[0]:.0f} and {got[1]:.0f}: {got[1] / got[0]:.2f}" if got else ""))
            took, accepted, before, after = connect_storm(zk_port, zk.pid)
            print(f"10,000 simultaneous connects: {accepted} accepted in {took:.2f} s (target <= 2 s); "
                  f"open descriptors {before} before, {after} after they were dropped")
        finally:
            zk.kill()
            zk.wait()
            if ng:
                ng.terminate()
                ng.wait()

        # Each on servers of their own: a descriptor limit, and a peak memory that is theirs alone.
        def limited(start):
            def measure():
                p, port = start()
                try:
                    # The first request, with descriptors to spare, fills both servers' caches.
                    load(gen, port, 1, 1, "/small.html")
                    return load(gen, port, 20000, 500, "/small.html")[0]
                finally:
                    p.kill() if p.args[0] == server_program else p.terminate()
                    p.wait()
            return measure
        r, nr = alternated(rounds, limited(lambda: start_preview(server_program, root, 64)),
                           limited(lambda: start_nginx(tmp, root, 64)) if ng else None)
        print(f"ulimit -n 64, 500 clients: {r:.0f} r/s" + (f", nginx {nr:.0f}: {r / nr:.2f} (target >= 0.5)" if nr else ""))

        def huge(start, pid_of):
            def measure():
                p, port = start()
                try:
                    return huge_downloads(port, pid_of(p))
                finally:
                    p.kill() if p.args[0] == server_program else p.terminate()
                    p.wait()
            return measure
        (rss, slowest, median), got = alternated(
            rounds, huge(lambda: start_preview(server_program, root), lambda p: p.pid),
            huge(lambda: start_nginx(tmp, root), nginx_worker) if ng else None)
        print(f"cache: peak RSS {cache_memory(server_program, tmp) / 1e6:.0f} MB after 8,000 files of 12-16 KB, "
              f"112 MB in all, twice (target < 100)")
        print(f"30 downloads of 64 MB: peak RSS {rss / 1e6:.0f} MB (target < 100), 2 KB beside them: slowest "
              f"{slowest:.1f} ms (target <= 50), median {median:.1f} ms" +
              (f"; nginx worker {got[0] / 1e6:.0f} MB, {got[1]:.1f} ms, {got[2]:.1f} ms" if got else ""))


def nginx_worker(p):
    """The pid of nginx's one worker, the master p's child."""
    end = time.monotonic() + 10
    while time.monotonic() < end:
        try:
            with open(f"/proc/{p.pid}/task/{p.pid}/children") as f:
                kids = f.read().split()
            if kids:
                return int(kids[0])
        except OSError:
            pass
        time.sleep(0.02)
    sys.exit("no nginx worker")


if __name__ == "__main__":
    main()
