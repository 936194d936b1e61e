"""Images of the shortcut plug-in: the thumbnail's background and one icon
per link, each in an enabled and a disabled look (a grey disc)."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from draw import AMBER, LINE, NAVY, TEAL, TEAL_DARK, WHITE, svg  # noqa: E402

# The glyph of each link, drawn in white on a 48x48 disc of its colour.
GLYPHS = {
    "search": ("#2F7FC1",
               '<circle cx="21" cy="21" r="9" fill="none" stroke="#FFF" stroke-width="3.2"/>'
               '<path d="M27.5 27.5 L35 35" stroke="#FFF" stroke-width="4" stroke-linecap="round"/>'),
    "news": (NAVY,
             '<rect x="12" y="13" width="24" height="22" rx="2" fill="none" stroke="#FFF" stroke-width="2.4"/>'
             '<rect x="16" y="17" width="8" height="7" fill="#FFF"/>'
             '<path d="M27 18 H32 M27 22 H32 M16 27.5 H32 M16 31 H28" stroke="#FFF" stroke-width="1.8" '
             'stroke-linecap="round"/>'),
    "weather": ("#3BA3E0",
                '<circle cx="19" cy="19" r="5.5" fill="' + AMBER + '"/>'
                '<path d="M19 9.5 V11.5 M19 26.5 V28.5 M9.5 19 H11.5 M12.3 12.3 L13.7 13.7 M25.7 12.3 L24.3 13.7" '
                'stroke="' + AMBER + '" stroke-width="1.8" stroke-linecap="round"/>'
                '<path d="M17 35 H33 a5 5 0 0 0 0 -10 a7 7 0 0 0 -13 -1 a5.5 5.5 0 0 0 -3 11 z" fill="#FFF"/>'),
    "mail": ("#E0663D",
             '<rect x="11" y="15" width="26" height="18" rx="2.5" fill="#FFF"/>'
             '<path d="M12 16.5 L24 26 L36 16.5" fill="none" stroke="#E0663D" stroke-width="2.2" '
             'stroke-linejoin="round"/>'),
    "maps": ("#3FA35B",
             '<path d="M24 37 C24 37 14 27 14 20 a10 10 0 0 1 20 0 C34 27 24 37 24 37 z" fill="#FFF"/>'
             '<circle cx="24" cy="20" r="3.8" fill="#3FA35B"/>'),
    "music": ("#8E4FC2",
              '<path d="M20 31 V15 L33 12 V28" fill="none" stroke="#FFF" stroke-width="2.6" '
              'stroke-linejoin="round"/><ellipse cx="17" cy="31.5" rx="4" ry="3.2" fill="#FFF"/>'
              '<ellipse cx="30" cy="28.5" rx="4" ry="3.2" fill="#FFF"/>'),
    "video": ("#C2477E",
              '<rect x="11" y="15" width="26" height="18" rx="4" fill="#FFF"/>'
              '<path d="M21.5 19.5 L29 24 L21.5 28.5 z" fill="#C2477E"/>'),
    "chat": (TEAL,
             '<path d="M12 14 H30 a3 3 0 0 1 3 3 V26 a3 3 0 0 1 -3 3 H20 L14 34 V29 H12 a3 3 0 0 1 -3 -3 V17 '
             'a3 3 0 0 1 3 -3 z" fill="#FFF"/>'
             '<circle cx="16" cy="21.5" r="1.7" fill="' + TEAL + '"/><circle cx="21" cy="21.5" r="1.7" fill="'
             + TEAL + '"/><circle cx="26" cy="21.5" r="1.7" fill="' + TEAL + '"/>'),
    "shop": (TEAL_DARK,
             '<path d="M13 19 H35 L33 36 H15 z" fill="#FFF"/>'
             '<path d="M19 21 V16 a5 5 0 0 1 10 0 V21" fill="none" stroke="#FFF" stroke-width="2.4" '
             'stroke-linecap="round"/>'),
}

# In the order of the thumbnails Thumb1 .. Thumb9.
ORDER = ("search", "news", "weather", "mail", "maps", "music", "video", "chat", "shop")


def icon(name, enabled):
    colour, glyph = GLYPHS[name]
    disc = colour if enabled else LINE
    if not enabled:
        # The glyph's own accents turn grey with the disc.
        for accent in (AMBER, "#E0663D", "#3FA35B", "#C2477E", TEAL):
            glyph = glyph.replace(accent, LINE if accent != AMBER else WHITE)
    return svg(48, 48, f'<circle cx="24" cy="24" r="23" fill="{disc}"/>{glyph}')


def background(state):
    fill = {"n": WHITE, "o": "#E6F6F4", "p": "#D2EFEB"}[state]
    return svg(40, 64, f'<rect width="40" height="64" fill="{fill}"/><rect y="63" width="40" height="1" fill="{LINE}"/>')


def images():
    out = {f"shortcut_thumb_{s}.png": background(s) for s in "nop"}
    for name in ORDER:
        out[f"shortcut_{name}.png"] = icon(name, True)
        out[f"shortcut_{name}_off.png"] = icon(name, False)
    return out
