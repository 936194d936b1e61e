"""Packet data: PDP contexts and the dial-up data call."""

import re

from .errors import CmeError, Connect, FinalResult, PlainError, to_int

# Two settings a --state file may give the data call: "apns", the access
# points the network serves (an unknown one is refused with NO CARRIER; when
# absent every one is served), and "ppp_peer", whether the network starts PPP
# negotiation on the line after CONNECT as a real one does.


def _fcs16(data):
    """The HDLC frame check sequence of RFC 1662 (CRC-16/X.25)."""
    fcs = 0xFFFF
    for b in data:
        fcs ^= b
        for _ in range(8):
            fcs = (fcs >> 1) ^ 0x8408 if fcs & 1 else fcs >> 1
    return fcs ^ 0xFFFF


def ppp_frame(protocol, payload):
    """One asynchronous HDLC-framed PPP packet (RFC 1662), every control
    character escaped as a peer does before the ACCM is agreed."""
    body = bytes([0xFF, 0x03, protocol >> 8, protocol & 0xFF]) + payload
    fcs = _fcs16(body)
    body += bytes([fcs & 0xFF, fcs >> 8])
    out = bytearray([0x7E])
    for b in body:
        if b < 0x20 or b in (0x7D, 0x7E):
            out += bytes([0x7D, b ^ 0x20])
        else:
            out.append(b)
    out.append(0x7E)
    return out.decode("latin-1")


# What the network sends first on a packet data call: an LCP
# Configure-Request (id 1) asking for an empty ACCM and a magic number.
LCP_CONFIGURE_REQUEST = ppp_frame(0xC021, bytes([1, 1, 0, 14, 2, 6, 0, 0, 0, 0, 5, 6, 0x12, 0x34, 0x56, 0x78]))


class DataCall:
    COMMANDS = {
        "+CGDCONT": "c_cgdcont", "+CGATT": "c_cgatt",
    }

    def c_cgdcont(self, mode, args):
        ctxs = self.state["contexts"]
        if mode == "test":
            return ['+CGDCONT: (1-16),"IP",,,(0-2),(0-4)']
        if mode == "read":
            return ['+CGDCONT: %d,"%s","%s","0.0.0.0",0,0' % (c["cid"], c["type"], c["apn"]) for c in ctxs]
        if mode != "set" or not args:
            raise PlainError()
        cid = to_int(args[0], 1, 16)
        rest = [c for c in ctxs if c["cid"] != cid]
        if len(args) > 1:
            rest.append({"cid": cid, "type": args[1] or "IP", "apn": args[2] if len(args) > 2 and args[2] else ""})
        self.state["contexts"] = sorted(rest, key=lambda c: c["cid"])
        return []

    def dial(self, number):
        # Only packet data calls are modelled (27.007 10.2.1.1:
        # D*99[*[<address>][*[<L2P>][*[<cid>]]]]#); voice dialling gets NO
        # CARRIER.  T and P (tone, pulse) are accepted and ignored (V.250 6.3.1).
        digits = re.sub(r"[TtPp ]", "", number)
        m = re.fullmatch(r"\*99(\*[^*#]*(\*[^*#]*(\*(\d*))?)?)?#", digits)
        if m is None or not self.registered():
            raise FinalResult("NO CARRIER")
        # The context to activate: the cid of the dial string, else the first
        # defined; the network refuses an access point it does not serve.
        cid = int(m.group(4)) if m.group(4) else None
        ctx = next((c for c in self.state["contexts"] if cid is None or c["cid"] == cid), None)
        served = self.state.get("apns")
        if ctx is None or (served is not None and ctx["apn"] not in served):
            raise FinalResult("NO CARRIER")
        self.set_attached(True)     # dialling attaches first when detached
        self.in_call = True
        call = Connect(self.state["connect_text"])
        if self.state.get("ppp_peer"):
            # The network opens the link as a PPP peer does: a Configure-Request
            # soon after CONNECT, again at every restart time-out (RFC 1661:
            # 3 s, at most 10 times) while the host stays silent.
            call.then = [(0.5 + 3.0 * i, LCP_CONFIGURE_REQUEST) for i in range(10)]
        return call

    def end_call(self, notify=False):
        """Hang up (ATH, detach, the network): the port in data mode gets NO
        CARRIER; `notify` sends it even when that port is in command mode."""
        if self.in_call:
            self.in_call = False
            self.io.call_ended(notify)

    def c_cgatt(self, mode, args):
        if mode == "read":
            return ["+CGATT: %d" % (1 if self.state["attached"] else 0)]
        if mode == "test":
            return ["+CGATT: (0,1)"]
        if mode != "set" or not args:
            raise PlainError()
        want = to_int(args[0], 0, 1)
        self.sim_check()
        if want and not self.registered():
            raise CmeError(30)
        self.set_attached(bool(want))
        return []

    def set_attached(self, on):
        if self.state["attached"] != on:
            self.state["attached"] = on
            if not on:
                self.end_call()
            self.registration_changed(cs=False)
