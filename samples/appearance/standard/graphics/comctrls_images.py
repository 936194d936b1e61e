"""Images of the common screens: the roaming indicator of the device panel."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from draw import AMBER, svg  # noqa: E402


def roaming():
    # An "R" in a rounded amber badge, readable at the panel's size.
    return svg(24, 24, f'<rect width="24" height="24" rx="6" fill="{AMBER}"/>'
               '<path d="M8 18 V6 H13 a3.5 3.5 0 0 1 0 7 H8 M12.5 13 L17 18" fill="none" stroke="#FFFFFF" '
               'stroke-width="2.4" stroke-linejoin="round" stroke-linecap="round"/>')


def images():
    return {"roaming.png": roaming()}
