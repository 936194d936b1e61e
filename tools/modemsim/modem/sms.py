"""Short messages after 27.005: memories, text and PDU modes, sending,
storing, indications of new messages and status reports."""

from .errors import CmsError, PlainError, Prompt, to_int
from .pdu import decode_pdu, encode_deliver, encode_status_report, encode_submit, now_scts
from .state import SMS_STAT_TEXT


def message_class(dcs):
    """The message class of a data coding scheme (23.038 4), or None."""
    if (dcs & 0xC0) == 0 and dcs & 0x10:
        return dcs & 0x03
    if (dcs & 0xF0) == 0xF0:
        return dcs & 0x03
    return None


class Messages:
    COMMANDS = {
        "+CMGF": "c_cmgf", "+CPMS": "c_cpms", "+CNMI": "c_cnmi",
        "+CSCA": "c_csca", "+CMGL": "c_cmgl", "+CMGR": "c_cmgr",
        "+CMGS": "c_cmgs", "+CMGW": "c_cmgw", "+CMGD": "c_cmgd",
        "+CSMS": "c_csms", "+CNMA": "c_cnma",
    }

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
        stat = SMS_STAT_TEXT[msg["stat"]]
        if msg.get("pdu"):
            rep = decode_pdu(msg["pdu"])
            if rep["kind"] == "status-report":
                fields = '%d,%d,"%s",%d,"%s","%s",%d' % (
                    rep["fo"], rep["mr"], self.cs_out(rep["number"]), self._toa(rep["number"]),
                    rep["scts"], rep["dt"], rep["status"])
                return [('+CMGL: %d,"%s",' % (idx, stat) if listing else '+CMGR: "%s",' % stat) + fields]
        number, text, ts = self._fields_of(msg)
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

    def c_csms(self, mode, args):
        # <mt>,<mo>,<bm>: mobile terminated and originated messages are
        # supported, cell broadcast is not
        flags = "1,1,0"
        if mode == "read":
            return ["+CSMS: %d,%s" % (self.state["csms"], flags)]
        if mode == "test":
            return ["+CSMS: (0,1)"]
        if mode != "set" or not args or args[0] is None:
            raise PlainError()
        self.state["csms"] = to_int(args[0], 0, 1)
        return ["+CSMS: " + flags]

    def c_cnmi(self, mode, args):
        # <mode> 0 buffer, 1 discard while the link is busy, 2 buffer while it
        # is busy; <mt> 0-3; <bm> 0 (no cell broadcast); <ds> 0 none, 1 +CDS,
        # 2 stored and +CDSI; <bfr> 0 flush, 1 clear the buffer
        if mode == "read":
            return ["+CNMI: " + ",".join(str(n) for n in self.state["cnmi"])]
        if mode == "test":
            return ["+CNMI: (0-2),(0-3),(0),(0-2),(0,1)"]
        if mode != "set":
            raise PlainError()
        cur = list(self.state["cnmi"])
        limits = [2, 3, 0, 2, 1]
        for i, a in enumerate(args[:5]):
            if a is not None:
                cur[i] = to_int(a, 0, limits[i])
        if len(args) > 5:
            raise PlainError()
        self.state["cnmi"] = cur
        if cur[0] in (1, 2):
            if cur[4] == 0:
                self.after_reply.extend(self.ind_buffer)   # after the OK
            self.ind_buffer = []
        return []

    def c_cnma(self, mode, args):
        if mode == "test":
            return ["+CNMA: (0-2)"] if self.state["cmgf"] == 0 else []
        if not self.ack_pending:
            raise CmsError(340)      # no acknowledgement expected
        self.ack_pending = False
        return []

    def indicate(self, lines):
        """A new-message or status-report indication, routed as the <mode>
        of +CNMI says.  True when it went to the TE now."""
        mode = self.state["cnmi"][0]
        busy = self.io.link_reserved()
        if mode == 0 or (mode == 2 and busy):
            self.ind_buffer.append(lines)
            return False
        if busy:
            return False            # mode 1: discarded
        return self.io.urc(lines)

    def take_buffered(self):
        """Indications held back while the link was busy (mode 2), now that
        it is free."""
        if self.state["cnmi"][0] != 2:
            return []
        out, self.ind_buffer = self.ind_buffer, []
        return out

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
        mt = st["cnmi"][1]
        # <mt> 3 routes only class 3 messages directly
        direct = mt == 2 or (mt == 3 and pdu and message_class(decode_pdu(pdu).get("dcs", 0)) == 3)
        if direct:
            hexpdu, n = self._pdu_of(self._norm_sms(msg))
            if st["cmgf"] == 0:
                lines = ["+CMT: ,%d" % n, hexpdu]
            else:
                lines = ['+CMT: "%s",,"%s"' % (self.cs_out(number), msg["time"]), self.cs_out(text)]
            if self.indicate(lines) and st["csms"] == 1:
                self.ack_pending = True
            return None
        mem = st["cpms"][2]
        idx = self.store_sms(mem, msg)
        if idx is None:
            return None
        if mt in (1, 3):
            self.indicate(['+CMTI: "%s",%d' % (mem, idx)])
        return mem, idx

    def status_report(self, mr, recipient, status=0):
        """A status report arrives: routed as <ds> of +CNMI says.  Returns
        (delivered now, (memory, index) when stored)."""
        st = self.state
        ts = now_scts()
        data, n = encode_status_report(st["sca"], mr, recipient, ts, ts, status)
        ds = st["cnmi"][3]
        if ds == 1:
            if st["cmgf"] == 0:
                lines = ["+CDS: %d" % n, data.hex().upper()]
            else:
                lines = ['+CDS: 6,%d,"%s",%d,"%s","%s",%d' % (mr, recipient, self._toa(recipient), ts, ts, status)]
            return self.indicate(lines), None
        if ds == 2:
            mem = st["cpms"][2]
            idx = self.store_sms(mem, {"stat": 0, "pdu": data.hex().upper(), "time": ts})
            if idx is None:
                return False, None
            return self.indicate(['+CDSI: "%s",%d' % (mem, idx)]), (mem, idx)
        return False, None
