"""Images of the internet connection plug-in, in the pack's palette."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from draw import LINE, NAVY, PANEL, RED, TEAL, TEAL_DARK, AMBER, WHITE, plugin_button, svg  # noqa: E402

GLOBE = ('<circle cx="{m}" cy="{m}" r="{r}" fill="none" stroke="{c}" stroke-width="{w}"/>'
         '<ellipse cx="{m}" cy="{m}" rx="{rx}" ry="{r}" fill="none" stroke="{c}" stroke-width="{w}"/>'
         '<path d="M{l} {m} H{rr}" stroke="{c}" stroke-width="{w}"/>')


def globe(size, colour, width):
    m = size / 2
    r = size * 0.3
    return GLOBE.format(m=m, r=r, rx=r * 0.45, c=colour, w=width, l=m - r, rr=m + r)


def button(state):
    # The tool bar's button, as the other plug-ins draw theirs; selected
    # (teal) while a connection is up.
    return plugin_button(globe(44, "{c}", 2.6), state, (TEAL_DARK, WHITE))


def plugin_icon(enabled):
    back = TEAL if enabled else LINE
    return svg(48, 48, f'<rect width="48" height="48" rx="12" fill="{back}"/>' + globe(48, WHITE, 2.6))


def state_icon(ring):
    return svg(64, 64, f'<rect width="64" height="64" fill="{PANEL}"/>'
               f'<circle cx="32" cy="32" r="30" fill="{WHITE}" stroke="{ring}" stroke-width="3"/>'
               + globe(64, NAVY, 3))


def star():
    points = "10,1 12.6,7 19,7.4 14,11.6 15.6,18 10,14.5 4.4,18 6,11.6 1,7.4 7.4,7"
    return svg(20, 20, f'<polygon points="{points}" fill="{AMBER}"/>')


def pencil(colour):
    return svg(24, 24, f'<rect width="24" height="24" rx="5" fill="{WHITE}" stroke="{LINE}"/>'
               f'<path d="M7 17 L8 13 L15 6 L18 9 L11 16 Z" fill="{colour}"/>')


def cross(colour):
    return svg(24, 24, f'<rect width="24" height="24" rx="5" fill="{WHITE}" stroke="{LINE}"/>'
               f'<path d="M8 8 L16 16 M16 8 L8 16" stroke="{colour}" stroke-width="2.6" stroke-linecap="round"/>')


def images():
    buttons = {f"tb_iconnect_{s}.png": button(s) for s in "nopds"}
    return buttons | {
        "iconnect_star.png": star(),
        "iconnect_edit_n.png": pencil(NAVY),
        "iconnect_edit_d.png": pencil(LINE),
        "iconnect_delete_n.png": cross(RED),
        "iconnect_delete_d.png": cross(LINE),
        "iconnect_icon.png": plugin_icon(True),
        "iconnect_icon_off.png": plugin_icon(False),
        "iconnect_disconnected.png": state_icon(LINE),
        "iconnect_connecting.png": state_icon(AMBER),
        "iconnect_connected.png": state_icon(TEAL_DARK),
    }
