"""Radio and network: functionality level, signal, registration, operators."""

from .errors import CmeError, PlainError, to_int


class Network:
    COMMANDS = {
        "+CFUN": "c_cfun", "+CSQ": "c_csq",
        "+CREG": "c_creg", "+CGREG": "c_cgreg", "+COPS": "c_cops",
    }

    def registered(self):
        return (self.state["sim"] == "ready" and self.state["cfun"] == 1
                and self.state["reg"] in (1, 5))

    def reg_stat(self):
        if self.state["sim"] != "ready" or self.state["cfun"] != 1:
            return 0
        return self.state["reg"]

    def c_cfun(self, mode, args):
        if mode == "read":
            return ["+CFUN: %d" % self.state["cfun"]]
        if mode == "test":
            return ["+CFUN: (0,1,4),(0-1)"]
        if mode != "set" or not args:
            raise PlainError()
        n = to_int(args[0])
        if n not in (0, 1, 4):
            raise CmeError(4)
        self.state["cfun"] = n
        self.registration_changed()
        return []

    def c_csq(self, mode, args):
        if mode == "test":
            return ["+CSQ: (0-31,99),(0-7,99)"]
        if mode != "exec":
            raise PlainError()
        rssi = self.state["rssi"] if self.state["cfun"] == 1 else 99
        return ["+CSQ: %d,%d" % (rssi, self.state["ber"])]

    def ps_stat(self):
        """Packet domain registration: the network's, while attached."""
        return self.reg_stat() if self.state["attached"] else 0

    def _reg_line(self, name, n):
        stat = self.reg_stat() if name == "CREG" else self.ps_stat()
        if n == 2 and stat in (1, 5):
            return '+%s: %d,%d,"%s","%s",%d' % (name, n, stat, self.state["lac"], self.state["ci"], self.state["act"])
        return "+%s: %d,%d" % (name, n, stat)

    def _reg_urc(self, name, n):
        stat = self.reg_stat() if name == "CREG" else self.ps_stat()
        if n == 2 and stat in (1, 5):
            return '+%s: %d,"%s","%s",%d' % (name, stat, self.state["lac"], self.state["ci"], self.state["act"])
        return "+%s: %d" % (name, stat)

    def registration_changed(self, cs=True):
        """Announce the registration as +CREG / +CGREG ask; cs=False when only
        the packet domain changed (attach, detach)."""
        if self.creg_n and cs:
            self.io.urc([self._reg_urc("CREG", self.creg_n)])
        if self.cgreg_n:
            self.io.urc([self._reg_urc("CGREG", self.cgreg_n)])

    def c_creg(self, mode, args):
        if mode == "read":
            return [self._reg_line("CREG", self.creg_n)]
        if mode == "test":
            return ["+CREG: (0-2)"]
        self.creg_n = to_int(args[0] if args and args[0] is not None else "0", 0, 2)
        return []

    def c_cgreg(self, mode, args):
        if mode == "read":
            return [self._reg_line("CGREG", self.cgreg_n)]
        if mode == "test":
            return ["+CGREG: (0-2)"]
        self.cgreg_n = to_int(args[0] if args and args[0] is not None else "0", 0, 2)
        return []

    def _operator(self, numeric):
        for op in self.state["operators"]:
            if op["numeric"] == numeric:
                return op
        return None

    def c_cops(self, mode, args):
        st = self.state
        if mode == "read":
            op = self._operator(st["operator"])
            if not self.registered() or op is None:
                return ["+COPS: %d" % self.cops_mode]
            name = [op["long"], op["short"], op["numeric"]][self.cops_format]
            return ['+COPS: %d,%d,"%s",%d' % (self.cops_mode, self.cops_format, name, op["act"])]
        if mode == "test":
            self.sim_check()
            entries = []
            for op in st["operators"]:
                stat = 2 if (op["numeric"] == st["operator"] and self.registered()) else op.get("status", 1)
                entries.append('(%d,"%s","%s","%s",%d)' % (stat, op["long"], op["short"], op["numeric"], op["act"]))
            return ["+COPS: " + ",".join(entries) + ",,(0,1,2,3,4),(0,1,2)"]
        if mode != "set":
            raise PlainError()
        m = to_int(args[0] if args and args[0] is not None else "0", 0, 4)
        if m == 3:
            self.cops_format = to_int(args[1] if len(args) > 1 else "0", 0, 2)
            return []
        if m == 2:
            self.cops_mode = 2
            st["reg"] = 0
            self.registration_changed()
            return []
        self.sim_check()
        if m == 0:
            self.cops_mode = 0
            st["operator"] = st["operators"][0]["numeric"]
            st["reg"] = 1
            self.registration_changed()
            return []
        if len(args) < 3 or args[2] is None:
            raise PlainError()
        fmt = to_int(args[1], 0, 2)
        key = ["long", "short", "numeric"][fmt]
        op = next((o for o in st["operators"] if o[key] == args[2]), None)
        if op is None or op.get("status", 1) == 3:
            if m == 4:
                return self.c_cops("set", ["0"])
            raise CmeError(30 if op is None else 3)
        self.cops_mode = 1
        st["operator"] = op["numeric"]
        st["reg"] = 1 if op is st["operators"][0] else 5
        self.registration_changed()
        return []
