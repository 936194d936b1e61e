/*
 * Runs a windowed program under the rig, which saves a timed shot of the X display, then decodes
 * that PNG and checks its size and two pixels.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <wx/image.h>
#include <wx/init.h>

#include "RigProcess.h"
#include "testsupport/TestEnv.h"

namespace {

TEST(DemoRigScreens, ShotOfTheDisplayIsAPngOfTheWholeScreen) {
    ASSERT_NE(nullptr, getenv("DISPLAY")) << "run under scripts/with-xvfb.sh";
    TestSupport::ScopedHome home;
    TestSupport::TempDir screens("demorig-screens");
    const std::string folder = screens / "shots";   // made by the rig
    // The second shot falls after the program's end: not taken.
    RigProcess rig({"--screens", folder, "--shots", "window@3,late@600", "--stop-after", "4", "--", XWINDOW_PATH});
    ASSERT_GE(rig.WaitLine("mapped"), 0) << rig.Output();
    // The files are looked at only after the rig has ended, when no further shot can be written.
    ASSERT_EQ(0, rig.Finish()) << rig.Output();
    struct stat st;
    EXPECT_NE(0, stat((folder + "/late.png").c_str(), &st));

    wxInitializer wx;
    // wxInitializer registers no PNG handler, and LoadFile fails without one; wxImage owns the
    // added handler and deletes it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    wxImage shot;
    ASSERT_TRUE(shot.LoadFile(wxString::FromUTF8((folder + "/window.png").c_str()), wxBITMAP_TYPE_PNG))
        << rig.Output();
    EXPECT_EQ(1024, shot.GetWidth());
    EXPECT_EQ(768, shot.GetHeight());
    // Inside the window (300x200 at 100,100), and the bare screen beside it.
    EXPECT_EQ(0x20, shot.GetRed(250, 200));
    EXPECT_EQ(0x80, shot.GetGreen(250, 200));
    EXPECT_EQ(0xC0, shot.GetBlue(250, 200));
    // Fails only when all three channels match the window's colour, so a background sharing one or
    // two passes.
    EXPECT_FALSE(shot.GetRed(50, 50) == 0x20 && shot.GetGreen(50, 50) == 0x80 && shot.GetBlue(50, 50) == 0xC0);
}

}  // namespace
