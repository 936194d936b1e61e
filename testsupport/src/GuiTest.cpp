#include "testsupport/GuiTest.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/init.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace TestSupport {

namespace {

bool g_started = false;
TempDir* g_runtimeDir = nullptr;
// wx's simulated pointer moves ask the first realized top-level window for
// the screen's scale; the process of an end-to-end test has none of its own,
// and GTK complained on every move. A 1x1 frame off the screen answers.
wxFrame* g_anchor = nullptr;

// A GTK or GLib critical is a fault of the code under test (a call on a
// widget that went, a null object): it fails the running test. The build has
// no GLib headers, so the handler is set through the loaded library.
void FailOnCritical(const char* domain, int /*level*/, const char* message, void*) {
    fprintf(stderr, "(guitest) %s-CRITICAL: %s\n", domain ? domain : "", message ? message : "");
    ADD_FAILURE() << (domain ? domain : "") << " critical: " << (message ? message : "");
}

void FailOnCriticals() {
    using Handler = void (*)(const char*, int, const char*, void*);
    using SetHandler = unsigned (*)(const char*, int, Handler, void*);
    auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "g_log_set_handler"));
    if (!set) return;
    const int critical = 1 << 3;  // G_LOG_LEVEL_CRITICAL
    for (const char* domain : {"Gtk", "Gdk", "GLib-GObject", "GLib"}) set(domain, critical, FailOnCritical, nullptr);
}

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

bool StartGui() {
    if (g_started) return true;
    if (!getenv("DISPLAY")) return false;
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GDK_SCALE", "1", 1);
    setenv("GDK_DPI_SCALE", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    g_runtimeDir = new TempDir("xdg-runtime");
    setenv("XDG_RUNTIME_DIR", g_runtimeDir->Path().c_str(), 1);
    // Removed when the test program ends, before it checks its temporary folder.
    AtTestProgramEnd([] {
        delete g_runtimeDir;
        g_runtimeDir = nullptr;
    });
    wxSetAssertHandler(FailOnAssert);
    static int argc = 1;
    static char name[] = "guitest";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) return false;
    wxTheApp->CallOnInit();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    // Events (paint included) are dispatched only while a loop is active.
    static wxEventLoop* loop = new wxEventLoop();
    static wxEventLoopActivator* active = new wxEventLoopActivator(loop);
    (void)active;
    FailOnCriticals();
    g_anchor = new wxFrame(nullptr, wxID_ANY, "anchor", wxPoint(-40, -40), wxSize(1, 1),
                           wxBORDER_NONE | wxFRAME_NO_TASKBAR);
    g_anchor->Show();
    ProcessEvents();
    g_started = true;
    return true;
}

}  // namespace

bool GuiStarted() { return g_started; }

void GuiTest::SetUpTestSuite() { StartGui(); }

void GuiTest::SetUp() {
    ASSERT_TRUE(StartGui()) << "no display: run under scripts/with-xvfb.sh";
    // The pointer where a new display has it (the centre), not where the
    // test before it in this process left it: a button under it is lit.
    const wxSize display = wxGetDisplaySize();
    wxUIActionSimulator().MouseMove(display.x / 2, display.y / 2);
    ProcessEvents();
    m_home.reset(new ScopedHome());
}

void GuiTest::TearDown() {
    if (!g_started) return;
    for (wxWindow* w : wxTopLevelWindows)
        if (w != g_anchor) w->Destroy();
    ProcessEvents();
    m_home.reset();
}

void ProcessEvents() {
    if (!wxTheApp) return;
    for (int i = 0; i < 5; ++i) {
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        // Events queued with wxQueueEvent/AddPendingEvent wait here: the
        // toolkit's Pending() does not see them.
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

bool WaitForGui(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ProcessEvents();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Read back from the X server, as a user would see it: GTK draws straight
// into the windows (no compositor under Xvfb).
wxImage Screenshot(wxWindow* window) {
    window->Refresh();
    window->Update();
    ProcessEvents();
    const wxRect area = window->GetScreenRect();
    return GrabScreen(area.x, area.y, area.width, area.height);
}

bool SaveScreenshot(const wxImage& image, const std::string& path) {
    return image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
}

wxColour PixelAt(const wxImage& image, int x, int y) {
    if (!image.IsOk() || x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) return wxNullColour;
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

bool ColourNear(const wxColour& a, const wxColour& b, int tolerance) {
    if (!a.IsOk() || !b.IsOk()) return false;
    return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
           std::abs(a.Blue() - b.Blue()) <= tolerance;
}

int MagentaTintedCornerPixels(const wxImage& image, const wxRect& area, int side, wxPoint* first) {
    int tinted = 0;
    const wxPoint corners[] = {area.GetTopLeft(), wxPoint(area.GetRight() + 1 - side, area.y),
                               wxPoint(area.x, area.GetBottom() + 1 - side),
                               wxPoint(area.GetRight() + 1 - side, area.GetBottom() + 1 - side)};
    for (const wxPoint& origin : corners)
        for (int y = origin.y; y < origin.y + side; ++y)
            for (int x = origin.x; x < origin.x + side; ++x) {
                const wxColour c = PixelAt(image, x, y);
                if (c.Red() - c.Green() > 40 && c.Blue() - c.Green() > 40 && tinted++ == 0 && first)
                    *first = wxPoint(x, y);
            }
    return tinted;
}

wxColour ColourShownAt(wxWindow* window, int x, int y) {
    wxImage shot = Screenshot(window);
    return shot.IsOk() ? PixelAt(shot, x, y) : wxColour();
}

bool WaitForColourAt(wxWindow* window, int x, int y, const wxColour& colour, int tolerance,
                     std::chrono::milliseconds limit) {
    return WaitForGui([&] { return ColourNear(ColourShownAt(window, x, y), colour, tolerance); }, limit);
}

}  // namespace TestSupport
