"""Images of the firmware upgrade plug-in: its icon and its tool-bar button
(the selected image is the other half of the blink)."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from draw import AMBER, LINE, TEAL, WHITE, plugin_button, svg  # noqa: E402

CHIP = ('<rect x="14" y="14" width="16" height="16" rx="2" fill="none" stroke="{c}" stroke-width="2.4"/>'
        + "".join(f'<rect x="{x}" y="9" width="2" height="4" fill="{{c}}"/><rect x="{x}" y="31" width="2" height="4" '
                  f'fill="{{c}}"/>' for x in (17, 21, 25))
        + '<path d="M22 18 V26 M18.5 22.5 L22 26 L25.5 22.5" fill="none" stroke="{c}" stroke-width="2" '
          'stroke-linecap="round" stroke-linejoin="round"/>')


def button(state):
    return plugin_button(CHIP, state, (AMBER, WHITE))


def icon(enabled):
    colour = TEAL if enabled else LINE
    return svg(64, 64, f'<circle cx="32" cy="32" r="30" fill="{colour}"/>'
               f'<g transform="translate(10 10)">{CHIP.replace("{c}", WHITE)}</g>')


def images():
    out = {f"tb_firmware_{s}.png": button(s) for s in "nopds"}
    out["firmware_icon.png"] = icon(True)
    out["firmware_icon_off.png"] = icon(False)
    return out
