#!/usr/bin/env python3
"""The example HTTP server against real clients on 127.0.0.1: several concurrent curl processes,
while one raw client holds its connection open with half a request.

  async_server.py SERVER-PROGRAM

The half-finished request must not hold up the others: every curl gets the whole response
while that client is still waiting, and then it gets its own. Every wait has a time limit.
"""
import socket
import subprocess
import sys

BODY = "你好，异步世界！\n".encode()
CLIENTS = 16


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def main():
    server = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        line = server.stdout.readline().decode()
        if not line.startswith("监听端口："):
            fail(f"no port line: {line!r} {server.stderr.read()!r}")
        port = int(line.split("：")[1])
        url = f"http://127.0.0.1:{port}/"

        slow = socket.create_connection(("127.0.0.1", port), timeout=10)
        slow.sendall(b"GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n")

        curls = [subprocess.Popen(["curl", "-s", "--max-time", "10", "-D", "-", url + str(i)],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for i in range(CLIENTS)]
        for i, c in enumerate(curls):
            out, err = c.communicate(timeout=30)
            if c.returncode != 0:
                fail(f"curl {i} exited with {c.returncode}: {err!r}")
            head, _, body = out.partition(b"\r\n\r\n")
            if not head.startswith(b"HTTP/1.1 200 OK\r\n") or body != BODY:
                fail(f"curl {i} got {out!r}")
            if b"Content-Length: %d" % len(BODY) not in head:
                fail(f"curl {i}: wrong length in {head!r}")

        if server.poll() is not None:
            fail("the server ended")
        slow.sendall(b"\r\n")
        got = b""
        while True:
            chunk = slow.recv(4096)
            if not chunk:
                break
            got += chunk
        if not got.startswith(b"HTTP/1.1 200 OK\r\n") or not got.endswith(BODY):
            fail(f"the slow client got {got!r}")
        slow.close()
        if server.poll() is not None:
            fail("the server ended")
        print(f"{CLIENTS} concurrent clients and one slow client served")
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    main()
