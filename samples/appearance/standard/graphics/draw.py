#!/usr/bin/env python3
"""Draws the skin images of the standard appearance pack as SVG and renders
them to PNG with rsvg-convert.  Usage: draw.py <output graphics folder>

One palette for every image; sizes match the bounds of the descriptions."""
import os
import subprocess
import sys

NAVY = "#16324F"
DEEP = "#0F2236"
TEAL = "#1FA896"
TEAL_LIGHT = "#5FD3C4"
TEAL_DARK = "#168273"
PANEL = "#F3F6F9"
WHITE = "#FFFFFF"
LINE = "#D5DEE7"
TEXT = "#1E2B38"
MUTED = "#7B8A99"
AMBER = "#E8A33D"
RED = "#D9534F"
MAGENTA = "#FF00FF"  # the frame's transparent colour


def svg(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">{body}</svg>')


# The window keeps every pixel but exact magenta: shapes meeting magenta are
# drawn without anti-aliasing (a clip path's edge would be blended with it
# and stay as a pink fringe along the rounded corners).
def frame():
    w, h = 400, 580
    return svg(w, h, f'''
<rect width="{w}" height="{h}" fill="{MAGENTA}"/>
<g shape-rendering="crispEdges"><rect width="{w}" height="{h}" rx="14" fill="{PANEL}"/>
<rect width="{w}" height="40" rx="14" fill="{NAVY}"/><rect y="14" width="{w}" height="26" fill="{NAVY}"/>
<rect y="39" width="{w}" height="1" fill="{TEAL}"/></g>''')


def device_panel():
    w, h = 400, 72
    return svg(w, h, f'''<rect width="{w}" height="{h}" fill="{DEEP}"/>
<rect y="{h-2}" width="{w}" height="2" fill="{TEAL}"/>''')


def toolbar():
    w, h = 400, 60
    return svg(w, h, f'''<rect width="{w}" height="{h}" fill="{MAGENTA}"/>
<g shape-rendering="crispEdges"><rect y="-20" width="{w}" height="{h+20}" rx="14" fill="{WHITE}"/>
<rect width="{w}" height="1" fill="{LINE}"/></g>''')


ICONS = {
    "home": '<path d="M12 23 L22 14 L32 23 M15 21 V31 H29 V21" fill="none" stroke="{c}" stroke-width="2.6" '
            'stroke-linejoin="round" stroke-linecap="round"/><rect x="20" y="25" width="4" height="6" fill="{c}"/>',
    "help": '<circle cx="22" cy="22" r="10" fill="none" stroke="{c}" stroke-width="2.6"/>'
            '<path d="M18.5 19 a3.5 3.5 0 1 1 5 3 c-1.2 .6 -1.5 1.2 -1.5 2.5" fill="none" stroke="{c}" '
            'stroke-width="2.4" stroke-linecap="round"/><circle cx="22" cy="28.5" r="1.6" fill="{c}"/>',
    "settings": '<circle cx="22" cy="22" r="4" fill="none" stroke="{c}" stroke-width="2.6"/>'
                + "".join(f'<rect x="20.5" y="10" width="3" height="6" rx="1" fill="{{c}}" transform="rotate({a} 22 22)"/>'
                          for a in range(0, 360, 45))
                + '<circle cx="22" cy="22" r="8" fill="none" stroke="{c}" stroke-width="2.6"/>',
}


def tool_button(icon, state):
    fill, ring, colour = {
        "n": ("none", "none", NAVY),
        "o": ("#E6F6F4", "none", TEAL_DARK),
        "p": (TEAL, "none", WHITE),
        "d": ("none", "none", LINE),
    }[state]
    return svg(44, 44, f'<rect x="1" y="1" width="42" height="42" rx="10" fill="{fill}" stroke="{ring}"/>'
               + ICONS[icon].replace("{c}", colour))


def plugin_button(mark, state, selected=None):
    """A plug-in's tool-bar button around `mark`, whose "{c}" is its colour;
    `selected` is the (fill, colour) of the "s" image, for a plug-in that has one."""
    fill, colour = {
        "n": ("none", NAVY),
        "o": ("#E6F6F4", TEAL_DARK),
        "p": (TEAL, WHITE),
        "d": ("none", LINE),
        "s": selected,
    }[state]
    return svg(44, 44, f'<rect x="1" y="1" width="42" height="42" rx="10" fill="{fill}"/>' + mark.replace("{c}", colour))


def frame_button(kind, state):
    back = {"n": "none", "o": "#FFFFFF33", "p": TEAL}[state]
    colour = WHITE
    if kind == "close":
        mark = f'<path d="M8 8 L16 16 M16 8 L8 16" stroke="{colour}" stroke-width="2.2" stroke-linecap="round"/>'
        if state == "o":
            back = RED
    else:
        mark = f'<path d="M7 15 H17" stroke="{colour}" stroke-width="2.2" stroke-linecap="round"/>'
    return svg(24, 24, f'<rect x="1" y="1" width="22" height="22" rx="6" fill="{back}"/>{mark}')


def app_icon():
    return svg(24, 24, f'<rect width="24" height="24" fill="{NAVY}"/><rect x="2" y="2" width="20" height="20" rx="6" '
               f'fill="{TEAL}"/><path d="M7 16 a7 7 0 0 1 10 0 M9.5 13.5 a3.5 3.5 0 0 1 5 0" fill="none" '
               f'stroke="{WHITE}" stroke-width="2" stroke-linecap="round"/><circle cx="12" cy="17.5" r="1.5" '
               f'fill="{WHITE}"/>')


def signal_strip():
    # Frames 0-4: that many bars lit; frame 5: no network, every bar dark
    # under a red "no entry" badge (it drew five lit bars, a strong signal).
    fw, h, frames = 36, 28, 6
    body = f'<rect width="{fw*frames}" height="{h}" fill="{NAVY}"/>'
    for f in range(frames):
        for b in range(5):
            bh = 6 + b * 4
            colour = TEAL_LIGHT if b < f and f < 5 else "#2E4A66"
            body += f'<rect x="{f*fw + 4 + b*6}" y="{h-3-bh}" width="4" height="{bh}" rx="1" fill="{colour}"/>'
    x = 5 * fw
    body += (f'<circle cx="{x+28}" cy="8" r="7" fill="{RED}" stroke="{NAVY}" stroke-width="1"/>'
             f'<rect x="{x+24}" y="7" width="8" height="2.4" rx="1" fill="{WHITE}"/>')
    return svg(fw * frames, h, body)


def battery_strip():
    fw, h, frames = 40, 28, 6
    body = f'<rect width="{fw*frames}" height="{h}" fill="{NAVY}"/>'
    for f in range(frames):
        x = f * fw
        body += (f'<rect x="{x+4}" y="7" width="28" height="14" rx="3" fill="none" stroke="{WHITE}" stroke-width="2"/>'
                 f'<rect x="{x+33}" y="11" width="3" height="6" rx="1" fill="{WHITE}"/>')
        colour = RED if f == 1 else (AMBER if f == 2 else TEAL_LIGHT)
        for cell in range(f):
            body += f'<rect x="{x+7+cell*5}" y="10" width="4" height="8" fill="{colour}"/>'
    return svg(fw * frames, h, body)


def busy_strip():
    fw, frames = 24, 8
    body = f'<rect width="{fw*frames}" height="{fw}" fill="{NAVY}"/>'
    for f in range(frames):
        for d in range(8):
            opacity = 0.2 + 0.8 * (((d - f) % 8) / 7.0)
            body += (f'<circle cx="{f*fw + 12}" cy="4" r="2.2" fill="{TEAL_LIGHT}" fill-opacity="{opacity:.2f}" '
                     f'transform="rotate({d*45} {f*fw + 12} 12)"/>')
    return svg(fw * frames, fw, body)


def row(state):
    fill = {"n": WHITE, "o": "#E6F6F4", "s": "#D2EFEB"}[state]
    return svg(40, 48, f'<rect width="40" height="48" fill="{fill}"/><rect y="47" width="40" height="1" fill="{LINE}"/>')


def push_button(state):
    fill = {"n": TEAL, "o": TEAL_LIGHT, "p": TEAL_DARK, "d": LINE}[state]
    return svg(40, 36, f'<rect width="40" height="36" fill="{PANEL}"/><rect x="0.5" y="0.5" width="39" height="35" '
               f'rx="8" fill="{fill}"/>')


def focus_ring():
    # Drawn over a button's own image while it holds the keyboard focus, at
    # any size (nine-sliced, 8-pixel corners): a navy band with a white line
    # inside, seen on white, panel, teal and navy alike; the middle is clear.
    return svg(24, 24, f'<rect x="1.5" y="1.5" width="21" height="21" rx="7" fill="none" stroke="{NAVY}" '
               f'stroke-width="3"/><rect x="3.5" y="3.5" width="17" height="17" rx="5" fill="none" '
               f'stroke="{WHITE}" stroke-width="1"/>')


def check(on):
    body = f'<rect width="20" height="20" fill="{WHITE}"/><rect x="1" y="1" width="18" height="18" rx="5" '
    body += (f'fill="{TEAL}"/><path d="M5.5 10.5 L8.5 13.5 L14.5 6.5" fill="none" stroke="{WHITE}" '
             f'stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>' if on
             else f'fill="{WHITE}" stroke="{MUTED}" stroke-width="1.5"/>')
    return svg(20, 20, body)


def next_indicator():
    return svg(12, 20, f'<rect width="12" height="20" fill="{WHITE}"/><path d="M3 4 L9 10 L3 16" fill="none" '
               f'stroke="{MUTED}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>')


def thumb():
    return svg(8, 40, f'<rect width="8" height="40" fill="{PANEL}"/><rect x="1" width="6" height="40" rx="3" '
               f'fill="{MUTED}"/>')


def progress_back():
    return svg(24, 14, f'<rect width="24" height="14" fill="{PANEL}"/><rect width="24" height="14" rx="7" fill="{LINE}"/>')


def progress_fill():
    return svg(20, 10, f'<rect width="20" height="10" fill="{LINE}"/><rect width="20" height="10" rx="5" fill="{TEAL}"/>')


def progress_steps():
    # Four frames of 40 x 14, one flat colour each.
    colours = (LINE, TEAL_LIGHT, TEAL, TEAL_DARK)
    return svg(160, 14, "".join(f'<rect x="{i*40}" width="40" height="14" fill="{c}"/>' for i, c in enumerate(colours)))


STEP_MARKS = {
    "minus": '<path d="M10 16 H22" stroke="{c}" stroke-width="2.6" stroke-linecap="round"/>',
    "plus": '<path d="M10 16 H22 M16 10 V22" stroke="{c}" stroke-width="2.6" stroke-linecap="round"/>',
    "prev": '<path d="M19 9 L12 16 L19 23" fill="none" stroke="{c}" stroke-width="2.6" stroke-linecap="round" '
            'stroke-linejoin="round"/>',
    "next": '<path d="M13 9 L20 16 L13 23" fill="none" stroke="{c}" stroke-width="2.6" stroke-linecap="round" '
            'stroke-linejoin="round"/>',
}


def step_button(mark, state):
    fill, colour = {"n": (WHITE, NAVY), "o": ("#E6F6F4", TEAL_DARK), "p": (TEAL, WHITE), "d": (PANEL, LINE)}[state]
    return svg(32, 32, f'<rect width="32" height="32" fill="{PANEL}"/><rect x="1" y="1" width="30" height="30" rx="8" '
               f'fill="{fill}" stroke="{LINE}"/>' + STEP_MARKS[mark].replace("{c}", colour))
def scroll_track():
    return svg(8, 40, f'<rect width="8" height="40" fill="{PANEL}"/><rect x="2" width="4" height="40" rx="2" '
               f'fill="{LINE}"/>')


def settings_icon(enabled):
    colour = TEAL if enabled else LINE
    return svg(48, 48, f'<rect width="48" height="48" rx="12" fill="{colour}"/>'
               + '<g transform="translate(2 2)">' + ICONS["settings"].replace("{c}", WHITE) + '</g>')


def images():
    out = {
        "frame.png": frame(),
        "device_panel.png": device_panel(),
        "toolbar.png": toolbar(),
        "app_icon.png": app_icon(),
        "signal.png": signal_strip(),
        "battery.png": battery_strip(),
        "busy.png": busy_strip(),
        "next.png": next_indicator(),
        "thumb.png": thumb(),
        "scroll_track.png": scroll_track(),
        "check_on.png": check(True),
        "check_off.png": check(False),
        "settings_icon.png": settings_icon(True),
        "settings_icon_off.png": settings_icon(False),
    }
    for icon in ("home", "help", "settings"):
        for state in "nopd":
            out[f"tb_{icon}_{state}.png"] = tool_button(icon, state)
    for kind in ("close", "min"):
        for state in "nop":
            out[f"frame_{kind}_{state}.png"] = frame_button(kind, state)
    for state in "nos":
        out[f"row_{state}.png"] = row(state)
    for state in "nopd":
        out[f"button_{state}.png"] = push_button(state)
    out["focus_ring.png"] = focus_ring()
    out["progress_back.png"] = progress_back()
    out["progress_fill.png"] = progress_fill()
    out["progress_steps.png"] = progress_steps()
    for kind, mark in (("spin_minus", "minus"), ("spin_plus", "plus"), ("month_prev", "prev"), ("month_next", "next")):
        for state in "nopd":
            out[f"{kind}_{state}.png"] = step_button(mark, state)
    return out


def plugin_images():
    """Each UI plug-in draws its own images in a module "<name>_images.py"
    beside this file, with the same palette; a name drawn twice is an error."""
    import glob
    import runpy
    out = {}
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "*_images.py"))):
        for name, text in runpy.run_path(path)["images"]().items():
            if name in out:
                sys.exit(f"{name} is drawn twice")
            out[name] = text
    return out


def main():
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)
    drawn = images()
    for name, text in plugin_images().items():
        if name in drawn:
            sys.exit(f"{name} is drawn twice")
        drawn[name] = text
    for name, text in sorted(drawn.items()):
        png = os.path.join(target, name)
        subprocess.run(["rsvg-convert", "--format=png", "-o", png], input=text.encode(), check=True)


if __name__ == "__main__":
    main()
