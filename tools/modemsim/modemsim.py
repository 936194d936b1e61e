#!/usr/bin/env python3
"""Simulated 3G modem on a pseudo-terminal.

The modem keeps state (SIM, SMS memories, phonebook, network, data call) and
answers AT commands after 3GPP TS 27.007 / 27.005 over the slave side of a pty.
A Unix control socket (one JSON object per line) lets a test or a person inject
unsolicited codes, unplug the modem, make it silent and change its state.

    python3 modemsim.py --link /tmp/modem0 --control /tmp/modem0.ctl \
        [--link2 /tmp/modem0.2] [--urc-port N] [--scenario rules.json] [--state state.json] [--no-echo]

With --link2 the modem has a second pty on the same state (a second AT port
or the data port); unsolicited codes go to the first open port in command
mode, or with --urc-port to that port while it is open (an application port
beside the modem port); unplug and replug take both away and back.

Standard library only: the simulator must not depend on the code it checks.
"""

import argparse
import json
import signal
import sys

# The names below are the simulator's public interface (its tests and
# scripts use the PDU codec and the classes through this module).
from modem.errors import *     # noqa: F401,F403
from modem.pdu import *        # noqa: F401,F403
from modem.state import *      # noqa: F401,F403
from modem.core import Modem   # noqa: F401
from modem.scenario import Rule, load_rules   # noqa: F401
from modem.server import Server


def main(argv=None):
    ap = argparse.ArgumentParser(description="Simulated 3G modem on a pseudo-terminal")
    ap.add_argument("--link", required=True, help="symlink to create to the pty slave")
    ap.add_argument("--link2", help="symlink to a second pty of the same modem (a second AT or data port)")
    ap.add_argument("--control", required=True, help="Unix socket path for the control channel")
    ap.add_argument("--scenario", help="JSON rules tried before the built-in behaviour")
    ap.add_argument("--state", help="JSON object overriding the initial modem state")
    ap.add_argument("--no-echo", action="store_true", help="start with echo off (ATE0)")
    ap.add_argument("--urc-port", type=int, choices=(1, 2),
                    help="the port that carries the unsolicited codes while it is open")
    args = ap.parse_args(argv)
    rules = load_rules(args.scenario) if args.scenario else []
    state = None
    if args.state:
        with open(args.state, encoding="utf-8") as f:
            state = json.load(f)
    if args.urc_port is not None:
        state = dict(state or {}, urc_port=args.urc_port)
    server = Server(args.link, args.control, rules, state, False if args.no_echo else None, args.link2)

    def on_term(signum, frame_):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    signal.signal(signal.SIGHUP, on_term)
    try:
        server.serve()
    finally:
        server.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
