"""Phone status: battery and charger."""

from .errors import PlainError


class PhoneStatus:
    COMMANDS = {
        "+CBC": "c_cbc",
    }

    def c_cbc(self, mode, args):
        # <bcs> 0 on battery, 1 battery connected but not powered from it,
        # 2 no battery, 3 power fault; <bcl> 0-100 %
        if mode == "test":
            return ["+CBC: (0-3),(0-100)"]
        if mode != "exec":
            raise PlainError()
        return ["+CBC: %d,%d" % (self.state["bcs"], self.state["bcl"])]
