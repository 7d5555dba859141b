#!/usr/bin/env python3
"""The far end of a TCP test, in a process of its own, on the loopback interface only.

    tcp_peer.py serve ACTION...        listen on 127.0.0.1, a port chosen by the system; print
                                       "port N", accept one connection, run the actions
    tcp_peer.py connect=PORT ACTION... connect to 127.0.0.1:PORT, run the actions

Actions, in order:
    send=TEXT      send the UTF-8 bytes of TEXT
    sendn=N        send N bytes of the pattern i % 251
    recv=N         read exactly N bytes (fewer at end of stream); print "recv HEX"
    recvall        read to end of stream; print "recvall LENGTH HEX-of-the-first-64-bytes"
    shutwr         shut down writing
    sleep=MS       pause
    reset          close with an immediate reset (SO_LINGER 0)
    close          close
Then "done" is printed. The peer gives up by itself after five minutes (ZK_TEST_TIME_SCALE
stretches that), and each socket operation after a minute.
"""
import os
import signal
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from limits import limit  # noqa: E402


def pattern(n):
    return bytes(i % 251 for i in range(n))


def recv_exact(s, n):
    out = b""
    while len(out) < n:
        b = s.recv(n - len(out))
        if not b:
            break
        out += b
    return out


def main():
    signal.alarm(limit(300))
    mode, actions = sys.argv[1], sys.argv[2:]
    if mode == "serve":
        ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        ls.bind(("127.0.0.1", 0))
        ls.listen(4)
        print("port", ls.getsockname()[1], flush=True)
        ls.settimeout(limit(60))
        s, _ = ls.accept()
        ls.close()
    else:
        port = int(mode.split("=", 1)[1])
        s = socket.create_connection(("127.0.0.1", port), timeout=limit(60))
    s.settimeout(limit(60))
    for a in actions:
        verb, _, arg = a.partition("=")
        if verb == "send":
            s.sendall(arg.encode())
        elif verb == "sendn":
            s.sendall(pattern(int(arg)))
        elif verb == "recv":
            print("recv", recv_exact(s, int(arg)).hex(), flush=True)
        elif verb == "recvall":
            data = b""
            while True:
                b = s.recv(65536)
                if not b:
                    break
                data += b
            print("recvall", len(data), data[:64].hex(), flush=True)
        elif verb == "shutwr":
            s.shutdown(socket.SHUT_WR)
        elif verb == "sleep":
            time.sleep(int(arg) / 1000)
        elif verb == "reset":
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
        elif verb == "close":
            s.close()
        else:
            raise SystemExit("unknown action " + a)
    print("done", flush=True)


if __name__ == "__main__":
    main()
