#!/usr/bin/env python3
"""The site preview server beside nginx, on 127.0.0.1.

    make && python3 bench/site_bench.py [BUILD-DIR]      (BUILD-DIR: build)

nginx (Debian's nginx; installed here when it is missing and we are root) runs with one worker and
sendfile on, from a configuration of its own in a temporary directory, on a free port; both serve
the same directory. The load generator is build/bench/zk_http_load (one request per connection).
Reported, with the targets:
  - requests/s and p99 latency for a 2 KB and a 200 KB file at 1, 64 and 512 clients
    (targets: at least 0.5x nginx's rate at 64 clients on the small file; p99 at most 10x nginx's
    at 512 clients);
  - 16 active clients with 1,000 idle connections held open, against none (target: at least 0.7);
  - the time until 10,000 simultaneous connects are accepted (target: 2 s), and the server's open
    descriptors after they are dropped (target: back to where they were).
"""
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SMALL, LARGE = 2048, 204800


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


def start_nginx(tmp, root):
    if not shutil.which("nginx") and os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "-qq", "nginx"], check=True,
                       env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    if not shutil.which("nginx"):
        print("nginx is not installed: only the preview server is measured")
        return None, None
    port = free_port()
    conf = os.path.join(tmp, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""worker_processes 1;
worker_rlimit_nofile 20000;
daemon off;
pid {tmp}/nginx.pid;
error_log {tmp}/nginx-error.log;
events {{ worker_connections 16384; }}
http {{
  access_log off;
  sendfile on;
  client_body_temp_path {tmp}/body;
  proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fastcgi;
  uwsgi_temp_path {tmp}/uwsgi;
  scgi_temp_path {tmp}/scgi;
  server {{ listen 127.0.0.1:{port} backlog=4096; root {root}; }}
}}
""")
    p = subprocess.Popen(["nginx", "-c", conf, "-p", tmp], preexec_fn=raise_nofile)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return p, port
        except OSError:
            time.sleep(0.05)
    sys.exit("nginx did not start")


def idle_rate(gen, port, pid):
    """Requests/s of 16 clients without, then with, 1,000 idle connections held open."""
    alone, _ = load(gen, port, 20000, 16, "/small.html")
    base = descriptors(pid) if pid else 0
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(1000)]
    if pid:
        end = time.monotonic() + 10
        while descriptors(pid) < base + 1000 and time.monotonic() < end:
            time.sleep(0.01)
    crowded, _ = load(gen, port, 20000, 16, "/small.html")
    for s in idle:
        s.close()
    return alone, crowded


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


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    gen = os.path.join(build, "bench/zk_http_load")
    server_program = os.path.join(build, "服务器")
    raise_nofile()
    with tempfile.TemporaryDirectory() as tmp:
        # nginx's worker runs as another user, which must reach the files.
        os.chmod(tmp, 0o755)
        root = os.path.join(tmp, "site")
        os.mkdir(root)
        for name, size in (("index.html", SMALL), ("small.html", SMALL), ("large.bin", LARGE)):
            with open(os.path.join(root, name), "wb") as f:
                f.write(b"x" * size)
        zk = subprocess.Popen([server_program, "0", root], stdout=subprocess.PIPE, preexec_fn=raise_nofile,
                              env={**os.environ, "ZK_PREVIEW_HEAD_TIMEOUT_MS": "120000"})
        zk_port = int(zk.stdout.readline().decode().split("：")[1])
        ng, ng_port = start_nginx(tmp, root)
        try:
            print(f"{'file':<8}{'clients':>8}{'preview r/s':>13}{'nginx r/s':>11}{'ratio':>7}"
                  f"{'preview p99 ms':>16}{'nginx p99 ms':>14}{'p99 ratio':>11}")
            for path, size, counts in (("/small.html", "2 KB", {1: 5000, 64: 30000, 512: 30000}),
                                       ("/large.bin", "200 KB", {1: 2000, 64: 5000, 512: 5000})):
                for clients, requests in counts.items():
                    r, p = load(gen, zk_port, requests, clients, path)
                    if ng:
                        nr, np_ = load(gen, ng_port, requests, clients, path)
                        print(f"{size:<8}{clients:>8}{r:>13.0f}{nr:>11.0f}{r / nr:>7.2f}{p:>16.2f}{np_:>14.2f}"
                              f"{p / np_:>11.2f}")
                    else:
                        print(f"{size:<8}{clients:>8}{r:>13.0f}{'':>11}{'':>7}{p:>16.2f}")
            print("targets: ratio >= 0.5 for 2 KB at 64 clients; p99 ratio <= 10 at 512 clients")
            alone, crowded = idle_rate(gen, zk_port, zk.pid)
            print(f"16 clients: {alone:.0f} r/s alone, {crowded:.0f} r/s beside 1,000 idle connections: "
                  f"{crowded / alone:.2f} (target >= 0.7)")
            if ng:
                alone, crowded = idle_rate(gen, ng_port, None)
                print(f"  nginx: {alone:.0f} and {crowded:.0f} r/s: {crowded / alone:.2f}")
            took, accepted, before, after = connect_storm(zk_port, zk.pid)
            print(f"10,000 simultaneous connects: {accepted} accepted in {took:.2f} s (target <= 2 s); "
                  f"open descriptors {before} before, {after} after they were dropped")
        finally:
            zk.kill()
            zk.wait()
            if ng:
                ng.terminate()
                ng.wait()


if __name__ == "__main__":
    main()
