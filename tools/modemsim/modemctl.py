#!/usr/bin/env python3
"""Drive a running simulated modem by hand.

    modemctl.py control <socket> '{"op": "urc", "lines": ["RING"]}' ...
    modemctl.py control <socket>            (requests read from stdin, one per line)
    modemctl.py at <link> AT+CGSN AT+CSQ    (send commands, print the raw answers)
"""

import json
import os
import re
import select
import socket
import sys
import termios
import time
import tty

FINAL = re.compile(r"(\r\n(OK|ERROR|\+CM[ES] ERROR: [^\r\n]*|NO CARRIER|CONNECT[^\r\n]*)\r\n|\r\n> )$")


def control(path, requests):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(path)
        f = s.makefile("rw", encoding="utf-8", newline="\n")
        for req in requests:
            req = req.strip()
            if not req:
                continue
            json.loads(req)        # refuse what the simulator would refuse anyway
            f.write(req + "\n")
            f.flush()
            print(f.readline().rstrip("\n"))


def at(link, commands, limit=10.0):
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd)
        termios.tcflush(fd, termios.TCIOFLUSH)
        for cmd in commands:
            os.write(fd, (cmd + "\r").encode("latin-1"))
            buf, end = b"", time.monotonic() + limit
            while not FINAL.search(buf.decode("latin-1")) and time.monotonic() < end:
                r, _, _ = select.select([fd], [], [], end - time.monotonic())
                if r:
                    data = os.read(fd, 4096)
                    if not data:
                        break
                    buf += data
            print(repr(buf.decode("latin-1")))
    finally:
        os.close(fd)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("control", "at"):
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "control":
        control(argv[2], argv[3:] or sys.stdin)
    else:
        at(argv[2], argv[3:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
