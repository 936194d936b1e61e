"""Packet data: PDP contexts and the dial-up data call."""

import re

from .errors import CmeError, Connect, FinalResult, PlainError, to_int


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
        if re.fullmatch(r"\*99(\*[^*#]*(\*[^*#]*(\*\d*)?)?)?#", digits) is None or not self.registered():
            raise FinalResult("NO CARRIER")
        self.set_attached(True)     # dialling attaches first when detached
        self.in_call = True
        return Connect(self.state["connect_text"])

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
