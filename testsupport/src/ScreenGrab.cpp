#include "testsupport/ScreenGrab.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace TestSupport {

namespace {

// End-to-end tests read the screen in polling loops for minutes, and a read
// that opened a connection, had the server copy 3 MB through a socket and
// allocated fresh buffers kept a core busy. One connection for the process,
// whole-screen reads through a shared memory segment into a reused image,
// and reads spaced a little apart.
const auto c_readSpacing = std::chrono::milliseconds(50);
// A probe of a few pixels costs the server nothing and is not spaced: the
// start benchmark's pixel, read every 2 ms, must not be seen 50 ms late.
const int c_probePixels = 64;

struct Reader {
    Display* display = nullptr;
    XImage* screen = nullptr;  // whole-screen image in shared memory
    XShmSegmentInfo segment{};
    wxImage last;  // its pixels are reused once no caller holds it
    std::chrono::steady_clock::time_point lastRead;

    bool Connect() {
        if (!display) display = XOpenDisplay(nullptr);
        return display != nullptr;
    }

    // Null when the server has no shared memory (a remote display): reads
    // then go through XGetImage.
    XImage* SharedScreen(int width, int height) {
        if (screen) return screen->width == width && screen->height == height ? screen : nullptr;
        if (!XShmQueryExtension(display)) return nullptr;
        const int scr = DefaultScreen(display);
        XImage* image = XShmCreateImage(display, DefaultVisual(display, scr), DefaultDepth(display, scr), ZPixmap,
                                        nullptr, &segment, width, height);
        if (!image) return nullptr;
        segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(image);
            return nullptr;
        }
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        const bool attached = segment.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &segment);
        XSync(display, False);
        // Marked for removal at once: it goes when both sides have let go, even on a crash.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            return nullptr;
        }
        screen = image;
        return screen;
    }

    wxImage Target(int width, int height) {
        // The last image again when only this reader holds it.
        if (last.IsOk() && last.GetWidth() == width && last.GetHeight() == height &&
            last.GetRefData()->GetRefCount() == 1)
            return last;
        last.Create(width, height, false);
        return last;
    }
};

std::mutex g_lock;
// Never destroyed: at exit the X server may be gone already, and closing a
// dead connection ends the process from inside its exit.
Reader* g_reader = new Reader();

int Shift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

void Convert(const XImage* shot, wxImage& image) {
    unsigned char* out = image.GetData();
    const int width = image.GetWidth(), height = image.GetHeight();
    // The usual 24-bit true colour in 32-bit pixels, read straight from memory.
    if (shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst && shot->red_mask == 0xff0000 &&
        shot->green_mask == 0xff00 && shot->blue_mask == 0xff) {
        for (int row = 0; row < height; ++row) {
            const unsigned char* in = reinterpret_cast<const unsigned char*>(shot->data) + row * shot->bytes_per_line;
            for (int col = 0; col < width; ++col, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        return;
    }
    const int r = Shift(shot->red_mask), g = Shift(shot->green_mask), b = Shift(shot->blue_mask);
    XImage* pixels = const_cast<XImage*>(shot);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col, out += 3) {
            const unsigned long p = XGetPixel(pixels, col, row);
            out[0] = static_cast<unsigned char>((p & shot->red_mask) >> r);
            out[1] = static_cast<unsigned char>((p & shot->green_mask) >> g);
            out[2] = static_cast<unsigned char>((p & shot->blue_mask) >> b);
        }
}

}  // namespace

wxImage GrabScreen(int x, int y, int width, int height) {
    std::lock_guard<std::mutex> hold(g_lock);
    Reader& reader = *g_reader;
    if (!reader.Connect()) return wxImage();
    Display* display = reader.display;
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    if (width <= 0 || height <= 0) {
        x = y = 0;
        width = screenWidth;
        height = screenHeight;
    }
    const auto since = std::chrono::steady_clock::now() - reader.lastRead;
    const bool probe = width * height <= c_probePixels;
    if (!probe && since < c_readSpacing) std::this_thread::sleep_for(c_readSpacing - since);
    XSync(display, False);
    wxImage image;
    XImage* shared = x == 0 && y == 0 && width == screenWidth && height == screenHeight
                         ? reader.SharedScreen(width, height)
                         : nullptr;
    if (shared && XShmGetImage(display, DefaultRootWindow(display), shared, 0, 0, AllPlanes)) {
        image = reader.Target(width, height);
        Convert(shared, image);
    } else if (XImage* shot = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
        image.Create(width, height, false);
        Convert(shot, image);
        XDestroyImage(shot);
    }
    if (!probe) reader.lastRead = std::chrono::steady_clock::now();
    return image;
}

}  // namespace TestSupport
