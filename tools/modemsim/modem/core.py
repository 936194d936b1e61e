"""The modem: every command domain on one shared state."""

import copy

from .datacall import DataCall
from .firmware import Firmware
from .network import Network
from .pdpcontext import PdpContexts
from .phonebook import Phonebook
from .simcard import PERSONALISATION, PH_STATE, SimCard
from .sms import Messages
from .status import PhoneStatus
from .state import DEFAULT_STATE, VOLATILE
from .v250 import SREGS, CommandLine


class Modem(PdpContexts, CommandLine, SimCard, Network, Messages, Phonebook, DataCall, PhoneStatus,
            Firmware):
    """The AT command interpreter and the state behind it.  Output goes
    through `self.io` (the server): io.send(text), io.urc(lines)."""


    def __init__(self, io, state=None):
        self.io = io
        self.state = copy.deepcopy(DEFAULT_STATE)
        if state:
            state = copy.deepcopy(state)
            locks = state.pop("locks", {})
            self.state.update(state)
            for fac, lock in locks.items():
                self.state["locks"].setdefault(fac, {}).update(lock)
        st = self.state
        if st["sim"] == "pin":
            st["pin_enabled"] = True
        if st["sim"] in ("puk", "blocked"):
            st["pin_retries"] = 0
        if st["sim"] == "blocked":
            st["puk_retries"] = 0
        if st["sim"] in PH_STATE:
            st["personalisation"] = PH_STATE[st["sim"]]
        if st["personalisation"]:
            st["locks"][st["personalisation"]]["on"] = True
            if st["sim"] == "ready":
                st["sim"] = PERSONALISATION[st["personalisation"]][0]
        self.power_on = {k: copy.deepcopy(st[k]) for k in VOLATILE}
        self.creg_n = 0
        self.sregs = dict(SREGS)
        self.cgreg_n = 0
        self.cops_mode = 0
        self.cops_format = 0
        self.mr = 0
        self.sent = []           # messages sent (AT+CMGS, AT+CMSS), decoded
        self.ind_buffer = []     # +CNMI indications held back
        self.after_reply = []    # URCs due right after the current final result
        self.cind_last = None    # indicators as last reported (+CIEV)
        self.reply_delay = 0.0   # seconds the current command takes (a network scan)
        self.late_lines = None   # (delay, lines) the current command gives after its final result
        self.ack_pending = False # +CMT waiting for +CNMA (phase 2+)
        self.in_call = False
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
                number = e.get("number", "")
                entry = dict(e, number=number, text=e.get("text", ""),
                             type=int(e.get("type", 145 if number.startswith("+") else 129)))
                del entry["index"]
                self.pb[mem][int(e["index"])] = entry
        self.handlers = {}
        for cls in reversed(type(self).__mro__):
            for name, method in getattr(cls, "COMMANDS", {}).items():
                self.handlers[name] = getattr(self, method)
