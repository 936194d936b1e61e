"""Images of the SMS plug-in: its tool-bar button (a speech bubble) in the
usual four states plus the selected one it blinks with, its tile, the
conversation icons, the unread badge and the delete and incomplete marks."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw import AMBER, LINE, MUTED, RED, TEAL, WHITE, plugin_button, svg  # noqa: E402

BUBBLE = ('<path d="M11 13 H33 A3 3 0 0 1 36 16 V27 A3 3 0 0 1 33 30 H20 L14 35 V30 H11 '
          'A3 3 0 0 1 8 27 V16 A3 3 0 0 1 11 13 Z" fill="none" stroke="{c}" stroke-width="2.6" '
          'stroke-linejoin="round"/>')


def button(state):
    return plugin_button(BUBBLE, state, (AMBER, WHITE))


def icon(colour, size=48):
    scale = size / 44.0
    return svg(size, size, f'<circle cx="{size / 2}" cy="{size / 2}" r="{size / 2 - 2}" fill="{colour}"/>'
               + f'<g transform="scale({scale:.3f})">' + BUBBLE.replace("{c}", WHITE) + "</g>")


def tile(fill, line):
    return svg(180, 120, f'<rect x="1" y="1" width="178" height="118" rx="10" fill="{fill}" '
               f'stroke="{line}" stroke-width="2"/>')


def images():
    out = {f"tb_sms_{s}.png": button(s) for s in "nopds"}
    out["sms_icon.png"] = icon(TEAL)
    out["sms_icon_off.png"] = icon(LINE)
    out["sms_unread.png"] = icon(TEAL, 40)
    out["sms_read.png"] = icon(MUTED, 40)
    out["sms_tile_n.png"] = tile(WHITE, LINE)
    out["sms_tile_o.png"] = tile("#E6F6F4", TEAL)
    out["sms_badge.png"] = svg(28, 20, f'<rect x="0" y="0" width="28" height="20" rx="10" fill="{RED}"/>')
    cross = ('<path d="M8 8 L16 16 M16 8 L8 16" stroke="{c}" stroke-width="2.4" stroke-linecap="round"/>')
    out["sms_delete_n.png"] = svg(24, 24, cross.replace("{c}", MUTED))
    out["sms_delete_o.png"] = svg(24, 24, '<circle cx="12" cy="12" r="11" fill="#FBE3E2"/>' + cross.replace("{c}", RED))
    out["sms_incomplete.png"] = svg(16, 16, f'<circle cx="8" cy="8" r="7" fill="{AMBER}"/>'
                                    f'<path d="M8 4 V9 M8 11.5 V12" stroke="{WHITE}" stroke-width="2" '
                                    'stroke-linecap="round"/>')
    return out
