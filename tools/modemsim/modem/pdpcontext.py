"""PDP context activation without a dial-up call (27.007 10.1.10 +CGACT,
10.1.31 +CGAUTH), as a modem with a network interface offers it: the host
activates the context with AT commands and traffic goes over the interface.

Such a modem reports the progress of a context with its own unsolicited
code, "+IPDPACT: <cid>,<status>": 0 disconnected, 1 connected, 2 connecting,
3 activation failed.  +CGACT=1 answers OK at once, then "connecting" and
"connected", or "failed" when the network refuses the context: an access
point it does not serve ("apns", as for the dial-up call) or a login it does
not accept ("logins": user -> password; when absent every login passes).
Deactivation (+CGACT=0, a detach, the network dropping the context) reports
0.  Codes a command causes follow its final result."""

from .errors import CmeError, PlainError, to_int

# +IPDPACT <status> values.
DISCONNECTED, CONNECTED, CONNECTING, FAILED = 0, 1, 2, 3


class PdpContexts:
    COMMANDS = {
        "+CGACT": "c_cgact", "+CGAUTH": "c_cgauth",
    }

    def _pdp(self):
        """cid -> {"active": bool, "auth": (prot, user, password)}, made on first use."""
        if not hasattr(self, "pdp"):
            self.pdp = {}
        return self.pdp

    def _pdp_entry(self, cid):
        return self._pdp().setdefault(cid, {"active": False, "auth": (0, "", "")})

    def _defined(self):
        return [c["cid"] for c in self.state["contexts"]]

    def _pdp_urc(self, cid, status):
        lines = ["+IPDPACT: %d,%d" % (cid, status)]
        if getattr(self, "_in_command", False):
            self.after_reply.append(lines)
        else:
            self.io.urc(lines)

    def execute(self, line):
        self._in_command = True
        try:
            return super().execute(line)
        finally:
            self._in_command = False

    def c_cgauth(self, mode, args):
        if mode == "test":
            return ["+CGAUTH: (1-16),(0-2),(64),(64)"]
        if mode == "read":
            return ['+CGAUTH: %d,%d,"%s"' % (cid, e["auth"][0], e["auth"][1])
                    for cid, e in sorted(self._pdp().items()) if cid in self._defined()]
        if mode != "set" or not args:
            raise PlainError()
        cid = to_int(args[0], 1, 16)
        prot = to_int(args[1], 0, 2) if len(args) > 1 and args[1] is not None else 0
        user = args[2] if len(args) > 2 and args[2] is not None else ""
        password = args[3] if len(args) > 3 and args[3] is not None else ""
        self._pdp_entry(cid)["auth"] = (prot, user, password)
        return []

    def c_cgact(self, mode, args):
        if mode == "test":
            return ["+CGACT: (0,1)"]
        if mode == "read":
            return ["+CGACT: %d,%d" % (cid, 1 if self._pdp_entry(cid)["active"] else 0) for cid in self._defined()]
        if mode != "set" or not args:
            raise PlainError()
        want = to_int(args[0], 0, 1)
        cids = [to_int(a, 1, 16) for a in args[1:] if a is not None] or self._defined()
        if any(cid not in self._defined() for cid in cids):
            raise PlainError()
        self.sim_check()
        if want:
            if not self.registered():
                raise CmeError(30)
            self.set_attached(True)     # activation attaches first (27.007 10.1.10)
            for cid in cids:
                self._activate(cid)
        else:
            for cid in cids:
                self._deactivate(cid)
        return []

    def _activate(self, cid):
        entry = self._pdp_entry(cid)
        if entry["active"]:
            return
        ctx = next(c for c in self.state["contexts"] if c["cid"] == cid)
        served = self.state.get("apns")
        logins = self.state.get("logins")
        _, user, password = entry["auth"]
        self._pdp_urc(cid, CONNECTING)
        refused = (served is not None and ctx["apn"] not in served) or \
            (logins is not None and user and logins.get(user) != password)
        if refused:
            self._pdp_urc(cid, FAILED)
            return
        entry["active"] = True
        self._pdp_urc(cid, CONNECTED)

    def _deactivate(self, cid):
        entry = self._pdp_entry(cid)
        if not entry["active"]:
            return
        entry["active"] = False
        self._pdp_urc(cid, DISCONNECTED)

    def pdp_drop(self):
        """The network ends every active context."""
        active = [cid for cid, e in sorted(self._pdp().items()) if e["active"]]
        for cid in active:
            self._deactivate(cid)
        return active

    def set_attached(self, on):
        if not on:
            for cid, e in sorted(self._pdp().items()):
                if e["active"]:
                    self._deactivate(cid)
        super().set_attached(on)

    def power_cycle(self):
        self._pdp().clear()
        super().power_cycle()
