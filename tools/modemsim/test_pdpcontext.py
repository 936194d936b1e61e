"""Context activation with +CGACT / +CGAUTH and the +IPDPACT status codes
(modem/pdpcontext.py), over the simulator's real pty.

Run: python3 -m unittest -v test_pdpcontext   (from tools/modemsim)
"""

import os
import unittest

from test_modemsim import SimCase


def status(*values):
    """The final OK and then the status codes, as the port receives them."""
    return r"\r\nOK\r\n" + "".join(r"\r\n\+IPDPACT: 1,%d\r\n" % v for v in values) + "$"


class ActivationTest(SimCase):
    state = {"apns": ["internet"], "logins": {"someone": "secret"}}

    def command(self, cmd, expect):
        """Sends `cmd` and reads up to `expect` (a final result followed by codes)."""
        os.write(self.fd, (cmd + "\r").encode("latin-1"))
        return self.read_until(expect)

    def test_activation_reports_connecting_then_connected_and_deactivation_disconnected(self):
        self.assertTrue(self.at('AT+CGDCONT=1,"IP","internet"').endswith("OK\r\n"))
        self.assertTrue(self.at('AT+CGAUTH=1,1,"someone","secret"').endswith("OK\r\n"))
        self.assertEqual("AT+CGACT=1,1\r\r\nOK\r\n\r\n+IPDPACT: 1,2\r\n\r\n+IPDPACT: 1,1\r\n",
                         self.command("AT+CGACT=1,1", status(2, 1)))
        self.assertIn("+CGACT: 1,1", self.at("AT+CGACT?"))
        self.assertIn('+CGAUTH: 1,1,"someone"', self.at("AT+CGAUTH?"))
        # Activating an active context again says nothing more.
        self.at("AT+CGACT=1,1")
        self.assertTrue(self.nothing_within(0.5))
        self.command("AT+CGACT=0,1", status(0))
        self.assertIn("+CGACT: 1,0", self.at("AT+CGACT?"))

    def test_refused_contexts_report_failure(self):
        cases = [
            ("an access point the network does not serve", '"other.example"', '1,0'),
            ("a login the network does not accept", '"internet"', '1,1,"someone","wrong"'),
        ]
        for name, apn, auth in cases:
            with self.subTest(name):
                self.at('AT+CGDCONT=1,"IP",%s' % apn)
                self.at("AT+CGAUTH=%s" % auth)
                self.command("AT+CGACT=1,1", status(2, 3))
                self.assertIn("+CGACT: 1,0", self.at("AT+CGACT?"))

    def test_network_ending_the_context_and_detach_report_disconnected(self):
        self.command("AT+CGACT=1,1", status(2, 1))
        self.assertEqual([1], self.ctl(op="pdp_drop")["dropped"])
        self.read_until(r"^\r\n\+IPDPACT: 1,0\r\n$")
        self.command("AT+CGACT=1,1", status(2, 1))
        self.command("AT+CGATT=0", status(0))
        self.assertIn("+CGACT: 1,0", self.at("AT+CGACT?"))

    def test_errors(self):
        self.assertTrue(self.at("AT+CGACT=1,7").endswith("\r\nERROR\r\n"))      # no such context
        self.assertTrue(self.at("AT+CGACT=2,1").endswith("\r\nERROR\r\n"))
        self.assertEqual({"ok": True}, self.ctl(op="set", key="reg", value=0))
        self.assertIn("+CME ERROR: 30", self.at("AT+CGACT=1,1"))
        self.assertTrue(self.nothing_within(0.5))


if __name__ == "__main__":
    unittest.main()
