#!/usr/bin/env python3
"""A TCP peer in a process of its own, on 127.0.0.1 only, for the asynchronous TCP tests.

  async_peer.py server    listens on a port the system chooses and prints it on a line; accepts
                          one connection, reads up to a line end, answers "回声:" and the line,
                          and closes
  async_peer.py client P  connects to port P, sends "你好\\n", prints what comes back until the
                          server closes, and exits
Every socket operation has a limit of a minute (ZK_TEST_TIME_SCALE stretches it), so a test that
goes wrong cannot hang on the peer.
"""
import os
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from limits import limit  # noqa: E402


def read_all(s):
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            return data
        data += chunk


def main():
    if sys.argv[1] == "server":
        l = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        l.settimeout(limit(60))
        l.bind(("127.0.0.1", 0))
        l.listen(1)
        print(l.getsockname()[1], flush=True)
        c, _ = l.accept()
        c.settimeout(limit(60))
        line = b""
        while not line.endswith(b"\n"):
            chunk = c.recv(4096)
            if not chunk:
                break
            line += chunk
        c.sendall("回声:".encode() + line)
        c.close()
        l.close()
    else:
        c = socket.create_connection(("127.0.0.1", int(sys.argv[2])), timeout=limit(60))
        c.sendall("你好\n".encode())
        sys.stdout.buffer.write(read_all(c))
        sys.stdout.flush()
        c.close()


if __name__ == "__main__":
    main()
