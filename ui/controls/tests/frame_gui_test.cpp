// The shaped skinned frame built from the sample pack's main window.
#include <sys/stat.h>

#include <wx/uiaction.h>

#include "SkinGuiFixture.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/FrameCtrl.h"

namespace {

class Frame : public SkinTest::SkinGuiTest {
protected:
    UIKit::FrameCtrl* Build() {
        auto factory = UIKit::CtrlFactory::GetInstance();
        factory->AddGenerator(L"UICommonCtrls::DeviceCtrl",
                              Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::PanelCtrlGenerator()));
        EXPECT_TRUE(m_loader.LoadFromAppearance(L"dashboard"));
        Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor(
            new UIKit::FrameCtrlDescriptor(m_loader.GetNode("Control", "class", "UIKit::FrameCtrl")));
        auto* frame = new UIKit::FrameCtrl(nullptr, wxID_ANY, descriptor->Bounds());
        EXPECT_TRUE(frame->LoadDescriptor(descriptor));
        EXPECT_TRUE(TestSupport::WaitForGui(
            [&] { return frame->IsShownOnScreen() && frame->GetClientSize() == wxSize(400, 580); }));
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(300));
        return frame;
    }

    UIKit::XMLLoader m_loader;
};

TEST_F(Frame, IsCentredAndItsMagentaCornersLieOutsideTheWindow) {
    UIKit::FrameCtrl* frame = Build();
    EXPECT_EQ(frame->GetClientSize(), wxSize(400, 580));
    EXPECT_EQ(frame->GetTitle(), wxString(UIKit::wxSkinFrameBase::Title));
    EXPECT_TRUE(frame->IsMovable());
    const wxRect screen = frame->GetScreenRect();
    EXPECT_NEAR(screen.x, (1024 - screen.width) / 2, 1);
    EXPECT_NEAR(screen.y, (768 - screen.height) / 2, 1);
    wxImage shot = TestSupport::Screenshot(frame);
    ASSERT_TRUE(shot.IsOk());
    mkdir(MD_TEST_OUTPUT_DIR, 0755);
    EXPECT_TRUE(TestSupport::SaveScreenshot(shot, std::string(MD_TEST_OUTPUT_DIR) + "/frame.png"));
    // The corner pixel of the skin image is magenta; the shape leaves it to
    // whatever is behind the window.
    const wxColour corner = TestSupport::PixelAt(shot, 1, 1);
    EXPECT_FALSE(TestSupport::ColourNear(corner, wxColour(255, 0, 255), 40)) << corner.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, 200, 300), wxColour(243, 246, 249), 12));
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, 296, 12), wxColour(22, 50, 79), 12));
    // Only exact magenta is cut away: an edge pixel blended with it would
    // stay inside the window as a pink fringe along the rounded corners.
    wxPoint first;
    const int pink = TestSupport::MagentaTintedCornerPixels(shot, wxRect(shot.GetSize()), 16, &first);
    EXPECT_EQ(0, pink) << "the first at " << first.x << "," << first.y;
}

// The walk wraps at either end to the first control that can take the focus
// (the screen area is empty here: the tool bar), and never stops on the
// title bar's buttons, though a click may have left the focus there.
TEST_F(Frame, FocusWalkWrapsFromTheLastControlToTheFirst) {
    UIKit::FrameCtrl* frame = Build();
    wxWindow* minimize = wxWindow::FindWindowById(5205, frame);
    wxWindow* toolbar = wxWindow::FindWindowById(8001, frame);
    ASSERT_TRUE(minimize && toolbar);
    const auto onToolBar = [&] { return wxWindow::FindFocus() && toolbar->IsDescendant(wxWindow::FindFocus()); };
    // From the tool bar, last in the order, and before the screen area, first.
    for (const auto& type : {UIKit::ControlNavigation::EVT_NEXT_CTRL, UIKit::ControlNavigation::EVT_PREVIOUS_CTRL}) {
        minimize->SetFocus();
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return minimize->HasFocus(); }));
        wxCommandEvent step(type, type == UIKit::ControlNavigation::EVT_NEXT_CTRL ? 8001 : 8002);
        frame->GetEventHandler()->AddPendingEvent(step);
        EXPECT_TRUE(TestSupport::WaitForGui(onToolBar)) << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName() : "none");
    }
}

TEST_F(Frame, CloseButtonClosesTheFrame) {
    UIKit::FrameCtrl* frame = Build();
    wxWindow* close = wxWindow::FindWindowById(5201, frame);
    ASSERT_NE(close, nullptr);
    bool closed = false;
    frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
        closed = true;
        e.Skip();
    });
    wxUIActionSimulator sim;
    sim.MouseMove(close->ClientToScreen(wxPoint(12, 12)));
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(200));
    sim.MouseClick();
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return closed; }));
}

}  // namespace

// The frame keeps the theme's look: its remembered attributes are those a
// plain frame reports.
TEST_F(Frame, DefaultAttributesAreTheThemes) {
    UIKit::FrameCtrl* frame = Build();
    auto* plain = new wxFrame(nullptr, wxID_ANY, "plain");
    const wxVisualAttributes theme = plain->GetDefaultAttributes();
    for (int i = 0; i < 2; ++i) {
        const wxVisualAttributes kept = frame->GetDefaultAttributes();
        EXPECT_EQ(kept.colBg, theme.colBg);
        EXPECT_EQ(kept.colFg, theme.colFg);
        EXPECT_EQ(kept.font, theme.font);
    }
    EXPECT_EQ(frame->GetBackgroundColour(), plain->GetBackgroundColour());
    plain->Destroy();
}
