#!/usr/bin/env python3
"""A machine's name server as a test meets it, on port 53 (UDP) of --listen
(127.0.0.1) in the network namespace it runs in, for trying what a program
does on machines whose resolvers differ:

  refuse   every query answered REFUSED at once (a machine without a network
           whose resolver says no at once)
  hang     no query ever answered (a resolver that times out)
  answer   every A query answered with --address, every other type with no
           record (a machine on a network where every name resolves); with
           --web, port 80 of that address takes connections, as a web server
           would

It prints "ready" once it listens, then "query NAME TYPE" for each query, and
runs until it is ended.
"""

import argparse
import select
import socket
import struct
import sys

TYPE_A = 1
TYPE_NAMES = {1: "A", 28: "AAAA", 5: "CNAME", 12: "PTR", 15: "MX", 16: "TXT", 33: "SRV", 65: "HTTPS"}


def question(packet):
    """The first question's name, type and the question's end offset, or None."""
    at = 12
    labels = []
    try:
        while True:
            length = packet[at]
            at += 1
            if length == 0:
                break
            if length & 0xC0:
                return None
            labels.append(packet[at:at + length].decode("ascii", "replace"))
            at += length
        qtype, _qclass = struct.unpack_from(">HH", packet, at)
    except (IndexError, struct.error):
        return None
    return ".".join(labels), qtype, at + 4


def reply(packet, manner, address):
    found = question(packet)
    if found is None or len(packet) < 12:
        return None, None, None
    name, qtype, end = found
    (ident,) = struct.unpack_from(">H", packet, 0)
    flags_in = struct.unpack_from(">H", packet, 2)[0]
    recursion = flags_in & 0x0100
    if manner == "refuse":
        flags = 0x8000 | recursion | 0x0080 | 5  # a response, REFUSED
        return name, qtype, struct.pack(">HHHHHH", ident, flags, 1, 0, 0, 0) + packet[12:end]
    answers = b""
    count = 0
    if qtype == TYPE_A:
        answers = struct.pack(">HHHIH", 0xC00C, TYPE_A, 1, 60, 4) + socket.inet_aton(address)
        count = 1
    flags = 0x8000 | recursion | 0x0080  # a response, NOERROR
    return name, qtype, struct.pack(">HHHHHH", ident, flags, 1, count, 0, 0) + packet[12:end] + answers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manner", choices=["refuse", "hang", "answer"], required=True)
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--web", action="store_true")
    args = parser.parse_args()

    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind((args.listen, 53))
    web = None
    if args.web:
        web = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        web.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        web.bind((args.address, 80))
        web.listen(64)
    print("ready", flush=True)
    sockets = [dns] + ([web] if web else [])
    while True:
        readable, _, _ = select.select(sockets, [], [])
        if web in readable:
            connection, _ = web.accept()
            connection.close()
        if dns in readable:
            packet, peer = dns.recvfrom(4096)
            found = question(packet)
            if found is None:
                continue
            print("query %s %s" % (found[0], TYPE_NAMES.get(found[1], str(found[1]))), flush=True)
            if args.manner == "hang":
                continue
            _, _, answer = reply(packet, args.manner, args.address)
            if answer:
                dns.sendto(answer, peer)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
