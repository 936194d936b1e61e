#!/usr/bin/env python3
"""A small update server for the tests (standard library only).

Serves the files of --root on 127.0.0.1 at an ephemeral port and prints
"READY <port>" once it listens. The first path component chooses how a file
is served; the rest is the file name inside --root:

  /files/NAME      plainly, with byte ranges ("Range: bytes=N-")
  /norange/NAME    plainly, the whole file whatever range is asked for
  /slow/NAME       like /files/, in --chunk bytes every --interval-ms
  /drop/NAME       announces the whole length, sends half, closes the connection
  /stall/NAME      sends the headers and a few bytes, then nothing
  /unsized/NAME    plainly, without Content-Length, ending at the connection's close
  /overlong/NAME   like /unsized/, then --overlong zero bytes more than the file holds
  /redirect/NAME   302 to /files/NAME
  /status/CODE/... answers with that status (404, 500, ...)

Every request is appended as one JSON line to --log:
{"path": ..., "range": <Range header or null>}.
With --cert and --key it speaks https.
"""

import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet: the request log is the record
        pass

    def record(self):
        server = self.server
        with server.log_lock:
            with open(server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "range": self.headers.get("Range")}) + "\n")

    def plain(self, code, body=b"", headers=None):
        self.send_response(code)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        self.record()
        parts = self.path.split("?")[0].lstrip("/").split("/")
        mode = parts[0]
        if mode == "status" and len(parts) >= 2 and parts[1].isdigit():
            self.plain(int(parts[1]), b"error page\n", {"Content-Type": "text/plain"})
            return
        name = "/".join(parts[1:])
        if mode == "redirect":
            self.plain(302, b"", {"Location": "/files/" + name})
            return
        path = os.path.join(self.server.root, name)
        if mode not in ("files", "norange", "slow", "drop", "stall", "unsized", "overlong") or ".." in parts or not os.path.isfile(path):
            self.plain(404, b"not found\n")
            return
        size = os.path.getsize(path)
        start = 0
        code = 200
        rng = self.headers.get("Range")
        if mode != "norange" and rng and rng.startswith("bytes=") and rng[6:].endswith("-") and rng[6:-1].isdigit():
            start = int(rng[6:-1])
            if start >= size:
                self.plain(416, b"", {"Content-Range": "bytes */%d" % size})
                return
            code = 206
        length = size - start
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        if code == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        if mode in ("unsized", "overlong"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        # Read from the offset on, so that a large sparse file costs nothing.
        with open(path, "rb") as f:
            f.seek(start)
            self.send_body(mode, f, length)

    def send_body(self, mode, f, length):
        try:
            if mode in ("files", "norange", "unsized", "overlong"):
                left = length
                while left > 0:
                    block = f.read(min(left, 1 << 16))
                    if not block:
                        break
                    self.wfile.write(block)
                    left -= len(block)
                left = self.server.overlong if mode == "overlong" else 0
                while left > 0:
                    block = bytes(min(left, 1 << 16))
                    self.wfile.write(block)
                    left -= len(block)
            elif mode == "slow":
                left = length
                while left > 0:
                    block = f.read(min(left, self.server.chunk))
                    if not block:
                        break
                    self.wfile.write(block)
                    self.wfile.flush()
                    left -= len(block)
                    time.sleep(self.server.interval)
            elif mode == "drop":
                self.wfile.write(f.read(length // 2))
                self.wfile.flush()
                self.close_connection = True
            elif mode == "stall":
                self.wfile.write(f.read(min(16, length)))
                self.wfile.flush()
                # Holds the connection until the client goes away or the server stops.
                self.connection.settimeout(0.2)
                while not self.server.stopping.is_set():
                    try:
                        if self.connection.recv(1) == b"":
                            break
                    except OSError as e:
                        if "timed out" not in str(e):
                            break
                self.close_connection = True
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--chunk", type=int, default=16384)
    ap.add_argument("--interval-ms", type=int, default=100)
    ap.add_argument("--overlong", type=int, default=16 << 20)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = os.path.abspath(args.root)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.chunk = max(1, args.chunk)
    server.interval = args.interval_ms / 1000.0
    server.overlong = max(0, args.overlong)
    server.stopping = threading.Event()
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    open(args.log, "a").close()
    print("READY %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    main()
