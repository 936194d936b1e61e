"""The control channel: requests of a test or a person to the running modem
(one JSON object per line over a Unix socket)."""

import re

from .errors import frame
from .scenario import Rule


class ControlChannel:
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
            sent, stored = m.status_report(int(req.get("mr", m.mr)), req.get("number", "+33600000000"),
                                           int(req.get("status", 0)))
            reply = {"ok": True, "delivered": sent}
            if stored:
                reply.update(memory=stored[0], index=stored[1])
            return reply
        if op == "hangup":
            if not m.in_call:
                return {"ok": False, "error": "no call"}
            m.in_call = m.online = False
            self.send(frame(["NO CARRIER"]))
            for lines in m.take_buffered():
                self.send(frame(lines))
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
            m.registration_changed()
        if key == "attached" and old != value:
            st[key] = old
            m.set_attached(value)
        return {"ok": True}
