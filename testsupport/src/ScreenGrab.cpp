#include "testsupport/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace TestSupport {

wxImage GrabScreen(int x, int y, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return wxImage();
    if (width <= 0 || height <= 0) {
        x = y = 0;
        width = DisplayWidth(display, DefaultScreen(display));
        height = DisplayHeight(display, DefaultScreen(display));
    }
    XSync(display, False);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), AllPlanes, ZPixmap);
    wxImage image;
    if (shot) {
        image.Create(width, height);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) {
                unsigned long p = XGetPixel(shot, col, row);
                image.SetRGB(col, row, static_cast<unsigned char>((p & shot->red_mask) >> 16),
                             static_cast<unsigned char>((p & shot->green_mask) >> 8),
                             static_cast<unsigned char>(p & shot->blue_mask));
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

}  // namespace TestSupport
