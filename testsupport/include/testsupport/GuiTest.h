#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/colour.h>
#include <wx/image.h>

#include "testsupport/TestEnv.h"

class wxWindow;

namespace TestSupport {

// wxWidgets' GUI started once per process, for tests run under Xvfb
// (xvfb-run -a -s "-screen 0 1024x768x24"): GTK on X11 at scale 1 without the
// accessibility bridge, a private XDG_RUNTIME_DIR, PNG images, and an assert
// handler that fails the running test instead of opening a dialog.
// Each test gets a temporary HOME; windows left open are destroyed after it.
class GuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<ScopedHome> m_home;
};

// True once the GUI has started (false without a display).
bool GuiStarted();

// Runs pending events and idle handlers.
void ProcessEvents();
// Processes events until `condition` holds or `limit` passes.
bool WaitForGui(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// What the screen shows in the window's area, once it has been painted.
wxImage Screenshot(wxWindow* window);
bool SaveScreenshot(const wxImage& image, const std::string& path);
// The colour at (x, y); probe flat colour blocks only, never text.
wxColour PixelAt(const wxImage& image, int x, int y);
bool ColourNear(const wxColour& a, const wxColour& b, int tolerance = 6);
// How many pixels of the four `side` by `side` corners of `area` are tinted
// magenta (an edge blended with the frame's cut colour); `first` gets the first.
int MagentaTintedCornerPixels(const wxImage& image, const wxRect& area, int side, wxPoint* first = nullptr);
// The colour the screen shows at (x, y) of the window, in its own coordinates
// (an invalid colour when nothing could be read).
wxColour ColourShownAt(wxWindow* window, int x, int y);
// Processes events until the window shows `colour` (within `tolerance`) at
// (x, y), or `limit` passes.
bool WaitForColourAt(wxWindow* window, int x, int y, const wxColour& colour, int tolerance = 12,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

}  // namespace TestSupport
