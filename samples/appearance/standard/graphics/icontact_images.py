"""Images of the contacts plug-in: its icon, tool-bar button, the picture of a
contact without photo and the buttons of a contact row."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from draw import LINE, NAVY, RED, TEAL, TEAL_DARK, WHITE, plugin_button, svg  # noqa: E402

PERSON = ('<circle cx="22" cy="17" r="6" fill="none" stroke="{c}" stroke-width="2.6"/>'
          '<path d="M11 33 c1 -7 6 -9 11 -9 s10 2 11 9" fill="none" stroke="{c}" stroke-width="2.6" '
          'stroke-linecap="round"/>')

ROW_ICONS = {
    "delete": '<path d="M9 10 H23 M13 10 V8 H19 V10 M11 12 L12 25 H20 L21 12" fill="none" stroke="{c}" '
              'stroke-width="2" stroke-linejoin="round" stroke-linecap="round"/>',
    "edit": '<path d="M9 23 L10 19 L20 9 L23 12 L13 22 Z" fill="none" stroke="{c}" stroke-width="2" '
            'stroke-linejoin="round"/>',
    "sms": '<path d="M7 9 H25 V20 H14 L9 24 V20 H7 Z" fill="none" stroke="{c}" stroke-width="2" '
           'stroke-linejoin="round"/>',
}


def button(state):
    return plugin_button(PERSON, state, (TEAL, WHITE))


def icon(enabled):
    colour = TEAL if enabled else LINE
    return svg(64, 64, f'<circle cx="32" cy="32" r="30" fill="{colour}"/>'
               f'<g transform="translate(10 10)">{PERSON.replace("{c}", WHITE)}</g>')


def picture():
    return svg(36, 36, f'<circle cx="18" cy="18" r="17" fill="{LINE}"/>'
               f'<g transform="translate(-4 -3)">{PERSON.replace("{c}", WHITE)}</g>')


def row_button(kind, state):
    colour = {"n": NAVY, "o": TEAL_DARK, "p": WHITE}[state]
    fill = {"n": WHITE, "o": "#E6F6F4", "p": RED if kind == "delete" else TEAL}[state]
    return svg(32, 32, f'<rect x="1" y="1" width="30" height="30" rx="8" fill="{fill}"/>'
               + ROW_ICONS[kind].replace("{c}", colour))


def images():
    out = {f"tb_contacts_{s}.png": button(s) for s in "nopds"}
    out["contacts_icon.png"] = icon(True)
    out["contacts_icon_off.png"] = icon(False)
    out["contact_picture.png"] = picture()
    for kind in ROW_ICONS:
        for state in "nop":
            out[f"contact_{kind}_{state}.png"] = row_button(kind, state)
    return out
