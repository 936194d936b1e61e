"""Images of the device unlock plug-in: its icon, an open padlock."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from draw import LINE, TEAL, WHITE, svg  # noqa: E402


def icon(enabled):
    colour = TEAL if enabled else LINE
    return svg(64, 64, f'<circle cx="32" cy="32" r="30" fill="{colour}"/>'
               '<rect x="20" y="29" width="24" height="18" rx="3" fill="white"/>'
               f'<path d="M25 29 V22 a7 7 0 0 1 14 0" fill="none" stroke="{WHITE}" stroke-width="3.5" '
               'stroke-linecap="round"/>'
               f'<circle cx="32" cy="37" r="2.5" fill="{colour}"/>')


def images():
    return {"unlock_icon.png": icon(True), "unlock_icon_off.png": icon(False)}
