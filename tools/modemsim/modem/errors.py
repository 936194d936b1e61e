"""Final results, errors and parameter parsing shared by every command."""

CR = "\r"
CRLF = "\r\n"
CTRL_Z = "\x1a"
ESC = "\x1b"


def frame(lines):
    """An information block or unsolicited code: CR LF before the first line,
    CR LF after every line (27.005 multi-line codes have no blank line)."""
    return CRLF + CRLF.join(lines) + CRLF if lines else ""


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


def extended_end(body, pos):
    """Index of the ';' that ends the extended command at body[pos] (quotes
    respected), or len(body)."""
    inq = False
    for i in range(pos, len(body)):
        ch = body[i]
        if ch == '"':
            inq = not inq
        elif ch == ";" and not inq:
            return i
    return len(body)


def to_int(v, lo=None, hi=None):
    try:
        n = int(v)
    except (TypeError, ValueError):
        raise PlainError()
    if (lo is not None and n < lo) or (hi is not None and n > hi):
        raise PlainError()
    return n
