/* A plain X window of one flat colour, for screenshots: 300x200 at (100,100),
 * colour 0x2080C0. Prints "mapped" once it is on the screen, then waits to be
 * ended by a signal. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xwindow: no display\n");
        return 1;
    }
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = 0x2080C0;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    Window w = XCreateWindow(display, DefaultRootWindow(display), 100, 100, 300, 200, 0, 24, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapWindow(display, w);
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == Expose) break;
    }
    XSync(display, False);
    printf("mapped\n");
    fflush(stdout);
    for (;;) pause();
}
