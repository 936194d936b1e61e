#!/usr/bin/env python3
"""Simulated 3G modem on a pseudo-terminal.

The modem keeps state (SIM, SMS memories, phonebook, network, data call) and
answers AT commands after 3GPP TS 27.007 / 27.005 over the slave side of a pty.
A Unix control socket (one JSON object per line) lets a test or a person inject
unsolicited codes, unplug the modem, make it silent and change its state.

    python3 modemsim.py --link /tmp/modem0 --control /tmp/modem0.ctl \
        [--scenario rules.json] [--state state.json] [--no-echo]

Standard library only: the simulator must not depend on the code it checks.
"""

import argparse
import copy
import errno
import json
import os
import re
import select
import signal
import socket
import sys
import termios
import time
import traceback
import tty

CR = "\r"
CRLF = "\r\n"
CTRL_Z = "\x1a"
ESC = "\x1b"

# ---------------------------------------------------------------------------
# GSM 7-bit default alphabet (23.038) and SMS PDUs (23.040)
# ---------------------------------------------------------------------------

GSM_BASIC = ("@\u00a3$\u00a5\u00e8\u00e9\u00f9\u00ec\u00f2\u00c7\n\u00d8\u00f8\r\u00c5\u00e5"
             "\u0394_\u03a6\u0393\u039b\u03a9\u03a0\u03a8\u03a3\u0398\u039e\x1b\u00c6\u00e6\u00df\u00c9"
             " !\"#\u00a4%&'()*+,-./0123456789:;<=>?"
             "\u00a1ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00c4\u00d6\u00d1\u00dc\u00a7"
             "\u00bfabcdefghijklmnopqrstuvwxyz\u00e4\u00f6\u00f1\u00fc\u00e0")
assert len(GSM_BASIC) == 128
GSM_EXT = {0x0A: "\f", 0x14: "^", 0x28: "{", 0x29: "}", 0x2F: "\\",
           0x3C: "[", 0x3D: "~", 0x3E: "]", 0x40: "|", 0x65: "\u20ac"}
GSM_EXT_REV = {v: k for k, v in GSM_EXT.items()}


def gsm_septets(text):
    """Text as GSM septets, or None when a character is not in the alphabet."""
    out = []
    for ch in text:
        i = GSM_BASIC.find(ch) if ch != "\x1b" else -1
        if i >= 0:
            out.append(i)
        elif ch in GSM_EXT_REV:
            out.extend((0x1B, GSM_EXT_REV[ch]))
        else:
            return None
    return out


def septets_text(septets):
    out, esc = [], False
    for s in septets:
        if esc:
            out.append(GSM_EXT.get(s, " "))
            esc = False
        elif s == 0x1B:
            esc = True
        else:
            out.append(GSM_BASIC[s])
    return "".join(out)


def pack_septets(septets, fill_bits=0):
    acc, nbits, out = 0, fill_bits, bytearray()
    for s in septets:
        acc |= (s & 0x7F) << nbits
        nbits += 7
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def unpack_septets(data, count, fill_bits=0):
    acc, nbits, out, it = 0, 0, [], iter(data)
    skip = fill_bits
    while len(out) < count:
        if nbits < 7 + skip:
            try:
                acc |= next(it) << nbits
            except StopIteration:
                break
            nbits += 8
            continue
        if skip:
            acc >>= skip
            nbits -= skip
            skip = 0
            continue
        out.append(acc & 0x7F)
        acc >>= 7
        nbits -= 7
    return out


def semi_octets(digits):
    digits = digits + ("F" if len(digits) % 2 else "")
    return bytes(int(digits[i + 1] + digits[i], 16) for i in range(0, len(digits), 2))


def semi_octets_text(data, ndigits=None):
    s = "".join("%X%X" % (b & 0x0F, b >> 4) for b in data)
    s = s.rstrip("F")
    return s if ndigits is None else s[:ndigits]


def encode_address(number, with_length_in_octets=False):
    """Address field; 145 (international) when the number starts with '+'."""
    toa = 0x91 if number.startswith("+") else 0x81
    digits = number.lstrip("+")
    body = bytes([toa]) + semi_octets(digits)
    if with_length_in_octets:           # service centre address
        return bytes([len(body)]) + body
    return bytes([len(digits)]) + body


def decode_address(data, pos):
    ndigits = data[pos]
    toa = data[pos + 1]
    nbytes = (ndigits + 1) // 2
    raw = data[pos + 2:pos + 2 + nbytes]
    if (toa & 0x70) == 0x50:            # alphanumeric
        number = septets_text(unpack_septets(raw, ndigits * 4 // 7))
    else:
        number = semi_octets_text(raw, ndigits)
        if (toa & 0x70) == 0x10:
            number = "+" + number
    return number, pos + 2 + nbytes


def encode_scts(ts):
    """ts: 'yy/MM/dd,hh:mm:ss+zz' (zz in quarter hours)."""
    m = re.match(r"(\d\d)/(\d\d)/(\d\d),(\d\d):(\d\d):(\d\d)([+-])(\d\d)", ts)
    if not m:
        raise ValueError("bad timestamp " + ts)
    fields = list(m.groups())
    tz = int(fields[7])
    out = bytearray(semi_octets("".join(fields[0:6])))
    tzb = semi_octets("%02d" % tz)[0]
    if fields[6] == "-":
        tzb |= 0x08
    out.append(tzb)
    return bytes(out)


def decode_scts(data):
    d = semi_octets_text(data[:6])
    tzb = data[6]
    sign = "-" if tzb & 0x08 else "+"
    tz = semi_octets_text(bytes([tzb & 0xF7]))
    return "%s/%s/%s,%s:%s:%s%s%s" % (d[0:2], d[2:4], d[4:6], d[6:8], d[8:10], d[10:12], sign, tz)


def encode_user_data(text):
    """(dcs, udl, ud bytes) in GSM 7-bit when possible, else UCS2."""
    sept = gsm_septets(text)
    if sept is not None:
        return 0x00, len(sept), pack_septets(sept)
    ud = text.encode("utf-16-be")
    return 0x08, len(ud), ud


def encode_deliver(sca, sender, text, scts):
    dcs, udl, ud = encode_user_data(text)
    tpdu = bytes([0x04]) + encode_address(sender) + bytes([0x00, dcs]) + encode_scts(scts) + bytes([udl]) + ud
    return (encode_address(sca, True) if sca else b"\x00") + tpdu, len(tpdu)


def encode_submit(sca, dest, text, mr=0):
    dcs, udl, ud = encode_user_data(text)
    tpdu = bytes([0x11, mr & 0xFF]) + encode_address(dest) + bytes([0x00, dcs, 0xAA, udl]) + ud
    return (encode_address(sca, True) if sca else b"\x00") + tpdu, len(tpdu)


def encode_status_report(sca, mr, recipient, scts, dt, status=0):
    tpdu = (bytes([0x06, mr & 0xFF]) + encode_address(recipient) + encode_scts(scts)
            + encode_scts(dt) + bytes([status & 0xFF]))
    return (encode_address(sca, True) if sca else b"\x00") + tpdu, len(tpdu)


def decode_pdu(pdu):
    """Decode an SMS-DELIVER or SMS-SUBMIT with service centre prefix.

    Returns a dict with kind, number, text, scts (deliver), mr (submit)."""
    data = bytes.fromhex(pdu)
    sca_len = data[0]
    pos = 1 + sca_len
    fo = data[pos]
    pos += 1
    mti = fo & 0x03
    out = {}
    if mti == 0:
        out["kind"] = "deliver"
        out["number"], pos = decode_address(data, pos)
        pid, dcs = data[pos], data[pos + 1]
        pos += 2
        out["scts"] = decode_scts(data[pos:pos + 7])
        pos += 7
    elif mti == 1:
        out["kind"] = "submit"
        out["mr"] = data[pos]
        pos += 1
        out["number"], pos = decode_address(data, pos)
        pid, dcs = data[pos], data[pos + 1]
        pos += 2
        vpf = (fo >> 3) & 0x03
        pos += {0: 0, 1: 7, 2: 1, 3: 7}[vpf]
    else:
        raise ValueError("unsupported PDU type %d" % mti)
    del pid
    udl = data[pos]
    ud = data[pos + 1:]
    udhi = bool(fo & 0x40)
    alphabet = (dcs >> 2) & 0x03 if (dcs & 0xC0) == 0 else 0
    if alphabet == 2:
        skip = (ud[0] + 1) if udhi else 0
        out["text"] = ud[skip:udl].decode("utf-16-be", errors="replace")
    elif alphabet == 1:
        skip = (ud[0] + 1) if udhi else 0
        out["text"] = ud[skip:udl].decode("latin-1")
    else:
        if udhi:
            hlen = ud[0] + 1
            fill = (7 - (hlen * 8) % 7) % 7
            sept = unpack_septets(ud[hlen:], udl - (hlen * 8 + fill) // 7, fill)
        else:
            sept = unpack_septets(ud, udl)
        out["text"] = septets_text(sept)
    return out


def now_scts():
    return time.strftime("%y/%m/%d,%H:%M:%S+00", time.gmtime())


# ---------------------------------------------------------------------------
# Errors and command-line parsing
# ---------------------------------------------------------------------------

CME_TEXT = {
    0: "phone failure", 3: "operation not allowed", 4: "operation not supported",
    10: "SIM not inserted", 11: "SIM PIN required", 12: "SIM PUK required",
    13: "SIM failure", 14: "SIM busy", 16: "incorrect password",
    20: "memory full", 21: "invalid index", 22: "not found",
    24: "text string too long", 25: "invalid characters in text string", 26: "dial string too long",
    27: "invalid characters in dial string", 30: "no network service",
    100: "unknown",
}


class CmeError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class CmsError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class PlainError(Exception):
    pass


class FinalResult(Exception):
    """Ends a command line with a final result other than OK/ERROR."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text


class Prompt:
    """A command that wants text after the "> " prompt; `done(text)` gives
    (lines, final) once Ctrl-Z arrives."""

    def __init__(self, done):
        self.done = done


class Connect:
    """A command that switches the line to data mode."""

    def __init__(self, text):
        self.text = text


def split_args(s):
    """Parameters of an extended command: quoted strings lose their quotes,
    empty parameters are None."""
    args, cur, quoted, inq, had = [], [], False, False, False
    for ch in s:
        if inq:
            if ch == '"':
                inq = False
            else:
                cur.append(ch)
        elif ch == '"':
            inq, quoted, had = True, True, True
        elif ch == ",":
            args.append("".join(cur) if (cur or quoted) else None)
            cur, quoted = [], False
        elif ch not in " ":
            cur.append(ch)
            had = True
    if inq:
        raise PlainError()
    if s != "" or had:
        args.append("".join(cur) if (cur or quoted) else None)
    return args


def split_extended(body):
    """'+CMGF=1;+CSCS="GSM"' -> ['+CMGF=1', '+CSCS="GSM"'] (quotes respected)."""
    parts, cur, inq = [], [], False
    for ch in body:
        if ch == '"':
            inq = not inq
        if ch == ";" and not inq:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    parts.append("".join(cur))
    return [p for p in (x.strip() for x in parts) if p]


def to_int(v, lo=None, hi=None):
    try:
        n = int(v)
    except (TypeError, ValueError):
        raise PlainError()
    if (lo is not None and n < lo) or (hi is not None and n > hi):
        raise PlainError()
    return n


# ---------------------------------------------------------------------------
# Modem state
# ---------------------------------------------------------------------------

SMS_STAT_TEXT = ["REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"]

DEFAULT_STATE = {
    # identity
    "imei": "356938035643809",
    "manufacturer": "ACME",
    "model": "UM3G",
    "revision": "11.608.12.02.00",
    "imsi": "208011234567890",
    "msisdn": "+33612345678",
    # command line (power-on defaults; ATZ/AT&F and replug return to them)
    "echo": True,
    "text_echo": True,        # echo the text typed after "> "
    "cmee": 1,
    # SIM: "ready", "pin", "puk", "absent", "blocked"
    "sim": "ready",
    "pin_enabled": False,
    "pin": "1234",
    "puk": "12345678",
    "pin_retries": 3,
    "puk_retries": 10,
    # network
    "cfun": 1,
    "reg": 1,                 # 27.007 <stat>: 0 not, 1 home, 2 searching, 3 denied, 5 roaming
    "lac": "1A2B",
    "ci": "00C3D4E5",
    "act": 2,
    "rssi": 20,
    "ber": 99,
    "operator": "20801",
    "operators": [
        {"numeric": "20801", "long": "Simnet", "short": "SIMNET", "act": 2, "status": 1},
        {"numeric": "20802", "long": "Othernet", "short": "OTHER", "act": 2, "status": 1},
        {"numeric": "20803", "long": "Closednet", "short": "CLOSED", "act": 0, "status": 3},
    ],
    # SMS
    "sca": "+33609001390",
    "cmgf": 0,
    "cscs": "IRA",
    "cnmi": [2, 1, 0, 1, 0],
    "cpms": ["SM", "SM", "SM"],
    "sms_capacity": {"SM": 20, "ME": 100},
    "sms": {"SM": [], "ME": []},
    # phonebook
    "cpbs": "SM",
    "phonebook_capacity": {"SM": 250, "FD": 10, "ON": 4, "ME": 100},
    "phonebook_nlength": 20,
    "phonebook_tlength": 14,
    "phonebook": {"SM": [], "FD": [], "ON": [], "ME": []},
    # packet data
    "contexts": [{"cid": 1, "type": "IP", "apn": "internet"}],
    "connect_text": "CONNECT",
    "guard_ms": 300,
}

# Settings that a reset (ATZ, AT&F) or a power cycle (replug) returns to their
# power-on value; everything else (stored messages, phonebook, PIN) lives on.
VOLATILE = ("echo", "text_echo", "cmee", "cmgf", "cscs", "cnmi", "cpms", "cpbs")


class Modem:
    """The AT command interpreter and the state behind it.  Output goes
    through `self.io` (the server): io.send(text), io.urc(lines)."""

    def __init__(self, io, state=None):
        self.io = io
        self.state = copy.deepcopy(DEFAULT_STATE)
        if state:
            self.state.update(copy.deepcopy(state))
        st = self.state
        if st["sim"] == "pin":
            st["pin_enabled"] = True
        self.power_on = {k: copy.deepcopy(st[k]) for k in VOLATILE}
        self.creg_n = 0
        self.cgreg_n = 0
        self.cops_mode = 0
        self.cops_format = 0
        self.mr = 0
        self.in_call = False
        self.online = False      # data mode while in_call
        self.data_rx = 0
        self.sms = {}            # memory -> {index: message dict}
        for mem in st["sms_capacity"]:
            self.sms[mem] = {}
            for m in st["sms"].get(mem, []):
                self.sms[mem][int(m["index"])] = self._norm_sms(m)
        self.pb = {}
        for mem in st["phonebook_capacity"]:
            self.pb[mem] = {}
            for e in st["phonebook"].get(mem, []):
                self.pb[mem][int(e["index"])] = {
                    "number": e["number"], "type": int(e.get("type", 145 if e["number"].startswith("+") else 129)),
                    "text": e.get("text", "")}
        self.handlers = {
            "+CGSN": self.c_cgsn, "+GSN": self.c_cgsn,
            "+CGMI": self.c_cgmi, "+GMI": self.c_cgmi,
            "+CGMM": self.c_cgmm, "+GMM": self.c_cgmm,
            "+CGMR": self.c_cgmr, "+GMR": self.c_cgmr,
            "+CIMI": self.c_cimi, "+CNUM": self.c_cnum,
            "+CMEE": self.c_cmee, "+CSCS": self.c_cscs,
            "+CPIN": self.c_cpin, "+CPINR": self.c_cpinr,
            "+CLCK": self.c_clck, "+CPWD": self.c_cpwd,
            "+CFUN": self.c_cfun, "+CSQ": self.c_csq,
            "+CREG": self.c_creg, "+CGREG": self.c_cgreg, "+COPS": self.c_cops,
            "+CMGF": self.c_cmgf, "+CPMS": self.c_cpms, "+CNMI": self.c_cnmi,
            "+CSCA": self.c_csca, "+CMGL": self.c_cmgl, "+CMGR": self.c_cmgr,
            "+CMGS": self.c_cmgs, "+CMGW": self.c_cmgw, "+CMGD": self.c_cmgd,
            "+CPBS": self.c_cpbs, "+CPBR": self.c_cpbr, "+CPBW": self.c_cpbw,
            "+CPBF": self.c_cpbf,
            "+CGDCONT": self.c_cgdcont,
        }

    # -- helpers ------------------------------------------------------------

    def reset(self):
        for k, v in self.power_on.items():
            self.state[k] = copy.deepcopy(v)
        self.creg_n = self.cgreg_n = 0
        self.cops_format = 0

    def power_cycle(self):
        """A replug: settings back to power-on values, the PIN asked again."""
        self.reset()
        self.in_call = self.online = False
        if self.state["sim"] == "ready" and self.state["pin_enabled"]:
            self.state["sim"] = "pin"

    def _norm_sms(self, m):
        m = dict(m)
        stat = m.get("stat", 0)
        if isinstance(stat, str):
            stat = SMS_STAT_TEXT.index(stat)
        m["stat"] = stat
        m.setdefault("number", "")
        m.setdefault("time", now_scts())
        m.setdefault("text", "")
        return m

    def sim_check(self, sms=False):
        s = self.state["sim"]
        if s == "ready":
            return
        cme = {"absent": 10, "pin": 11, "puk": 12, "blocked": 13}[s]
        if sms:
            raise CmsError({10: 310, 11: 311, 12: 316, 13: 313}[cme])
        raise CmeError(cme)

    def registered(self):
        return (self.state["sim"] == "ready" and self.state["cfun"] == 1
                and self.state["reg"] in (1, 5))

    def reg_stat(self):
        if self.state["sim"] != "ready" or self.state["cfun"] != 1:
            return 0
        return self.state["reg"]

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

    # -- command line ---------------------------------------------------------

    def execute(self, line):
        """Run one command line (without "AT"-less garbage).  Returns
        (lines, final, special) where special is None, a Prompt or a Connect."""
        body = line[2:]
        lines = []
        try:
            pos = 0
            while pos < len(body):
                ch = body[pos].upper()
                if ch in "+^$%":
                    # extended commands run to the end of the line, split on ';'
                    cmds = split_extended(body[pos:])
                    for i, cmd in enumerate(cmds):
                        res = self.extended(cmd)
                        if isinstance(res, (Prompt, Connect)):
                            return lines, None, res
                        lines.extend(res)
                    break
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
            m = re.match(r"S(\d+)(=(\d+)|\?)?", body[pos:], re.I)
            if not m:
                raise PlainError()
            return (["000"] if m.group(2) == "?" else []), pos + m.end()
        pos, num = self._num(body, pos + 1)
        if ch == "E":
            if num not in (0, 1):
                raise PlainError()
            self.state["echo"] = bool(num)
            return [], pos
        if ch == "Z":
            self.reset()
            return [], pos
        if ch == "I":
            st = self.state
            return ["Manufacturer: " + st["manufacturer"], "Model: " + st["model"],
                    "Revision: " + st["revision"], "IMEI: " + st["imei"], "+GCAP: +CGSM,+DS,+ES"], pos
        if ch == "H":
            self.in_call = self.online = False
            return [], pos
        if ch == "O":
            if not self.in_call:
                raise PlainError()
            return Connect(self.state["connect_text"]), pos
        return [], pos     # V, Q, X, A accepted and ignored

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

    # -- SIM ------------------------------------------------------------------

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
                self._registration_changed()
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
            self._registration_changed()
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

    # -- network --------------------------------------------------------------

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
        self._registration_changed()
        return []

    def c_csq(self, mode, args):
        if mode == "test":
            return ["+CSQ: (0-31,99),(0-7,99)"]
        if mode != "exec":
            raise PlainError()
        rssi = self.state["rssi"] if self.state["cfun"] == 1 else 99
        return ["+CSQ: %d,%d" % (rssi, self.state["ber"])]

    def _reg_line(self, name, n):
        stat = self.reg_stat()
        if n == 2 and stat in (1, 5):
            return '+%s: %d,%d,"%s","%s",%d' % (name, n, stat, self.state["lac"], self.state["ci"], self.state["act"])
        return "+%s: %d,%d" % (name, n, stat)

    def _reg_urc(self, name, n):
        stat = self.reg_stat()
        if n == 2 and stat in (1, 5):
            return '+%s: %d,"%s","%s",%d' % (name, stat, self.state["lac"], self.state["ci"], self.state["act"])
        return "+%s: %d" % (name, stat)

    def _registration_changed(self):
        if self.creg_n:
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
            self._registration_changed()
            return []
        self.sim_check()
        if m == 0:
            self.cops_mode = 0
            st["operator"] = st["operators"][0]["numeric"]
            st["reg"] = 1
            self._registration_changed()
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
        self._registration_changed()
        return []

    # -- SMS ------------------------------------------------------------------

    def _mem(self, i):
        return self.state["cpms"][i]

    def _free_index(self, mem):
        cap = self.state["sms_capacity"][mem]
        for i in range(1, cap + 1):
            if i not in self.sms[mem]:
                return i
        return None

    def store_sms(self, mem, msg):
        idx = self._free_index(mem)
        if idx is None:
            return None
        self.sms[mem][idx] = self._norm_sms(msg)
        return idx

    def _pdu_of(self, msg):
        """(hex pdu, tpdu length) of a stored message."""
        if msg.get("pdu"):
            data = bytes.fromhex(msg["pdu"])
            return msg["pdu"].upper(), len(data) - 1 - data[0]
        if msg["stat"] in (0, 1):
            data, n = encode_deliver(self.state["sca"], msg["number"], msg["text"], msg["time"])
        else:
            data, n = encode_submit(self.state["sca"], msg["number"], msg["text"], msg.get("mr", 0))
        return data.hex().upper(), n

    def _fields_of(self, msg):
        if msg.get("pdu") and not msg.get("text"):
            d = decode_pdu(msg["pdu"])
            return d.get("number", ""), d.get("text", ""), d.get("scts", msg["time"])
        return msg["number"], msg["text"], msg["time"]

    def _toa(self, number):
        return 145 if number.startswith("+") else 129

    def _sms_list_lines(self, idx, msg, listing):
        st = self.state
        if st["cmgf"] == 0:
            pdu, n = self._pdu_of(msg)
            head = ("+CMGL: %d,%d,,%d" % (idx, msg["stat"], n)) if listing else ("+CMGR: %d,,%d" % (msg["stat"], n))
            return [head, pdu]
        number, text, ts = self._fields_of(msg)
        stat = SMS_STAT_TEXT[msg["stat"]]
        num = self.cs_out(number)
        if listing:
            if msg["stat"] in (0, 1):
                head = '+CMGL: %d,"%s","%s",,"%s"' % (idx, stat, num, ts)
            else:
                head = '+CMGL: %d,"%s","%s",' % (idx, stat, num)
        elif msg["stat"] in (0, 1):
            head = '+CMGR: "%s","%s",,"%s"' % (stat, num, ts)
        else:
            head = '+CMGR: "%s","%s",' % (stat, num)
        return [head, self.cs_out(text)]

    def c_cmgf(self, mode, args):
        if mode == "read":
            return ["+CMGF: %d" % self.state["cmgf"]]
        if mode == "test":
            return ["+CMGF: (0,1)"]
        self.state["cmgf"] = to_int(args[0] if args and args[0] is not None else "0", 0, 1)
        return []

    def _cpms_counts(self, mems):
        out = []
        for mem in mems:
            out.extend([len(self.sms[mem]), self.state["sms_capacity"][mem]])
        return out

    def c_cpms(self, mode, args):
        mems = list(self.sms)
        if mode == "test":
            lst = "(" + ",".join('"%s"' % m for m in mems) + ")"
            return ["+CPMS: %s,%s,%s" % (lst, lst, lst)]
        self.sim_check(sms=True)
        if mode == "read":
            parts = []
            for mem in self.state["cpms"]:
                parts.append('"%s",%d,%d' % (mem, len(self.sms[mem]), self.state["sms_capacity"][mem]))
            return ["+CPMS: " + ",".join(parts)]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        new = list(self.state["cpms"])
        for i, a in enumerate(args[:3]):
            if a is None:
                continue
            if a.upper() not in self.sms:
                raise CmsError(302)
            new[i] = a.upper()
        self.state["cpms"] = new
        return ["+CPMS: " + ",".join(str(n) for n in self._cpms_counts(new))]

    def c_cnmi(self, mode, args):
        if mode == "read":
            return ["+CNMI: " + ",".join(str(n) for n in self.state["cnmi"])]
        if mode == "test":
            return ["+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)"]
        if mode != "set":
            raise PlainError()
        cur = list(self.state["cnmi"])
        limits = [2, 3, 3, 2, 1]
        for i, a in enumerate(args[:5]):
            if a is not None:
                cur[i] = to_int(a, 0, limits[i])
        self.state["cnmi"] = cur
        return []

    def c_csca(self, mode, args):
        if mode == "test":
            return []
        if mode == "read":
            self.sim_check(sms=True)
            sca = self.state["sca"]
            return ['+CSCA: "%s",%d' % (self.cs_out(sca), self._toa(sca))]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        self.sim_check(sms=True)
        self.state["sca"] = self.cs_in(args[0])
        return []

    def c_cmgl(self, mode, args):
        st = self.state
        if mode == "test":
            return ["+CMGL: (0-4)"] if st["cmgf"] == 0 else [
                '+CMGL: ("REC UNREAD","REC READ","STO UNSENT","STO SENT","ALL")']
        self.sim_check(sms=True)
        if mode == "exec":
            want = 0
        elif args and args[0] is not None:
            if st["cmgf"] == 0:
                want = to_int(args[0], 0, 4)
            else:
                names = SMS_STAT_TEXT + ["ALL"]
                if args[0].upper() not in names:
                    raise CmsError(302)
                want = names.index(args[0].upper())
        else:
            raise PlainError()
        mem = self._mem(0)
        lines = []
        for idx in sorted(self.sms[mem]):
            msg = self.sms[mem][idx]
            if want != 4 and msg["stat"] != want:
                continue
            lines.extend(self._sms_list_lines(idx, msg, True))
            if msg["stat"] == 0:
                msg["stat"] = 1
        return lines

    def c_cmgr(self, mode, args):
        if mode == "test":
            return []
        if mode != "set" or not args:
            raise PlainError()
        self.sim_check(sms=True)
        mem = self._mem(0)
        idx = to_int(args[0])
        if idx < 1 or idx > self.state["sms_capacity"][mem]:
            raise CmsError(321)
        msg = self.sms[mem].get(idx)
        if msg is None:
            return []
        lines = self._sms_list_lines(idx, msg, False)
        if msg["stat"] == 0:
            msg["stat"] = 1
        return lines

    def _parse_pdu_text(self, text, length):
        text = text.strip()
        try:
            data = bytes.fromhex(text)
        except ValueError:
            raise CmsError(304)
        if not data or len(data) - 1 - data[0] != length:
            raise CmsError(304)
        try:
            decode_pdu(text)
        except (ValueError, IndexError, KeyError):
            raise CmsError(304)
        return text.upper()

    def c_cmgs(self, mode, args):
        st = self.state
        if mode == "test":
            return []
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        self.sim_check(sms=True)
        if st["cmgf"] == 0:
            length = to_int(args[0], 1, 176)
        elif not args[0]:
            raise CmsError(302)

        def done(text):
            if st["cmgf"] == 0:
                self._parse_pdu_text(text, length)
            if not self.registered():
                raise CmsError(331)
            self.mr = (self.mr + 1) % 256
            return ["+CMGS: %d" % self.mr]
        return Prompt(done)

    def c_cmgw(self, mode, args):
        st = self.state
        if mode == "test":
            return []
        self.sim_check(sms=True)
        if st["cmgf"] == 0:
            if mode != "set" or not args or args[0] is None:
                raise PlainError()
            length = to_int(args[0], 1, 176)
            stat = to_int(args[1], 0, 3) if len(args) > 1 and args[1] is not None else 2
        else:
            dest = self.cs_in(args[0]) if mode == "set" and args and args[0] is not None else ""
            stat = 2
            if mode == "set" and len(args) > 2 and args[2] is not None:
                if args[2].upper() not in SMS_STAT_TEXT:
                    raise CmsError(302)
                stat = SMS_STAT_TEXT.index(args[2].upper())
        mem = self._mem(1)
        if self._free_index(mem) is None:
            raise CmsError(322)

        def done(text):
            if st["cmgf"] == 0:
                pdu = self._parse_pdu_text(text, length)
                msg = {"stat": stat, "pdu": pdu}
            else:
                msg = {"stat": stat, "number": dest, "text": self.cs_in(text)}
            idx = self.store_sms(mem, msg)
            if idx is None:
                raise CmsError(322)
            return ["+CMGW: %d" % idx]
        return Prompt(done)

    def c_cmgd(self, mode, args):
        if mode == "test":
            return ["+CMGD: (%s),(0-4)" % ",".join(str(i) for i in sorted(self.sms[self._mem(0)]))]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        self.sim_check(sms=True)
        mem = self._mem(0)
        idx = to_int(args[0])
        flag = to_int(args[1], 0, 4) if len(args) > 1 and args[1] is not None else 0
        if flag == 0:
            if idx < 1 or idx > self.state["sms_capacity"][mem]:
                raise CmsError(321)
            self.sms[mem].pop(idx, None)
            return []
        doomed = {1: (1,), 2: (1, 3), 3: (1, 2, 3), 4: (0, 1, 2, 3)}[flag]
        for i in [i for i, m in self.sms[mem].items() if m["stat"] in doomed]:
            del self.sms[mem][i]
        return []

    def deliver_sms(self, number, text, scts=None, pdu=None):
        """A message arrives from the network: stored in the receive memory
        and announced as CNMI asks.  Returns (memory, index) or None."""
        st = self.state
        msg = {"stat": 0, "number": number, "text": text, "time": scts or now_scts()}
        if pdu:
            msg = {"stat": 0, "pdu": pdu, "time": msg["time"]}
        mode, mt = st["cnmi"][0], st["cnmi"][1]
        if mt in (2, 3) and mode:
            hexpdu, n = self._pdu_of(self._norm_sms(msg))
            if st["cmgf"] == 0:
                self.io.urc(["+CMT: ,%d" % n, hexpdu])
            else:
                self.io.urc(['+CMT: "%s",,"%s"' % (self.cs_out(number), msg["time"]), self.cs_out(text)])
            return None
        mem = st["cpms"][2]
        idx = self.store_sms(mem, msg)
        if idx is None:
            return None
        if mt == 1 and mode:
            self.io.urc(['+CMTI: "%s",%d' % (mem, idx)])
        return mem, idx

    def status_report(self, mr, recipient, status=0):
        st = self.state
        ts = now_scts()
        data, n = encode_status_report(st["sca"], mr, recipient, ts, ts, status)
        if st["cnmi"][3] == 1 and st["cnmi"][0]:
            if st["cmgf"] == 0:
                self.io.urc(["+CDS: %d" % n, data.hex().upper()])
            else:
                self.io.urc(['+CDS: 6,%d,"%s",%d,"%s","%s",%d' % (mr, recipient, self._toa(recipient), ts, ts, status)])
            return True
        return False

    # -- phonebook ------------------------------------------------------------

    def _pb(self):
        return self.pb[self.state["cpbs"]]

    def _pb_cap(self):
        return self.state["phonebook_capacity"][self.state["cpbs"]]

    def _pb_line(self, idx, e):
        return '+CPBR: %d,"%s",%d,"%s"' % (idx, e["number"], e["type"], self.cs_out(e["text"]))

    def c_cpbs(self, mode, args):
        if mode == "test":
            return ["+CPBS: (" + ",".join('"%s"' % m for m in self.pb) + ")"]
        self.sim_check()
        if mode == "read":
            return ['+CPBS: "%s",%d,%d' % (self.state["cpbs"], len(self._pb()), self._pb_cap())]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        if args[0].upper() not in self.pb:
            raise CmeError(4)
        self.state["cpbs"] = args[0].upper()
        return []

    def c_cpbr(self, mode, args):
        self.sim_check()
        st = self.state
        if mode == "test":
            return ["+CPBR: (1-%d),%d,%d" % (self._pb_cap(), st["phonebook_nlength"], st["phonebook_tlength"])]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        first = to_int(args[0])
        last = to_int(args[1]) if len(args) > 1 and args[1] is not None else first
        cap = self._pb_cap()
        if first < 1 or last < first or last > cap:
            raise CmeError(21)
        book = self._pb()
        found = [self._pb_line(i, book[i]) for i in range(first, last + 1) if i in book]
        if not found and first == last:
            raise CmeError(22)
        return found

    def c_cpbf(self, mode, args):
        self.sim_check()
        st = self.state
        if mode == "test":
            return ["+CPBF: %d,%d" % (st["phonebook_nlength"], st["phonebook_tlength"])]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        want = self.cs_in(args[0]).lower()
        book = self._pb()
        found = [self._pb_line(i, book[i]).replace("+CPBR", "+CPBF", 1)
                 for i in sorted(book) if book[i]["text"].lower().startswith(want)]
        if not found:
            raise CmeError(22)
        return found

    def c_cpbw(self, mode, args):
        self.sim_check()
        st = self.state
        if mode == "test":
            return ["+CPBW: (1-%d),%d,(129,145),%d" % (self._pb_cap(), st["phonebook_nlength"], st["phonebook_tlength"])]
        if mode != "set" or not args:
            raise PlainError()
        book = self._pb()
        cap = self._pb_cap()
        idx = to_int(args[0]) if args[0] is not None else None
        if idx is not None and (idx < 1 or idx > cap):
            raise CmeError(21)
        number = args[1] if len(args) > 1 else None
        if number is None:
            if idx is None:
                raise PlainError()
            book.pop(idx, None)          # deleting an empty entry is fine
            return []
        if len(number.lstrip("+")) > st["phonebook_nlength"]:
            raise CmeError(26)
        if not re.fullmatch(r"\+?[0-9*#pPwW]*", number):
            raise CmeError(27)
        typ = to_int(args[2]) if len(args) > 2 and args[2] is not None else self._toa(number)
        text = self.cs_in(args[3]) if len(args) > 3 and args[3] is not None else ""
        if len(text) > st["phonebook_tlength"]:
            raise CmeError(24)
        if idx is None:
            idx = next((i for i in range(1, cap + 1) if i not in book), None)
            if idx is None:
                raise CmeError(20)
        book[idx] = {"number": number, "type": typ, "text": text}
        return []

    # -- packet data ----------------------------------------------------------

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



# ---------------------------------------------------------------------------
# Scenario rules
# ---------------------------------------------------------------------------

class Rule:
    """A scenario rule: command pattern -> reply lines, final result, delay,
    silence, use count."""

    def __init__(self, rule):
        if not isinstance(rule, dict) or "match" not in rule:
            raise ValueError("a rule needs \"match\"")
        self.pattern = re.compile(rule["match"], re.I)
        self.reply = [str(x) for x in rule.get("reply", [])]
        self.final = rule["final"] if "final" in rule else "OK"
        self.delay = float(rule.get("delay_ms", 0)) / 1000.0
        self.silent = bool(rule.get("silent", False))
        self.raw = rule.get("raw")          # written exactly as given
        self.times = rule.get("times")
        if self.times is not None:
            self.times = int(self.times)


def load_rules(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    if isinstance(data, dict):
        data = data.get("rules", [])
    return [Rule(r) for r in data]


# ---------------------------------------------------------------------------
# The pty, the control socket and the event loop
# ---------------------------------------------------------------------------

def frame(lines):
    """An information block or unsolicited code: CR LF before the first line,
    CR LF after every line (27.005 multi-line codes have no blank line)."""
    return CRLF + CRLF.join(lines) + CRLF if lines else ""


class Server:
    def __init__(self, link, control, rules, state, echo=None):
        self.link = link
        self.control_path = control
        self.rules = rules
        self.modem = Modem(self, state)
        if echo is not None:
            self.modem.state["echo"] = echo
            self.modem.power_on["echo"] = echo
        self.master = None
        self.slave_path = None
        self.connected = False        # somebody holds the slave open
        self.inbuf = ""
        self.skip_lf = False
        self.text_mode = None         # (Prompt, command line, injection) while after "> "
        self.text_buf = ""
        self.queue = []               # [(due time, text)] timed output of the current reply
        self.wbuf = b""
        self.silent = False
        self.commands = []
        self.injections = []          # pending urc_in_reply requests
        self.data_last = 0.0
        self.pluses = 0
        self.escape_at = None
        self.clients = {}
        self.quit = False
        self.listener = None

    # -- pty ------------------------------------------------------------------

    def open_pty(self):
        master, slave = os.openpty()
        # Raw on both sides: bytes pass unchanged and the line discipline
        # neither echoes nor translates CR/LF.
        tty.setraw(slave)
        tty.setraw(master)
        attrs = termios.tcgetattr(slave)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.slave_path = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(master, False)
        self.master = master
        self.connected = False
        tmp = self.link + ".new"
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        os.symlink(self.slave_path, tmp)
        os.replace(tmp, self.link)

    def close_pty(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None
        self.connected = False
        self._drop_session()
        try:
            if os.path.islink(self.link):
                os.unlink(self.link)
        except OSError:
            pass

    def _drop_session(self):
        """The line went away (hang-up or unplug): like a DTR drop."""
        self.inbuf = ""
        self.text_mode = None
        self.queue = []
        self.wbuf = b""
        self.modem.in_call = self.modem.online = False
        self.escape_at = None
        self.pluses = 0

    def _check_connected(self):
        p = select.poll()
        p.register(self.master, select.POLLIN)
        ev = p.poll(0)
        hup = any(e & select.POLLHUP for _, e in ev)
        if not hup and not self.connected:
            self.connected = True
        elif hup and self.connected:
            self.connected = False
            self._drop_session()

    # -- output ---------------------------------------------------------------

    def send(self, text):
        if self.master is None or not self.connected:
            return False
        self.wbuf += text.encode("latin-1", errors="replace") if not isinstance(text, bytes) else text
        self.flush()
        return True

    def flush(self):
        while self.wbuf and self.master is not None:
            try:
                n = os.write(self.master, self.wbuf)
            except BlockingIOError:
                return
            except OSError:
                self.wbuf = b""
                return
            self.wbuf = self.wbuf[n:]

    def urc(self, lines):
        """Unsolicited lines now (not while the modem waits for SMS text)."""
        if self.silent:
            return False
        return self.send(frame(lines))

    # -- input ----------------------------------------------------------------

    def on_readable(self):
        try:
            data = os.read(self.master, 4096)
        except BlockingIOError:
            return
        except OSError as e:
            if e.errno == errno.EIO:
                if self.connected:
                    self.connected = False
                    self._drop_session()
                return
            raise
        if not data:
            return
        self.connected = True
        text = data.decode("latin-1")
        if self.modem.online:
            self.on_data(text)
            return
        self.inbuf += text
        self.process()

    def on_data(self, text):
        """Data mode: bytes are counted, not read as commands.  "+++" with a
        guard time of silence before and after returns to command mode (it
        may arrive split over several reads)."""
        now = time.monotonic()
        guard = self.modem.state["guard_ms"] / 1000.0
        if text.strip("+") == "" and (self.pluses or now - self.data_last >= guard) \
                and self.pluses + len(text) <= 3:
            self.pluses += len(text)
            self.escape_at = now + guard if self.pluses == 3 else None
        else:
            self.modem.data_rx += self.pluses + len(text)
            self.pluses = 0
            self.escape_at = None
        self.data_last = now

    def busy(self):
        return bool(self.queue)

    def process(self):
        """Consume complete command lines (or SMS text) from inbuf while the
        modem is not busy answering an earlier one."""
        while self.inbuf and not self.busy() and not self.modem.online:
            if self.text_mode is not None:
                cut = min((i for i in (self.inbuf.find(CTRL_Z), self.inbuf.find(ESC)) if i >= 0), default=-1)
                if cut < 0:
                    self.text_buf += self.inbuf
                    self.inbuf = ""
                    return
                self.text_buf += self.inbuf[:cut]
                end = self.inbuf[cut]
                self.inbuf = self.inbuf[cut + 1:]
                self.finish_text(end)
                continue
            if self.skip_lf and self.inbuf.startswith("\n"):
                self.inbuf = self.inbuf[1:]
            self.skip_lf = False
            i = self.inbuf.find(CR)
            if i < 0:
                # a bare LF also ends a line for tolerance of sloppy senders
                j = self.inbuf.find("\n")
                if j < 0:
                    if len(self.inbuf) > 4096:
                        self.inbuf = ""
                    return
                i = j
            line = self.inbuf[:i]
            self.inbuf = self.inbuf[i + 1:]
            self.skip_lf = True
            self.on_line(line)

    def on_line(self, raw):
        line = raw.strip("\n ")
        if not line:
            return
        self.commands.append(line)
        if self.silent:
            return
        rule = self.find_rule(line)
        if rule is not None and rule.silent:
            return
        st = self.modem.state
        start = time.monotonic()
        if st["echo"]:
            self.send(raw + CR)
        if not line[:2].upper() == "AT":
            return     # a real modem ignores what is not a command
        injection = self.take_injection(line)
        if rule is not None:
            if rule.raw is not None:
                self.queue.append((start + rule.delay, rule.raw))
            else:
                self.queue_reply(start + rule.delay, rule.reply, rule.final, injection)
            self.pump()
            return
        try:
            lines, final, special = self.modem.execute(line)
        except Exception:     # a fault of the simulator must not end the test run
            traceback.print_exc()
            lines, final, special = [], "ERROR", None
        if isinstance(special, Prompt):
            self.send(frame(lines) if lines else "")
            self.send(CRLF + "> ")
            self.text_mode = (special, line, injection)
            self.text_buf = ""
            return
        if isinstance(special, Connect):
            self.modem.online = True
            self.pluses = 0
            self.data_last = time.monotonic()
            final = special.text
        self.queue_reply(start, lines, final, injection)
        self.pump()

    def finish_text(self, end):
        prompt, line, injection = self.text_mode
        self.text_mode = None
        text, self.text_buf = self.text_buf, ""
        self.commands.append(text + end)
        st = self.modem.state
        if st["echo"] and st["text_echo"]:
            self.send(text)
        if end == ESC:
            self.queue_reply(time.monotonic(), [], "OK", injection)
        else:
            try:
                lines, final = prompt.done(text), "OK"
            except (CmeError, CmsError, PlainError) as exc:
                lines, final = [], self.modem.format_error(exc)
            except Exception:
                traceback.print_exc()
                lines, final = [], "ERROR"
            self.queue_reply(time.monotonic(), lines, final, injection)
        self.pump()

    def queue_reply(self, due, lines, final, injection):
        parts = []
        if injection is None:
            parts.append(frame(lines))
        else:
            after, urcs = injection
            k = max(0, min(after, len(lines)))
            parts.append(frame(lines[:k]))
            parts.append(frame(urcs))
            parts.append(frame(lines[k:]))
        if final is not None:
            parts.append(frame([final]))
        text = "".join(parts)
        self.queue.append((due, text))

    def pump(self):
        now = time.monotonic()
        while self.queue and self.queue[0][0] <= now:
            _, text = self.queue.pop(0)
            self.send(text)
        if not self.queue:
            self.process()

    def find_rule(self, line):
        for rule in self.rules:
            if rule.pattern.search(line):
                if rule.times is not None:
                    rule.times -= 1
                    if rule.times <= 0:
                        self.rules.remove(rule)
                return rule
        return None

    def take_injection(self, line):
        for inj in self.injections:
            if inj[0].search(line):
                self.injections.remove(inj)
                return inj[1], inj[2]
        return None

    def timers(self):
        """Seconds until the next timed event, or None."""
        due = []
        if self.queue:
            due.append(self.queue[0][0])
        if self.escape_at is not None:
            due.append(self.escape_at)
        if not due:
            return None
        return max(0.0, min(due) - time.monotonic())

    def run_timers(self):
        self.pump()
        if self.escape_at is not None and time.monotonic() >= self.escape_at:
            self.escape_at = None
            if self.modem.online and time.monotonic() - self.data_last >= self.modem.state["guard_ms"] / 1000.0:
                self.modem.online = False
                self.pluses = 0
                self.send(frame(["OK"]))
                self.process()

    # -- control --------------------------------------------------------------

    def control(self, req):
        op = req.get("op")
        m = self.modem
        if op == "urc":
            lines = [str(x) for x in req.get("lines", [])]
            return {"ok": True, "delivered": self.urc(lines)}
        if op == "urc_in_reply":
            self.injections.append((re.compile(req["match"], re.I), int(req.get("after", 0)),
                                    [str(x) for x in req.get("lines", [])]))
            return {"ok": True}
        if op == "unplug":
            if self.master is None:
                return {"ok": False, "error": "already unplugged"}
            self.close_pty()
            return {"ok": True}
        if op == "replug":
            if self.master is not None:
                return {"ok": False, "error": "not unplugged"}
            m.power_cycle()
            self.open_pty()
            return {"ok": True, "slave": self.slave_path}
        if op == "silent":
            self.silent = bool(req.get("on", True))
            return {"ok": True}
        if op == "set":
            return self.set_state(req.get("key"), req.get("value"))
        if op == "get":
            key = req.get("key")
            if key is None:
                return {"ok": True, "value": self.snapshot()}
            snap = self.snapshot()
            if key not in snap:
                return {"ok": False, "error": "unknown key " + str(key)}
            return {"ok": True, "value": snap[key]}
        if op == "commands":
            cmds = list(self.commands)
            if req.get("clear"):
                self.commands = []
            return {"ok": True, "commands": cmds}
        if op == "rules":
            new = [Rule(r) for r in req.get("rules", [])]
            self.rules.extend(new)
            return {"ok": True}
        if op == "clear_rules":
            self.rules = []
            return {"ok": True}
        if op == "sms_deliver":
            res = m.deliver_sms(req.get("number", "+33600000000"), req.get("text", ""),
                                req.get("time"), req.get("pdu"))
            if res is None:
                return {"ok": True, "stored": False}
            return {"ok": True, "stored": True, "memory": res[0], "index": res[1]}
        if op == "status_report":
            sent = m.status_report(int(req.get("mr", m.mr)), req.get("number", "+33600000000"),
                                   int(req.get("status", 0)))
            return {"ok": True, "delivered": sent}
        if op == "hangup":
            if not m.in_call:
                return {"ok": False, "error": "no call"}
            m.in_call = m.online = False
            self.send(frame(["NO CARRIER"]))
            return {"ok": True}
        if op == "status":
            return {"ok": True, "slave": self.slave_path, "plugged": self.master is not None,
                    "connected": self.connected, "silent": self.silent,
                    "in_call": m.in_call, "online": m.online, "data_rx": m.data_rx}
        if op == "quit":
            self.quit = True
            return {"ok": True}
        return {"ok": False, "error": "unknown op " + str(op)}

    def snapshot(self):
        m = self.modem
        snap = dict(m.state)
        snap["sms"] = {mem: [dict(msg, index=i) for i, msg in sorted(box.items())] for mem, box in m.sms.items()}
        snap["phonebook"] = {mem: [dict(e, index=i) for i, e in sorted(b.items())] for mem, b in m.pb.items()}
        snap["creg_n"] = m.creg_n
        return snap

    def set_state(self, key, value):
        m = self.modem
        st = m.state
        if key not in st:
            return {"ok": False, "error": "unknown key " + str(key)}
        if key in ("sms", "phonebook"):
            return {"ok": False, "error": "use the AT commands or --state for " + key}
        old = st[key]
        if isinstance(old, bool):
            if isinstance(value, str):
                value = value.strip().lower() not in ("", "0", "false", "off", "no")
            value = bool(value)
        elif isinstance(old, int) and not isinstance(value, int):
            try:
                value = int(value)
            except (TypeError, ValueError):
                return {"ok": False, "error": "%s takes a number" % key}
        if key == "sim" and value not in ("ready", "pin", "puk", "absent", "blocked"):
            return {"ok": False, "error": "bad sim state"}
        st[key] = value
        if key == "sim" and value == "pin":
            st["pin_enabled"] = True
        if key in ("reg", "sim", "cfun", "lac", "ci") and old != value:
            m._registration_changed()
        return {"ok": True}

    # -- loop -----------------------------------------------------------------

    def serve(self):
        try:
            os.unlink(self.control_path)
        except FileNotFoundError:
            pass
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.control_path)
        self.listener.listen(8)
        self.open_pty()
        print("READY " + self.slave_path, flush=True)
        while not self.quit:
            rlist = [self.listener] + list(self.clients)
            wlist = []
            if self.master is not None:
                if self.connected:
                    rlist.append(self.master)
                if self.wbuf:
                    wlist.append(self.master)
            timeout = self.timers()
            if self.master is not None and not self.connected:
                # a pty master signals hang-up until the slave is opened
                # again; look for that every few milliseconds instead of
                # spinning on it
                timeout = 0.01 if timeout is None else min(timeout, 0.01)
            r, w, _ = select.select(rlist, wlist, [], timeout)
            if self.master is not None:
                self._check_connected()
            for s in r:
                if s is self.listener:
                    conn, _ = self.listener.accept()
                    self.clients[conn] = b""
                elif s is self.master:
                    if self.master is not None:
                        self.on_readable()
                else:
                    self.on_client(s)
            if self.master is not None and self.master in w:
                self.flush()
            self.run_timers()

    def on_client(self, conn):
        try:
            data = conn.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.clients.pop(conn, None)
            conn.close()
            return
        buf = self.clients[conn] + data
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            if not line.strip():
                continue
            try:
                req = json.loads(line.decode("utf-8"))
                if not isinstance(req, dict):
                    raise ValueError("a request is a JSON object")
                reply = self.control(req)
            except (ValueError, KeyError, TypeError, re.error) as e:
                reply = {"ok": False, "error": str(e)}
            except Exception as e:
                traceback.print_exc()
                reply = {"ok": False, "error": "internal: %s" % e}
            try:
                conn.sendall((json.dumps(reply) + "\n").encode("utf-8"))
            except OSError:
                pass
        if conn in self.clients:
            self.clients[conn] = buf

    def cleanup(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None
        for path in (self.link,):
            try:
                if os.path.islink(path):
                    os.unlink(path)
            except OSError:
                pass
        for conn in list(self.clients):
            conn.close()
        if self.listener is not None:
            self.listener.close()
            try:
                os.unlink(self.control_path)
            except OSError:
                pass


def main(argv=None):
    ap = argparse.ArgumentParser(description="Simulated 3G modem on a pseudo-terminal")
    ap.add_argument("--link", required=True, help="symlink to create to the pty slave")
    ap.add_argument("--control", required=True, help="Unix socket path for the control channel")
    ap.add_argument("--scenario", help="JSON rules tried before the built-in behaviour")
    ap.add_argument("--state", help="JSON object overriding the initial modem state")
    ap.add_argument("--no-echo", action="store_true", help="start with echo off (ATE0)")
    args = ap.parse_args(argv)
    rules = load_rules(args.scenario) if args.scenario else []
    state = None
    if args.state:
        with open(args.state, encoding="utf-8") as f:
            state = json.load(f)
    server = Server(args.link, args.control, rules, state, False if args.no_echo else None)

    def on_term(signum, frame_):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    signal.signal(signal.SIGHUP, on_term)
    try:
        server.serve()
    finally:
        server.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
