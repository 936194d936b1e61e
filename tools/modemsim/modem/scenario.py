"""Scenario rules: tried before the built-in behaviour."""

import json
import re


class Rule:
    """A scenario rule: command pattern -> reply lines, final result, delay,
    silence, use count, port, reply after the text of a (late) prompt."""

    def __init__(self, rule):
        if not isinstance(rule, dict) or "match" not in rule:
            raise ValueError("a rule needs \"match\"")
        self.pattern = re.compile(rule["match"], re.I)
        self.reply = [str(x) for x in rule.get("reply", [])]
        self.final = rule["final"] if "final" in rule else "OK"
        self.delay = float(rule.get("delay_ms", 0)) / 1000.0
        self.silent = bool(rule.get("silent", False))
        self.raw = rule.get("raw")          # written exactly as given
        # the reply comes only after a "> " prompt and the text that follows
        # (a send or write that fails once the message is in)
        self.after_text = bool(rule.get("after_text", False))
        # with after_text: the prompt itself comes this late; what arrives
        # meanwhile is taken as the text, as a modem that already waits for it
        self.prompt_delay = float(rule.get("prompt_delay_ms", 0)) / 1000.0
        # the modem's own answer, delay_ms late (a command that takes its time)
        self.builtin = bool(rule.get("builtin", False))
        # a delayed reply that the host closing the line does not cancel
        self.through_hangup = bool(rule.get("through_hangup", False))
        self.port = rule.get("port")        # only on this port; None: any
        if self.port is not None:
            self.port = int(self.port)
        self.times = rule.get("times")
        if self.times is not None:
            self.times = int(self.times)


def load_rules(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    if isinstance(data, dict):
        data = data.get("rules", [])
    return [Rule(r) for r in data]
