#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the connection tests.

Usage: loopback_https_server.py CERT KEY [PORT [ROOT]]. Listens on PORT (any free one when absent or 0), prints
its port on the first line, then serves until killed:
  /ok               200 "hello"
  /moved            301 to /ok
  /missing          404
  /bytes/N          200 with N bytes of the pattern i % 251
  /short/N          announces N bytes of the pattern, sends N - 1000 and hangs up half a second later
  /stall-headers    answers nothing for a minute
  /stall-body       announces a megabyte, sends 1000 bytes, then nothing for a minute
  /slow/N           200 with N bytes of the pattern in 65536-byte pieces, 40 ms apart
  /trickle/N        announces N bytes of the pattern and sends ten of them a second
  /hits             how many other requests arrived so far
  /updates/manifest.json
                    ROOT/manifest.json as it is at the time of the request; while ROOT/stall exists, nothing;
                    while ROOT/trickle exists, one byte of it every 100 ms
  /releases/...     the file of that path under ROOT/releases
"""
import http.server
import os
import ssl
import sys
import time


def pattern(n):
    return (bytes(range(251)) * (n // 251 + 1))[:n]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    hits = 0
    root = None

    def log_message(self, *args):
        pass

    def reply(self, status, body, length=None, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True

    def do_GET(self):
        path = self.path
        if path == "/hits":
            return self.reply(200, str(Handler.hits).encode())
        Handler.hits += 1
        if path == "/ok":
            self.reply(200, b"hello")
        elif path == "/moved":
            self.reply(301, b"", headers=[("Location", "/ok")])
        elif path.startswith("/bytes/"):
            self.reply(200, pattern(int(path[len("/bytes/"):])))
        elif path.startswith("/short/"):
            n = int(path[len("/short/"):])
            self.reply(200, pattern(n - 1000), length=n)
            time.sleep(0.5)
        elif path.startswith("/slow/"):
            body = pattern(int(path[len("/slow/"):]))
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(0, len(body), 65536):
                self.wfile.write(body[i:i + 65536])
                self.wfile.flush()
                time.sleep(0.04)
            self.close_connection = True
        elif path.startswith("/trickle/"):
            n = int(path[len("/trickle/"):])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            body = pattern(n)
            for i in range(0, n, 10):
                self.wfile.write(body[i:i + 10])
                self.wfile.flush()
                time.sleep(1)
            self.close_connection = True
        elif path == "/updates/manifest.json" and Handler.root:
            while os.path.exists(os.path.join(Handler.root, "stall")):
                time.sleep(0.05)
            with open(os.path.join(Handler.root, "manifest.json"), "rb") as f:
                body = f.read()
            if os.path.exists(os.path.join(Handler.root, "trickle")):
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(0.1)
                self.close_connection = True
            else:
                self.reply(200, body)
        elif path.startswith("/releases/") and Handler.root and ".." not in path.split("/"):
            name = os.path.join(Handler.root, path.lstrip("/"))
            if os.path.isfile(name):
                self.send_response(200)
                self.send_header("Content-Length", str(os.path.getsize(name)))
                self.end_headers()
                with open(name, "rb") as f:
                    while True:
                        piece = f.read(65536)
                        if not piece:
                            break
                        self.wfile.write(piece)
                self.close_connection = True
            else:
                self.reply(404, b"not here")
        elif path == "/stall-headers":
            time.sleep(60)
        elif path == "/stall-body":
            self.reply(200, pattern(1000), length=1000000)
            time.sleep(60)
        else:
            self.reply(404, b"not here")


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    Handler.root = sys.argv[4] if len(sys.argv) > 4 else None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
