"""Radio and network: functionality level, signal, registration, operators,
radio access selection and the network type."""

from .errors import CmeError, PlainError, to_int

# $NWMODE <mode>: 0 automatic, 1 3G only, 2 2G only; <acqorder>: 0 automatic,
# 1 2G first, 2 3G first.  +WS46 (27.007 5.9) is the standard view of <mode>.
WS46_OF_MODE = {0: 25, 1: 22, 2: 12}
MODE_OF_WS46 = {25: 0, 29: 0, 22: 1, 12: 2}
# network type text -> <AcT> of +COPS / +CREG
ACT_OF_TYPE = {"GSM": 0, "GPRS": 0, "EDGE": 3, "WCDMA": 2, "HSDPA": 4, "HSUPA": 5, "HSPA": 6}


class Network:
    COMMANDS = {
        "+CFUN": "c_cfun", "+CSQ": "c_csq",
        "+CREG": "c_creg", "+CGREG": "c_cgreg", "+COPS": "c_cops",
        "+WS46": "c_ws46", "$NWMODE": "c_nwmode", "$NWTYPE": "c_nwtype",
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
        self.reply_delay = self.state["cfun_set_ms"] / 1000.0   # switching the radio takes a while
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
            self.reply_delay = st["cops_scan_ms"] / 1000.0    # a scan takes a while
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

    def c_ws46(self, mode, args):
        if mode == "read":
            return ["+WS46: %d" % WS46_OF_MODE[self.state["nwmode"]]]
        if mode == "test":
            return ["+WS46: (12,22,25)"]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        n = to_int(args[0])
        if n not in MODE_OF_WS46:
            raise CmeError(4)
        self.set_radio_mode(MODE_OF_WS46[n], self.state["acqorder"])
        return []

    def c_nwmode(self, mode, args):
        st = self.state
        if mode == "read":
            return ["$NWMODE: %d,%d" % (st["nwmode"], st["acqorder"])]
        if mode == "test":
            return ["$NWMODE: (0-2),(0-2)"]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        m = to_int(args[0], 0, 2)
        acq = to_int(args[1], 0, 2) if len(args) > 1 and args[1] is not None else st["acqorder"]
        self.set_radio_mode(m, acq)
        return []

    def set_radio_mode(self, mode, acqorder):
        """A 2G-only modem camps on GSM; back to 3G it finds the usual type."""
        st = self.state
        st["nwmode"], st["acqorder"] = mode, acqorder
        if mode == 2 and ACT_OF_TYPE.get(st["nwtype"], 0) not in (0, 3):
            st["nwtype"], st["act"] = "GSM", 0
        elif mode == 1 and ACT_OF_TYPE.get(st["nwtype"], 2) in (0, 3):
            st["nwtype"], st["act"] = "WCDMA", 2
        self.registration_changed()

    def network_type(self):
        """(type, family): "NO SERVICE" unless registered."""
        if not self.registered():
            return "NO SERVICE", "NONE"
        t = self.state["nwtype"]
        return t, "GSM" if ACT_OF_TYPE.get(t, 2) in (0, 3) else "WCDMA"

    def c_nwtype(self, mode, args):
        # $NWTYPE: "<type>","<family>",<rssi>
        if mode == "test":
            return []
        if mode != "read":
            raise PlainError()
        t, family = self.network_type()
        rssi = self.state["rssi"] if self.state["cfun"] == 1 else 99
        return ['$NWTYPE: "%s","%s",%d' % (t, family, rssi)]

