// The skinned controls built from the sample pack's dashboard, painted under
// Xvfb and driven with real mouse and keyboard input.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "SkinGuiFixture.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/Runner.h"
#include "skinui/WorkerCtrl.h"

namespace {

// The colours the tests look for: a push button is kTeal when enabled, kTealLight under the
// pointer, kTealDark when pressed and kLine when disabled. kNavy, kDeep and kPanel are
// backgrounds.
const wxColour kTeal(0x1F, 0xA8, 0x96), kTealLight(0x5F, 0xD3, 0xC4), kTealDark(0x16, 0x82, 0x73),
    kLine(0xD5, 0xDE, 0xE7), kNavy(0x16, 0x32, 0x4F), kDeep(15, 34, 54), kPanel(243, 246, 249);

// Builds the dashboard afresh for each test and adds three push buttons to its placeholder panel,
// so a state one test leaves on a control does not reach the next. The pointer is shared by all
// tests and may start anywhere.
class Controls : public SkinTest::SkinGuiTest {
protected:
    void SetUp() override {
        SkinTest::SkinGuiTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this one has to
        // check for it before building on the result.
        if (IsSkipped() || HasFatalFailure()) return;
        auto factory = UIKit::CtrlFactory::GetInstance();
        m_panelGenerator = Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::PanelCtrlGenerator());
        // Registered before CreateControl builds the tree, so that a plain panel is made for this
        // class name.
        factory->AddGenerator(L"UICommonCtrls::DeviceCtrl", m_panelGenerator);  // the plug-in's device panel
        ASSERT_TRUE(m_loader.LoadFromAppearance(L"dashboard"));
        Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> frameDescriptor(
            new UIKit::FrameCtrlDescriptor(m_loader.GetNode("Control", "class", "UIKit::FrameCtrl")));
        m_top = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(40, 40), wxSize(400, 580),
                            wxBORDER_NONE | wxFRAME_NO_TASKBAR);
        // The frame's descriptor goes through the panel generator, which makes the skinned frame a
        // child control of the borderless wxFrame instead of a top-level window.
        m_root = factory->CreateControl(m_panelGenerator, frameDescriptor, m_top, -1);
        ASSERT_NE(m_root, nullptr);
        // The cast gives null both for a missing window and for one of another type, so the check
        // below covers the two cases.
        m_placeholder = dynamic_cast<UIKit::PanelCtrl*>(wxWindow::FindWindowById(8002, m_top));
        ASSERT_NE(m_placeholder, nullptr);
        // Push buttons from the pack's template, in the screen area.
        m_pushDescriptor = factory->CreateDescriptor(SkinTest::DashboardTemplate(m_loader, "PushButton"));
        ASSERT_TRUE(m_pushDescriptor.IsValid());
        for (int i = 0; i < 3; ++i) {
            m_buttons[i] = dynamic_cast<UIKit::ButtonCtrl*>(
                factory->CreateControl(m_pushDescriptor, m_placeholder, 8014 + i));
            ASSERT_NE(m_buttons[i], nullptr);
            // The buttons start at y 40, 100 and 160 within the placeholder; the probe coordinates
            // of the first test depend on these numbers.
            m_buttons[i]->Move(140, 40 + i * 60);
        }
        m_top->SetClientSize(400, 580);
        m_top->Show();
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_top->IsShownOnScreen(); }));
        m_top->SetSize(40, 40, 400, 580);
        m_root->SetSize(frameDescriptor->Bounds());
        // The size was taken from the pack's descriptor, so this wait also fails when the sample
        // frame is not 400 by 580.
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_root->GetSize() == wxSize(400, 580); }));
        Settle();
    }

    // The condition is never met, so this lets events run for the whole 300 ms. Tests use it
    // before checking that something did not happen, when there is no event to wait for.
    static void Settle() { TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(300)); }
    // The device panel's status line of the pack, and a text control made of it.
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> StatusDescriptor() const {
        // The status line is nested: the root's controls hold DeviceCtrl, whose own controls hold
        // Status.
        auto device = UIKit::BaseCtrlDescriptor::GetFromList(m_root->Descriptor()->Controls(), L"DeviceCtrl");
        return UIKit::BaseCtrlDescriptor::GetFromList(device->Controls(), L"Status");
    }
    // Gives null when the pack has no status line or the control made is not a text, so callers
    // check the result before using it. The placeholder, as its parent, owns the window.
    UIKit::StaticTextCtrl* MakeStatusText() const {
        auto status = StatusDescriptor();
        if (!status.IsValid()) return nullptr;
        return dynamic_cast<UIKit::StaticTextCtrl*>(
            UIKit::CtrlFactory::GetInstance()->CreateControl(status, m_placeholder, -1));
    }

    // Takes the colour for a failure message. Checks go through ShowsColour, which waits, because
    // a repaint comes some time after the state change.
    static wxColour Seen(wxWindow* window, int x, int y) { return TestSupport::ColourShownAt(window, x, y); }

    static bool ShowsColour(wxWindow* window, int x, int y, const wxColour& colour) {
        return TestSupport::WaitForColourAt(window, x, y, colour);
    }

    // The middle across, but 6 pixels above the bottom edge: a window of 120 by 36 gives its point
    // (60, 30), in screen coordinates as the input simulator needs.
    static wxPoint Centre(wxWindow* window) {
        return window->ClientToScreen(wxPoint(window->GetSize().x / 2, window->GetSize().y - 6));
    }

    UIKit::XMLLoader m_loader;
    Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator> m_panelGenerator;
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> m_pushDescriptor;
    // The window pointers here are plain ones because wx parents own their children, down from
    // this frame.
    wxFrame* m_top = nullptr;
    UIKit::Control* m_root = nullptr;
    UIKit::PanelCtrl* m_placeholder = nullptr;
    // The index follows the id: 0 is 8014, 1 is 8015 and 2 is 8016.
    UIKit::ButtonCtrl* m_buttons[3] = {};
};

TEST_F(Controls, SampleFrameShowsPanelButtonsTextAndAnimation) {
    // Only the root is captured, so the probes below are in its coordinates and do not depend on
    // where the frame stands on the screen.
    wxImage shot = TestSupport::Screenshot(m_root);
    ASSERT_TRUE(shot.IsOk());
    // The result is ignored because the directory may exist from an earlier run; if it could not
    // be made, saving the picture fails instead.
    mkdir(MD_TEST_OUTPUT_DIR, 0755);
    EXPECT_TRUE(TestSupport::SaveScreenshot(shot, std::string(MD_TEST_OUTPUT_DIR) + "/controls.png"));
    // Positions are sums of nested offsets. The first button's fill is at x 140 + 12 = 152 and y
    // 112 + 40 + 18 = 170: the placeholder's top, the button's top in it, then the point in the
    // button.
    struct Probe {
        const char* what;
        int x, y;
        wxColour colour;
    } probes[] = {{"push button's fill", 140 + 12, 112 + 40 + 18, kTeal},
                  {"push button's rounded corner shows the screen area", 140, 112 + 40, kPanel},
                  {"screen area beside the buttons", 60, 300, kPanel},
                  {"busy strip's background", 16 + 1, 40 + 24 + 22, kNavy},
                  {"device name text's colour block right of its text", 52 + 230, 40 + 14 + 11, kDeep},
                  {"frame corner outside the rounding", 1, 1, wxColour(255, 0, 255)}};
    for (const auto& p : probes) {
        wxColour seen = TestSupport::PixelAt(shot, p.x, p.y);
        // An EXPECT lets the loop go on after a wrong colour, so one run reports all the probes
        // that differ.
        EXPECT_TRUE(TestSupport::ColourNear(seen, p.colour, 12))
            << p.what << ": " << seen.GetAsString(wxC2S_HTML_SYNTAX) << " expected "
            << p.colour.GetAsString(wxC2S_HTML_SYNTAX);
    }
}

TEST_F(Controls, ButtonShowsHoverAndPressedAndPostsOneClickOnRelease) {
    UIKit::ButtonCtrl* button = m_buttons[0];
    int clicks = 0, clickedId = 0;
    // The handler sits on the parent because a button's command event travels up the window tree
    // when the button does not handle it.
    m_placeholder->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        ++clicks;
        clickedId = e.GetId();
    });
    wxUIActionSimulator sim;
    sim.MouseMove(Centre(button));
    // Simulated input comes back through the display server as ordinary events, so each step waits
    // for the button's state before the next one is sent.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return button->IsInside(); }));
    EXPECT_TRUE(ShowsColour(button, 12, 18, kTealLight)) << "over image";
    sim.MouseDown();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return button->IsPressed(); }));
    EXPECT_TRUE(ShowsColour(button, 12, 18, kTealDark)) << "pressed image";
    sim.MouseUp();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return clicks == 1; }));
    EXPECT_EQ(clickedId, 8014);
    EXPECT_FALSE(button->IsPressed());

    // The toolkit ends a released mouse grab at the next pointer event and
    // takes the pointer's place at that moment: a pointer that jumped straight
    // to another button gets its enter event as part of the grab's end, which
    // wx does not pass on. A hand moves through the button first; so does this.
    int movesOver0 = 0;
    m_buttons[0]->Bind(wxEVT_MOTION, [&](wxMouseEvent& e) {
        ++movesOver0;
        // Skip passes the event on; without it the button's own motion handling would not see the
        // move.
        e.Skip();
    });
    sim.MouseMove(Centre(m_buttons[0]) + wxPoint(3, 0));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return movesOver0 > 0; }));

    // Pressed, moved out and released outside: no click. (Another button, so
    // that the second press is not taken for a double click.)
    button = m_buttons[2];
    sim.MouseMove(Centre(button));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return button->IsInside(); }));
    sim.MouseDown();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return button->IsPressed(); }));
    // The point is 40 pixels left of the button and 20 above it, while the mouse button is still
    // held down.
    sim.MouseMove(button->ClientToScreen(wxPoint(-40, -20)));
    EXPECT_TRUE(ShowsColour(button, 12, 18, kTeal)) << "pressed outside shows the enabled image";
    Settle();
    sim.MouseUp();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !button->IsPressed(); }));
    Settle();
    // The one click counted is from the first half of the test; the release outside added none.
    EXPECT_EQ(clicks, 1);
}

TEST_F(Controls, DisabledButtonShowsItsImageAndNeverClicks) {
    UIKit::ButtonCtrl* button = m_buttons[1];
    int clicks = 0;
    m_placeholder->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    // Disabled before the pointer arrives, so neither hovering nor pressing may change what it
    // shows.
    button->Enable(false);
    EXPECT_TRUE(ShowsColour(button, 12, 18, kLine));
    wxUIActionSimulator sim;
    sim.MouseMove(Centre(button));
    Settle();
    sim.MouseClick();
    // No event is expected, so a wrong click gets time to arrive before the count is checked.
    Settle();
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->IsPressed());
}

// Device events enable the tool bar's buttons on every update: a state set
// again unchanged paints nothing; a change is painted and shown.
TEST_F(Controls, ButtonPaintsOnlyWhenItsStateChanges) {
    UIKit::ButtonCtrl* button = m_buttons[1];
    // The pointer, where an earlier test left it, would light the button.
    wxUIActionSimulator sim;
    sim.MouseMove(button->ClientToScreen(wxPoint(-40, -20)));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !button->IsInside(); }));
    Settle();
    int paints = 0;
    button->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        // Without Skip the counter would swallow the paint event and the button would not draw
        // itself.
        e.Skip();
    });
    // A forced repaint first proves that the counter works; otherwise the checks for no paint
    // below could pass for the wrong reason.
    button->Refresh();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return paints > 0; }));
    Settle();
    const struct {
        const char* what;
        std::function<void()> set;
    } unchanged[] = {{"enabled again", [&] { button->Enable(true); }},
                     {"unselected again", [&] { button->Select(false); }}};
    // Each setter repeats the state the button already has, five times over, and the count must
    // stay exactly the same.
    for (const auto& c : unchanged) {
        const int before = paints;
        for (int i = 0; i < 5; ++i) c.set();
        Settle();
        EXPECT_EQ(paints, before) << c.what;
    }
    // The count is taken anew before each change and only has to grow, since one change may cause
    // more than one paint.
    int before = paints;
    button->Enable(false);
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return paints > before; })) << "disabled";
    EXPECT_TRUE(ShowsColour(button, 12, 18, kLine));
    before = paints;
    button->Enable(true);
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return paints > before; })) << "enabled";
    EXPECT_TRUE(ShowsColour(button, 12, 18, kTeal));
    before = paints;
    button->Select(true);
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return paints > before; })) << "selected";
    EXPECT_TRUE(button->IsSelected());
}

// Return is announced as one enter event in place of a key-down event, and then as a key-up event
// that carries the key code in GetInt.
TEST_F(Controls, ReturnOnAFocusedButtonPostsEnterAndKeyUp) {
    int enters = 0, downs = 0, ups = 0, upCode = 0;
    m_placeholder->Bind(UIKit::PanelCtrl::EVT_KEYPRESSED_ENTER, [&](wxCommandEvent&) { ++enters; });
    m_placeholder->Bind(UIKit::PanelCtrl::EVT_KEYDOWN, [&](wxCommandEvent&) { ++downs; });
    m_placeholder->Bind(UIKit::PanelCtrl::EVT_KEYUP, [&](wxCommandEvent& e) {
        ++ups;
        upCode = e.GetInt();
    });
    // Simulated keys go to whichever window has the keyboard focus, so the frame is raised and the
    // focus waited for before the key is sent.
    m_top->Raise();
    m_buttons[0]->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_buttons[0]->HasFocus(); }));
    EXPECT_TRUE(m_buttons[0]->IsFocused());
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return ups >= 1; }));
    // The wait above ends at the first key-up; this gives a second one time to show up in the
    // exact counts below.
    Settle();
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(upCode, WXK_RETURN);
}

// Space presses the focused button as a click does; a disabled one takes nothing.
TEST_F(Controls, SpaceOnAFocusedButtonPressesIt) {
    int clicks = 0;
    m_placeholder->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        // The event object is compared so that a click posted by another button is not counted.
        if (e.GetEventObject() == m_buttons[0]) ++clicks;
    });
    m_top->Raise();
    m_buttons[0]->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_buttons[0]->HasFocus(); }));
    wxUIActionSimulator sim;
    sim.Char(WXK_SPACE);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return clicks == 1; }));
    m_buttons[0]->Enable(false);
    sim.Char(WXK_SPACE);
    Settle();
    EXPECT_EQ(1, clicks);
}

// The focus alone keeps a button's own image: drawn lit, a focused button
// looked pale beside the others, as if disabled.
TEST_F(Controls, AFocusedButtonLooksLikeItselfAndOnlyThePointerLightsIt) {
    UIKit::ButtonCtrl* button = m_buttons[0];
    wxUIActionSimulator sim;
    // A point left of the push buttons, which start at x 140, so the pointer lights none of them
    // while the focus is tested alone.
    sim.MouseMove(m_top->ClientToScreen(wxPoint(20, 300)));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !button->IsInside(); }));
    m_top->Raise();
    button->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return button->IsFocused(); }));
    Settle();
    EXPECT_TRUE(ShowsColour(button, 12, 18, kTeal)) << "focused: " << Seen(button, 12, 18).GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(ShowsColour(m_buttons[1], 12, 18, kTeal)) << "its unfocused neighbour";
    sim.MouseMove(Centre(button));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return button->IsInside(); }));
    EXPECT_TRUE(ShowsColour(button, 12, 18, kTealLight)) << "under the pointer";
}

// The order is 8014, 8015, 8016. With 8015 disabled, a step forward from 8014 has to land on 8016.
TEST_F(Controls, FocusWalkSkipsADisabledButton) {
    m_buttons[1]->Enable(false);
    m_top->Raise();
    m_buttons[0]->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_buttons[0]->HasFocus(); }));
    // The push buttons were added after the placeholder loaded: give it their order.
    for (auto* b : m_buttons) m_placeholder->Navigation().AppendControl(static_cast<unsigned int>(b->GetId()));
    // The event names the button the walk starts from. It is added as pending, so it is handled
    // from the event loop and the result has to be waited for.
    wxCommandEvent next(UIKit::ControlNavigation::EVT_NEXT_CTRL, m_buttons[0]->GetId());
    m_placeholder->GetEventHandler()->AddPendingEvent(next);
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return m_buttons[2]->HasFocus(); }));
    // The walk's own record has to agree with the real focus, or the next step would start from
    // the wrong control.
    EXPECT_EQ(m_placeholder->Navigation().GetCurrent(), 8016u);
}

TEST_F(Controls, BusyAnimatesWhileShownAndStopsWhenHidden) {
    auto* busy = dynamic_cast<UIKit::AnimatedCtrl*>(wxWindow::FindWindowByName("Busy", m_top));
    ASSERT_NE(busy, nullptr);
    ASSERT_TRUE(busy->IsRunning());   // runs at start-up
    const unsigned int first = busy->GetFrame();
    // Any other frame will do: which one is showing depends on when the timer fired.
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return busy->GetFrame() != first; }));

    busy->Hide();
    // Hiding the control itself stops it within the call, so this is checked without a wait.
    EXPECT_FALSE(busy->IsRunning());
    const unsigned int kept = busy->GetFrame();
    Settle();
    EXPECT_EQ(busy->GetFrame(), kept);
    busy->Show();
    EXPECT_TRUE(busy->IsRunning());
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return busy->GetFrame() != kept; }));

    // A hidden ancestor: the timer slows down and the frame stays.
    wxWindow* devicePanel = wxWindow::FindWindowById(8000, m_top);
    ASSERT_NE(devicePanel, nullptr);
    devicePanel->Hide();
    // Hiding the ancestor leaves the control's own shown flag set. The timer slows to the polling
    // interval instead of stopping, which lets the animation go on by itself once the ancestor is
    // back.
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return busy->GetTimerInterval() == UIKit::AnimatedCtrl::HiddenPollMs; }));
    const unsigned int hiddenFrame = busy->GetFrame();
    // Twice the usual settling time, because the slowed timer ticks less often.
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(busy->GetFrame(), hiddenFrame);
    devicePanel->Show();
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return busy->GetFrame() != hiddenFrame; }));
    // The interval is back at 90 ms, so the slow polling does not stay after the panel is shown.
    EXPECT_EQ(busy->GetTimerInterval(), 90);
}

TEST_F(Controls, ClickOnATextOverAButtonClicksTheButton) {
    auto root = m_root->Descriptor();
    auto device = UIKit::BaseCtrlDescriptor::GetFromList(root->Controls(), L"DeviceCtrl");
    ASSERT_TRUE(device.IsValid());
    auto status = UIKit::BaseCtrlDescriptor::GetFromList(device->Controls(), L"Status");
    ASSERT_TRUE(status.IsValid());
    UIKit::ButtonCtrl* button = m_buttons[0];
    // The text is made a child of the button and then sized to lie over it, so the pointer meets
    // the text first and the button only gets what the text passes on.
    auto* text = dynamic_cast<UIKit::StaticTextCtrl*>(UIKit::CtrlFactory::GetInstance()->CreateControl(status, button, -1));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->AcceptsFocus());
    EXPECT_FALSE(text->GetControlLabel().empty());
    text->SetSize(0, 0, 120, 36);
    int clicks = 0;
    // The comparison adds 1 for this button's id and 0 for any other.
    m_placeholder->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == button->GetId(); });
    Settle();
    wxUIActionSimulator sim;
    // The point (110, 30) lies within the text's 120 by 36, so the hover seen by the button must
    // have come through the text.
    sim.MouseMove(text->ClientToScreen(wxPoint(110, 30)));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return button->IsInside(); }));
    EXPECT_FALSE(text->IsInside());  // the text never marks itself hovered
    sim.MouseClick();
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return clicks == 1; }));
}

TEST_F(Controls, LongLabelIsWrappedIntoTheTextRectangle) {
    auto status = StatusDescriptor();
    ASSERT_TRUE(status.IsValid());
    auto* text = MakeStatusText();
    ASSERT_NE(text, nullptr);
    text->SetControlLabel(L"several words that cannot share one line of a narrow text");
    const wxString label(text->GetControlLabel());
    // The label read back contains the line breaks that the wrapping put in; the text set above
    // has none.
    EXPECT_GT(label.Freq('\n'), 0);
    wxArrayString lines = wxSplit(label, '\n');
    wxBitmap scratch(1, 1);
    for (const wxString& line : lines) {
        // A memory DC needs a bitmap selected into it before it can measure text; one pixel is
        // enough, as nothing is drawn.
        wxMemoryDC dc(scratch);  // measured in the descriptor's font, as painted
        auto font = dynamic_cast<UIKit::StaticTextCtrlDescriptor*>(status.Get())->Font();
        if (font.IsValid() && font->Font()) dc.SetFont(*font->Font());
        // A line may take at most 236 - 4 - 10 = 222 pixels.
        EXPECT_LE(dc.GetTextExtent(line).x, 236 - 4 - 10) << line;
    }
}

// Live figures set their texts several times a second, mostly unchanged.
TEST_F(Controls, TextSetAgainUnchangedIsNotWrappedOrPaintedAgain) {
    ASSERT_TRUE(StatusDescriptor().IsValid());
    auto* text = MakeStatusText();
    ASSERT_NE(text, nullptr);
    int paints = 0;
    text->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    text->SetControlLabel(L"00:00:01");
    // The first paint has to be over before the count is noted, or it would be taken for a repaint
    // caused by the repeated calls.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return paints > 0; }));
    Settle();
    const int before = paints;
    // These calls must leave the label as it is and ask for no repaint, so the count stays at the
    // value noted.
    for (int i = 0; i < 5; ++i) text->SetControlLabel(L"00:00:01");
    Settle();
    EXPECT_EQ(paints, before);
    EXPECT_EQ(text->GetControlLabel(), TString<wchar_t>(L"00:00:01"));
    // A new figure is shown, and so is the old one again.
    text->SetControlLabel(L"00:00:02");
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return paints > before; }));
    EXPECT_EQ(text->GetControlLabel(), TString<wchar_t>(L"00:00:02"));
    text->SetControlLabel(L"00:00:01");
    EXPECT_EQ(text->GetControlLabel(), TString<wchar_t>(L"00:00:01"));
    // Narrowed, the same text is wrapped again to the new room.
    const TString<wchar_t> words(L"several words that cannot share one line");
    text->SetSize(236, 40);
    text->SetControlLabel(words);
    const int lines = wxString(text->GetControlLabel()).Freq('\n');
    // Going from 236 to 90 pixels must give more line breaks for the same words. A shortcut for
    // unchanged text therefore has to take the width into account as well as the string.
    text->SetSize(90, 40);
    text->SetControlLabel(words);
    EXPECT_GT(wxString(text->GetControlLabel()).Freq('\n'), lines);
}

// A panel with a worker, as screens have.
class WorkingPanel : public UIKit::PanelCtrl, public UIKit::WorkerCtrl {
public:
    WorkingPanel(wxWindow* parent) : UIKit::PanelCtrl(parent, wxID_ANY, wxRect(0, 0, 10, 10)) {}
    // Stop has to run here, while this object is still whole. The destructor of WorkerCtrl also
    // stops, but only after the members that OnDoWork uses are gone.
    ~WorkingPanel() override { Stop(); }
    // A run loops until this is set. Stop waits for the run, so something has to set it or Stop
    // would not return.
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    // Written by the run without a lock; the test reads it only after that run's finished event
    // has come in.
    std::thread::id workThread;

protected:
    void OnDoWork() override {
        // Noted before the loop, so the test can show that the run was not on its own thread.
        workThread = std::this_thread::get_id();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++runs;
    }
};

// Follows one run from request to finished event, then stops a second one midway. The events are
// queued by the worker thread and handled by the GUI thread, so both counters are only touched
// there.
TEST_F(Controls, WorkerAnnouncesEachRunToItsWindowOnTheGuiThread) {
    auto* panel = new WorkingPanel(m_placeholder);
    int started = 0, finished = 0;
    bool onGuiThread = true;
    panel->Bind(UIKit::WorkerCtrl::EVT_WORKER_THREAD_STARTED, [&](wxCommandEvent&) {
        ++started;
        onGuiThread = onGuiThread && wxIsMainThread();
    });
    panel->Bind(UIKit::WorkerCtrl::EVT_WORKER_THREAD_FINISHED, [&](wxCommandEvent&) {
        ++finished;
        onGuiThread = onGuiThread && wxIsMainThread();
    });
    // No thread is reported before the first request.
    EXPECT_FALSE(panel->HasThread());
    panel->RequestDoWork();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return started == 1; }));
    // The run is still held by the release flag, so only its start may have been announced.
    EXPECT_EQ(finished, 0);
    panel->release = true;
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return finished == 1; }));
    EXPECT_TRUE(onGuiThread);
    EXPECT_NE(panel->workThread, std::this_thread::get_id());

    // A stop during a run suppresses that run's finished event.
    panel->release = false;
    panel->RequestDoWork();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return started == 2; }));
    // Stop blocks the GUI thread until the run ends, so a second thread has to let the run go.
    // HasThread turns false as soon as Stop has set its flag, before it starts waiting.
    std::thread releaser([&] {
        // Let the run end only once the stop has been asked for.
        while (panel->HasThread()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        panel->release = true;
    });
    panel->Stop();
    releaser.join();
    Settle();
    // The second run was allowed to finish its work; only its finished event was held back.
    EXPECT_EQ(panel->runs, 2);
    EXPECT_EQ(finished, 1);
    panel->Destroy();
}

// A job held until its gate opens.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    // Atomic, so the GUI thread can poll them without the lock: entered shows the job has reached
    // the gate, left that it got through.
    std::atomic<bool> entered{false}, left{false};
    void Pass() {
        entered = true;
        std::unique_lock<std::mutex> hold(lock);
        // The condition is checked before waiting and after each wake-up, so a gate opened early
        // or a wake-up without cause does no harm.
        opened.wait(hold, [this] { return open; });
        left = true;
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock);
        // The gate is not closed again, so a later Pass goes straight through.
        open = true;
        opened.notify_all();
    }
};

TEST_F(Controls, RunnerHandsWhatTheWorkReturnedBackOnTheGuiThread) {
    UIKit::Runner runner;
    // Shared with the job, so the gate lives as long as a thread may still be waiting in it.
    auto gate = std::make_shared<Gate>();
    std::thread::id worked;
    int got = 0;
    bool onGuiThread = false;
    // The first function works on another thread and its int is handed to the second, which the
    // GUI thread calls.
    runner.Start<int>(
        [gate, &worked] {
            worked = std::this_thread::get_id();
            gate->Pass();
            return 42;
        },
        [&](int value) {
            got = value;
            onGuiThread = wxIsMainThread();
        });
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return gate->entered.load(); }));
    // With the job known to be in the gate, the runner must be busy; there is no race with a job
    // that ends early.
    EXPECT_TRUE(runner.IsBusy());
    gate->Open();
    // The locals captured by reference stay alive because the test waits here for the end function
    // to run.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return got == 42; }));
    EXPECT_TRUE(onGuiThread);
    EXPECT_NE(worked, std::this_thread::get_id());
    EXPECT_FALSE(runner.IsBusy());
}

TEST_F(Controls, RunnerThatGoesLeavesItsJobRunningAndDropsItsEnd) {
    auto gate = std::make_shared<Gate>();
    bool done = false;
    auto runner = std::make_unique<UIKit::Runner>();
    runner->Start([gate] { gate->Pass(); }, [&] { done = true; });
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return gate->entered.load(); }));
    runner.reset();  // the job is still held: this must not wait for it
    // The gate is still shut, so a job that has not left it proves that the reset returned without
    // waiting.
    EXPECT_FALSE(gate->left);
    gate->Open();
    // The runner is gone, so the job is waited for through the static call; only then is it
    // certain that left has been set.
    UIKit::Runner::JoinAll();
    EXPECT_TRUE(gate->left);
    // An end that had been queued after all would be delivered here and would set the flag.
    TestSupport::ProcessEvents();
    EXPECT_FALSE(done);
}

TEST_F(Controls, RunnerCancelDropsTheEndsUnderWayOnly) {
    UIKit::Runner runner;
    auto gate = std::make_shared<Gate>();
    bool firstDone = false, secondDone = false;
    runner.Start([gate] { gate->Pass(); }, [&] { firstDone = true; });
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return gate->entered.load(); }));
    runner.Cancel();
    // Cancel frees the runner at once, although the first job's thread is still held in the gate.
    EXPECT_FALSE(runner.IsBusy());
    runner.Start([] {}, [&] { secondDone = true; });
    EXPECT_TRUE(runner.IsBusy());
    // The second job ends while the first is still blocked, so it neither waits behind it nor is
    // touched by the earlier cancel.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return secondDone; }));
    gate->Open();
    UIKit::Runner::JoinAll();
    // The first job has ended by now, and its end function must still not be called.
    TestSupport::ProcessEvents();
    EXPECT_FALSE(firstDone);
    EXPECT_FALSE(runner.IsBusy());
}

TEST_F(Controls, LevelIndicatorShowsTheFrameAskedFor) {
    auto* busy = dynamic_cast<UIKit::AnimatedCtrl*>(wxWindow::FindWindowByName("Busy", m_top));
    ASSERT_NE(busy, nullptr);
    // Stopped first, since a running animation would move on from the frame asked for.
    busy->Stop();
    busy->Update(5u);
    Settle();
    // After settling, the frame is still 5, so setting it did not start the timer again.
    EXPECT_EQ(busy->GetFrame(), 5u);
    EXPECT_FALSE(busy->IsRunning());
}

}  // namespace
