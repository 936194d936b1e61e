"""The V.250 command line: parsing, basic commands, resets, result codes,
the TE character set and the identity queries."""

import copy
import re

from .errors import (CME_TEXT, CmeError, CmsError, Connect, FinalResult, PlainError, Prompt,
                     extended_end, split_args, to_int)
from .pdu import gsm_septets, septets_text


# S-registers and their power-on values: S3 line end, S4 response formatting,
# S5 command-line editing (backspace), S7 connection completion time-out.
SREGS = {0: 0, 3: 13, 4: 10, 5: 8, 6: 2, 7: 50, 8: 2, 10: 14}


def edit_line(raw, backspace="\b"):
    """A received command line after V.250 editing: the S5 character deletes
    the one before it and other control characters are ignored.  Inside a
    quoted string control characters stay, since a GSM-alphabet text may
    hold them (0x00 is "@", 0x1B the escape to the extension table)."""
    out, inq = [], False
    for ch in raw:
        if ch == backspace:
            if out and out.pop() == '"':
                inq = not inq
            continue
        if ch == '"':
            inq = not inq
        elif ord(ch) < 0x20 and not inq:
            continue
        out.append(ch)
    return "".join(out)


class CommandLine:
    COMMANDS = {
        "+CGSN": "c_cgsn", "+GSN": "c_cgsn",
        "+CGMI": "c_cgmi", "+GMI": "c_cgmi",
        "+CGMM": "c_cgmm", "+GMM": "c_cgmm",
        "+CGMR": "c_cgmr", "+GMR": "c_cgmr",
        "+CIMI": "c_cimi", "+CNUM": "c_cnum",
        "+CMEE": "c_cmee", "+CSCS": "c_cscs",
        "+GCAP": "c_gcap", "+FCLASS": "c_fclass",
    }

    def reset(self):
        for k, v in self.power_on.items():
            self.state[k] = copy.deepcopy(v)
        self.creg_n = self.cgreg_n = 0
        self.cops_format = 0
        self.sregs = dict(SREGS)

    def power_cycle(self):
        """A replug: settings back to power-on values, the PIN asked again."""
        self.reset()
        self.in_call = False
        self.state["attached"] = True
        st = self.state
        if st["sim"] == "ready" and st["pin_enabled"]:
            st["sim"] = "pin"
        elif st["sim"] == "ready" and st["personalisation"]:
            self.sim_unlocked()

    def cs_out(self, text):
        """Text in the current TE character set.  "IRA" passes characters
        through unchanged (bytes stay bytes), "GSM" gives one byte per septet."""
        cs = self.state["cscs"]
        if cs == "UCS2":
            return text.encode("utf-16-be").hex().upper()
        if cs == "GSM":
            out = []
            for ch in text:
                out.extend(gsm_septets(ch) or [0x3F])    # '?' for what GSM lacks
            return "".join(chr(x) for x in out)
        return text

    def cs_in(self, text):
        cs = self.state["cscs"]
        if cs == "UCS2":
            try:
                return bytes.fromhex(text).decode("utf-16-be")
            except ValueError:
                raise CmeError(25)
        if cs == "GSM":
            if any(ord(c) > 0x7F for c in text):
                raise CmeError(25)
            return septets_text([ord(c) for c in text])
        return text

    def format_error(self, exc):
        if isinstance(exc, CmsError):
            return "+CMS ERROR: %d" % exc.code
        if isinstance(exc, CmeError):
            if self.state["cmee"] == 1:
                return "+CME ERROR: %d" % exc.code
            if self.state["cmee"] == 2:
                return "+CME ERROR: %s" % CME_TEXT.get(exc.code, "unknown")
        return "ERROR"

    def execute(self, line):
        """Run one command line (without "AT"-less garbage).  Returns
        (lines, final, special) where special is None, a Prompt or a Connect.
        Commands run in order; the first error ends the line (V.250 5.4)."""
        body = line[2:]
        lines = []
        try:
            pos = 0
            while pos < len(body):
                ch = body[pos].upper()
                if ch in "+^$%":
                    end = extended_end(body, pos)
                    cmd = body[pos:end].strip()
                    pos = end + 1
                    res = self.extended(cmd)
                    if isinstance(res, (Prompt, Connect)):
                        return lines, None, res
                    lines.extend(res)
                    continue
                if ch == ";" or ch == " ":
                    pos += 1
                    continue
                res, pos = self.basic(body, pos)
                if isinstance(res, (Prompt, Connect)):
                    return lines, None, res
                lines.extend(res)
        except (CmeError, CmsError, PlainError) as exc:
            return lines, self.format_error(exc), None
        except FinalResult as fr:
            return lines, fr.text, None
        return lines, "OK", None

    def basic(self, body, pos):
        """One basic command at body[pos]; returns (lines, next pos)."""
        ch = body[pos].upper()
        if ch == "&":
            if pos + 1 >= len(body):
                raise PlainError()
            sub = body[pos + 1].upper()
            pos, num = self._num(body, pos + 2)
            if sub == "F":
                self.reset()
                self.io.port_echo(self.state["echo"])
            elif sub in "CDKVW":
                pass
            else:
                raise PlainError()
            return [], pos
        if ch == "D":
            return self.dial(body[pos + 1:]), len(body)
        if ch not in "EVQZIHOASX":
            raise PlainError()
        if ch == "S":
            m = re.match(r"S(\d+)(?:(=)(\d*)|(\?))?", body[pos:], re.I)
            if not m or int(m.group(1)) not in self.sregs:
                raise PlainError()
            reg = int(m.group(1))
            if m.group(4):
                return self.sreg_read(self.sregs[reg]), pos + m.end()
            if m.group(2):
                self.sregs[reg] = to_int(m.group(3) or "0", 0, 255)
            return [], pos + m.end()
        pos, num = self._num(body, pos + 1)
        if ch == "E":
            if num not in (0, 1):
                raise PlainError()
            self.state["echo"] = bool(num)
            self.io.port_echo(bool(num))     # echo is a setting of each port
            return [], pos
        if ch == "Z":
            self.reset()
            self.io.port_echo(self.state["echo"])
            return [], pos
        if ch == "I":
            st = self.state
            return ["Manufacturer: " + st["manufacturer"], "Model: " + st["model"],
                    "Revision: " + st["revision"], "IMEI: " + st["imei"], "+GCAP: +CGSM"], pos
        if ch == "H":
            self.end_call()
            return [], pos
        if ch == "O":
            if not self.in_call:
                raise PlainError()
            return Connect(self.state["connect_text"]), pos
        return [], pos     # V, Q, X, A accepted and ignored

    def sreg_read(self, value):
        """The information text of an S-register read, in the form the state
        key "sreg_format" gives: V.250 asks for three decimal digits, modems
        differ ("13", "0013", " 013", blank lines around); a list gives one
        line each ("" a blank one), an empty list no text at all (a bare OK),
        and null refuses the read (ERROR), as a modem without S-registers.
        With "sreg_value_after_final_ms" the value comes that long after its
        OK, as some modems give it."""
        form = self.state["sreg_format"]
        if form is None:
            raise PlainError()
        if isinstance(form, str):
            form = [form]
        lines = [f % value if "%" in f else f for f in form]
        after = self.state["sreg_value_after_final_ms"]
        if after is not None and lines:
            # the final result first, the value after it
            self.late_lines = (float(after) / 1000.0, lines)
            return []
        return lines

    @staticmethod
    def _num(body, pos):
        m = re.match(r"\d*", body[pos:])
        digits = m.group(0)
        return pos + len(digits), (int(digits) if digits else 0)

    def extended(self, cmd):
        m = re.match(r"([+^$%][A-Za-z0-9]+)(=\?|\?|=)?(.*)$", cmd, re.S)
        if not m:
            raise PlainError()
        name = m.group(1).upper()
        op = m.group(2) or ""
        rest = m.group(3)
        if op == "" and rest:
            raise PlainError()
        handler = self.handlers.get(name)
        if handler is None:
            raise PlainError()
        mode = {"": "exec", "?": "read", "=?": "test", "=": "set"}[op]
        if mode in ("read", "test") and rest.strip():
            raise PlainError()
        args = split_args(rest) if mode == "set" else []
        return handler(mode, args)

    # -- identity -------------------------------------------------------------

    def _ident(self, key, mode):
        if mode == "test":
            return []
        if mode not in ("exec",):
            raise PlainError()
        return [self.state[key]]

    def c_cgsn(self, mode, args):
        return self._ident("imei", mode)

    def c_cgmi(self, mode, args):
        return self._ident("manufacturer", mode)

    def c_cgmm(self, mode, args):
        return self._ident("model", mode)

    def c_cgmr(self, mode, args):
        return self._ident("revision", mode)

    def c_cimi(self, mode, args):
        if mode == "test":
            return []
        if mode != "exec":
            raise PlainError()
        self.sim_check()
        return [self.state["imsi"]]

    def c_cnum(self, mode, args):
        if mode == "test":
            return []
        self.sim_check()
        n = self.state["msisdn"]
        return ['+CNUM: "","%s",%d' % (n, 145 if n.startswith("+") else 129)] if n else []

    def c_cmee(self, mode, args):
        if mode == "read":
            return ["+CMEE: %d" % self.state["cmee"]]
        if mode == "test":
            return ["+CMEE: (0-2)"]
        n = to_int(args[0] if args else "0", 0, 2) if mode == "set" else 0
        self.state["cmee"] = n
        return []

    def c_cscs(self, mode, args):
        sets = ["IRA", "GSM", "UCS2"]
        if mode == "read":
            return ['+CSCS: "%s"' % self.state["cscs"]]
        if mode == "test":
            return ["+CSCS: (%s)" % ",".join('"%s"' % s for s in sets)]
        if mode != "set" or not args or (args[0] or "").upper() not in sets:
            raise PlainError()
        self.state["cscs"] = args[0].upper()
        return []

    def c_gcap(self, mode, args):
        if mode == "test":
            return []
        if mode != "exec":
            raise PlainError()
        return ["+GCAP: +CGSM"]

    def c_fclass(self, mode, args):
        # data only: dial-up clients set class 0 in their init string
        if mode == "read":
            return ["+FCLASS: 0"]
        if mode == "test":
            return ["+FCLASS: (0)"]
        if mode != "set" or not args:
            raise PlainError()
        to_int(args[0], 0, 0)
        return []

