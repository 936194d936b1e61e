"""Images of the plug-in browser: its tool-bar button (a grid of four tiles)
and the icon of its description."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from draw import LINE, TEAL, WHITE, plugin_button, svg  # noqa: E402

GRID = "".join(f'<rect x="{x}" y="{y}" width="8" height="8" rx="2" fill="{{c}}"/>'
               for x in (12.5, 23.5) for y in (12.5, 23.5))


def button(state):
    return plugin_button(GRID, state)


def icon(enabled):
    colour = TEAL if enabled else LINE
    return svg(64, 64, f'<circle cx="32" cy="32" r="30" fill="{colour}"/>'
               f'<g transform="translate(10 10)">{GRID.replace("{c}", WHITE)}</g>')


def images():
    out = {f"tb_browser_{s}.png": button(s) for s in "nopd"}
    out["browser_icon.png"] = icon(True)
    out["browser_icon_off.png"] = icon(False)
    return out
