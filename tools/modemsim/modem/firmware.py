"""The firmware version reply (AT%IFWR): the lines of state "firmware",
or ERROR when it is null."""

from .errors import PlainError


class Firmware:
    COMMANDS = {"%IFWR": "c_ifwr"}

    def c_ifwr(self, mode, args):
        lines = self.state.get("firmware")
        if mode != "exec" or lines is None:
            raise PlainError()
        return list(lines)
