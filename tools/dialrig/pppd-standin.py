#!/usr/bin/python3
"""A stand-in for pppd in the dial-up test rig, where the kernel has no PPP.

The dialler under test starts it as it would start pppd: the modem line on
standard input, options on the command line, "logfd N" naming where its log
lines go. It behaves as the dialler sees pppd: it logs pppd's progress for a
link with local and remote addresses, or for a peer that refuses the login,
and ends as pppd does (exit codes of pppd(8)):
  - SIGINT or SIGTERM: "Terminating on signal N" ... exit 5;
  - the modem line reports NO CARRIER or goes away: "Modem hangup" ... exit 16;
  - the login refused: "PAP authentication failed" ... exit 19.
When it may (root in a network namespace of its own), the link is a real
interface: a veth pair whose end carries the PPP unit's name (the first free
"pppN") and the local address, so the kernel's interface counters of that
name exist and grow with traffic sent through the other end ("<name>peer").

DIALRIG_PPPD chooses the behaviour: "up" (default) or "auth-fail".
"""

import os
import select
import signal
import subprocess
import sys
import time

LOCAL, REMOTE = "10.64.64.64", "10.64.64.65"
EXIT_USER_REQUEST, EXIT_HANGUP, EXIT_AUTH_TOPEER_FAILED = 5, 16, 19


def option(args, name, default=None):
    if name in args:
        i = args.index(name)
        if i + 1 < len(args):
            return args[i + 1]
    return default


class Link:
    def __init__(self, args):
        self.logfd = int(option(args, "logfd", "2"))
        taken = set()
        try:
            with open("/proc/net/dev") as f:     # this network namespace's interfaces
                taken = {line.partition(":")[0].strip() for line in f if ":" in line}
        except OSError:
            pass
        self.unit = next(("ppp%d" % n for n in range(100) if "ppp%d" % n not in taken), "ppp99")
        self.made = False
        self.started = time.monotonic()

    def log(self, text):
        try:
            os.write(self.logfd, (text + "\n").encode())
        except OSError:
            pass

    def ip(self, *args):
        return subprocess.run(["ip"] + list(args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def make_interface(self):
        peer = self.unit + "peer"
        self.made = self.ip("link", "add", self.unit, "type", "veth", "peer", "name", peer)
        if self.made:
            self.ip("addr", "add", LOCAL + "/30", "dev", self.unit)
            self.ip("addr", "add", REMOTE + "/30", "dev", peer)
            self.ip("link", "set", self.unit, "up")
            self.ip("link", "set", peer, "up")

    def counters(self):
        try:
            with open("/proc/net/dev") as f:
                for line in f:
                    name, _, rest = line.partition(":")
                    if name.strip() == self.unit:
                        fields = rest.split()
                        return int(fields[8]), int(fields[0])
        except OSError:
            pass
        return 0, 0

    def end(self, code):
        minutes = (time.monotonic() - self.started) / 60.0
        if self.made:
            sent, received = self.counters()
            self.log("Connect time %.1f minutes." % minutes)
            self.log("Sent %d bytes, received %d bytes." % (sent, received))
            self.ip("link", "del", self.unit)
        self.log("Connection terminated.")
        sys.exit(code)


def main():
    args = sys.argv[1:]
    link = Link(args)
    mode = os.environ.get("DIALRIG_PPPD", "up")

    def on_signal(signum, frame_):
        link.log("Terminating on signal %d" % signum)
        link.end(EXIT_USER_REQUEST)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)

    try:
        tty = os.ttyname(0)
    except OSError:
        tty = "/dev/modem"
    link.log("Using interface " + link.unit)
    link.log("Connect: %s <--> %s" % (link.unit, tty))
    time.sleep(0.2)
    if mode == "auth-fail":
        link.log("PAP authentication failed")
        link.end(EXIT_AUTH_TOPEER_FAILED)
    link.make_interface()
    link.log("local  IP address " + LOCAL)
    link.log("remote IP address " + REMOTE)
    link.log("primary   DNS address 10.11.12.13")
    link.log("secondary DNS address 10.11.12.14")

    heard = b""
    while True:
        r, _, _ = select.select([0], [], [], 1.0)
        if not r:
            continue
        try:
            data = os.read(0, 4096)
        except OSError:
            data = b""
        heard = (heard + data)[-64:]
        if not data or b"NO CARRIER" in heard:
            link.log("Modem hangup")
            link.end(EXIT_HANGUP)


if __name__ == "__main__":
    main()
