"""Packet data: PDP contexts and the dial-up data call."""

import re

from .errors import Connect, FinalResult, PlainError, to_int


class DataCall:
    COMMANDS = {
        "+CGDCONT": "c_cgdcont",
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
        # only packet data calls are modelled; voice dialling gets NO CARRIER
        if re.fullmatch(r"\*99(\*\*\*\d+)?#", number.strip()) is None or not self.registered():
            raise FinalResult("NO CARRIER")
        self.in_call = True
        return Connect(self.state["connect_text"])
