"""The phonebook after 27.007: storages, read, find, write and delete."""

import re

from .errors import CmeError, PlainError, to_int


class Phonebook:
    COMMANDS = {
        "+CPBS": "c_cpbs", "+CPBR": "c_cpbr", "+CPBW": "c_cpbw", "+CPBF": "c_cpbf",
    }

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
        if not found and first == last and st["phonebook_empty_error"] is not None:
            raise CmeError(int(st["phonebook_empty_error"]))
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
