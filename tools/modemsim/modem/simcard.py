"""The SIM card: PIN and PUK, retry counters and facility locks."""

import re

from .errors import CmeError, CmsError, PlainError, to_int


class SimCard:
    COMMANDS = {
        "+CPIN": "c_cpin", "+CPINR": "c_cpinr",
        "+CLCK": "c_clck", "+CPWD": "c_cpwd",
    }

    def sim_check(self, sms=False):
        s = self.state["sim"]
        if s == "ready":
            return
        cme = {"absent": 10, "pin": 11, "puk": 12, "blocked": 13}[s]
        if sms:
            raise CmsError({10: 310, 11: 311, 12: 316, 13: 313}[cme])
        raise CmeError(cme)

    def c_cpin(self, mode, args):
        st = self.state
        if mode == "test":
            return []
        if mode == "read":
            if st["sim"] == "absent":
                raise CmeError(10)
            if st["sim"] == "blocked":
                raise CmeError(13)
            return ["+CPIN: " + {"ready": "READY", "pin": "SIM PIN", "puk": "SIM PUK"}[st["sim"]]]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        if st["sim"] == "absent":
            raise CmeError(10)
        if st["sim"] == "blocked":
            raise CmeError(13)
        if st["sim"] == "ready":
            raise CmeError(3)
        if st["sim"] == "pin":
            if args[0] == st["pin"]:
                st["sim"] = "ready"
                st["pin_retries"] = 3
                self.registration_changed()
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
            if not re.fullmatch(r"\d{4,8}", args[1]):
                raise CmeError(3)
            st["pin"] = args[1]
            st["pin_retries"] = 3
            st["puk_retries"] = 10
            st["sim"] = "ready"
            self.registration_changed()
            return []
        st["puk_retries"] -= 1
        if st["puk_retries"] <= 0:
            st["puk_retries"] = 0
            st["sim"] = "blocked"
        raise CmeError(16)

    def c_cpinr(self, mode, args):
        if mode == "test":
            return []
        if mode not in ("exec", "set"):
            raise PlainError()
        st = self.state
        rows = [("SIM PIN", st["pin_retries"], 3), ("SIM PUK", st["puk_retries"], 10)]
        sel = args[0] if args else None
        if sel:
            pat = re.compile(re.escape(sel).replace("\\*", ".*") + "$")
            rows = [r for r in rows if pat.match(r[0])]
        return ["+CPINR: %s,%d,%d" % r for r in rows]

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

    def c_clck(self, mode, args):
        if mode == "test":
            return ['+CLCK: ("SC","FD")']
        if mode != "set" or len(args) < 2:
            raise PlainError()
        self.sim_check()
        fac = (args[0] or "").upper()
        op = to_int(args[1], 0, 2)
        if fac != "SC":
            if op == 2:
                return ["+CLCK: 0"]
            raise CmeError(4)
        if op == 2:
            return ["+CLCK: %d" % (1 if self.state["pin_enabled"] else 0)]
        if len(args) < 3 or args[2] is None:
            raise PlainError()
        self._check_pin(args[2])
        self.state["pin_enabled"] = bool(op)
        return []

    def c_cpwd(self, mode, args):
        if mode == "test":
            return ['+CPWD: ("SC",8)']
        if mode != "set" or len(args) < 3:
            raise PlainError()
        self.sim_check()
        if (args[0] or "").upper() != "SC":
            raise CmeError(4)
        if not self.state["pin_enabled"]:
            raise CmeError(3)
        self._check_pin(args[1])
        if not re.fullmatch(r"\d{4,8}", args[2] or ""):
            raise CmeError(3)
        self.state["pin"] = args[2]
        return []
