#!/usr/bin/env python3
"""HTTP servers for the client's tests, on 127.0.0.1 and a port chosen by the system, which is
printed first as "port N". Each ends by itself after its connections, or after five minutes
(ZK_TEST_TIME_SCALE stretches that).

    http_server.py stdlib COUNT        the standard library's server: GET answers 200 with
                                       "GET <path>", POST answers 201 with "POST <body>"
    http_server.py MODE COUNT          a scripted server: for each of COUNT connections read the
                                       request (its header block and Content-Length bytes of
                                       body), print "request LENGTH HEX" (the first 400 bytes;
                                       only for the first connection), then answer as MODE says:
        hi        "HTTP/1.1 200 OK\\r\\n\\r\\nhi", then close
        big       a 100000-byte body of the pattern i % 251, with Content-Length
        bulk      a 32 MB body of the same pattern, with Content-Length
        flood     a response that never ends: writes of 1 MB until the client goes
        split     a response of 3000 body bytes in writes of 7 bytes
        trickle   a response in ten pieces, 200 ms apart (stretched alike)
        silent    nothing: wait until the client has gone
        noheader  some text without a header block, then close
        reset     close with an immediate reset
        short     "Content-Length: 1000000" and 500000 body bytes, then close
        huge      "Content-Length: 10000000000" and body bytes until the client goes; prints
                  "sent N" with the bytes it could send
        headonly  "Content-Length: 1000" and no body (the answer to a HEAD), then close
        unchanged a 304 with "Content-Length: 1000" and no body, then close
"""
import http.server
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


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.answer(200, ("GET " + self.path).encode())

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.answer(201, b"POST " + self.rfile.read(n))


def read_request(c):
    data = bytearray()
    while b"\r\n\r\n" not in data:
        b = c.recv(65536)
        if not b:
            return data
        data += b
    head, _, body = bytes(data).partition(b"\r\n\r\n")
    body = bytearray(body)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        b = c.recv(65536)
        if not b:
            break
        body += b
    return head + b"\r\n\r\n" + bytes(body)


def scripted(mode, count):
    ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ls.bind(("127.0.0.1", 0))
    ls.listen(64)
    print("port", ls.getsockname()[1], flush=True)
    for k in range(count):
        c, _ = ls.accept()
        c.settimeout(limit(60))
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        req = read_request(c)
        if k == 0:
            print("request", len(req), req[:400].hex(), flush=True)
        if mode == "hi":
            c.sendall(b"HTTP/1.1 200 OK\r\n\r\nhi")
        elif mode == "big":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + pattern(100000))
        elif mode == "bulk":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 33554432\r\n\r\n" + pattern(251) * (33554432 // 251)
                      + pattern(33554432 % 251))
        elif mode == "flood":
            chunk = b"HTTP/1.1 200 OK\r\n\r\n" + bytes(1 << 20)
            try:
                while True:
                    c.sendall(chunk)
            except OSError:
                pass
        elif mode == "split":
            r = b"HTTP/1.1 200 OK\r\nA: 1\r\n\r\n" + pattern(3000)
            for i in range(0, len(r), 7):
                c.send(r[i:i + 7])
                if i % 700 == 0:
                    time.sleep(0.002)
        elif mode == "trickle":
            r = b"HTTP/1.1 200 OK\r\n\r\n0123456789"
            for i in range(0, len(r), 3):
                c.send(r[i:i + 3])
                time.sleep(limit(0.2))
        elif mode == "silent":
            while c.recv(65536):
                pass
        elif mode == "noheader":
            c.sendall(b"HTTP/1.1 200 OK\r\nno end")
        elif mode == "short":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + pattern(500000))
        elif mode == "huge":
            sent = 0
            chunk = b"HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n"
            try:
                while sent < 10 ** 10:
                    c.sendall(chunk)
                    sent += len(chunk)
                    chunk = bytes(1 << 20)
            except OSError:
                pass
            print("sent", sent, flush=True)
        elif mode == "headonly":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
        elif mode == "unchanged":
            c.sendall(b"HTTP/1.1 304 Not Modified\r\ncontent-length: 1000\r\n\r\n")
        elif mode == "reset":
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        c.close()
    print("done", flush=True)


def main():
    signal.alarm(limit(300))
    mode, count = sys.argv[1], int(sys.argv[2])
    if mode == "stdlib":
        server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        print("port", server.server_address[1], flush=True)
        for _ in range(count):
            server.handle_request()
        print("done", flush=True)
    else:
        scripted(mode, count)


if __name__ == "__main__":
    main()
