"""The SIM card: PIN and PUK, retry counters and facility locks."""

import re

from .errors import CmeError, CmsError, PlainError, to_int


# personalisation facility -> (SIM state, +CPIN? text, +CME ERROR code)
PERSONALISATION = {
    "PS": ("ph-sim", "PH-SIM PIN", 5),
    "PN": ("ph-net", "PH-NET PIN", 40),
    "PU": ("ph-netsub", "PH-NETSUB PIN", 42),
    "PP": ("ph-sp", "PH-SP PIN", 44),
    "PC": ("ph-corp", "PH-CORP PIN", 46),
}
PH_STATE = {v[0]: fac for fac, v in PERSONALISATION.items()}
CPIN_TEXT = dict({"ready": "READY", "pin": "SIM PIN", "puk": "SIM PUK"},
                 **{v[0]: v[1] for v in PERSONALISATION.values()})
FACILITIES = ("SC", "PS", "PN", "PU", "PP", "PC", "FD")
CODE = re.compile(r"\d{4,8}")


class SimCard:
    COMMANDS = {
        "+CPIN": "c_cpin", "+CPINR": "c_cpinr",
        "+CLCK": "c_clck", "+CPWD": "c_cpwd",
        "$PINCNT": "c_pincnt",
    }

    def sim_check(self, sms=False):
        s = self.state["sim"]
        if s == "ready":
            return
        if s in PH_STATE:
            cme = PERSONALISATION[PH_STATE[s]][2]
        else:
            cme = {"absent": 10, "pin": 11, "puk": 12, "blocked": 13}[s]
        if sms:
            raise CmsError({10: 310, 11: 311, 12: 316, 13: 313}.get(cme, 312))
        raise CmeError(cme)

    def sim_unlocked(self):
        """The SIM PIN is done: a personalisation the SIM fails asks its code
        next, else the card is ready."""
        st = self.state
        fac = st["personalisation"]
        if fac in PERSONALISATION:
            st["locks"][fac]["on"] = True
            st["sim"] = PERSONALISATION[fac][0]
        else:
            st["sim"] = "ready"
        self.registration_changed()

    def c_cpin(self, mode, args):
        st = self.state
        if mode == "test":
            return []
        if mode == "read":
            if st["sim"] == "absent":
                raise CmeError(10)
            if st["sim"] == "blocked":
                raise CmeError(13)
            return ["+CPIN: " + CPIN_TEXT[st["sim"]]]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        if st["sim"] == "absent":
            raise CmeError(10)
        if st["sim"] == "blocked":
            raise CmeError(13)
        if st["sim"] == "ready":
            raise CmeError(3)
        if st["sim"] in PH_STATE:
            self._enter_personalisation(PH_STATE[st["sim"]], args[0], switch_off=False)
            return []
        if st["sim"] == "pin":
            if args[0] == st["pin"]:
                st["pin_retries"] = 3
                self.sim_unlocked()
                return []
            st["pin_retries"] -= 1
            if st["pin_retries"] <= 0:
                st["pin_retries"] = 0
                st["sim"] = "puk"
            raise CmeError(16)
        # PUK state: AT+CPIN="<puk>","<new pin>"
        if len(args) < 2 or not args[1]:
            raise CmeError(12)
        if args[0] == st["puk"]:
            if not CODE.fullmatch(args[1]):
                raise CmeError(3)
            st["pin"] = args[1]
            st["pin_retries"] = 3
            st["puk_retries"] = 10
            self.sim_unlocked()
            return []
        st["puk_retries"] -= 1
        if st["puk_retries"] <= 0:
            st["puk_retries"] = 0
            st["sim"] = "blocked"
        raise CmeError(16)

    def _enter_personalisation(self, fac, code, switch_off):
        """The code of a personalisation the SIM failed: the card becomes
        ready; through AT+CLCK=<fac>,0 the lock goes off as well."""
        st = self.state
        lock = st["locks"][fac]
        if code != lock["code"]:
            raise CmeError(16)
        st["personalisation"] = None
        if switch_off:
            lock["on"] = False
        st["sim"] = "ready"
        self.registration_changed()

    def _retry_rows(self):
        st = self.state
        return [("SIM PIN", st["pin_retries"], 3), ("SIM PIN2", st["pin2_retries"], 3),
                ("SIM PUK", st["puk_retries"], 10), ("SIM PUK2", st["puk2_retries"], 10)]

    def c_cpinr(self, mode, args):
        if mode == "test":
            return []
        if mode not in ("exec", "set"):
            raise PlainError()
        rows = self._retry_rows()
        sel = args[0] if args else None
        if sel:
            pat = re.compile(re.escape(sel).replace("\\*", ".*") + "$")
            rows = [r for r in rows if pat.match(r[0])]
        return ["+CPINR: %s,%d,%d" % r for r in rows]

    def c_pincnt(self, mode, args):
        # one line with every counter: PIN, PIN2, PUK, PUK2
        if mode == "test":
            return []
        if mode != "read":
            raise PlainError()
        st = self.state
        return ["$PINCNT: %d,%d,%d,%d" % (st["pin_retries"], st["pin2_retries"],
                                          st["puk_retries"], st["puk2_retries"])]

    def _check_pin(self, given):
        st = self.state
        if given == st["pin"]:
            st["pin_retries"] = 3
            return
        st["pin_retries"] -= 1
        if st["pin_retries"] <= 0:
            st["pin_retries"] = 0
            st["sim"] = "puk"
        raise CmeError(16)

    def _check_pin2(self, given):
        st = self.state
        if st["pin2_retries"] <= 0:
            raise CmeError(18)         # SIM PUK2 required
        if given == st["pin2"]:
            st["pin2_retries"] = 3
            return
        st["pin2_retries"] -= 1
        raise CmeError(16 if st["pin2_retries"] else 18)

    def c_clck(self, mode, args):
        st = self.state
        if mode == "test":
            return ["+CLCK: (%s)" % ",".join('"%s"' % f for f in FACILITIES)]
        if mode != "set" or len(args) < 2:
            raise PlainError()
        fac = (args[0] or "").upper()
        op = to_int(args[1], 0, 2)
        if fac not in FACILITIES:
            raise CmeError(4)
        code = args[2] if len(args) > 2 else None
        if fac in PERSONALISATION and st["sim"] == PERSONALISATION[fac][0]:
            # the personalisation code asked at start-up unlocks with CLCK too
            if op != 0 or code is None:
                self.sim_check()
            self._enter_personalisation(fac, code, switch_off=True)
            return []
        self.sim_check()
        if fac == "SC":
            if op == 2:
                return ["+CLCK: %d" % (1 if st["pin_enabled"] else 0)]
            if code is None:
                raise PlainError()
            self._check_pin(code)
            st["pin_enabled"] = bool(op)
            return []
        lock = st["locks"][fac]
        if op == 2:
            return ["+CLCK: %d" % (1 if lock["on"] else 0)]
        if code is None:
            raise PlainError()
        if fac == "FD":
            self._check_pin2(code)
        elif code != lock["code"]:
            raise CmeError(16)
        lock["on"] = bool(op)
        return []

    def c_cpwd(self, mode, args):
        st = self.state
        if mode == "test":
            return ["+CPWD: " + ",".join('("%s",8)' % f for f in ("SC", "P2") + tuple(PERSONALISATION))]
        if mode != "set" or len(args) < 3:
            raise PlainError()
        self.sim_check()
        fac = (args[0] or "").upper()
        new = args[2] or ""
        if fac == "SC":
            if not st["pin_enabled"]:
                raise CmeError(3)
            self._check_pin(args[1])
            key = "pin"
        elif fac == "P2":
            self._check_pin2(args[1])
            key = "pin2"
        elif fac in PERSONALISATION:
            if args[1] != st["locks"][fac]["code"]:
                raise CmeError(16)
            key = None
        else:
            raise CmeError(4)
        if not CODE.fullmatch(new):
            raise CmeError(3)
        if key:
            st[key] = new
        else:
            st["locks"][fac]["code"] = new
        return []
