"""Images of the live-update plug-in: its tool-bar button (a download arrow)
in the usual four states plus the selected one it blinks with, and its
thumbnail icon."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw import AMBER, LINE, NAVY, TEAL, TEAL_DARK, WHITE, svg  # noqa: E402

ARROW = ('<path d="M22 11 V27 M15 21 L22 28 L29 21" fill="none" stroke="{c}" stroke-width="2.8" '
         'stroke-linecap="round" stroke-linejoin="round"/>'
         '<path d="M13 32 H31" stroke="{c}" stroke-width="2.8" stroke-linecap="round"/>')


def button(state):
    fill, colour = {
        "n": ("none", NAVY),
        "o": ("#E6F6F4", TEAL_DARK),
        "p": (TEAL, WHITE),
        "d": ("none", LINE),
        "s": (AMBER, WHITE),
    }[state]
    return svg(44, 44, f'<rect x="1" y="1" width="42" height="42" rx="10" fill="{fill}"/>'
               + ARROW.replace("{c}", colour))


def icon(enabled):
    colour = TEAL if enabled else LINE
    return svg(48, 48, f'<circle cx="24" cy="24" r="22" fill="{colour}"/>'
               + '<g transform="translate(2 2)">' + ARROW.replace("{c}", WHITE) + "</g>")


def images():
    out = {f"tb_liveupdate_{s}.png": button(s) for s in "nopds"}
    out["liveupdate_icon.png"] = icon(True)
    out["liveupdate_icon_off.png"] = icon(False)
    return out
