"""The ptys, the control socket and the event loop."""

import errno
import json
import os
import random
import re
import select
import signal
import socket
import time
import traceback
import tty
import termios
import ctypes

from .control import ControlChannel
from .core import Modem
from .scenario import Rule
from .v250 import edit_line
from .errors import CR, CRLF, CTRL_Z, ESC, CmeError, CmsError, Connect, PlainError, Prompt, frame


_IN_OPEN = 0x20


def _load_libc():
    try:
        # the interpreter's own symbols: find_library would start compilers
        libc = ctypes.CDLL(None, use_errno=True)
        libc.inotify_init1, libc.inotify_add_watch
        return libc
    except (OSError, AttributeError):
        return None


_libc = _load_libc()


def watch_opens(path):
    """A descriptor that turns readable when somebody opens `path`, or None
    where inotify is missing (the loop then looks every few milliseconds)."""
    if _libc is None:
        return None
    fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    if fd < 0:
        return None
    if _libc.inotify_add_watch(fd, os.fsencode(path), _IN_OPEN) < 0:
        os.close(fd)
        return None
    return fd


def drain(fd):
    try:
        while os.read(fd, 4096):
            pass
    except OSError:
        pass


class Port:
    """One pty of the modem: its line, its command-line session and its data
    mode.  Every port of a modem answers AT on the one shared state."""

    def __init__(self, server, number, link):
        self.server = server
        self.number = number          # 1, 2
        self.link = link
        self.master = None
        self.open_watch = None        # inotify descriptor: the slave was opened
        self.slave_path = None
        self.connected = False        # somebody holds the slave open
        self.inbuf = ""
        self.skip_lf = False
        self.text_mode = None         # (Prompt, command line, injection) while after "> "
        self.text_buf = ""
        self.queue = []               # [(due time, text)] timed output of the current reply
        self.held_through_hangup = False   # the reply in queue outlives the host closing the line
        self.wbuf = b""
        self.online = False           # data mode (the call is on this port)
        self.echo = True              # ATE: a setting of each port
        self.data_last = 0.0
        self.pluses = 0
        self.escape_at = None
        self.peer_out = []            # [(due time, bytes)] the network sends while the call is online

    @property
    def modem(self):
        return self.server.modem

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
        self._close_watch()
        self.open_watch = watch_opens(self.slave_path)
        self.connected = False
        self.echo = self.modem.state["echo"]      # power-on value
        tmp = self.link + ".new"
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        os.symlink(self.slave_path, tmp)
        os.replace(tmp, self.link)

    def _close_watch(self):
        if self.open_watch is not None:
            os.close(self.open_watch)
            self.open_watch = None

    def close_pty(self):
        self._close_watch()
        if self.master is not None:
            os.close(self.master)
            self.master = None
        self.connected = False
        self._drop_session(unplugged=True)
        try:
            if os.path.islink(self.link):
                os.unlink(self.link)
        except OSError:
            pass

    def _drop_session(self, unplugged=False):
        """The line went away (hang-up or unplug): like a DTR drop.  A reply
        held by a rule with "through_hangup" stays, with the commands after
        it, and comes once the line is open again: a modem busy with a
        command finishes it whoever holds the port."""
        keep = self.held_through_hangup and not unplugged
        if not keep:
            self.inbuf = ""
            self.queue = []
            self.held_through_hangup = False
        self.text_mode = None
        self.wbuf = b""
        if self.server.call_port is self:
            self.server.call_port = None
            self.modem.in_call = False
        self.online = False
        self.escape_at = None
        self.pluses = 0
        self.peer_out = []

    def dtr(self):
        """DTR as the host set it: a pty has no such line, so the output
        speed stands for it (B0 drops it, as termios(3) says)."""
        try:
            return termios.tcgetattr(self.master)[5] != termios.B0
        except (termios.error, TypeError):
            return True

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
        if self.online:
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
            self.peer_out = []        # the host answers: the peer stops repeating
            self.pluses = 0
            self.escape_at = None
        self.data_last = now

    def busy(self):
        return bool(self.queue)

    def process(self):
        """Consume complete command lines (or SMS text) from inbuf while the
        modem is not busy answering an earlier one."""
        while self.inbuf and not self.busy() and not self.online:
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
        line = edit_line(raw, chr(self.modem.sregs[5])).strip(" ")
        if not line:
            return
        self.server.log(self.number, line)
        if self.server.silent:
            return
        rule = self.server.find_rule(line, self.number)
        if rule is not None and rule.silent:
            return
        start = time.monotonic()
        is_command = line[:2].upper() == "AT"
        injection = self.server.take_injection(line) if is_command else None
        if injection is not None and injection[0] < 0:
            # A line of the modem's own that goes out as the command comes in.
            self.send(frame(injection[1]))
            injection = None
        if self.echo:
            cut = self.modem.state["echo_cut"]
            self.send((raw[:max(0, len(raw) - cut)] if cut > 0 else raw) + CR)
        if not is_command:
            return     # a real modem ignores what is not a command
        if rule is not None and rule.after_text:
            self.text_mode = (rule, line, injection, 0.0, False)
            self.text_buf = ""
            self.queue.append((start + rule.prompt_delay, CRLF + "> "))
            self.pump()
            return
        if rule is not None and not rule.builtin:
            if rule.raw is not None:
                self.queue.append((start + rule.delay, rule.raw))
            else:
                self.queue_reply(start + rule.delay, rule.reply, rule.final, injection)
            self.held_through_hangup = rule.through_hangup
            self.pump()
            return
        self.modem.reply_delay = 0.0
        self.modem.late_lines = None
        self.server.executing = self
        try:
            lines, final, special = self.modem.execute(line)
        except Exception:     # a fault of the simulator must not end the test run
            traceback.print_exc()
            lines, final, special = [], "ERROR", None
        start += self.modem.reply_delay
        if rule is not None:
            start += rule.delay
            self.held_through_hangup = rule.through_hangup
        self.modem.after_reply.extend(self.modem.cind_events())
        if isinstance(special, Prompt):
            self.send(frame(lines) if lines else "")
            self.send(CRLF + "> ")
            # A builtin rule's delay holds the final result after the text
            # (the network takes its time), not the prompt.
            self.text_mode = (special, line, injection, rule.delay if rule is not None else 0.0,
                              rule is not None and rule.through_hangup)
            self.text_buf = ""
            return
        if isinstance(special, Connect):
            self.online = True
            self.server.call_port = self
            self.pluses = 0
            self.data_last = time.monotonic()
            final = special.text
            self.peer_out = [(start + delay, data) for delay, data in getattr(special, "then", ())]
        self.queue_reply(start, lines, final, injection)
        if self.modem.late_lines is not None:
            # lines the command gives after its final result (a value after OK)
            delay, late = self.modem.late_lines
            self.queue.append((start + delay, frame(late)))
        self.queue_after_reply(start)
        self.pump()

    def queue_after_reply(self, due):
        """Unsolicited codes a command asked for after its final result (the
        +CNMI buffer flush), then those held while the link was busy; on the
        port of unsolicited codes when the modem has one."""
        m = self.modem
        held = m.after_reply + ([] if self.server.link_reserved() else m.take_buffered())
        m.after_reply = []
        target = self.server.urc_port() if self.server.fixed_urc_port() else self
        for lines in held:
            (target or self).queue.append((due, frame(lines)))

    def link_reserved(self):
        """This line is busy: data mode, or text awaited after "> "."""
        return self.online or self.text_mode is not None

    def usable(self):
        return self.master is not None and self.connected

    def finish_text(self, end):
        prompt, line, injection, delay, through_hangup = self.text_mode
        self.text_mode = None
        text, self.text_buf = self.text_buf, ""
        self.server.log(self.number, text + end)
        st = self.modem.state
        if self.echo and st["text_echo"]:
            self.send(text + end if st["text_echo_end"] else text)
        if end == ESC:
            self.queue_reply(time.monotonic(), [], "OK", injection)
        elif isinstance(prompt, Rule):
            self.queue.append((time.monotonic() + prompt.delay, (prompt.raw if prompt.raw is not None else
                               self.reply_text(prompt.reply, prompt.final, injection))))
        elif delay > 0:
            # The message goes when its answer does: a port closed before
            # (without "through_hangup") drops both.
            self.queue.append((time.monotonic() + delay, lambda: self.text_done(prompt, text, injection)))
            self.held_through_hangup = through_hangup
        else:
            self.queue.append((time.monotonic(), self.text_done(prompt, text, injection)))
        self.queue_after_reply(time.monotonic())
        self.pump()

    def text_done(self, prompt, text, injection):
        """The answer to a message's text: the command run on it."""
        try:
            lines, final = prompt.done(text), "OK"
        except (CmeError, CmsError, PlainError) as exc:
            lines, final = [], self.modem.format_error(exc)
        except Exception:
            traceback.print_exc()
            lines, final = [], "ERROR"
        return self.reply_text(lines, final, injection)

    def queue_reply(self, due, lines, final, injection):
        self.queue.append((due, self.reply_text(lines, final, injection)))

    def reply_text(self, lines, final, injection):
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
        return "".join(parts)

    def pump(self):
        if self.held_through_hangup and not self.usable():
            return                    # held until the line is open again
        now = time.monotonic()
        while self.queue and self.queue[0][0] <= now:
            _, text = self.queue.pop(0)
            self.send(text() if callable(text) else text)
        if not self.queue:
            self.held_through_hangup = False
            self.process()

    def timers(self):
        """Seconds until the next timed event, or None."""
        due = []
        if self.queue and not (self.held_through_hangup and not self.usable()):
            due.append(self.queue[0][0])
        if self.escape_at is not None:
            due.append(self.escape_at)
        if self.online and self.peer_out:
            due.append(self.peer_out[0][0])
        if not due:
            return None
        return max(0.0, min(due) - time.monotonic())

    def run_timers(self):
        self.pump()
        while self.online and self.peer_out and self.peer_out[0][0] <= time.monotonic():
            self.send(self.peer_out.pop(0)[1])
        if self.escape_at is not None and time.monotonic() >= self.escape_at:
            self.escape_at = None
            if self.online and time.monotonic() - self.data_last >= self.modem.state["guard_ms"] / 1000.0:
                self.online = False
                self.peer_out = []
                self.pluses = 0
                self.send(frame(["OK"]))
                for lines in self.modem.take_buffered():
                    self.server.urc(lines, self.server.fixed_urc_port() or self)
                self.process()



class Server(ControlChannel):
    def __init__(self, link, control, rules, state, echo=None, link2=None):
        self.control_path = control
        self.rules = rules
        self.modem = Modem(self, state)
        if echo is not None:
            self.modem.state["echo"] = echo
            self.modem.power_on["echo"] = echo
        self.ports = [Port(self, 1, link)]
        if link2:
            self.ports.append(Port(self, 2, link2))
        self.call_port = None         # the port that holds the data call
        self.executing = None         # the port whose command line runs
        self.silent = False
        self.commands = []            # [(port number, line)]
        self.injections = []          # pending urc_in_reply requests
        self.urc_rate = None          # unsolicited lines at a rate (control op "urc_every")
        self.clients = {}
        self.quit = False
        self.listener = None
        self.signal_pipe = None       # (read, write): written to when a signal arrives
        self.old_wakeup = -1

    def port(self, number):
        if number is None:
            return self.ports[0]
        n = int(number)
        if n < 1 or n > len(self.ports):
            raise ValueError("no port %s" % number)
        return self.ports[n - 1]

    def log(self, number, line):
        self.commands.append((number, line))

    def fixed_urc_port(self):
        """The port the state names for unsolicited codes, while it is open."""
        n = self.modem.state.get("urc_port")
        if n is None or not 1 <= int(n) <= len(self.ports):
            return None
        p = self.ports[int(n) - 1]
        return p if p.usable() else None

    def urc_port(self):
        """Where unsolicited codes go: the port named for them while it is
        open, else the first open port in command mode, else the first open
        port."""
        fixed = self.fixed_urc_port()
        if fixed is not None:
            return fixed
        open_ports = [p for p in self.ports if p.usable()]
        for p in open_ports:
            if not p.online:
                return p
        return open_ports[0] if open_ports else None

    def urc(self, lines, port=None):
        """Unsolicited lines now, on `port` or where they usually go."""
        if self.silent:
            return False
        p = port or self.urc_port()
        return p.send(frame(lines)) if p is not None else False

    def set_urc_rate(self, lines, min_ms, max_ms, port, seed):
        """One of `lines` now and then, every `min_ms` to `max_ms` at random,
        as a modem's periodic reports (signal, registration) that nobody
        asked for; no lines: stop."""
        if not lines:
            self.urc_rate = None
            return
        if min_ms <= 0 or max_ms < min_ms:
            raise ValueError("0 < min_ms <= max_ms")
        if port not in (None, "all"):
            self.port(port)
        rate = {"lines": lines, "min": min_ms / 1000.0, "max": max_ms / 1000.0, "port": port,
                "rng": random.Random(seed), "sent": 0}
        rate["due"] = time.monotonic() + rate["rng"].uniform(rate["min"], rate["max"])
        self.urc_rate = rate

    def run_urc_rate(self):
        rate = self.urc_rate
        if rate is None or time.monotonic() < rate["due"]:
            return
        line = rate["rng"].choice(rate["lines"])
        if rate["port"] == "all":
            targets = [p for p in self.ports if p.usable()]
        else:
            p = self.port(rate["port"]) if rate["port"] is not None else self.urc_port()
            targets = [p] if p is not None and p.usable() else []
        for p in targets:
            if not p.online and self.urc([line], p):      # data mode carries no codes
                rate["sent"] += 1
        rate["due"] = time.monotonic() + rate["rng"].uniform(rate["min"], rate["max"])

    def urc_rate_timeout(self):
        if self.urc_rate is None:
            return None
        return max(0.0, self.urc_rate["due"] - time.monotonic())

    def link_reserved(self):
        """The TE-TA link of indications is busy (27.005 +CNMI <mode>)."""
        p = self.urc_port()
        return p is not None and p.link_reserved()     # nobody listening: lost

    def call_ended(self, notify=False):
        """The data call ended; its port leaves data mode with NO CARRIER
        (at once when it was online, or always when `notify`)."""
        p, self.call_port = self.call_port, None
        if p is None:
            return
        was_online = p.online
        p.online = False
        p.peer_out = []
        p.pluses = 0
        p.escape_at = None
        if was_online or notify:
            p.send(frame(["NO CARRIER"]))
            for lines in self.modem.take_buffered():
                self.urc(lines)
            p.process()

    def line_status(self, pts):
        """The modem status lines of the port on /dev/pts/`pts`, for a host
        that reads them (the dial rig's preload). The carrier is up while
        that port holds the data call (online or escaped with "+++"); DTR
        dropped ends the call first, as with AT&D2 (V.250 6.2.9)."""
        p = next((p for p in self.ports if p.master is not None and p.slave_path == "/dev/pts/%d" % pts), None)
        if p is None:
            return {"ok": False, "error": "no port on /dev/pts/%d" % pts}
        dtr = p.dtr()
        if not dtr and self.call_port is p:
            self.modem.end_call()
        return {"ok": True, "dtr": dtr, "carrier": self.call_port is p and self.modem.in_call}

    def port_echo(self, on):
        if self.executing is not None:
            self.executing.echo = on

    def plugged(self):
        return self.ports[0].master is not None

    def unplug(self):
        for p in self.ports:
            p.close_pty()

    def replug(self):
        self.modem.power_cycle()
        for p in self.ports:
            p.open_pty()

    def find_rule(self, line, port=1):
        for rule in self.rules:
            if rule.port in (None, port) and rule.pattern.search(line):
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

    # -- loop -----------------------------------------------------------------

    def watch_signals(self):
        """A signal that lands after the loop's last check but before select()
        begins would not end the wait: its handler would run only at the next
        event, never for an idle port. The interpreter writes every signal to
        this pipe, which select() watches."""
        r, w = os.pipe()
        os.set_blocking(r, False)
        os.set_blocking(w, False)
        try:
            self.old_wakeup = signal.set_wakeup_fd(w, warn_on_full_buffer=False)
        except ValueError:      # not the main thread: it takes no signals anyway
            os.close(r)
            os.close(w)
            return
        self.signal_pipe = (r, w)

    def serve(self):
        self.watch_signals()
        try:
            os.unlink(self.control_path)
        except FileNotFoundError:
            pass
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.control_path)
        self.listener.listen(8)
        for p in self.ports:
            p.open_pty()
        print("READY " + " ".join(p.slave_path for p in self.ports), flush=True)
        while not self.quit:
            rlist = [self.listener] + list(self.clients)
            if self.signal_pipe is not None:
                rlist.append(self.signal_pipe[0])
            wlist = []
            timeouts = []
            for p in self.ports:
                if p.master is None:
                    continue
                if p.connected:
                    rlist.append(p.master)
                elif p.open_watch is not None:
                    # a pty master signals hang-up until the slave is opened
                    # again: wait for the open itself (a slow look now and
                    # then in case an open slipped past the watch)
                    rlist.append(p.open_watch)
                    timeouts.append(1.0)
                else:
                    # no inotify: look every few milliseconds instead of
                    # spinning on the hang-up
                    timeouts.append(0.01)
                if p.wbuf:
                    wlist.append(p.master)
                t = p.timers()
                if t is not None:
                    timeouts.append(t)
            t = self.urc_rate_timeout()
            if t is not None:
                timeouts.append(t)
            r, w, _ = select.select(rlist, wlist, [], min(timeouts) if timeouts else None)
            for p in self.ports:
                if p.open_watch is not None and p.open_watch in r:
                    drain(p.open_watch)
                if p.master is not None:
                    p._check_connected()
            for s in r:
                if self.signal_pipe is not None and s == self.signal_pipe[0]:
                    drain(s)      # the handlers themselves have run by now
                elif s is self.listener:
                    conn, _ = self.listener.accept()
                    self.clients[conn] = b""
                elif s in self.clients:
                    self.on_client(s)
                else:
                    for p in self.ports:
                        if p.master is not None and s == p.master:
                            p.on_readable()
            for p in self.ports:
                if p.master is not None and p.master in w:
                    p.flush()
                p.run_timers()
            self.run_urc_rate()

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
                for lines in self.modem.cind_events():
                    self.urc(lines)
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
        for p in self.ports:
            p._close_watch()
            if p.master is not None:
                os.close(p.master)
                p.master = None
            try:
                if os.path.islink(p.link):
                    os.unlink(p.link)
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
        if self.signal_pipe is not None:
            signal.set_wakeup_fd(self.old_wakeup)
            for fd in self.signal_pipe:
                os.close(fd)
            self.signal_pipe = None

