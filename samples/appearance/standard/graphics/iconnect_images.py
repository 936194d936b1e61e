"""Images of the internet connection plug-in, in the pack's palette."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from draw import LINE, NAVY, PANEL, TEAL, TEAL_DARK, AMBER, WHITE, svg  # noqa: E402

GLOBE = ('<circle cx="{m}" cy="{m}" r="{r}" fill="none" stroke="{c}" stroke-width="{w}"/>'
         '<ellipse cx="{m}" cy="{m}" rx="{rx}" ry="{r}" fill="none" stroke="{c}" stroke-width="{w}"/>'
         '<path d="M{l} {m} H{rr}" stroke="{c}" stroke-width="{w}"/>')


def globe(size, colour, width):
    m = size / 2
    r = size * 0.3
    return GLOBE.format(m=m, r=r, rx=r * 0.45, c=colour, w=width, l=m - r, rr=m + r)


def plugin_icon(enabled):
    back = TEAL if enabled else LINE
    return svg(48, 48, f'<rect width="48" height="48" rx="12" fill="{back}"/>' + globe(48, WHITE, 2.6))


def state_icon(ring):
    return svg(64, 64, f'<rect width="64" height="64" fill="{PANEL}"/>'
               f'<circle cx="32" cy="32" r="30" fill="{WHITE}" stroke="{ring}" stroke-width="3"/>'
               + globe(64, NAVY, 3))


def images():
    return {
        "iconnect_icon.png": plugin_icon(True),
        "iconnect_icon_off.png": plugin_icon(False),
        "iconnect_disconnected.png": state_icon(LINE),
        "iconnect_connecting.png": state_icon(AMBER),
        "iconnect_connected.png": state_icon(TEAL_DARK),
    }
