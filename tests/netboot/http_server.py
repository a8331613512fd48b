#!/usr/bin/env python3
"""One HTTP exchange on standard input and output, for QEMU's user network
(guestfwd=tcp:ADDR:80-cmd:...): serves the files under ROOT, 404 for the
rest, and logs each request line to ROOT/../http.log.

  http_server.py ROOT [CUT_PATH [stall]]

CUT_PATH (for example /dos/BOOT.QVT): that file is announced whole and the
connection closed after half of it, as a server that stops mid-file; with
"stall", the connection stays open after the half, silent, for a minute."""
import os
import sys
import time

STALL_SECONDS = 60


def main():
    root = os.path.abspath(sys.argv[1])
    cut = sys.argv[2] if len(sys.argv) > 2 else None
    stall = len(sys.argv) > 3 and sys.argv[3] == "stall"
    request = sys.stdin.buffer.readline().decode("latin-1").strip()
    while sys.stdin.buffer.readline().strip():
        pass  # the headers
    with open(os.path.join(os.path.dirname(root), "http.log"), "a") as log:
        log.write(request + "\n")
    words = request.split()
    path = words[1].split("?")[0] if len(words) > 1 else "/"
    local = os.path.normpath(os.path.join(root, path.lstrip("/")))
    out = sys.stdout.buffer
    if not local.startswith(root + os.sep) or not os.path.isfile(local):
        body = b"not found\n"
        out.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
        out.flush()
        return
    with open(local, "rb") as f:
        data = f.read()
    out.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n"
              b"Connection: close\r\n\r\n" % len(data))
    out.write(data[:len(data) // 2] if path == cut else data)
    out.flush()
    if path == cut and stall:
        time.sleep(STALL_SECONDS)


if __name__ == "__main__":
    main()
