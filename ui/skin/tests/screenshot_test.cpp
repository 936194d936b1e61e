// The dashboard description of the sample pack, built into windows and looked at.
#include <sys/stat.h>

#include <wx/frame.h>

#include "SkinGuiFixture.h"
#include "skinui/CtrlDescriptors.h"

namespace {

class DashboardLook : public SkinTest::SkinGuiTest {};

// Builds the frame's control tree inside a plain top-level window, waits until it has its size and
// has painted, then compares single pixels of a screenshot with the expected colours.
TEST_F(DashboardLook, FrameDeviceBarScreenAreaAndToolBarShowTheirColours) {
    auto factory = UIKit::CtrlFactory::GetInstance();
    auto panel = Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::PanelCtrlGenerator());
    factory->AddGenerator(L"UICommonCtrls::DeviceCtrl", panel);  // stands in for the plug-in's device panel
    UIKit::XMLLoader loader;
    ASSERT_TRUE(loader.LoadFromAppearance(L"dashboard"));
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> frameDescriptor(
        new UIKit::FrameCtrlDescriptor(loader.GetNode("Control", "class", "UIKit::FrameCtrl")));

    wxFrame* top = new wxFrame(nullptr, wxID_ANY, "dashboard", wxPoint(40, 40), wxSize(400, 580),
                               wxBORDER_NONE | wxFRAME_NO_TASKBAR);
    // The panel generator is used for the frame's descriptor too, so the root is made as a child
    // of the wxFrame above.
    UIKit::Control* root = factory->CreateControl(panel, frameDescriptor, top, -1);
    ASSERT_NE(root, nullptr);
    top->SetClientSize(400, 580);
    top->Show();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return top->IsShownOnScreen(); }));
    // Without a window manager the frame's first size is its minimum; the
    // frame then sizes its only child to it.
    top->SetSize(40, 40, 400, 580);
    root->SetSize(frameDescriptor->Bounds());
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return root->GetSize() == wxSize(400, 580); }));
    // The condition is never true, so this waits out the full 400 ms, and its result is ignored on
    // purpose.
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(400));  // let it paint

    // Passing top limits the search to this window's descendants.
    EXPECT_NE(wxWindow::FindWindowById(8002, top), nullptr);  // the screen area
    EXPECT_NE(wxWindow::FindWindowById(8003, top), nullptr);  // home in the tool bar
    wxImage shot = TestSupport::Screenshot(root);
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(shot.GetSize(), wxSize(400, 580));
    // The result is ignored because the directory may already exist; if it could not be made,
    // saving the picture below fails instead.
    mkdir(MD_TEST_OUTPUT_DIR, 0755);
    EXPECT_TRUE(TestSupport::SaveScreenshot(shot, std::string(MD_TEST_OUTPUT_DIR) + "/dashboard.png"));

    // Coordinates are pixels of the screenshot, counted from the root's top left corner, so they
    // hold only for the 400 by 580 layout.
    struct Probe {
        const char* what;
        int x, y;
        wxColour colour;
    } probes[] = {{"screen area", 200, 300, wxColour(243, 246, 249)},
                  {"tool bar between its buttons", 200, 550, wxColour(255, 255, 255)},
                  {"title bar right of the title", 296, 12, wxColour(22, 50, 79)},
                  {"device bar right of the status", 280, 87, wxColour(15, 34, 54)},
                  {"device bar where the plug-in's indicators go", 320, 60, wxColour(15, 34, 54)},
                  {"close button's rounded corner", 365, 9, wxColour(22, 50, 79)},
                  {"frame corner outside the rounding", 1, 1, wxColour(255, 0, 255)}};
    // Colours are compared with a tolerance of 12, and a failure prints the seen and the expected
    // value.
    for (const auto& p : probes) {
        wxColour seen = TestSupport::PixelAt(shot, p.x, p.y);
        EXPECT_TRUE(TestSupport::ColourNear(seen, p.colour, 12))
            << p.what << ": " << seen.GetAsString(wxC2S_HTML_SYNTAX) << " expected "
            << p.colour.GetAsString(wxC2S_HTML_SYNTAX);
    }
}

}  // namespace
