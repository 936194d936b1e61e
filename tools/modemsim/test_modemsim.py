"""Tests of the simulated modem, spoken to over its real pty and control socket.

Run: python3 -m unittest -v test_modemsim   (from tools/modemsim)
"""

import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "modemsim.py")
sys.path.insert(0, HERE)
import modemsim  # noqa: E402
from modem import datacall  # noqa: E402

LIMIT = 15.0   # generous: CI machines are slow and busy
FINAL = re.compile(r"(\r\n(OK|ERROR|\+CM[ES] ERROR: [^\r\n]*|NO CARRIER|CONNECT[^\r\n]*)\r\n|\r\n> )$")


class SimCase(unittest.TestCase):
    """Starts one simulator per test and opens its port."""

    rules = None
    state = None
    args = ()
    second_port = False
    launcher = None    # Python code run in place of the script (it reads sys.argv[1:])

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="modemsim-test-")
        self.proc = None
        self.fds = []
        # A set-up (this one or a subclass's) that fails half-way skips
        # tearDown: the simulator and the folder go all the same.
        self.addCleanup(self._release)
        self.link = os.path.join(self.dir, "modem")
        self.control_path = os.path.join(self.dir, "control")
        start = [SCRIPT] if self.launcher is None else ["-c", self.launcher]
        cmd = [sys.executable, "-S"] + start + ["--link", self.link, "--control", self.control_path]
        if self.rules is not None:
            path = os.path.join(self.dir, "rules.json")
            with open(path, "w") as f:
                json.dump(self.rules, f)
            cmd += ["--scenario", path]
        if self.state is not None:
            path = os.path.join(self.dir, "state.json")
            with open(path, "w") as f:
                json.dump(self.state, f)
            cmd += ["--state", path]
        cmd += list(self.args)
        self.link2 = os.path.join(self.dir, "modem2")
        if self.second_port:
            cmd += ["--link2", self.link2]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], LIMIT)
        self.assertTrue(ready, "no READY from the simulator")
        line = self.proc.stdout.readline().decode()
        self.assertTrue(line.startswith("READY /dev/"), line)
        self.slave = line.split()[1]
        self.fds = []
        self.bufs = {}
        self.fd = self.open_port()

    def tearDown(self):
        self._release()

    def _release(self):
        for fd in self.fds:
            try:
                os.close(fd)
            except OSError:
                pass
        self.fds = []
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(LIMIT)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- helpers --------------------------------------------------------------

    def open_port(self):
        fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        termios.tcflush(fd, termios.TCIOFLUSH)
        self.fds.append(fd)
        self.bufs[fd] = b""
        return fd

    def close_port(self, fd):
        os.close(fd)
        self.fds.remove(fd)

    def read_until(self, pattern, fd=None, limit=LIMIT):
        """Bytes read until `pattern` (regex on the text) matches at the end."""
        fd = self.fd if fd is None else fd
        rx = re.compile(pattern) if isinstance(pattern, str) else pattern
        end = time.monotonic() + limit
        buf = self.bufs[fd]
        while not rx.search(buf.decode("latin-1")):
            left = end - time.monotonic()
            if left <= 0:
                self.fail("timed out waiting for %r; got %r" % (rx.pattern, buf))
            r, _, _ = select.select([fd], [], [], left)
            if r:
                data = os.read(fd, 4096)
                if not data:
                    self.fail("port closed; got %r" % buf)
                buf += data
        self.bufs[fd] = b""
        return buf.decode("latin-1")

    def at(self, cmd, fd=None):
        fd = self.fd if fd is None else fd
        os.write(fd, (cmd + "\r").encode("latin-1"))
        return self.read_until(FINAL, fd)

    def nothing_within(self, seconds, fd=None):
        """The modem stays quiet for a short window (used only to show absence)."""
        fd = self.fd if fd is None else fd
        r, _, _ = select.select([fd], [], [], seconds)
        return not r

    def ctl(self, **req):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(LIMIT)
            s.connect(self.control_path)
            s.sendall((json.dumps(req) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data)

    def lines(self, reply):
        """Reply lines without the echo, the empty lines and the final code."""
        return [ln for ln in reply.split("\r\n") if ln and not ln.endswith("\r")][:-1]


class CommandLineTest(SimCase):
    def test_echo_framing_and_echo_switch(self):
        self.assertEqual(self.at("AT"), "AT\r\r\nOK\r\n")
        self.assertEqual(self.at("AT+CGMI"), "AT+CGMI\r\r\nACME\r\n\r\nOK\r\n")
        self.assertEqual(self.at("ATE0"), "ATE0\r\r\nOK\r\n")
        self.assertEqual(self.at("AT+CGMI"), "\r\nACME\r\n\r\nOK\r\n")
        self.assertEqual(self.at("ATE1"), "\r\nOK\r\n")
        self.assertEqual(self.at("AT"), "AT\r\r\nOK\r\n")

    def test_reset_commands_restore_power_on_settings(self):
        for reset in ("ATZ", "AT&F"):
            self.at("ATE0")
            self.at("AT+CMGF=1")
            self.assertEqual(self.at(reset), "\r\nOK\r\n")   # echo is back after the reply
            self.assertIn("+CMGF: 0", self.at("AT+CMGF?"))

    def test_identity_queries(self):
        self.ctl(op="set", key="echo", value=False)
        for cmd, value in [("AT+CGSN", "356938035643809"), ("AT+CGMI", "ACME"), ("AT+CGMM", "UM3G"),
                           ("AT+CGMR", "11.608.12.02.00"), ("AT+CIMI", "208011234567890"),
                           ("AT+GSN", "356938035643809"), ("at+cgmi", "ACME")]:
            with self.subTest(cmd=cmd):
                self.assertEqual(self.at(cmd), "\r\n%s\r\n\r\nOK\r\n" % value)
        self.assertEqual(self.lines(self.at("ATI"))[0], "Manufacturer: ACME")

    def test_errors_and_terminators(self):
        self.ctl(op="set", key="echo", value=False)
        for cmd in ("AT+NOSUCH", "AT+CGSN?1", "ATE7", "AT&Q", "AT+CMGF=9"):
            with self.subTest(cmd=cmd):
                self.assertEqual(self.at(cmd), "\r\nERROR\r\n")
        # CR LF is one terminator; a bare LF also ends a line
        os.write(self.fd, b"AT\r\nAT+CGMM\n")
        self.assertEqual(self.read_until(r"UM3G\r\n\r\nOK\r\n$"), "\r\nOK\r\n\r\nUM3G\r\n\r\nOK\r\n")
        # several extended commands on one line; the first error ends it
        self.assertEqual(self.at("AT+CGMI;+CGMM"), "\r\nACME\r\nUM3G\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT+CGMI;+BAD;+CGMM"), "\r\nACME\r\n\r\nERROR\r\n")
        # what is not a command is ignored, as a real modem does
        os.write(self.fd, b"hello\r")
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")
        self.assertEqual(self.ctl(op="commands")["commands"][-3:], ["AT+CGMI;+BAD;+CGMM", "hello", "AT"])

    def test_command_split_across_writes(self):
        self.ctl(op="set", key="echo", value=False)
        os.write(self.fd, b"AT+C")
        self.assertTrue(self.nothing_within(0.1))
        os.write(self.fd, b"GMM\r")
        self.assertEqual(self.read_until(FINAL), "\r\nUM3G\r\n\r\nOK\r\n")


class SimCardTest(SimCase):
    state = {"sim": "pin", "pin": "1234", "puk": "12345678"}

    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)

    def test_pin_then_ready(self):
        self.assertEqual(self.at("AT+CPIN?"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT+CIMI"), "\r\n+CME ERROR: 11\r\n")
        self.assertEqual(self.at("AT+CMGL=4"), "\r\n+CMS ERROR: 311\r\n")
        self.assertIn("+CREG: 0,0", self.at("AT+CREG?"))
        self.assertEqual(self.at('AT+CPIN="1234"'), "\r\nOK\r\n")
        self.assertEqual(self.at("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT+CIMI"), "\r\n208011234567890\r\n\r\nOK\r\n")
        self.assertEqual(self.at('AT+CPIN="1234"'), "\r\n+CME ERROR: 3\r\n")
        self.assertIn("+CREG: 0,1", self.at("AT+CREG?"))

    def test_wrong_pins_lead_to_puk_and_block(self):
        for left in (2, 1, 0):
            self.assertEqual(self.at('AT+CPIN="0000"'), "\r\n+CME ERROR: 16\r\n")
            self.assertIn("+CPINR: SIM PIN,%d,3" % left, self.at("AT+CPINR"))
        self.assertEqual(self.at("AT+CPIN?"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT+CIMI"), "\r\n+CME ERROR: 12\r\n")
        self.assertEqual(self.at('AT+CPIN="1234"'), "\r\n+CME ERROR: 12\r\n")  # PUK needs a new PIN
        self.assertEqual(self.at('AT+CPIN="11111111","4321"'), "\r\n+CME ERROR: 16\r\n")
        self.assertEqual(self.at('AT+CPIN="12345678","4321"'), "\r\nOK\r\n")
        self.assertEqual(self.ctl(op="get", key="pin")["value"], "4321")
        # ten wrong PUKs block the card for good
        self.ctl(op="set", key="sim", value="puk")
        for _ in range(10):
            self.at('AT+CPIN="00000000","1111"')
        self.assertEqual(self.at("AT+CPIN?"), "\r\n+CME ERROR: 13\r\n")

    def test_error_report_modes(self):
        self.assertEqual(self.at("AT+CMEE=2"), "\r\nOK\r\n")
        self.assertEqual(self.at("AT+CIMI"), "\r\n+CME ERROR: SIM PIN required\r\n")
        self.assertEqual(self.at("AT+CMEE=0"), "\r\nOK\r\n")
        self.assertEqual(self.at("AT+CIMI"), "\r\nERROR\r\n")
        self.ctl(op="set", key="sim", value="absent")
        self.at("AT+CMEE=1")
        self.assertEqual(self.at("AT+CPIN?"), "\r\n+CME ERROR: 10\r\n")

    def test_pin_lock_and_change(self):
        self.at('AT+CPIN="1234"')
        self.assertIn("+CLCK: 1", self.at('AT+CLCK="SC",2'))
        self.assertEqual(self.at('AT+CPWD="SC","1234","5678"'), "\r\nOK\r\n")
        self.assertEqual(self.at('AT+CLCK="SC",0,"1234"'), "\r\n+CME ERROR: 16\r\n")
        self.assertEqual(self.at('AT+CLCK="SC",0,"5678"'), "\r\nOK\r\n")
        self.assertIn("+CLCK: 0", self.at('AT+CLCK="SC",2'))

    def test_replug_asks_for_the_pin_again(self):
        self.at('AT+CPIN="1234"')
        self.assertTrue(self.ctl(op="unplug")["ok"])
        self.close_port(self.fd)
        self.assertTrue(self.ctl(op="replug")["ok"])
        self.fd = self.open_port()
        self.assertEqual(self.at("AT+CPIN?"), "AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n")


class NetworkTest(SimCase):
    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)

    def test_signal_registration_and_operator(self):
        self.assertEqual(self.lines(self.at("AT+CSQ")), ["+CSQ: 20,99"])
        self.ctl(op="set", key="rssi", value=7)
        self.assertEqual(self.lines(self.at("AT+CSQ")), ["+CSQ: 7,99"])
        self.assertEqual(self.lines(self.at("AT+CREG?")), ["+CREG: 0,1"])
        self.at("AT+CREG=2")
        self.assertEqual(self.lines(self.at("AT+CREG?")), ['+CREG: 2,1,"1A2B","00C3D4E5",2'])
        self.assertEqual(self.lines(self.at("AT+COPS?")), ['+COPS: 0,0,"Simnet",2'])
        self.at("AT+COPS=3,2")
        self.assertEqual(self.lines(self.at("AT+COPS?")), ['+COPS: 0,2,"20801",2'])
        self.assertEqual(self.at('AT+COPS=1,2,"20803"'), "\r\n+CME ERROR: 3\r\n")   # forbidden
        self.assertEqual(self.at('AT+COPS=1,2,"20802"'), '\r\n+CREG: 5,"1A2B","00C3D4E5",2\r\n\r\nOK\r\n')
        self.assertEqual(self.lines(self.at("AT+COPS?")), ['+COPS: 1,2,"20802",2'])
        self.assertIn('(2,"Othernet","OTHER","20802",2)', self.at("AT+COPS=?"))

    def test_registration_change_sends_creg(self):
        self.at("AT+CREG=1")
        self.assertTrue(self.ctl(op="set", key="reg", value=2)["ok"])
        self.assertEqual(self.read_until(r"\+CREG: 2\r\n$"), "\r\n+CREG: 2\r\n")
        self.assertEqual(self.lines(self.at("AT+COPS?")), ["+COPS: 0"])
        self.at("AT+CFUN=4")
        self.ctl(op="set", key="reg", value=1)
        self.assertEqual(self.read_until(r"\+CREG: 0\r\n$"), "\r\n+CREG: 0\r\n")   # radio off
        self.assertIn("+CREG: 1,0", self.at("AT+CREG?"))


class SmsTest(SimCase):
    state = {"sms": {"SM": [
        {"index": 1, "stat": "REC UNREAD", "number": "+33611223344", "time": "26/12/01,10:15:00+04",
         "text": "See you"},
        {"index": 4, "stat": "STO UNSENT", "number": "0699887766", "text": "Draft"}]}}

    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)

    def test_text_mode_list_read_delete(self):
        self.at("AT+CMGF=1")
        self.assertEqual(self.lines(self.at('AT+CPMS="SM","SM","SM"')), ["+CPMS: 2,20,2,20,2,20"])
        self.assertEqual(self.lines(self.at('AT+CMGL="REC UNREAD"')),
                         ['+CMGL: 1,"REC UNREAD","+33611223344",,"26/12/01,10:15:00+04"', "See you"])
        # listing marks it read
        self.assertEqual(self.lines(self.at('AT+CMGL="REC UNREAD"')), [])
        self.assertEqual(self.lines(self.at("AT+CMGR=4")), ['+CMGR: "STO UNSENT","0699887766",', "Draft"])
        self.assertEqual(self.at("AT+CMGD=4"), "\r\nOK\r\n")
        self.assertEqual(self.at("AT+CMGR=4"), "\r\n+CMS ERROR: 321\r\n")   # empty
        self.assertEqual(self.at("AT+CMGR=21"), "\r\n+CMS ERROR: 321\r\n")
        self.assertEqual(self.lines(self.at("AT+CPMS?")), ['+CPMS: "SM",1,20,"SM",1,20,"SM",1,20'])

    def test_pdu_mode_listing_decodes(self):
        lines = self.lines(self.at("AT+CMGL=4"))
        self.assertEqual(lines[0], "+CMGL: 1,0,,%d" % ((len(lines[1]) // 2) - 8))
        msg = modemsim.decode_pdu(lines[1])
        self.assertEqual((msg["kind"], msg["number"], msg["text"], msg["scts"]),
                         ("deliver", "+33611223344", "See you", "26/12/01,10:15:00+04"))
        sub = modemsim.decode_pdu(lines[3])
        self.assertEqual((sub["kind"], sub["number"], sub["text"]), ("submit", "0699887766", "Draft"))

    def test_send_text_with_prompt_and_ctrl_z(self):
        self.at("AT+CMGF=1")
        self.ctl(op="set", key="echo", value=True)
        self.assertEqual(self.at('AT+CMGS="+33600000001"'), 'AT+CMGS="+33600000001"\r\r\n> ')
        os.write(self.fd, b"Hello there\x1a")
        self.assertEqual(self.read_until(FINAL), "Hello there\r\n+CMGS: 1\r\n\r\nOK\r\n")
        self.assertEqual(self.ctl(op="commands")["commands"][-1], "Hello there\x1a")
        # a modem that echoes the Ctrl-Z as well
        self.ctl(op="set", key="text_echo_end", value=True)
        self.at('AT+CMGS="+33600000001"')
        os.write(self.fd, b"Hello again\x1a")
        self.assertEqual(self.read_until(FINAL), "Hello again\x1a\r\n+CMGS: 2\r\n\r\nOK\r\n")
        # ESC cancels
        self.ctl(op="set", key="text_echo", value=False)
        self.at('AT+CMGS="+33600000001"')
        os.write(self.fd, b"never\x1b")
        self.assertEqual(self.read_until(FINAL), "\r\nOK\r\n")
        self.assertEqual(self.at("AT+CMGS=?"), "AT+CMGS=?\r\r\nOK\r\n")

    def test_send_and_write_pdu(self):
        pdu, n = modemsim.encode_submit("", "+33600000001", "Hi")
        hexpdu = pdu.hex().upper()
        self.assertEqual(self.at("AT+CMGS=%d" % n), "\r\n> ")
        os.write(self.fd, hexpdu.encode() + b"\x1a")
        self.assertEqual(self.read_until(FINAL), "\r\n+CMGS: 1\r\n\r\nOK\r\n")
        # a length that does not fit the PDU is refused
        self.at("AT+CMGS=%d" % (n + 1))
        os.write(self.fd, hexpdu.encode() + b"\x1a")
        self.assertEqual(self.read_until(FINAL), "\r\n+CMS ERROR: 304\r\n")
        self.at("AT+CMGW=%d" % n)
        os.write(self.fd, hexpdu.encode() + b"\x1a")
        self.assertEqual(self.read_until(FINAL), "\r\n+CMGW: 2\r\n\r\nOK\r\n")
        self.assertEqual(self.lines(self.at("AT+CMGR=2")), ["+CMGR: 2,,%d" % n, hexpdu])
        # no network: the message cannot leave
        self.ctl(op="set", key="reg", value=0)
        self.at("AT+CMGS=%d" % n)
        os.write(self.fd, hexpdu.encode() + b"\x1a")
        self.assertEqual(self.read_until(FINAL), "\r\n+CMS ERROR: 331\r\n")

    def test_memory_full(self):
        self.ctl(op="set", key="sms_capacity", value={"SM": 3, "ME": 100})
        self.at("AT+CMGF=1")
        self.assertEqual(self.ctl(op="sms_deliver", number="+331", text="x")["index"], 2)
        self.at('AT+CMGW="123"')
        os.write(self.fd, b"kept\x1a")
        self.assertEqual(self.read_until(FINAL), "\r\n+CMGW: 3\r\n\r\nOK\r\n")
        self.assertEqual(self.at('AT+CMGW="123"'), "\r\n+CMS ERROR: 322\r\n")
        self.assertTrue(self.ctl(op="sms_deliver", number="+331", text="x")["stored"] is False)

    def test_incoming_message_and_status_report(self):
        self.at("AT+CMGF=1")
        r = self.ctl(op="sms_deliver", number="+33611111111", text="New")
        self.assertEqual((r["memory"], r["index"]), ("SM", 2))
        self.assertEqual(self.read_until(r"\r\n$"), '\r\n+CMTI: "SM",2\r\n')
        self.at("AT+CMGF=0")
        self.assertTrue(self.ctl(op="status_report", mr=7, number="+33600000001")["delivered"])
        text = self.read_until(r"\+CDS: \d+\r\n[0-9A-F]+\r\n$")
        m = re.fullmatch(r"\r\n\+CDS: (\d+)\r\n([0-9A-F]+)\r\n", text)
        self.assertIsNotNone(m, text)
        data = bytes.fromhex(m.group(2))
        self.assertEqual(int(m.group(1)), len(data) - 1 - data[0])
        self.assertEqual(data[1 + data[0] + 1], 7)   # message reference
        # CNMI decides
        self.at("AT+CNMI=2,0,0,0,0")
        self.assertTrue(self.ctl(op="sms_deliver", number="+1", text="quiet")["stored"])
        self.assertFalse(self.ctl(op="status_report", mr=8, number="+1")["delivered"])
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")
        self.at("AT+CNMI=2,2,0,0,0")
        self.ctl(op="sms_deliver", number="+33611111111", text="direct")
        text = self.read_until(r"\r\n[0-9A-F]+\r\n$")
        self.assertTrue(text.startswith("\r\n+CMT: ,"), text)


class PhonebookTest(SimCase):
    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)

    def test_write_read_and_errors(self):
        self.assertEqual(self.lines(self.at("AT+CPBS?")), ['+CPBS: "SM",0,250'])
        self.assertEqual(self.lines(self.at("AT+CPBR=?")), ["+CPBR: (1-250),20,14"])
        self.assertEqual(self.at('AT+CPBW=1,"+33611223344",145,"Alice"'), "\r\nOK\r\n")
        self.assertEqual(self.at('AT+CPBW=,"0655",129,"Bob"'), "\r\nOK\r\n")    # first free index
        self.assertEqual(self.lines(self.at("AT+CPBR=1,250")),
                         ['+CPBR: 1,"+33611223344",145,"Alice"', '+CPBR: 2,"0655",129,"Bob"'])
        self.assertEqual(self.lines(self.at('AT+CPBF="bo"')), ['+CPBF: 2,"0655",129,"Bob"'])
        cases = [("AT+CPBR=0", 21), ("AT+CPBR=251", 21),
                 ('AT+CPBW=3,"1",129,"%s"' % ("x" * 15), 24), ('AT+CPBW=3,"%s",129,"a"' % ("1" * 21), 26),
                 ('AT+CPBW=3,"12a",129,"a"', 27), ('AT+CPBS="XX"', 4)]
        for cmd, code in cases:
            with self.subTest(cmd=cmd):
                self.assertEqual(self.at(cmd), "\r\n+CME ERROR: %d\r\n" % code)
        self.assertEqual(self.at("AT+CPBW=1"), "\r\nOK\r\n")   # delete
        self.assertEqual(self.lines(self.at("AT+CPBS?")), ['+CPBS: "SM",1,250'])

    def test_ucs2_and_full_book(self):
        self.at('AT+CSCS="UCS2"')
        self.assertEqual(self.at('AT+CPBW=1,"123",129,"00E9007400E9"'), "\r\nOK\r\n")
        self.assertEqual(self.lines(self.at("AT+CPBR=1")), ['+CPBR: 1,"123",129,"00E9007400E9"'])
        self.at('AT+CSCS="GSM"')
        self.assertEqual(self.lines(self.at("AT+CPBR=1")), ['+CPBR: 1,"123",129,"\x05t\x05"'])
        os.write(self.fd, b'AT+CPBW=2,"5",129,"\x1b\x65\x1b\x3c1\x1b\x3e"\r')
        self.assertEqual(self.read_until(FINAL), "\r\nOK\r\n")
        self.at('AT+CSCS="UCS2"')
        self.assertEqual(self.lines(self.at("AT+CPBR=2")), ['+CPBR: 2,"5",129,"20AC005B0031005D"'])
        self.at('AT+CSCS="IRA"')
        self.at('AT+CPBS="ON"')
        for i in range(4):
            self.assertEqual(self.at('AT+CPBW=,"1%d",129,"n"' % i), "\r\nOK\r\n")
        self.assertEqual(self.at('AT+CPBW=,"9",129,"n"'), "\r\n+CME ERROR: 20\r\n")


class DataCallTest(SimCase):
    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)
        self.ctl(op="set", key="guard_ms", value=100)

    def test_connect_escape_and_hang_up(self):
        self.assertEqual(self.at('AT+CGDCONT=1,"IP","web"'), "\r\nOK\r\n")
        self.assertIn('+CGDCONT: 1,"IP","web"', self.at("AT+CGDCONT?"))
        self.assertEqual(self.at("ATD*99#"), "\r\nCONNECT\r\n")
        os.write(self.fd, b"AT\r~\x7e\xff\x03")     # data, not commands
        self.assertTrue(self.nothing_within(0.3))
        os.write(self.fd, b"+++")
        self.assertEqual(self.read_until(FINAL), "\r\nOK\r\n")
        self.assertTrue(self.ctl(op="status")["in_call"])
        self.assertGreaterEqual(self.ctl(op="status")["data_rx"], 7)
        self.assertEqual(self.at("ATO"), "\r\nCONNECT\r\n")
        # pluses inside data are data; an escape may come a byte at a time
        os.write(self.fd, b"a+++b")
        self.assertTrue(self.nothing_within(0.3))
        for ch in b"+++":
            os.write(self.fd, bytes([ch]))
        self.assertEqual(self.read_until(FINAL), "\r\nOK\r\n")
        self.assertEqual(self.at("ATO"), "\r\nCONNECT\r\n")
        self.assertTrue(self.ctl(op="hangup")["ok"])
        self.assertEqual(self.read_until(FINAL), "\r\nNO CARRIER\r\n")
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")

    def test_no_network_no_carrier_and_dtr_drop(self):
        self.ctl(op="set", key="reg", value=0)
        self.assertEqual(self.at("ATD*99***1#"), "\r\nNO CARRIER\r\n")
        self.ctl(op="set", key="reg", value=1)
        self.assertEqual(self.at("ATD*99***1#"), "\r\nCONNECT\r\n")
        # closing the port is the DTR drop: the call ends
        self.close_port(self.fd)
        self.assertTrue(self.wait_for(lambda: not self.ctl(op="status")["in_call"]))
        self.fd = self.open_port()
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")

    def test_line_status_carrier_follows_the_call_and_dtr_drop_hangs_up(self):
        pts = int(self.slave.rsplit("/", 1)[1])
        line = lambda: self.ctl(op="line", pts=pts)
        self.assertEqual(line(), {"ok": True, "dtr": True, "carrier": False})
        self.assertEqual(self.at("ATD*99#"), "\r\nCONNECT\r\n")
        self.assertTrue(line()["carrier"])
        attrs = termios.tcgetattr(self.fd)
        speed = attrs[5]
        attrs[5] = termios.B0               # DTR off
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.assertEqual(line(), {"ok": True, "dtr": False, "carrier": False})
        self.assertEqual(self.read_until(FINAL), "\r\nNO CARRIER\r\n")
        self.assertFalse(self.ctl(op="status")["in_call"])
        attrs[5] = speed
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.assertEqual(line(), {"ok": True, "dtr": True, "carrier": False})
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")
        self.assertFalse(self.ctl(op="line", pts=pts + 1000)["ok"])

    def wait_for(self, cond, limit=LIMIT):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if cond():
                return True
            time.sleep(0.01)
        return False


class PacketNetworkTest(SimCase):
    """A network that serves chosen access points and opens PPP on the line
    after CONNECT, as a dialler such as wvdial expects of a real one."""
    state = {"apns": ["internet"], "ppp_peer": True}

    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)

    def test_unserved_apn_gets_no_carrier(self):
        self.assertEqual(self.at('AT+CGDCONT=1,"IP","elsewhere"'), "\r\nOK\r\n")
        self.assertEqual(self.at("ATD*99***1#"), "\r\nNO CARRIER\r\n")
        self.assertEqual(self.at("ATD*99***2#"), "\r\nNO CARRIER\r\n")    # no such context

    def test_peer_sends_lcp_configure_request_until_the_host_answers(self):
        self.assertEqual(self.at("ATD*99***1#"), "\r\nCONNECT\r\n")
        frame = self.read_until(r"~[^~]+~$")
        # flag, address FF, escaped control 03, protocol C021, escaped code 1
        self.assertTrue(frame.startswith("~\xff}#\xc0!}!"), repr(frame))
        raw = frame.strip("~").encode("latin-1")
        body, i = bytearray(), 0
        while i < len(raw):
            body.append(raw[i + 1] ^ 0x20 if raw[i] == 0x7D else raw[i])
            i += 2 if raw[i] == 0x7D else 1
        # over a frame and its own FCS the CRC leaves the good residue
        # 0xF0B8 (RFC 1662 C.2), complemented here
        self.assertEqual(datacall._fcs16(bytes(body)), 0x0F47)
        os.write(self.fd, b"~\xff\x7d\x23\xc0\x21~")                    # the host speaks
        self.assertTrue(self.nothing_within(4.0))
        self.assertTrue(self.ctl(op="hangup")["ok"])
        self.assertEqual(self.read_until(FINAL), "\r\nNO CARRIER\r\n")


class RulesTest(SimCase):
    rules = [
        {"match": r"^AT\+CSQ$", "reply": ["+CSQ: 31,0"], "times": 2},
        {"match": r"^AT\+CPIN\?$", "final": "+CME ERROR: 14", "times": 1},
        {"match": r"^AT\+HANG$", "reply": [], "final": None},
        {"match": r"^AT\+DEAD$", "silent": True},
        {"match": r"^AT\+RAW$", "raw": "\r\nERROR 5\r\nOK\r\n"},
        {"match": r"^AT\+SLOW$", "reply": ["slow"], "delay_ms": 300},
        {"match": r"^AT\+CGMM$", "builtin": True, "delay_ms": 400},
    ]

    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)

    def test_rules_before_built_in_behaviour(self):
        self.assertEqual(self.at("AT+CSQ"), "\r\n+CSQ: 31,0\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT+CSQ"), "\r\n+CSQ: 31,0\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT+CSQ"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT+CPIN?"), "\r\n+CME ERROR: 14\r\n")
        self.assertEqual(self.at("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n")
        os.write(self.fd, b"AT+RAW\r")
        self.assertEqual(self.read_until(r"OK\r\n$"), "\r\nERROR 5\r\nOK\r\n")

    def test_no_final_silence_and_delay(self):
        self.ctl(op="set", key="echo", value=True)
        os.write(self.fd, b"AT+HANG\r")
        self.assertEqual(self.read_until(r"\r$"), "AT+HANG\r")   # echo only
        os.write(self.fd, b"AT+DEAD\r")
        self.assertTrue(self.nothing_within(0.3))                 # not even the echo
        # a delayed reply holds back the next command until it is out
        os.write(self.fd, b"AT+SLOW\rAT\r")
        self.assertEqual(self.read_until(r"AT\r\r\nOK\r\n$"),
                         "AT+SLOW\r\r\nslow\r\n\r\nOK\r\nAT\r\r\nOK\r\n")

    def test_a_builtin_answer_comes_late_and_in_order(self):
        start = time.monotonic()
        os.write(self.fd, b"AT+CGMM\rAT+CGMI\r")
        self.assertEqual(self.read_until(r"ACME\r\n\r\nOK\r\n$"),
                         "\r\nUM3G\r\n\r\nOK\r\n\r\nACME\r\n\r\nOK\r\n")
        self.assertGreaterEqual(time.monotonic() - start, 0.4)

    def reopen(self):
        """The host closes the port; once the modem has seen it, opens it again."""
        self.close_port(self.fd)
        deadline = time.monotonic() + LIMIT
        while self.ctl(op="status")["connected"] and time.monotonic() < deadline:
            time.sleep(0.02)
        self.fd = self.open_port()

    def test_a_reply_held_through_a_hangup_comes_to_the_next_opener(self):
        self.ctl(op="set", key="echo", value=True)
        self.assertTrue(self.ctl(op="rules", rules=[{"match": r"^AT\+HELD$", "delay_ms": 600,
                                                     "through_hangup": True, "times": 1}])["ok"])
        os.write(self.fd, b"AT+HELD\rAT+CIMI\r")
        self.assertEqual(self.read_until(r"\r$"), "AT+HELD\r")
        self.reopen()
        # the held reply, then the command that waited behind it
        self.assertEqual(self.read_until(r"208011234567890\r\n\r\nOK\r\n$"),
                         "\r\nOK\r\nAT+CIMI\r\r\n208011234567890\r\n\r\nOK\r\n")
        # without the flag, closing the port drops what was held
        self.assertTrue(self.ctl(op="rules", rules=[{"match": r"^AT\+HELD$", "delay_ms": 600, "times": 1}])["ok"])
        os.write(self.fd, b"AT+HELD\r")
        self.assertEqual(self.read_until(r"\r$"), "AT+HELD\r")
        self.reopen()
        self.assertTrue(self.nothing_within(1.0))

    def test_status_tells_a_reply_is_held(self):
        self.assertFalse(self.ctl(op="status")["answering"])
        self.assertTrue(self.ctl(op="rules", rules=[{"match": r"^AT\+HELD$", "delay_ms": 60000}])["ok"])
        os.write(self.fd, b"AT+HELD\r")
        deadline = time.monotonic() + 10
        while not self.ctl(op="status")["answering"] and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(self.ctl(op="status")["answering"])
        self.assertTrue(self.nothing_within(0.3))
        # released: the held reply goes out at once, the next command follows
        os.write(self.fd, b"AT\r")
        self.assertEqual(self.ctl(op="release"), {"ok": True, "released": 1})
        self.assertEqual(self.read_until(r"OK\r\n\r\nOK\r\n$"), "\r\nOK\r\n\r\nOK\r\n")
        self.assertFalse(self.ctl(op="status")["answering"])
        self.assertEqual(self.ctl(op="release"), {"ok": True, "released": 0})

    def test_a_builtin_send_holds_its_answer_after_the_text(self):
        """A builtin rule's delay on a command that prompts holds the final
        result after the message's text, and the message with it: the
        prompt comes at once, nothing is in `sent` until the answer goes."""
        pdu, n = modemsim.encode_submit("", "+33600000001", "Hi")
        for through_hangup in (False, True):
            with self.subTest(through_hangup=through_hangup):
                self.assertTrue(self.ctl(op="rules", rules=[{"match": r"^AT\+CMGS=", "builtin": True,
                                                             "delay_ms": 60000, "times": 1,
                                                             "through_hangup": through_hangup}])["ok"])
                self.assertEqual(self.at("AT+CMGS=%d" % n), "\r\n> ")
                os.write(self.fd, pdu.hex().upper().encode() + b"\x1a")
                deadline = time.monotonic() + LIMIT
                while not self.ctl(op="status")["answering"] and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertTrue(self.ctl(op="status")["answering"])
                self.assertTrue(self.nothing_within(0.5))
                self.assertEqual(self.ctl(op="sent")["sent"], [])
                if through_hangup:
                    self.reopen()
                self.assertEqual(self.ctl(op="release"), {"ok": True, "released": 1})
                self.assertEqual(self.read_until(FINAL), "\r\n+CMGS: %d\r\n\r\nOK\r\n" % (1 + through_hangup))
                self.assertEqual([m["text"] for m in self.ctl(op="sent", clear=True)["sent"]], ["Hi"])
        # held without "through_hangup", a close drops the answer and the message
        self.assertTrue(self.ctl(op="rules", rules=[{"match": r"^AT\+CMGS=", "builtin": True,
                                                     "delay_ms": 60000, "times": 1}])["ok"])
        self.assertEqual(self.at("AT+CMGS=%d" % n), "\r\n> ")
        os.write(self.fd, pdu.hex().upper().encode() + b"\x1a")
        deadline = time.monotonic() + LIMIT
        while not self.ctl(op="status")["answering"] and time.monotonic() < deadline:
            time.sleep(0.02)
        self.reopen()
        self.assertFalse(self.ctl(op="status")["answering"])
        self.assertEqual(self.ctl(op="sent")["sent"], [])
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")

    def test_an_echo_cut_short_and_a_value_after_its_ok(self):
        self.ctl(op="set", key="echo", value=True)
        self.assertTrue(self.ctl(op="set", key="echo_cut", value=2)["ok"])
        self.assertEqual(self.at("AT+CGMI"), "AT+CG\r\r\nACME\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT"), "\r\r\nOK\r\n")
        self.ctl(op="set", key="echo_cut", value=0)
        self.ctl(op="set", key="echo", value=False)
        self.assertTrue(self.ctl(op="set", key="sreg_value_after_final_ms", value=150)["ok"])
        start = time.monotonic()
        # the value after the OK, and the next command's answer after the value
        os.write(self.fd, b"ATS3?\rAT+CGMM\r")
        self.assertEqual(self.read_until(r"\r\nOK\r\n$"), "\r\nOK\r\n")
        self.assertEqual(self.read_until(r"UM3G\r\n\r\nOK\r\n$"), "\r\n013\r\n\r\nUM3G\r\n\r\nOK\r\n")
        self.assertGreaterEqual(time.monotonic() - start, 0.14)
        self.ctl(op="set", key="sreg_format", value=[])
        self.assertEqual(self.at("ATS4?"), "\r\nOK\r\n")     # no value: nothing after the OK
        self.assertTrue(self.nothing_within(0.3))

    def test_unsolicited_lines_at_a_rate(self):
        lines = ["+CREG: 1", "^RSSI: 12", "+CSQ: 7,99"]
        self.assertTrue(self.ctl(op="urc_every", lines=lines, min_ms=50, max_ms=150, seed=3)["ok"])
        start = time.monotonic()
        got = []
        while len(got) < 6:
            got += [ln for ln in self.read_until(r"\r\n[^\r\n]+\r\n$").split("\r\n") if ln]
        elapsed = time.monotonic() - start
        self.assertTrue(set(got) <= set(lines), got)
        self.assertGreaterEqual(elapsed, 0.2)          # at the rate asked, not all at once
        # commands are still answered between them
        self.assertIn("208011234567890", self.at("AT+CIMI"))
        self.assertGreaterEqual(self.ctl(op="status")["urc_every_sent"], 6)
        self.assertTrue(self.ctl(op="urc_every", lines=[])["ok"])
        time.sleep(0.2)
        self.bufs[self.fd] = b""
        while not self.nothing_within(0.1):
            os.read(self.fd, 4096)
        self.assertTrue(self.nothing_within(0.5))
        self.assertFalse(self.ctl(op="urc_every", lines=lines, min_ms=0)["ok"])
        self.assertFalse(self.ctl(op="urc_every", lines=lines, min_ms=10, port=3)["ok"])

    def test_rules_added_at_run_time_and_bad_requests(self):
        self.assertTrue(self.ctl(op="rules", rules=[{"match": "^AT$", "final": "ERROR"}])["ok"])
        self.assertEqual(self.at("AT"), "\r\nERROR\r\n")
        self.assertTrue(self.ctl(op="clear_rules")["ok"])
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")
        self.assertFalse(self.ctl(op="rules", rules=[{"reply": []}])["ok"])
        self.assertFalse(self.ctl(op="rules", rules=[{"match": "("}])["ok"])
        self.assertFalse(self.ctl(op="nonsense")["ok"])
        self.assertFalse(self.ctl(op="set", key="nokey", value=1)["ok"])
        self.assertFalse(self.ctl(op="set", key="rssi", value="loud")["ok"])


class ControlTest(SimCase):
    def test_urc_alone_and_inside_a_reply(self):
        self.at("ATE0")
        self.assertTrue(self.ctl(op="urc", lines=['+CMTI: "SM",3'])["delivered"])
        self.assertEqual(self.read_until(r"\r\n$"), '\r\n+CMTI: "SM",3\r\n')
        self.ctl(op="set", key="cmgf", value=1)
        for i in (1, 2):
            self.ctl(op="sms_deliver", number="+3361", text="m%d" % i)
        self.read_until(r'"SM",2\r\n$')
        self.assertTrue(self.ctl(op="urc_in_reply", match=r"CMGL", after=2, lines=["+CDS: 6", "0006"])["ok"])
        reply = self.at('AT+CMGL="ALL"')
        self.assertEqual(reply.split("\r\n")[1:-1], [
            '+CMGL: 1,"REC UNREAD","+3361",,"%s"' % reply.split('"')[5], "m1", "",
            "+CDS: 6", "0006", "", '+CMGL: 2,"REC UNREAD","+3361",,"%s"' % reply.split('"')[11], "m2", "", "OK"])
        # used once
        self.assertNotIn("+CDS", self.at('AT+CMGL="ALL"'))

    def test_a_line_of_its_own_before_the_echo(self):
        self.assertTrue(self.ctl(op="urc_in_reply", match=r"^AT\+CSQ$", after=-1, lines=["SMS Ready"])["ok"])
        self.assertEqual(self.at("AT+CSQ"), "\r\nSMS Ready\r\nAT+CSQ\r\r\n+CSQ: 20,99\r\n\r\nOK\r\n")

    def test_urc_with_nobody_listening_is_dropped(self):
        self.close_port(self.fd)
        self.assertEqual(self.ctl(op="urc", lines=["RING"]), {"ok": True, "delivered": False})
        self.fd = self.open_port()
        self.assertEqual(self.at("AT"), "AT\r\r\nOK\r\n")

    def test_silent_mode(self):
        self.assertTrue(self.ctl(op="silent", on=True)["ok"])
        os.write(self.fd, b"AT\r")
        self.assertTrue(self.nothing_within(0.3))
        self.assertEqual(self.ctl(op="commands")["commands"], ["AT"])
        self.ctl(op="silent", on=False)
        self.assertEqual(self.at("AT+CGMI"), "AT+CGMI\r\r\nACME\r\n\r\nOK\r\n")
        self.assertEqual(self.ctl(op="commands", clear=True)["commands"], ["AT", "AT+CGMI"])
        self.assertEqual(self.ctl(op="commands")["commands"], [])

    def test_unplug_and_replug(self):
        self.at("ATE0")
        self.assertTrue(self.ctl(op="unplug")["ok"])
        self.assertFalse(os.path.lexists(self.link))
        r, _, _ = select.select([self.fd], [], [], LIMIT)
        self.assertTrue(r)
        try:
            self.assertEqual(os.read(self.fd, 10), b"")
        except OSError as e:
            self.assertEqual(e.errno, 5)
        self.assertFalse(self.ctl(op="unplug")["ok"])
        self.close_port(self.fd)
        r = self.ctl(op="replug")
        self.assertTrue(r["ok"])
        self.assertEqual(os.readlink(self.link), r["slave"])
        self.fd = self.open_port()
        self.assertEqual(self.at("AT"), "AT\r\r\nOK\r\n")    # power cycle: echo back on

    def test_text_mode_ends_when_the_port_closes(self):
        self.at("ATE0")
        self.at("AT+CMGF=1")
        self.at('AT+CMGS="+331"')
        self.close_port(self.fd)
        self.assertTrue(self.wait_closed())
        self.fd = self.open_port()
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")

    def wait_closed(self):
        end = time.monotonic() + LIMIT
        while time.monotonic() < end:
            if not self.ctl(op="status")["connected"]:
                return True
            time.sleep(0.01)
        return False

    def test_sigterm_cleans_up(self):
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(LIMIT), 0)
        self.assertFalse(os.path.lexists(self.link))
        self.assertFalse(os.path.lexists(self.control_path))

    def test_quit(self):
        self.assertTrue(self.ctl(op="quit")["ok"])
        self.assertEqual(self.proc.wait(LIMIT), 0)
        self.assertFalse(os.path.lexists(self.link))


class SignalBetweenWaitsTest(SimCase):
    """A signal whose handler is due while the loop is not inside its wait
    (under load: after the last check, before the wait begins) must still end
    the wait. Here the main thread blocks SIGTERM so that another thread takes
    it: the loop learns of it only through its own wake-up."""

    launcher = "\n".join([
        "import signal, sys, threading",
        "sys.path.insert(0, %r)" % HERE,
        "import modemsim",
        "threading.Thread(target=threading.Event().wait, daemon=True).start()",
        "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})",
        "sys.exit(modemsim.main(sys.argv[1:]))",
    ])

    def test_sigterm_ends_an_idle_loop(self):
        # the port is open and nothing is due: the loop waits with no time limit
        self.assertEqual(self.at("AT"), "AT\r\r\nOK\r\n")
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(LIMIT), 0)
        self.assertFalse(os.path.lexists(self.link))
        self.assertFalse(os.path.lexists(self.control_path))


class ConformanceTest(SimCase):
    """Answers real AT clients rely on (V.250, 27.007, 27.005), as tables of
    exchanges: bytes sent -> the whole reply expected."""

    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)

    def exchange(self, table):
        for sent, expected in table:
            with self.subTest(sent=sent):
                os.write(self.fd, sent)
                self.assertEqual(self.read_until(FINAL), expected)

    def test_command_line_editing_and_several_commands(self):
        self.exchange([
            (b"AT\x00\r", "\r\nOK\r\n"),                       # NUL before the line end
            (b"A\x01T+CG\x07MI\r", "\r\nACME\r\n\r\nOK\r\n"),  # other control characters
            (b"AT+CGMX\x08I\r", "\r\nACME\r\n\r\nOK\r\n"),     # backspace (S5) deletes
            (b"AT+CGMI\x08\x08\x08\x08\x08\x08\x08\x08AT+CGMM\r", "\r\nUM3G\r\n\r\nOK\r\n"),  # past the start
            (b"ATS5?\r", "\r\n008\r\n\r\nOK\r\n"),
            (b"ATS5=127\r", "\r\nOK\r\n"),
            (b"AT+CGMX\x7fI\r", "\r\nACME\r\n\r\nOK\r\n"),     # S5 is the editing character
            (b"ATS5=8\r", "\r\nOK\r\n"),
            (b"ATE0Q0+CMGF=0\r", "\r\nOK\r\n"),
            (b"ATQ0 V1 E0 S0=0 &C1 &D2 +FCLASS=0\r", "\r\nOK\r\n"),   # a dial-up client's init
            (b"AT+CMEE=1;+CREG=2\r", "\r\nOK\r\n"),
            (b"AT+CMEE?;+CREG?\r", '\r\n+CMEE: 1\r\n+CREG: 2,1,"1A2B","00C3D4E5",2\r\n\r\nOK\r\n'),
            (b"AT+CMGF=1;E0;+CMGF?\r", "\r\n+CMGF: 1\r\n\r\nOK\r\n"),   # a basic command after ';'
            (b'AT+CSCS="a;b";+CGMI\r', "\r\nERROR\r\n"),              # ';' inside quotes is text
            (b"AT+CGMI;+CMGF=7;+CGMM\r", "\r\nACME\r\n\r\nERROR\r\n"),  # the first error ends the line
        ])
        # the transcript holds the edited line
        self.assertIn("AT+CGMM", self.ctl(op="commands")["commands"])
        # control characters inside quotes stay: GSM text may hold them
        self.exchange([(b'AT+CSCS="GSM"\r', "\r\nOK\r\n"),
                       (b'AT+CPBW=1,"1",129,"\x00\x01x"\r', "\r\nOK\r\n")])
        self.assertEqual(self.ctl(op="get", key="phonebook")["value"]["SM"][0]["text"], "@\u00a3x")

    def test_s_register_reads_in_the_forms_modems_give(self):
        self.ctl(op="set", key="echo", value=False)
        self.assertEqual(self.at("ATS3?"), "\r\n013\r\n\r\nOK\r\n")    # V.250's three digits
        forms = [("%04d", "\r\n0013\r\n\r\nOK\r\n", "\r\n0010\r\n\r\nOK\r\n"),
                 (" %03d", "\r\n 013\r\n\r\nOK\r\n", "\r\n 010\r\n\r\nOK\r\n"),
                 ("%d", "\r\n13\r\n\r\nOK\r\n", "\r\n10\r\n\r\nOK\r\n"),
                 (["", "%03d", ""], "\r\n\r\n013\r\n\r\n\r\nOK\r\n", "\r\n\r\n010\r\n\r\n\r\nOK\r\n"),
                 ([], "\r\nOK\r\n", "\r\nOK\r\n"),
                 (None, "\r\nERROR\r\n", "\r\nERROR\r\n")]
        for form, s3, s4 in forms:
            with self.subTest(form=form):
                self.assertTrue(self.ctl(op="set", key="sreg_format", value=form)["ok"])
                self.assertEqual(self.at("ATS3?"), s3)
                self.assertEqual(self.at("ATS4?"), s4)
        # the form is the modem's own: a reset keeps it, and the value read
        # is the register's as written
        self.ctl(op="set", key="sreg_format", value="%02d")
        self.at("ATZ")
        self.ctl(op="set", key="echo", value=False)
        self.assertEqual(self.at("ATS5?"), "\r\n08\r\n\r\nOK\r\n")
        self.at("ATS3=7")
        self.assertEqual(self.at("ATS3?"), "\r\n07\r\n\r\nOK\r\n")

    def test_echo_is_of_the_bytes_received(self):
        self.ctl(op="set", key="echo", value=True)
        self.exchange([(b"AT\x00\r", "AT\x00\r\r\nOK\r\n")])

    def test_dial_modifiers(self):
        self.ctl(op="set", key="guard_ms", value=50)
        for dial in (b"ATDT*99***1#\r", b"ATDP*99#\r", b"ATD*99***1#\r", b"atdt*99#\r", b"ATD*99**1*1#\r"):
            with self.subTest(dial=dial):
                self.exchange([(dial, "\r\nCONNECT\r\n")])
                self.assertTrue(self.nothing_within(0.1))    # the guard time before the escape
                os.write(self.fd, b"+++")
                self.assertEqual(self.read_until(FINAL), "\r\nOK\r\n")
                self.exchange([(b"ATH\r", "\r\nOK\r\n")])
        self.exchange([(b"ATDT0612345678;\r", "\r\nNO CARRIER\r\n"),
                       (b"ATD*98#\r", "\r\nNO CARRIER\r\n")])

    def test_packet_domain_attach(self):
        self.exchange([
            (b"AT+CGATT=?\r", "\r\n+CGATT: (0,1)\r\n\r\nOK\r\n"),
            (b"AT+CGATT?\r", "\r\n+CGATT: 1\r\n\r\nOK\r\n"),
            (b"AT+CGREG?\r", "\r\n+CGREG: 0,1\r\n\r\nOK\r\n"),
            (b"AT+CGREG=2\r", "\r\nOK\r\n"),
            (b"AT+CGREG?\r", '\r\n+CGREG: 2,1,"1A2B","00C3D4E5",2\r\n\r\nOK\r\n'),
            (b"AT+CGATT=0\r", '\r\n+CGREG: 0\r\n\r\nOK\r\n'),            # registration follows
            (b"AT+CGATT?\r", "\r\n+CGATT: 0\r\n\r\nOK\r\n"),
            (b"AT+CGREG?\r", "\r\n+CGREG: 2,0\r\n\r\nOK\r\n"),
            (b"AT+CREG?\r", "\r\n+CREG: 0,1\r\n\r\nOK\r\n"),             # circuit side stays
            (b"AT+CGATT=1\r", '\r\n+CGREG: 1,"1A2B","00C3D4E5",2\r\n\r\nOK\r\n'),
            (b"AT+CGATT=2\r", "\r\nERROR\r\n"),
            (b"AT+CGATT=0\r", '\r\n+CGREG: 0\r\n\r\nOK\r\n'),
            (b"ATD*99#\r", '\r\n+CGREG: 1,"1A2B","00C3D4E5",2\r\n\r\nCONNECT\r\n'),  # dialling attaches
        ])
        self.ctl(op="hangup")
        self.read_until(FINAL)
        self.ctl(op="set", key="reg", value=0)
        self.read_until(r"\+CGREG: 0\r\n$")
        self.exchange([(b"AT+CGATT=0\r", '\r\n+CGREG: 0\r\n\r\nOK\r\n'),
                       (b"AT+CGATT=1\r", "\r\n+CME ERROR: 30\r\n")])   # no network to attach to

    def test_message_service(self):
        self.exchange([
            (b"AT+CSMS?\r", "\r\n+CSMS: 0,1,1,0\r\n\r\nOK\r\n"),
            (b"AT+CSMS=?\r", "\r\n+CSMS: (0,1)\r\n\r\nOK\r\n"),
            (b"AT+CSMS=1\r", "\r\n+CSMS: 1,1,0\r\n\r\nOK\r\n"),
            (b"AT+CSMS?\r", "\r\n+CSMS: 1,1,1,0\r\n\r\nOK\r\n"),
            (b"AT+CSMS=2\r", "\r\nERROR\r\n"),
            (b"AT+CSMS=0\r", "\r\n+CSMS: 1,1,0\r\n\r\nOK\r\n"),
            (b"AT+CMGF?\r", "\r\n+CMGF: 0\r\n\r\nOK\r\n"),               # PDU mode from power-on
            (b"AT+CNMI=?\r", "\r\n+CNMI: (0-2),(0-3),(0),(0-2),(0,1)\r\n\r\nOK\r\n"),
            (b"AT+CNMI=2,1,2,0,0\r", "\r\nERROR\r\n"),                  # no cell broadcast
        ])

    def test_new_message_indication_modes(self):
        self.ctl(op="set", key="cmgf", value=1)
        # <mode> 0: indications are held in the modem ...
        self.exchange([(b"AT+CNMI=0,1,0,1,0\r", "\r\nOK\r\n")])
        self.assertEqual(self.ctl(op="sms_deliver", number="+331", text="a")["index"], 1)
        self.assertFalse(self.ctl(op="status_report", mr=5, number="+332")["delivered"])
        self.assertTrue(self.nothing_within(0.2))
        # ... and flushed after the OK when <mode> 2 comes with <bfr> 0
        os.write(self.fd, b"AT+CNMI=2,1,0,1,0\r")
        self.assertRegex(self.read_until(r'\+CDS: [^\r]*\r\n$'),
                         r'^\r\nOK\r\n\r\n\+CMTI: "SM",1\r\n\r\n\+CDS: 6,5,"\+332",145,"[^"]+","[^"]+",0\r\n$')
        # <bfr> 1 clears what was held
        self.exchange([(b"AT+CNMI=0,1,0,0,0\r", "\r\nOK\r\n")])
        self.ctl(op="sms_deliver", number="+331", text="b")
        self.exchange([(b"AT+CNMI=1,1,0,0,1\r", "\r\nOK\r\n")])
        self.assertTrue(self.nothing_within(0.2))
        # <mode> 1 drops an indication while waiting for text after "> ",
        # <mode> 2 holds it until the prompt is done
        for mode, after in ((1, ""), (2, '\r\n+CMTI: "SM",4\r\n')):
            with self.subTest(mode=mode):
                self.exchange([(b"AT+CNMI=%d,1,0,0,0\r" % mode, "\r\nOK\r\n"),
                               (b'AT+CMGS="+333"\r', "\r\n> ")])
                r = self.ctl(op="sms_deliver", number="+331", text="c")
                self.assertTrue(self.nothing_within(0.2))
                os.write(self.fd, b"x\x1a")
                self.assertEqual(self.read_until(r"OK\r\n" + re.escape(after) + "$"),
                                 "\r\n+CMGS: %d\r\n\r\nOK\r\n%s" % (mode, after))
                self.assertEqual(r["index"], mode + 2)
        # <mt> 3: a class 3 message goes straight to the TE, another is stored
        self.exchange([(b"AT+CNMI=2,3,0,0,0\r", "\r\nOK\r\n"), (b"AT+CMGF=0\r", "\r\nOK\r\n")])
        plain = modemsim.encode_deliver("", "+331", "d", "26/12/14,09:30:00+04")[0].hex().upper()
        class3 = plain[:14] + "13" + plain[16:]   # data coding scheme: class 3
        self.assertEqual(plain[14:16], "00")
        self.assertEqual(self.ctl(op="sms_deliver", pdu=plain)["index"], 5)
        self.assertEqual(self.read_until(r"\r\n$"), '\r\n+CMTI: "SM",5\r\n')
        self.assertFalse(self.ctl(op="sms_deliver", pdu=class3)["stored"])
        self.assertEqual(self.read_until(r"\r\n[0-9A-F]+\r\n$"), "\r\n+CMT: ,%d\r\n%s\r\n" % (len(class3) // 2 - 1, class3))

    def test_status_report_stored_and_announced(self):
        self.exchange([(b"AT+CNMI=2,1,0,2,0\r", "\r\nOK\r\n")])
        r = self.ctl(op="status_report", mr=9, number="+33600000001", status=0)
        self.assertEqual((r["delivered"], r["memory"], r["index"]), (True, "SM", 1))
        self.assertEqual(self.read_until(r"\r\n$"), '\r\n+CDSI: "SM",1\r\n')
        lines = self.lines(self.at("AT+CMGR=1"))
        rep = modemsim.decode_pdu(lines[1])
        self.assertEqual((lines[0][:11], rep["kind"], rep["mr"], rep["number"], rep["status"]),
                         ("+CMGR: 0,,2", "status-report", 9, "+33600000001", 0))
        self.at("AT+CMGF=1")
        self.assertRegex(self.lines(self.at('AT+CMGL="ALL"'))[0],
                         r'^\+CMGL: 1,"REC READ",6,9,"\+33600000001",145,"[^"]+","[^"]+",0$')
        self.exchange([(b"AT+CMGD=1\r", "\r\nOK\r\n")])

    def test_direct_delivery_acknowledged_in_phase_2_plus(self):
        self.exchange([(b"AT+CNMA\r", "\r\n+CMS ERROR: 340\r\n"),
                       (b"AT+CSMS=1\r", "\r\n+CSMS: 1,1,0\r\n\r\nOK\r\n"),
                       (b"AT+CNMI=2,2,0,0,0\r", "\r\nOK\r\n")])
        self.ctl(op="sms_deliver", number="+331", text="e")
        self.read_until(r"\r\n[0-9A-F]+\r\n$")
        self.exchange([(b"AT+CNMA\r", "\r\nOK\r\n"), (b"AT+CNMA\r", "\r\n+CMS ERROR: 340\r\n")])

    def test_phonebook_read_of_empty_and_outside_locations(self):
        self.exchange([
            (b'AT+CPBW=2,"123",129,"a"\r', "\r\nOK\r\n"),
            (b"AT+CPBR=1\r", "\r\nOK\r\n"),                  # one empty location
            (b"AT+CPBR=3,5\r", "\r\nOK\r\n"),                # a range of empty ones
            (b"AT+CPBR=1,3\r", '\r\n+CPBR: 2,"123",129,"a"\r\n\r\nOK\r\n'),
            (b"AT+CPBR=0\r", "\r\n+CME ERROR: 21\r\n"),
            (b"AT+CPBR=251\r", "\r\n+CME ERROR: 21\r\n"),
            (b"AT+CPBR=249,251\r", "\r\n+CME ERROR: 21\r\n"),
        ])
        self.ctl(op="set", key="phonebook_empty_error", value=22)
        self.exchange([(b"AT+CPBR=1\r", "\r\n+CME ERROR: 22\r\n"),
                       (b"AT+CPBR=3,5\r", "\r\nOK\r\n"),
                       (b"AT+CPBR=2\r", '\r\n+CPBR: 2,"123",129,"a"\r\n\r\nOK\r\n')])

    def test_battery_charge(self):
        self.exchange([(b"AT+CBC\r", "\r\n+CBC: 0,80\r\n\r\nOK\r\n"),
                       (b"AT+CBC=?\r", "\r\n+CBC: (0-3),(0-100)\r\n\r\nOK\r\n")])
        self.ctl(op="set", key="bcs", value=1)
        self.ctl(op="set", key="bcl", value=35)
        self.exchange([(b"AT+CBC\r", "\r\n+CBC: 1,35\r\n\r\nOK\r\n")])


class EmptyLocationErrorTest(SimCase):
    state = {"phonebook_empty_error": 22}

    def test_state_option_answers_an_empty_location_with_an_error(self):
        self.at("ATE0")
        self.assertEqual(self.at("AT+CPBR=7"), "\r\n+CME ERROR: 22\r\n")


class TwoPortTest(SimCase):
    """Two ptys of one modem: both answer AT on one state."""

    second_port = True
    state = {"sim": "pin"}

    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)
        self.fd2 = self.open_port(self.link2)

    def open_port(self, path=None):
        fd = os.open(path or self.link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        termios.tcflush(fd, termios.TCIOFLUSH)
        self.fds.append(fd)
        self.bufs[fd] = b""
        return fd

    def test_both_ports_share_one_state(self):
        self.assertNotEqual(os.readlink(self.link), os.readlink(self.link2))
        self.assertEqual(self.at('AT+CPIN="1234"', self.fd2), "\r\nOK\r\n")
        self.assertEqual(self.at("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT+CMGF=1", self.fd2), "\r\nOK\r\n")
        self.assertEqual(self.lines(self.at("AT+CMGF?")), ["+CMGF: 1"])
        self.assertEqual(self.ctl(op="commands", port=2)["commands"], ['AT+CPIN="1234"', "AT+CMGF=1"])
        self.assertEqual(self.ctl(op="commands")["commands"],
                         ['AT+CPIN="1234"', "AT+CPIN?", "AT+CMGF=1", "AT+CMGF?"])
        self.assertFalse(self.ctl(op="commands", port=3)["ok"])

    def test_data_call_on_one_port_while_the_other_answers(self):
        self.at('AT+CPIN="1234"')
        self.ctl(op="set", key="guard_ms", value=100)
        self.assertEqual(self.at("ATD*99#", self.fd2), "\r\nCONNECT\r\n")
        os.write(self.fd2, b"AT\r")                       # data now, not a command
        self.assertEqual(self.at("AT+CSQ"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n")
        self.assertTrue(self.nothing_within(0.2, self.fd2))
        st = self.ctl(op="status")
        self.assertEqual((st["in_call"], st["online"], st["call_port"]), (True, True, 2))
        # unsolicited codes go to the port in command mode
        self.assertTrue(self.ctl(op="urc", lines=["RING"])["delivered"])
        self.assertEqual(self.read_until(r"RING\r\n$"), "\r\nRING\r\n")
        # hanging up on the AT port ends the call on the data port
        self.assertEqual(self.at("ATH"), "\r\nOK\r\n")
        self.assertEqual(self.read_until(FINAL, self.fd2), "\r\nNO CARRIER\r\n")
        self.assertEqual(self.at("AT", self.fd2), "\r\nOK\r\n")

    def test_unsolicited_lines_at_a_rate_to_both_ports(self):
        self.assertTrue(self.ctl(op="urc_every", lines=["+CREG: 1"], min_ms=50, max_ms=100, port="all")["ok"])
        for fd in (self.fd, self.fd2):
            self.assertEqual(self.read_until(r"\r\n\+CREG: 1\r\n$", fd)[-12:], "\r\n+CREG: 1\r\n")
        self.ctl(op="urc_every", lines=[])

    def test_unsolicited_codes_reach_the_open_port(self):
        self.close_port(self.fd)
        self.assertTrue(self.wait_for(lambda: not self.ctl(op="status")["connected"]))
        self.assertTrue(self.ctl(op="urc", lines=["+CREG: 1"])["delivered"])
        self.assertEqual(self.read_until(r"\r\n$", self.fd2), "\r\n+CREG: 1\r\n")
        self.fd = self.open_port()
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")
        self.assertTrue(self.ctl(op="urc", lines=["+X: 2"], port=2)["delivered"])
        self.assertEqual(self.read_until(r"\r\n$", self.fd2), "\r\n+X: 2\r\n")
        self.assertTrue(self.nothing_within(0.2))

    def test_echo_is_a_setting_of_each_port(self):
        self.ctl(op="set", key="echo", value=True)     # every port
        self.assertEqual(self.at("ATE0"), "ATE0\r\r\nOK\r\n")
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")
        self.assertEqual(self.at("AT", self.fd2), "AT\r\r\nOK\r\n")
        self.assertEqual(self.at("ATE0", self.fd2), "ATE0\r\r\nOK\r\n")
        self.assertEqual(self.at("AT", self.fd2), "\r\nOK\r\n")
        self.assertEqual(self.at("ATZ"), "\r\nOK\r\n")            # back to the power-on echo
        self.assertEqual(self.at("AT"), "AT\r\r\nOK\r\n")
        self.assertEqual(self.at("AT", self.fd2), "\r\nOK\r\n")

    def test_rules_for_one_port(self):
        self.ctl(op="rules", rules=[{"match": "^AT$", "final": "ERROR", "port": 2}])
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")
        self.assertEqual(self.at("AT", self.fd2), "\r\nERROR\r\n")

    def test_unplug_and_replug_take_both_ports(self):
        self.at('AT+CPIN="1234"', self.fd2)
        self.assertTrue(self.ctl(op="unplug")["ok"])
        self.assertFalse(os.path.lexists(self.link))
        self.assertFalse(os.path.lexists(self.link2))
        for fd in (self.fd, self.fd2):
            r, _, _ = select.select([fd], [], [], LIMIT)
            self.assertTrue(r)
            self.close_port(fd)
        r = self.ctl(op="replug")
        self.assertTrue(r["ok"])
        self.assertEqual((os.readlink(self.link), os.readlink(self.link2)), (r["slave"], r["slave2"]))
        self.fd, self.fd2 = self.open_port(), self.open_port(self.link2)
        self.assertEqual(self.at("AT+CPIN?", self.fd2), "AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n")
        self.assertEqual(self.at("AT"), "AT\r\r\nOK\r\n")

    def wait_for(self, cond, limit=LIMIT):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if cond():
                return True
            time.sleep(0.01)
        return False



class ApplicationPortTest(SimCase):
    """A modem whose second port is its application port (--urc-port 2):
    every unsolicited code goes there, whichever port caused it and whether
    or not the modem port holds a data call."""

    second_port = True
    args = ("--urc-port", "2")
    state = {"apns": ["internet"]}

    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)
        self.fd2 = self.open_port(self.link2)

    open_port = TwoPortTest.open_port
    wait_for = TwoPortTest.wait_for

    def test_codes_go_to_the_application_port_idle_and_during_a_call(self):
        self.assertEqual(self.at("AT+CNMI=2,1,0,1,0", self.fd2), "\r\nOK\r\n")
        self.assertTrue(self.ctl(op="sms_deliver", number="+33611223344", text="idle")["stored"])
        self.assertEqual(self.read_until(r"\r\n$", self.fd2), '\r\n+CMTI: "SM",1\r\n')
        self.assertTrue(self.nothing_within(0.3))
        # the modem port online: the link of indications is still free
        self.assertEqual(self.at("ATD*99***1#"), "\r\nCONNECT\r\n")
        self.assertTrue(self.ctl(op="sms_deliver", number="+33611223344", text="online")["stored"])
        self.assertEqual(self.read_until(r"\r\n$", self.fd2), '\r\n+CMTI: "SM",2\r\n')
        self.assertEqual(self.lines(self.at("AT+CMGR=2", self.fd2))[0][:8], "+CMGR: 0")
        self.assertTrue(self.ctl(op="hangup")["ok"])
        self.assertEqual(self.read_until(FINAL), "\r\nNO CARRIER\r\n")

    def test_codes_a_command_causes_follow_its_result_on_the_application_port(self):
        self.assertEqual(self.at("AT+CGACT=1,1"), "\r\nOK\r\n")
        self.assertEqual(self.read_until(r"IPDPACT: 1,1\r\n$", self.fd2),
                         "\r\n+IPDPACT: 1,2\r\n\r\n+IPDPACT: 1,1\r\n")
        self.assertTrue(self.nothing_within(0.3))

    def test_without_the_application_port_open_codes_go_where_they_usually_do(self):
        self.close_port(self.fd2)
        self.assertTrue(self.wait_for(lambda: not self.ctl(op="status")["connected2"]))
        self.assertTrue(self.ctl(op="urc", lines=["+CREG: 1"])["delivered"])
        self.assertEqual(self.read_until(r"CREG: 1\r\n$"), "\r\n+CREG: 1\r\n")


class ExchangeCase(SimCase):
    def setUp(self):
        super().setUp()
        self.ctl(op="set", key="echo", value=False)

    def exchange(self, table):
        for sent, expected in table:
            with self.subTest(sent=sent):
                os.write(self.fd, sent)
                self.assertEqual(self.read_until(FINAL), expected)


class SimSecurityTest(ExchangeCase):
    state = {"sim": "pin", "personalisation": "PN"}

    def test_retry_counters_follow_wrong_codes(self):
        self.exchange([
            (b"AT$PINCNT?\r", "\r\n$PINCNT: 3,3,10,10\r\n\r\nOK\r\n"),
            (b'AT+CPIN="9999"\r', "\r\n+CME ERROR: 16\r\n"),
            (b"AT$PINCNT?\r", "\r\n$PINCNT: 2,3,10,10\r\n\r\nOK\r\n"),
            (b"AT+CPINR\r", "\r\n+CPINR: SIM PIN,2,3\r\n+CPINR: SIM PIN2,3,3\r\n"
                            "+CPINR: SIM PUK,10,10\r\n+CPINR: SIM PUK2,10,10\r\n\r\nOK\r\n"),
            (b'AT+CPINR="SIM PUK*"\r', "\r\n+CPINR: SIM PUK,10,10\r\n+CPINR: SIM PUK2,10,10\r\n\r\nOK\r\n"),
            (b'AT+CPIN="1234"\r', "\r\nOK\r\n"),
            (b"AT$PINCNT?\r", "\r\n$PINCNT: 3,3,10,10\r\n\r\nOK\r\n"),   # the right PIN resets it
        ])

    def test_network_lock_asks_its_code_after_the_pin(self):
        self.exchange([
            (b'AT+CPIN="1234"\r', "\r\nOK\r\n"),
            (b"AT+CPIN?\r", "\r\n+CPIN: PH-NET PIN\r\n\r\nOK\r\n"),
            (b"AT+CIMI\r", "\r\n+CME ERROR: 40\r\n"),
            (b"AT+CMGL=4\r", "\r\n+CMS ERROR: 312\r\n"),
            (b"AT+CREG?\r", "\r\n+CREG: 0,0\r\n\r\nOK\r\n"),
            (b'AT+CLCK="PN",0,"00000000"\r', "\r\n+CME ERROR: 16\r\n"),
            (b'AT+CLCK="PN",0,"12341234"\r', "\r\nOK\r\n"),     # unlocks and switches the lock off
            (b"AT+CPIN?\r", "\r\n+CPIN: READY\r\n\r\nOK\r\n"),
            (b'AT+CLCK="PN",2\r', "\r\n+CLCK: 0\r\n\r\nOK\r\n"),
            (b"AT+CREG?\r", "\r\n+CREG: 0,1\r\n\r\nOK\r\n"),
        ])

    def test_network_code_through_cpin_keeps_the_lock_and_replug_asks_again(self):
        self.exchange([(b'AT+CPIN="1234"\r', "\r\nOK\r\n"),
                       (b'AT+CPIN="12341234"\r', "\r\nOK\r\n"),
                       (b'AT+CLCK="PN",2\r', "\r\n+CLCK: 1\r\n\r\nOK\r\n")])
        self.ctl(op="set", key="personalisation", value="PN")   # this SIM still fails the lock
        self.ctl(op="unplug")
        self.close_port(self.fd)
        self.ctl(op="replug")
        self.fd = self.open_port()
        self.exchange([(b"ATE0\r", "ATE0\r\r\nOK\r\n"),
                       (b"AT+CPIN?\r", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"),
                       (b'AT+CPIN="1234"\r', "\r\nOK\r\n"),
                       (b"AT+CPIN?\r", "\r\n+CPIN: PH-NET PIN\r\n\r\nOK\r\n")])


class FacilityLockTest(ExchangeCase):
    def test_locks_with_codes_and_capacity_query(self):
        self.exchange([
            (b"AT+CLCK=?\r", '\r\n+CLCK: ("SC","PS","PN","PU","PP","PC","FD")\r\n\r\nOK\r\n'),
            (b'AT+CLCK="PN",2\r', "\r\n+CLCK: 0\r\n\r\nOK\r\n"),
            (b'AT+CLCK="PN",1,"12341234"\r', "\r\nOK\r\n"),
            (b'AT+CLCK="PN",2\r', "\r\n+CLCK: 1\r\n\r\nOK\r\n"),
            (b'AT+CLCK="PU",1,"1"\r', "\r\n+CME ERROR: 16\r\n"),
            (b'AT+CLCK="PU",2\r', "\r\n+CLCK: 0\r\n\r\nOK\r\n"),
            (b'AT+CLCK="PS",1,"1234"\r', "\r\nOK\r\n"),
            (b'AT+CLCK="PP",1\r', "\r\nERROR\r\n"),                # a code is needed
            (b'AT+CLCK="XX",2\r', "\r\n+CME ERROR: 4\r\n"),
            (b'AT+CLCK="PN",3,"12341234"\r', "\r\nERROR\r\n"),
            (b'AT+CPWD=?\r', '\r\n+CPWD: ("SC",8),("P2",8),("PS",8),("PN",8),("PU",8),("PP",8),("PC",8)\r\n\r\nOK\r\n'),
            (b'AT+CPWD="PN","12341234","87654321"\r', "\r\nOK\r\n"),
            (b'AT+CLCK="PN",0,"12341234"\r', "\r\n+CME ERROR: 16\r\n"),
            (b'AT+CLCK="PN",0,"87654321"\r', "\r\nOK\r\n"),
            (b'AT+CPWD="PC","12341234","12a"\r', "\r\n+CME ERROR: 3\r\n"),  # codes are digits
            # fixed dialling uses PIN2
            (b'AT+CLCK="FD",1,"0000"\r', "\r\n+CME ERROR: 16\r\n"),
            (b'AT+CLCK="FD",1,"5678"\r', "\r\nOK\r\n"),
            (b'AT+CLCK="FD",2\r', "\r\n+CLCK: 1\r\n\r\nOK\r\n"),
            (b'AT+CPWD="P2","5678","1111"\r', "\r\nOK\r\n"),
            (b"AT$PINCNT?\r", "\r\n$PINCNT: 3,3,10,10\r\n\r\nOK\r\n"),
        ])
        locks = self.ctl(op="get", key="locks")["value"]
        self.assertEqual([locks[f]["on"] for f in ("PS", "PN", "PU", "PP", "PC", "FD")],
                         [True, False, False, False, False, True])
        self.assertEqual(self.ctl(op="get", key="pin2")["value"], "1111")
        # a lock switched on from the control socket
        self.assertTrue(self.ctl(op="lock", facility="PC", on=True)["ok"])
        self.exchange([(b'AT+CLCK="PC",2\r', "\r\n+CLCK: 1\r\n\r\nOK\r\n")])
        self.assertFalse(self.ctl(op="lock", facility="ZZ", on=True)["ok"])

    def test_pin2_blocks_after_three_wrong(self):
        self.exchange([(b'AT+CLCK="FD",1,"0000"\r', "\r\n+CME ERROR: 16\r\n"),
                       (b'AT+CLCK="FD",1,"0000"\r', "\r\n+CME ERROR: 16\r\n"),
                       (b'AT+CLCK="FD",1,"0000"\r', "\r\n+CME ERROR: 18\r\n"),
                       (b'AT+CLCK="FD",1,"5678"\r', "\r\n+CME ERROR: 18\r\n"),
                       (b"AT$PINCNT?\r", "\r\n$PINCNT: 3,0,10,10\r\n\r\nOK\r\n")])


class StartStateTest(unittest.TestCase):
    """The shipped start states: PIN-locked, PUK-locked, network-locked."""

    def test_state_files(self):
        cases = [("pin-locked.json", "SIM PIN", "$PINCNT: 3,3,10,10"),
                 ("puk-locked.json", "SIM PUK", "$PINCNT: 0,3,10,10"),
                 ("network-locked.json", "PH-NET PIN", "$PINCNT: 3,3,10,10")]
        for name, cpin, counts in cases:
            with self.subTest(state=name):
                case = SimCase("run")
                with open(os.path.join(HERE, "states", name)) as f:
                    case.state = json.load(f)
                case.setUp()
                try:
                    case.at("ATE0")
                    self.assertEqual(case.lines(case.at("AT+CPIN?")), ["+CPIN: " + cpin])
                    self.assertEqual(case.lines(case.at("AT$PINCNT?")), [counts])
                finally:
                    case.tearDown()


class NetworkGrowthTest(ExchangeCase):
    def test_operator_scan_is_slow_and_standard(self):
        self.ctl(op="set", key="cops_scan_ms", value=600)
        t0 = time.monotonic()
        os.write(self.fd, b"AT+COPS=?\rAT+CSQ\r")
        reply = self.read_until(r"\+CSQ: 20,99\r\n\r\nOK\r\n$")
        self.assertGreaterEqual(time.monotonic() - t0, 0.55)    # the scan holds the line
        self.assertEqual(reply, '\r\n+COPS: (2,"Simnet","SIMNET","20801",2),(1,"Othernet","OTHER","20802",2),'
                                '(3,"Closednet","CLOSED","20803",0),,(0,1,2,3,4),(0,1,2)\r\n\r\nOK\r\n'
                                "\r\n+CSQ: 20,99\r\n\r\nOK\r\n")

    def test_selection_roaming_and_automatic_again(self):
        self.exchange([
            (b'AT+COPS=1,2,"20802"\r', "\r\nOK\r\n"),
            (b"AT+CREG?\r", "\r\n+CREG: 0,5\r\n\r\nOK\r\n"),
            (b"AT+CIND?\r", "\r\n+CIND: 4,4,1,1,0,0,0,0\r\n\r\nOK\r\n"),
            (b"AT+COPS=3,0;+COPS?\r", '\r\n+COPS: 1,0,"Othernet",2\r\n\r\nOK\r\n'),
            (b'AT+COPS=1,2,"20801",2\r', "\r\nOK\r\n"),                # with its access technology
            (b"AT+CREG?\r", "\r\n+CREG: 0,1\r\n\r\nOK\r\n"),
            (b"AT+COPS=0\r", "\r\nOK\r\n"),
            (b"AT+COPS?\r", '\r\n+COPS: 0,0,"Simnet",2\r\n\r\nOK\r\n'),
            (b'AT+COPS=1,2,"99999"\r', "\r\n+CME ERROR: 30\r\n"),
        ])

    def test_network_type_and_mode(self):
        self.exchange([
            (b"AT$NWTYPE?\r", '\r\n$NWTYPE: "WCDMA","WCDMA",20\r\n\r\nOK\r\n'),
            (b"AT$NWMODE?\r", "\r\n$NWMODE: 0,0\r\n\r\nOK\r\n"),
            (b"AT+WS46?\r", "\r\n+WS46: 25\r\n\r\nOK\r\n"),
            (b"AT$NWMODE=2,1\r", "\r\nOK\r\n"),                      # 2G only, 2G first
            (b"AT$NWMODE?\r", "\r\n$NWMODE: 2,1\r\n\r\nOK\r\n"),
            (b"AT+WS46?\r", "\r\n+WS46: 12\r\n\r\nOK\r\n"),
            (b"AT$NWTYPE?\r", '\r\n$NWTYPE: "GSM","GSM",20\r\n\r\nOK\r\n'),
            (b"AT+COPS?\r", '\r\n+COPS: 0,0,"Simnet",2\r\n\r\nOK\r\n'),
            (b"AT+WS46=22\r", "\r\nOK\r\n"),
            (b"AT$NWMODE?\r", "\r\n$NWMODE: 1,1\r\n\r\nOK\r\n"),
            (b"AT$NWTYPE?\r", '\r\n$NWTYPE: "WCDMA","WCDMA",20\r\n\r\nOK\r\n'),
            (b"AT$NWMODE=3\r", "\r\nERROR\r\n"),
            (b"AT+WS46=7\r", "\r\n+CME ERROR: 4\r\n"),
            (b"AT+CFUN=4\r", "\r\nOK\r\n"),                           # flight mode
            (b"AT+CFUN?\r", "\r\n+CFUN: 4\r\n\r\nOK\r\n"),
            (b"AT$NWTYPE?\r", '\r\n$NWTYPE: "NO SERVICE","NONE",99\r\n\r\nOK\r\n'),
        ])
        self.ctl(op="set", key="cfun", value=1)
        self.ctl(op="set", key="nwtype", value="HSDPA")
        self.exchange([(b"AT$NWTYPE?\r", '\r\n$NWTYPE: "HSDPA","WCDMA",20\r\n\r\nOK\r\n'),
                       (b"AT+CREG=2;+CREG?\r", '\r\n+CREG: 2,1,"1A2B","00C3D4E5",4\r\n\r\nOK\r\n')])

    def test_indicators_and_their_events(self):
        self.exchange([
            (b"AT+CIND=?\r", '\r\n+CIND: ("battchg",(0-5)),("signal",(0-5)),("service",(0-1)),("roam",(0-1)),'
                             '("message",(0-1)),("call",(0-1)),("smsfull",(0-1)),("charger",(0-1))\r\n\r\nOK\r\n'),
            (b"AT+CIND?\r", "\r\n+CIND: 4,4,1,0,0,0,0,0\r\n\r\nOK\r\n"),
            (b"AT+CBC\r", "\r\n+CBC: 0,80\r\n\r\nOK\r\n"),
        ])
        # no events until +CMER asks for them
        self.ctl(op="set", key="rssi", value=5)
        self.assertFalse(self.ctl(op="refresh")["delivered"])
        self.exchange([(b"AT+CMER=3,0,0,1\r", "\r\nOK\r\n"),
                       (b"AT+CMER?\r", "\r\n+CMER: 3,0,0,1,0\r\n\r\nOK\r\n"),
                       (b"AT+CMER=3,0,0,2\r", "\r\nERROR\r\n")])
        self.assertTrue(self.nothing_within(0.2))
        self.ctl(op="set", key="bcs", value=1)
        self.assertEqual(self.read_until(r"\r\n$"), "\r\n+CIEV: 8,1\r\n")
        self.ctl(op="set", key="rssi", value=31)
        self.assertEqual(self.read_until(r"\r\n$"), "\r\n+CIEV: 2,5\r\n")
        self.ctl(op="set", key="reg", value=5)
        self.assertEqual(self.read_until(r"\+CIEV: 4,1\r\n$"), "\r\n+CIEV: 4,1\r\n")
        self.exchange([(b"AT+CBC\r", "\r\n+CBC: 1,80\r\n\r\nOK\r\n")])
        # a refresh on request, and events of a command after its reply
        self.assertTrue(self.ctl(op="refresh")["delivered"])
        self.assertEqual(self.read_until(r"\r\n$"), "\r\n+CIEV: 2,5\r\n")
        os.write(self.fd, b"AT+CFUN=4\r")
        self.assertEqual(self.read_until(r"\+CIEV: 4,0\r\n$"),
                         "\r\nOK\r\n\r\n+CIEV: 2,0\r\n\r\n+CIEV: 3,0\r\n\r\n+CIEV: 4,0\r\n")
        self.assertFalse(self.ctl(op="refresh", indicator="nonsense")["ok"])


class SmsStoreTest(ExchangeCase):
    """What a messages back-end relies on besides the basic commands."""

    def test_memories_capacity_and_stored_send(self):
        self.assertTrue(self.ctl(op="set", key="sms_capacity", value={"SM": 50, "ME": 255})["ok"])
        r = self.ctl(op="sms_store", memory="ME", stat="STO UNSENT", number="+33611", text="later")
        self.assertEqual((r["memory"], r["index"]), ("ME", 1))
        self.ctl(op="sms_store", memory="SM", index=7, stat="REC READ", number="+1", text="old")
        self.exchange([
            (b"AT+CPMS=?\r", '\r\n+CPMS: ("SM","ME"),("SM","ME"),("SM","ME")\r\n\r\nOK\r\n'),
            (b'AT+CPMS="ME","ME","ME"\r', "\r\n+CPMS: 1,255,1,255,1,255\r\n\r\nOK\r\n"),
            (b'AT+CPMS="XX"\r', "\r\n+CMS ERROR: 302\r\n"),
            (b"AT+CMSS=1\r", "\r\n+CMSS: 1\r\n\r\nOK\r\n"),
            (b"AT+CMSS=2\r", "\r\n+CMS ERROR: 321\r\n"),             # empty
            (b"AT+CMGR=2\r", "\r\n+CMS ERROR: 321\r\n"),
            (b'AT+CPMS="SM"\r', "\r\n+CPMS: 1,50,1,255,1,255\r\n\r\nOK\r\n"),
            (b"AT+CMGD=7\r", "\r\nOK\r\n"),
        ])
        sent = self.ctl(op="sent")["sent"]
        self.assertEqual([(m["mr"], m["number"], m["text"]) for m in sent], [(1, "+33611", "later")])
        self.assertEqual(self.ctl(op="get", key="sms")["value"]["ME"][0]["stat"], 3)   # STO SENT
        self.assertFalse(self.ctl(op="sms_store", memory="XX", text="x")["ok"])
        self.assertTrue(self.ctl(op="sms_delete", memory="ME", index=1)["deleted"])
        self.assertFalse(self.ctl(op="sms_delete", memory="ME", index=1)["deleted"])

    def test_failure_after_the_text_and_empty_delete_option(self):
        self.ctl(op="rules", rules=[{"match": r"^AT\+CMGS=", "after_text": True, "final": "+CMS ERROR: 500",
                                     "times": 1}])
        pdu, n = modemsim.encode_submit("", "+331", "part")
        for final in ("\r\n+CMS ERROR: 500\r\n", "\r\n+CMGS: 1\r\n\r\nOK\r\n"):
            self.exchange([(b"AT+CMGS=%d\r" % n, "\r\n> ")])
            os.write(self.fd, pdu.hex().upper().encode() + b"\x1a")
            self.assertEqual(self.read_until(FINAL), final)
        self.assertEqual(len(self.ctl(op="sent")["sent"]), 1)      # the refused one never left
        self.assertEqual(self.ctl(op="commands")["commands"][-1], pdu.hex().upper() + "\x1a")
        self.exchange([(b"AT+CMGD=5\r", "\r\nOK\r\n")])
        self.ctl(op="set", key="sms_empty_delete_error", value=True)
        self.exchange([(b"AT+CMGD=5\r", "\r\n+CMS ERROR: 321\r\n")])

    def test_a_late_prompt_takes_what_came_meanwhile_as_the_text(self):
        # as a modem that already waits for the text: a command written
        # before the prompt goes into the message, and ESC throws both away
        self.ctl(op="rules", rules=[{"match": r"^AT\+CMGW=", "after_text": True, "prompt_delay_ms": 400,
                                     "times": 1}])
        os.write(self.fd, b"AT+CMGW=5\rATS3?\r")
        self.assertTrue(self.nothing_within(0.2))
        self.assertEqual(self.read_until(r"> $"), "\r\n> ")
        self.assertTrue(self.nothing_within(0.2))                  # the S3 read is text now
        os.write(self.fd, b"\x1b")
        self.assertEqual(self.read_until(FINAL), "\r\nOK\r\n")
        self.exchange([(b"ATS4?\r", "\r\n010\r\n\r\nOK\r\n")])
        self.assertEqual(self.ctl(op="get", key="sms")["value"]["ME"], [])

    def test_parts_of_a_long_message_are_decoded_back(self):
        parts = [modemsim.encode_submit("", "+33600000001", text, concat=(0x42, 2, seq))[0].hex().upper()
                 for seq, text in ((1, "first half, "), (2, "second \u20ac"))]
        for pdu in parts:
            n = len(pdu) // 2 - 1
            self.exchange([(b"AT+CMGS=%d\r" % n, "\r\n> ")])
            os.write(self.fd, pdu.encode() + b"\x1a")
            self.read_until(FINAL)
        sent = self.ctl(op="sent", clear=True)["sent"]
        self.assertEqual([(m["number"], m["text"], m["concat"]) for m in sent],
                         [("+33600000001", "first half, ", [0x42, 2, 1]), ("+33600000001", "second \u20ac", [0x42, 2, 2])])
        self.assertEqual(self.ctl(op="sent")["sent"], [])
        # a UCS2 part with a 16-bit reference decodes too
        data, _ = modemsim.encode_deliver("", "+1", "\u65e5\u672c", "26/12/14,09:30:00+04", concat=(7, 3, 3))
        msg = modemsim.decode_pdu(data.hex())
        self.assertEqual((msg["text"], msg["concat"]), ("\u65e5\u672c", (7, 3, 3)))
        self.assertEqual(modemsim.concatenation(bytes([0x08, 4, 0x12, 0x34, 2, 1])), (0x1234, 2, 1))

    def test_incoming_message_in_another_memory_and_injected_indications(self):
        r = self.ctl(op="sms_deliver", number="+331", text="to ME", memory="ME")
        self.assertEqual((r["memory"], r["index"]), ("ME", 1))
        self.assertEqual(self.read_until(r"\r\n$"), '\r\n+CMTI: "ME",1\r\n')
        self.assertFalse(self.ctl(op="sms_deliver", number="+331", text="x", memory="XX")["ok"])
        self.assertTrue(self.ctl(op="urc", lines=['+CMTI: "BM",3'])["delivered"])
        self.assertEqual(self.read_until(r"\r\n$"), '\r\n+CMTI: "BM",3\r\n')
        # indications off and on again
        self.exchange([(b"AT+CNMI=0,0,0,0,0\r", "\r\nOK\r\n")])
        self.ctl(op="sms_deliver", number="+331", text="quiet")
        self.assertTrue(self.nothing_within(0.2))
        self.exchange([(b"AT+CNMI=2,1,0,1,0\r", "\r\nOK\r\n")])


class PhonebookBehaviourTest(ExchangeCase):
    state = {"phonebook": {"SM": [{"index": 1, "number": "+331", "text": "Ann"},
                                  {"index": 3, "text": "No number"},
                                  {"index": 5, "number": "555", "text": "Bo"},
                                  {"index": 7, "number": "777", "text": "Cy"}]}}

    def test_limits_counts_and_reads(self):
        self.exchange([
            (b"AT+CPBS?\r", '\r\n+CPBS: "SM",4,250\r\n\r\nOK\r\n'),
            (b"AT+CPBR=?\r", "\r\n+CPBR: (1-250),20,14\r\n\r\nOK\r\n"),
            (b"AT+CPBR=1,4\r", '\r\n+CPBR: 1,"+331",145,"Ann"\r\n+CPBR: 3,"",129,"No number"\r\n\r\nOK\r\n'),
            (b"AT+CPBR=8,250\r", "\r\nOK\r\n"),
            (b'AT+CPBS="ME"\r', "\r\nOK\r\n"),
            (b"AT+CPBS?\r", '\r\n+CPBS: "ME",0,100\r\n\r\nOK\r\n'),
        ])
        self.ctl(op="set", key="phonebook_empty_range_error", value=22)
        self.exchange([(b"AT+CPBR=1,100\r", "\r\n+CME ERROR: 22\r\n")])

    def test_storage_busy_then_ready(self):
        self.ctl(op="rules", rules=[{"match": r"^AT\+CPBS=", "final": "+CME ERROR: 14", "times": 2}])
        self.exchange([(b'AT+CPBS="SM"\r', "\r\n+CME ERROR: 14\r\n"),
                       (b'AT+CPBS="SM"\r', "\r\n+CME ERROR: 14\r\n"),
                       (b'AT+CPBS="SM"\r', "\r\nOK\r\n")])

    def test_name_length_counts_stored_octets(self):
        self.exchange([
            (b'AT+CPBW=10,"1",129,"%s"\r' % (b"x" * 14), "\r\nOK\r\n"),
            (b'AT+CPBW=10,"1",129,"%s"\r' % (b"x" * 15), "\r\n+CME ERROR: 24\r\n"),
            (b'AT+CSCS="UCS2"\r', "\r\nOK\r\n"),
            (b'AT+CPBW=11,"1",129,"%s"\r' % (b"20AC" * 7), "\r\nOK\r\n"),         # 7 extension chars: 14
            (b'AT+CPBW=11,"1",129,"%s"\r' % (b"20AC" * 8), "\r\n+CME ERROR: 24\r\n"),
            (b'AT+CPBW=12,"1",129,"%s"\r' % (b"65E5" * 7), "\r\n+CME ERROR: 24\r\n"),  # UCS2 on the SIM: 15
            (b'AT+CPBW=12,"1",129,"%s"\r' % (b"65E5" * 6), "\r\nOK\r\n"),
        ])

    def test_delete_all_over_scattered_entries(self):
        lines = self.lines(self.at("AT+CPBR=1,250"))
        self.assertEqual([int(ln.split(",")[0].split()[1]) for ln in lines], [1, 3, 5, 7])
        for i in (1, 3, 5, 7):
            self.exchange([(b"AT+CPBW=%d\r" % i, "\r\nOK\r\n")])
        self.exchange([(b"AT+CPBS?\r", '\r\n+CPBS: "SM",0,250\r\n\r\nOK\r\n')])


class PhonebookOptionalFieldsTest(ExchangeCase):
    state = {"phonebook_extra_lengths": [10, 12, 20]}

    def test_group_second_number_text_and_mail(self):
        self.exchange([
            (b"AT+CPBR=?\r", "\r\n+CPBR: (1-250),20,14,10,12,20\r\n\r\nOK\r\n"),
            (b"AT+CPBW=?\r", "\r\n+CPBW: (1-250),20,(129,145),14,10,12,20\r\n\r\nOK\r\n"),
            (b'AT+CPBW=1,"+331",145,"Ann",,,,,,0\r', "\r\nOK\r\n"),
            (b'AT+CPBW=2,"222",129,"Bo","Work","+44",145,"note","b@x.org",0\r', "\r\nOK\r\n"),
            (b"AT+CPBR=1,2\r", '\r\n+CPBR: 1,"+331",145,"Ann",0,"","",129,"",""\r\n'
                               '+CPBR: 2,"222",129,"Bo",0,"Work","+44",145,"note","b@x.org"\r\n\r\nOK\r\n'),
            (b'AT+CPBW=3,"3",129,"C","GroupTooLong"\r', "\r\n+CME ERROR: 24\r\n"),
            (b'AT+CPBW=3,"3",129,"C",,"12a"\r', "\r\n+CME ERROR: 27\r\n"),
        ])


class EchoOffStartTest(SimCase):
    args = ("--no-echo",)

    def test_no_echo_from_power_on_and_after_reset(self):
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")
        self.at("ATE1")
        self.at("ATZ")
        self.assertEqual(self.at("AT"), "\r\nOK\r\n")


class PduCodecTest(unittest.TestCase):
    def test_septet_packing_known_vector(self):
        sept = modemsim.gsm_septets("hellohello")
        self.assertEqual(modemsim.pack_septets(sept).hex().upper(), "E8329BFD4697D9EC37")
        self.assertEqual(modemsim.septets_text(modemsim.unpack_septets(bytes.fromhex("E8329BFD4697D9EC37"), 10)),
                         "hellohello")

    def test_decode_known_deliver(self):
        msg = modemsim.decode_pdu("07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07")
        self.assertEqual((msg["number"], msg["text"], msg["scts"][:17]),
                         ("+31641600986", "How are you?", "02/08/26,19:37:41"))

    def test_round_trips(self):
        cases = [("plain", "+04"), ("{curly} \u20ac [x]", "-16"), ("caf\u00e9", "+00"), ("\u65e5\u672c", "+48"),
                 ("", "-04"), ("x" * 160, "+04")]
        for text, tz in cases:
            with self.subTest(text=text):
                scts = "26/12/14,09:30:00" + tz
                data, n = modemsim.encode_deliver("+33609001390", "+33611223344", text, scts)
                self.assertEqual(n, len(data) - 1 - data[0])
                msg = modemsim.decode_pdu(data.hex())
                self.assertEqual((msg["text"], msg["number"], msg["scts"]), (text, "+33611223344", scts))
                data, n = modemsim.encode_submit("", "0611", text, mr=9)
                msg = modemsim.decode_pdu(data.hex())
                self.assertEqual((msg["kind"], msg["text"], msg["number"], msg["mr"]), ("submit", text, "0611", 9))

    def test_ucs2_only_when_needed(self):
        self.assertEqual(modemsim.encode_user_data("\u20ac")[0:2], (0x00, 2))
        self.assertEqual(modemsim.encode_user_data("\u0103")[0], 0x08)



class FailedSetUpTest(unittest.TestCase):
    """A case whose set-up fails after the simulator started leaves neither
    the simulator nor its folder behind."""

    def test_folder_and_simulator_go(self):
        seen = {}

        class Broken(SimCase):
            def setUp(self):
                super().setUp()
                seen["dir"], seen["proc"] = self.dir, self.proc
                raise RuntimeError("set-up fails")

            def test_nothing(self):
                pass

        result = unittest.TestResult()
        unittest.defaultTestLoader.loadTestsFromTestCase(Broken).run(result)
        self.assertEqual(len(result.errors), 1)
        self.assertFalse(os.path.exists(seen["dir"]))
        self.assertIsNotNone(seen["proc"].poll())


if __name__ == "__main__":
    unittest.main()
