"""The control channel: requests of a test or a person to the running modem
(one JSON object per line over a Unix socket)."""

import re
import time

from .network import ACT_OF_TYPE
from .scenario import Rule


class ControlChannel:
    def control(self, req):
        op = req.get("op")
        m = self.modem
        if op == "urc":
            lines = [str(x) for x in req.get("lines", [])]
            port = self.port(req["port"]) if req.get("port") is not None else None
            return {"ok": True, "delivered": self.urc(lines, port)}
        if op == "urc_every":
            port = req.get("port")
            self.set_urc_rate([str(x) for x in req.get("lines", [])], float(req.get("min_ms", 1000)),
                              float(req.get("max_ms", req.get("min_ms", 1000))),
                              port if port in (None, "all") else int(port), req.get("seed"))
            return {"ok": True}
        if op == "urc_in_reply":
            self.injections.append((re.compile(req["match"], re.I), int(req.get("after", 0)),
                                    [str(x) for x in req.get("lines", [])]))
            return {"ok": True}
        if op == "unplug":
            if not self.plugged():
                return {"ok": False, "error": "already unplugged"}
            self.unplug()
            return {"ok": True}
        if op == "replug":
            if self.plugged():
                return {"ok": False, "error": "not unplugged"}
            self.replug()
            return dict({"ok": True}, **self.slaves())
        if op == "line":
            return self.line_status(int(req["pts"]))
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
            want = req.get("port")
            if want is not None:
                self.port(want)
            cmds = [line for n, line in self.commands if want is None or n == int(want)]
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
            mem = req.get("memory")
            if mem is not None and mem not in m.sms:
                return {"ok": False, "error": "unknown memory " + str(mem)}
            res = m.deliver_sms(req.get("number", "+33600000000"), req.get("text", ""),
                                req.get("time"), req.get("pdu"), mem)
            if res is None:
                return {"ok": True, "stored": False}
            return {"ok": True, "stored": True, "memory": res[0], "index": res[1]}
        if op == "sms_store":
            # a message changed behind the client's back: stored silently
            mem = req.get("memory", "SM")
            if mem not in m.sms:
                return {"ok": False, "error": "unknown memory " + str(mem)}
            msg = {k: req[k] for k in ("stat", "number", "text", "time", "pdu") if k in req}
            if "index" in req:
                idx = int(req["index"])
                if idx < 1 or idx > m.state["sms_capacity"][mem]:
                    return {"ok": False, "error": "index outside the memory"}
                m.sms[mem][idx] = m._norm_sms(msg)
            else:
                idx = m.store_sms(mem, msg)
                if idx is None:
                    return {"ok": False, "error": "memory full"}
            return {"ok": True, "memory": mem, "index": idx}
        if op == "sms_delete":
            mem = req.get("memory", "SM")
            if mem not in m.sms:
                return {"ok": False, "error": "unknown memory " + str(mem)}
            return {"ok": True, "deleted": m.sms[mem].pop(int(req["index"]), None) is not None}
        if op == "sent":
            sent = list(m.sent)
            if req.get("clear"):
                m.sent = []
            return {"ok": True, "sent": sent}
        if op == "status_report":
            sent, stored = m.status_report(int(req.get("mr", m.mr)), req.get("number", "+33600000000"),
                                           int(req.get("status", 0)))
            reply = {"ok": True, "delivered": sent}
            if stored:
                reply.update(memory=stored[0], index=stored[1])
            return reply
        if op == "hangup":
            if not m.in_call:
                return {"ok": False, "error": "no call"}
            m.end_call(notify=True)
            return {"ok": True}
        if op == "pdp_drop":
            return {"ok": True, "dropped": m.pdp_drop()}
        if op == "release":
            # replies held back by a rule's delay go out now: a test holds an
            # answer for as long as it needs, then lets it go
            now = time.monotonic()
            released = 0
            for port in self.ports:
                released += len(port.queue)
                port.queue = [(min(due, now), text) for due, text in port.queue]
            return {"ok": True, "released": released}
        if op == "status":
            reply = dict({"ok": True, "plugged": self.plugged(), "silent": self.silent,
                          "in_call": m.in_call, "data_rx": m.data_rx}, **self.slaves())
            reply["connected"] = self.ports[0].connected
            # a reply still held back (a rule's delay_ms) on some port
            reply["answering"] = any(port.busy() for port in self.ports)
            # unsolicited lines sent at a rate so far (urc_every)
            reply["urc_every_sent"] = self.urc_rate["sent"] if self.urc_rate else 0
            reply["online"] = self.call_port is not None and self.call_port.online
            if len(self.ports) > 1:
                reply["connected2"] = self.ports[1].connected
                reply["call_port"] = self.call_port.number if self.call_port else None
            return reply
        if op == "refresh":
            # the indicator event a device-information reader refreshes on
            lines = m.indicator_event(req.get("indicator", "signal"))
            return {"ok": True, "delivered": bool(lines) and self.urc(lines)}
        if op == "lock":
            fac = str(req.get("facility", "")).upper()
            if fac not in m.state["locks"]:
                return {"ok": False, "error": "unknown facility " + fac}
            for k in ("on", "code"):
                if k in req:
                    m.state["locks"][fac][k] = req[k]
            return {"ok": True, "lock": m.state["locks"][fac]}
        if op == "quit":
            self.quit = True
            return {"ok": True}
        return {"ok": False, "error": "unknown op " + str(op)}

    def slaves(self):
        out = {"slave": self.ports[0].slave_path}
        if len(self.ports) > 1:
            out["slave2"] = self.ports[1].slave_path
        return out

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
        if key in ("sms", "phonebook", "locks"):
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
        if key == "sim" and value not in ("ready", "pin", "puk", "absent", "blocked", "ph-sim", "ph-net",
                                          "ph-netsub", "ph-sp", "ph-corp"):
            return {"ok": False, "error": "bad sim state"}
        st[key] = value
        if key == "echo":
            for p in self.ports:
                p.echo = value
        if key == "sim" and value == "pin":
            st["pin_enabled"] = True
        if key in ("reg", "sim", "cfun", "lac", "ci") and old != value:
            m.registration_changed()
        if key == "sms_capacity":
            for mem in value:
                m.sms.setdefault(mem, {})
        if key == "nwtype":
            st["act"] = ACT_OF_TYPE.get(value, st["act"])
        if key == "attached" and old != value:
            st[key] = old
            m.set_attached(value)
        return {"ok": True}
