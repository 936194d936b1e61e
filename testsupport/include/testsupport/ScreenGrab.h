#pragma once

#include <string>

#include <wx/image.h>

namespace TestSupport {

// What the X server shows in a rectangle of the root window of $DISPLAY, read
// back as a user would see it (no compositor under Xvfb). A width or height
// of 0 or less takes the whole screen. An invalid image without a display.
wxImage GrabScreen(int x = 0, int y = 0, int width = 0, int height = 0);

}  // namespace TestSupport
