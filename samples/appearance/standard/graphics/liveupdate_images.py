"""Images of the live-update plug-in: its tool-bar button (a download arrow)
in the usual four states plus the selected one it blinks with, and its
thumbnail icon."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw import AMBER, LINE, TEAL, WHITE, plugin_button, svg  # noqa: E402

ARROW = ('<path d="M22 11 V27 M15 21 L22 28 L29 21" fill="none" stroke="{c}" stroke-width="2.8" '
         'stroke-linecap="round" stroke-linejoin="round"/>'
         '<path d="M13 32 H31" stroke="{c}" stroke-width="2.8" stroke-linecap="round"/>')


def button(state):
    return plugin_button(ARROW, state, (AMBER, WHITE))


def icon(enabled):
    colour = TEAL if enabled else LINE
    return svg(48, 48, f'<circle cx="24" cy="24" r="22" fill="{colour}"/>'
               + '<g transform="translate(2 2)">' + ARROW.replace("{c}", WHITE) + "</g>")


def images():
    out = {f"tb_liveupdate_{s}.png": button(s) for s in "nopds"}
    out["liveupdate_icon.png"] = icon(True)
    out["liveupdate_icon_off.png"] = icon(False)
    return out
