"""Phone status: battery and charger (+CBC), indicators (+CIND) and their
events (+CMER, +CIEV)."""

from .errors import PlainError, to_int

# +CIND indicators in their order (1-based in +CIEV) and their ranges
INDICATORS = (("battchg", 5), ("signal", 5), ("service", 1), ("roam", 1),
              ("message", 1), ("call", 1), ("smsfull", 1), ("charger", 1))


def signal_bars(rssi):
    """+CSQ <rssi> (0-31, 99 unknown) as 0-5 bars."""
    if rssi == 99:
        return 0
    for bars, top in ((0, 0), (1, 7), (2, 13), (3, 19), (4, 25)):
        if rssi <= top:
            return bars
    return 5


class PhoneStatus:
    COMMANDS = {
        "+CBC": "c_cbc", "+CIND": "c_cind", "+CMER": "c_cmer",
    }

    def c_cbc(self, mode, args):
        # <bcs> 0 on battery, 1 battery connected but not powered from it,
        # 2 no battery, 3 power fault; <bcl> 0-100 %
        if mode == "test":
            return ["+CBC: (0-3),(0-100)"]
        if mode != "exec":
            raise PlainError()
        return ["+CBC: %d,%d" % (self.state["bcs"], self.state["bcl"])]

    def indicators(self):
        st = self.state
        rssi = st["rssi"] if st["cfun"] == 1 else 99
        unread = any(m["stat"] == 0 for box in self.sms.values() for m in box.values())
        mem = st["cpms"][2]
        full = len(self.sms[mem]) >= st["sms_capacity"][mem]
        values = {
            "battchg": max(0, min(5, st["bcl"] // 20)),
            "signal": signal_bars(rssi) if self.reg_stat() in (1, 5) else 0,
            "service": 1 if self.registered() else 0,
            "roam": 1 if self.reg_stat() == 5 else 0,
            "message": 1 if unread else 0,
            "call": 1 if self.in_call else 0,
            "smsfull": 1 if full else 0,
            "charger": 1 if st["bcs"] == 1 else 0,
        }
        return [values[name] for name, _ in INDICATORS]

    def c_cind(self, mode, args):
        if mode == "test":
            return ["+CIND: " + ",".join('("%s",(0-%d))' % ind for ind in INDICATORS)]
        if mode != "read":
            raise PlainError()
        return ["+CIND: " + ",".join(str(v) for v in self.indicators())]

    def c_cmer(self, mode, args):
        # <mode> 3 forwards events; only indicator events (<ind> 1) exist here
        st = self.state
        if mode == "read":
            return ["+CMER: " + ",".join(str(n) for n in st["cmer"])]
        if mode == "test":
            return ["+CMER: (0,3),(0),(0),(0,1),(0)"]
        if mode != "set":
            raise PlainError()
        cur = list(st["cmer"])
        allowed = [(0, 3), (0,), (0,), (0, 1), (0,)]
        for i, a in enumerate(args):
            if i >= 5:
                raise PlainError()
            if a is not None:
                n = to_int(a)
                if n not in allowed[i]:
                    raise PlainError()
                cur[i] = n
        st["cmer"] = cur
        self.cind_last = self.indicators()
        return []

    def events_on(self):
        return self.state["cmer"][0] == 3 and self.state["cmer"][3] == 1

    def cind_events(self):
        """+CIEV codes for the indicators changed since the last look (none
        unless +CMER asked for them)."""
        now = self.indicators()
        last = self.cind_last or now
        self.cind_last = now
        if not self.events_on():
            return []
        return [["+CIEV: %d,%d" % (i + 1, v)] for i, (v, old) in enumerate(zip(now, last)) if v != old]

    def indicator_event(self, name):
        """The +CIEV of one indicator now, or None when events are off."""
        names = [n for n, _ in INDICATORS]
        if name not in names:
            raise ValueError("unknown indicator " + str(name))
        if not self.events_on():
            return None
        i = names.index(name)
        return ["+CIEV: %d,%d" % (i + 1, self.indicators()[i])]
