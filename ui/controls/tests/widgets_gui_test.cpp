// The edit, month picker, numeric up-down, progress bar and stretched images
// built from the sample pack's templates, painted under Xvfb and driven with
// real keyboard and mouse input.
#include <sys/stat.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "PackFixture.h"
#include "SkinGuiFixture.h"
#include "skinui/ControlIds.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/ImageCtrl.h"

namespace {

// The pixel checks compare what is on screen with these. kPanel repeats the back colour
// 243,246,249 that SetUp gives the Host panel, so a pixel in kPanel is one where a child let the
// host show through; change both together.
const wxColour kTeal(0x1F, 0xA8, 0x96), kTealLight(0x5F, 0xD3, 0xC4), kTealDark(0x16, 0x82, 0x73),
    kLine(0xD5, 0xDE, 0xE7), kPanel(243, 246, 249);

using DescPtr = Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>;

// Fixture for the tests below: a borderless frame holds a host panel, and each test creates its
// control as a child of that panel from a skin template or a short XML text. Controls report to
// their parent, so the tests bind their counters on m_host, drive the control by calls, events or
// simulated input, and wait for the count, text or colour they expect. Events and painting arrive
// later than the call that causes them, hence the waits.
class Widgets : public SkinTest::SkinGuiTest {
protected:
    void SetUp() override {
        SkinTest::SkinGuiTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be looked for here before anything is built on it.
        if (IsSkipped() || HasFatalFailure()) return;
        // Must come before the first Template() call, which looks its templates up in m_loader.
        ASSERT_TRUE(m_loader.LoadFromAppearance(L"dashboard"));
        m_top = new wxFrame(nullptr, wxID_ANY, "widgets", wxPoint(20, 20), wxSize(620, 520),
                            wxBORDER_NONE | wxFRAME_NO_TASKBAR);
        PackDoc host("<Control class=\"UIKit::PanelCtrl\" name=\"Host\" bounds=\"0,0,620,520\">"
                     "<Color back=\"243,246,249,255\"/></Control>");
        m_host = dynamic_cast<UIKit::PanelCtrl*>(Create(host.Descriptor(), m_top));
        ASSERT_NE(m_host, nullptr);
        // A second place for the focus: Focus(m_sink) is how a test makes an edit lose it. It sits
        // in the lower right, out of the way of the controls that tests place near the top left.
        m_sink = dynamic_cast<UIKit::ButtonCtrl*>(Create(Template("PushButton"), m_host));
        ASSERT_NE(m_sink, nullptr);
        m_sink->Move(480, 460);
        m_top->SetClientSize(620, 520);
        m_top->Show();
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_top->IsShownOnScreen(); }));
        // Position and sizes are given again once the frame is on screen, so that the coordinates
        // the tests count on hold whatever showing the frame did to them.
        m_top->SetSize(20, 20, 620, 520);
        m_host->SetSize(0, 0, 620, 520);
        m_top->Raise();
        Settle();
    }

    // A description read from text, kept alive with the test.
    struct PackDoc {
        // The document is a member because Descriptor() reads its node at each call; it has to
        // live at least that long.
        explicit PackDoc(const std::string& xml) : doc(xml) {}
        DescPtr Descriptor() const { return UIKit::CtrlFactory::GetInstance()->CreateDescriptor(doc.Node()); }
        SkinTest::Doc doc;
    };

    // Finds a top-level template by name. Variants nested inside one, such as CodeEditBox in
    // EditBox, are reached through GetTemplate on the descriptor returned here.
    DescPtr Template(const char* name) {
        return UIKit::CtrlFactory::GetInstance()->CreateDescriptor(SkinTest::DashboardTemplate(m_loader, name));
    }

    // Gives null for an invalid descriptor. Callers pass the result through dynamic_cast, which
    // keeps null as null, so their single null check covers a missing template, a failed creation
    // and a control of another class.
    static UIKit::Control* Create(DescPtr descriptor, wxWindow* parent) {
        if (!descriptor.IsValid()) return nullptr;
        return UIKit::CtrlFactory::GetInstance()->CreateControl(descriptor, parent, -1);
    }

    // The condition is false throughout, so the wait runs for its full time while events are
    // handled. Use it before checking that something did not happen, for instance that a counter
    // stayed where it was.
    static void Settle(int ms = 300) {
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(ms));
    }

    static wxColour Seen(wxWindow* window, int x, int y) { return TestSupport::ColourShownAt(window, x, y); }

    // Waits for the colour instead of reading the pixel once, since a change of value or size is
    // painted later. The coordinates count from the window's own top left corner.
    static bool ShowsColour(wxWindow* window, int x, int y, const wxColour& colour) {
        return TestSupport::WaitForColourAt(window, x, y, colour);
    }

    // Focus on a window of the test frame, for real key input.
    bool Focus(wxWindow* window) {
        // Simulated keys go to whichever window has the focus, so the frame is raised first and
        // the result says whether the focus really arrived. Tests assert on it before typing.
        m_top->Raise();
        window->SetFocus();
        return TestSupport::WaitForGui([&] { return wxWindow::FindFocus() == window; });
    }

    // Clicks the middle of the window with the real pointer, for example at (15, 15) in a button
    // of 30 by 30. The pause after the move lets the control notice the mouse before the press.
    void Click(wxWindow* window) {
        wxUIActionSimulator sim;
        sim.MouseMove(window->ClientToScreen(wxPoint(window->GetSize().x / 2, window->GetSize().y / 2)));
        Settle(150);
        sim.MouseClick();
        // Apart from the next click by more than the double-click time.
        Settle(600);
    }

    // Held for the whole test, because Template() reads from it whenever a test asks for another
    // control.
    UIKit::XMLLoader m_loader;
    wxFrame* m_top = nullptr;
    UIKit::PanelCtrl* m_host = nullptr;
    UIKit::ButtonCtrl* m_sink = nullptr;
};

// --- edit text

TEST_F(Widgets, EditTakesTypedTextUpToItsLimitAndHandsKeysToTheScreen) {
    auto* edit = dynamic_cast<UIKit::EditTextCtrl*>(Create(Template("EditBox"), m_host));
    ASSERT_NE(edit, nullptr);
    edit->Move(20, 20);
    UIKit::MyTextControl* entry = edit->GetTextControl();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetSize(), wxSize(200, 32));
    int downs = 0, enters = 0;
    wxString textAtEnter;
    // Bound on the parent, not on the edit: what is checked is that the keys are passed on to the
    // screen around the entry.
    m_host->Bind(UIKit::PanelCtrl::EVT_KEYDOWN, [&](wxCommandEvent&) { ++downs; });
    m_host->Bind(UIKit::PanelCtrl::EVT_KEYPRESSED_ENTER, [&](wxCommandEvent&) {
        ++enters;
        textAtEnter = entry->GetValue();
    });
    edit->SetMaxChar(4);
    ASSERT_TRUE(Focus(entry));
    wxUIActionSimulator sim;
    sim.Text("123456");
    // All six keys are reported although only four characters fit. Waiting for the sixth also
    // means that the refused 5 and 6 have been handled before the text is compared.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return downs == 6; })) << downs << " " << entry->GetValue();
    EXPECT_EQ(entry->GetValue(), "1234");
    EXPECT_EQ(wxString(edit->GetControlLabel()), "1234");
    EXPECT_TRUE(edit->HasBeenModifiedByUser());

    sim.Char(WXK_RETURN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return enters == 1; }));
    // Leaves time for a second Enter event to turn up, which the exact count below would catch.
    // Return has its own event and does not add to the key count, which stays at 6.
    Settle();
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(downs, 6);
    EXPECT_EQ(textAtEnter, "1234");  // reached the screen after the entry had the text

    // A limit below the text cuts it; no limit takes everything again.
    edit->SetMaxChar(2);
    EXPECT_EQ(entry->GetValue(), "12");
    edit->SetMaxChar(0);
    // The limit cut the text to 12 and typing goes on at its end, giving 12abc; those five
    // characters also exceed both earlier limits, which shows that 0 lifts them.
    sim.Text("abc");
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return entry->GetValue() == "12abc"; })) << entry->GetValue();
}

TEST_F(Widgets, SkinFilterDoesNotRestrictTheEntry) {
    auto edit = Template("EditBox");
    auto code = edit->GetTemplate(L"CodeEditBox");
    ASSERT_TRUE(code.IsValid());
    // Checks first that the skin does ask for digits, as otherwise the letters accepted below
    // would prove nothing about the filter.
    EXPECT_EQ(dynamic_cast<UIKit::EditTextCtrlDescriptor*>(code.Get())->GetFilter(),
              UIKit::EditTextCtrlDescriptor::Num);
    auto* control = dynamic_cast<UIKit::EditTextCtrl*>(Create(code, m_host));
    ASSERT_NE(control, nullptr);
    control->Move(20, 80);
    ASSERT_TRUE(Focus(control->GetTextControl()));
    wxUIActionSimulator sim;
    sim.Text("a1b2");
    // The PIN screens count characters of any kind; the entry takes them all.
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return control->GetTextControl()->GetValue() == "a1b2"; }))
        << control->GetTextControl()->GetValue();
}

TEST_F(Widgets, MultilineEntryKeepsItsLimitForTypedAndPastedText) {
    auto descriptor = Template("EditBox")->GetTemplate(L"MultilineEditBox");
    auto* edit = dynamic_cast<UIKit::EditTextCtrl*>(Create(descriptor, m_host));
    ASSERT_NE(edit, nullptr);
    edit->Move(20, 130);
    ASSERT_TRUE(edit->IsMultiline());
    EXPECT_FALSE(edit->AcceptsApplyDefaultFromKeyBoard());
    UIKit::MyTextControl* entry = edit->GetTextControl();
    int downs = 0;
    // Both kinds of event feed one counter, so the total is the number of keys pressed, whichever
    // of the two a Return in a multiline entry produces.
    m_host->Bind(UIKit::PanelCtrl::EVT_KEYDOWN, [&](wxCommandEvent&) { ++downs; });
    m_host->Bind(UIKit::PanelCtrl::EVT_KEYPRESSED_ENTER, [&](wxCommandEvent&) { ++downs; });
    edit->SetMaxChar(5);
    ASSERT_TRUE(Focus(entry));
    wxUIActionSimulator sim;
    sim.Text("abc");
    sim.Char(WXK_RETURN);
    sim.Text("defg");
    // Eight keys: abc, Return, defg. The line break counts towards the limit of 5, so after abc
    // and the break there is room for d alone, and efg is refused.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return downs == 8; }));
    Settle();
    EXPECT_EQ(entry->GetValue(), "abc\nd");

    // Text that arrives without keys (a paste) is cut to the limit as well.
    entry->Clear();
    // WriteText puts in all ten characters at once without any key event, so a limit enforced on
    // keys alone would miss it; the entry must come back to the first five.
    entry->WriteText("0123456789");
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return entry->GetValue() == "01234"; })) << entry->GetValue();
}

// A text set in an edit (a kept draft, a form given back) goes on where it
// ends: the next key typed follows it, in a single-line and a multiline entry.
TEST_F(Widgets, WhatIsTypedAfterASetTextFollowsIt) {
    struct {
        const char* name;
        DescPtr descriptor;
        const wchar_t* text;
        const char* typed;
    } cases[] = {
        {"single line", Template("EditBox"), L"draft", "draftx"},
        {"multiline", Template("EditBox")->GetTemplate(L"MultilineEditBox"), L"two\nlines", "two\nlinesx"},
    };
    // The edits of both rounds stay on the host, so each is placed 10 pixels below the one before
    // and does not cover it.
    int y = 20;
    for (const auto& c : cases) {
        auto* edit = dynamic_cast<UIKit::EditTextCtrl*>(Create(c.descriptor, m_host));
        ASSERT_NE(edit, nullptr) << c.name;
        edit->Move(20, y);
        y += edit->GetSize().y + 10;
        UIKit::MyTextControl* entry = edit->GetTextControl();
        ASSERT_TRUE(Focus(entry)) << c.name;
        // The text is set while the entry already has the focus, so nothing but SetControlLabel
        // itself can put the insertion point at the end. Were it left at the start, the result
        // would be xdraft.
        edit->SetControlLabel(c.text);
        wxUIActionSimulator sim;
        sim.Char('x');
        EXPECT_TRUE(TestSupport::WaitForGui([&] { return entry->GetValue() == c.typed; }))
            << c.name << ": " << entry->GetValue();
    }
}

TEST_F(Widgets, EntryStyleFollowsTheSkin) {
    auto edit = Template("EditBox");
    // For each template, the style bits that must all be set and those that must all be clear. The
    // two lists need not cover every flag: the code entry's row leaves wxTE_PROCESS_ENTER open,
    // for example.
    struct {
        DescPtr descriptor;
        long present, absent;
    } cases[] = {
        {edit, wxTE_PROCESS_ENTER, wxBORDER_NONE | wxTE_PASSWORD | wxTE_MULTILINE | wxTE_CENTRE | wxTE_RIGHT},
        {edit->GetTemplate(L"CodeEditBox"), wxTE_PASSWORD | wxBORDER_NONE | wxTE_CENTRE, wxTE_MULTILINE},
        {edit->GetTemplate(L"MultilineEditBox"), wxTE_MULTILINE, wxBORDER_NONE | wxTE_PASSWORD | wxTE_PROCESS_ENTER},
    };
    for (const auto& c : cases) {
        auto* control = dynamic_cast<UIKit::EditTextCtrl*>(Create(c.descriptor, m_host));
        ASSERT_NE(control, nullptr);
        const long style = control->GetTextControl()->GetWindowStyleFlag();
        // Comparing with the whole mask requires every listed bit; a plain non-zero test would
        // pass with just one of them.
        EXPECT_EQ(style & c.present, c.present) << wxString(c.descriptor->Name());
        EXPECT_EQ(style & c.absent, 0) << wxString(c.descriptor->Name());
    }
}

TEST_F(Widgets, FocusOfTheEntryReachesTheParentAndTabbingLandsInTheText) {
    auto* edit = dynamic_cast<UIKit::EditTextCtrl*>(Create(Template("EditBox"), m_host));
    ASSERT_NE(edit, nullptr);
    edit->Move(20, 20);
    int gained = 0, lost = 0;
    m_host->Bind(UIKit::EditTextCtrl::EVT_EDIT_TEXT_SET_FOCUS, [&](wxCommandEvent& e) {
        ++gained;
        // The event carries the id given to Create, -1, and not one belonging to the inner entry.
        EXPECT_EQ(e.GetId(), -1);
    });
    m_host->Bind(UIKit::EditTextCtrl::EVT_EDIT_TEXT_KILL_FOCUS, [&](wxCommandEvent&) { ++lost; });
    // Focus() is not used here because it waits for the very window it is given, while the edit
    // passes the focus on to its entry. The frame therefore has to be raised by hand.
    m_top->Raise();
    edit->SetFocus();  // the panel hands the focus to its entry
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return wxWindow::FindFocus() == edit->GetTextControl(); }));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return gained == 1; }));
    EXPECT_TRUE(edit->IsFocused());
    ASSERT_TRUE(Focus(m_sink));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return lost == 1; }));
    EXPECT_FALSE(edit->IsFocused());
    // Losing the focus must not be reported as another gain.
    EXPECT_EQ(gained, 1);
}

TEST_F(Widgets, ShowingEmptiesTheEntryAndAnEditWithoutEntryKeepsItsLabel) {
    auto* edit = dynamic_cast<UIKit::EditTextCtrl*>(Create(Template("EditBox"), m_host));
    ASSERT_NE(edit, nullptr);
    edit->SetControlLabel(L"0612");
    EXPECT_EQ(wxString(edit->GetControlLabel()), "0612");
    // A text set by the program does not count as the user's change; in the typing test above the
    // same call gives true.
    EXPECT_FALSE(edit->HasBeenModifiedByUser());
    edit->Hide();
    // Going from hidden to shown clears the entry, so a text meant to be seen has to be set after
    // Show, not before.
    edit->Show();
    EXPECT_EQ(wxString(edit->GetControlLabel()), "");

    // Built without LoadDescriptor, so no inner entry exists. The qualified call writes the base
    // class's label directly, while the edit's own SetControlLabel then has nothing to write to
    // and leaves it alone. HasBeenModifiedByUser answers true in this state.
    auto* bare = new UIKit::EditTextCtrl(m_host, wxID_ANY, wxRect(0, 0, 50, 20));
    bare->UIKit::Control::SetControlLabel(L"before");
    bare->SetControlLabel(L"ignored");
    bare->SetMaxChar(3);
    EXPECT_EQ(wxString(bare->GetControlLabel()), "before");
    EXPECT_TRUE(bare->HasBeenModifiedByUser());
    EXPECT_EQ(bare->GetTextControl(), nullptr);
}

// --- progress bar

TEST_F(Widgets, ContinuousGaugeFillsItsShareAtSeveralSizes) {
    auto descriptor = Template("ProgressBar");
    ASSERT_TRUE(descriptor.IsValid());
    const wxSize sizes[] = {{240, 14}, {120, 14}, {320, 24}};
    int y = 20;
    for (const wxSize& size : sizes) {
        auto* bar = new UIKit::ProgressBarCtrl(m_host, wxID_ANY, wxRect(wxPoint(20, y), size));
        ASSERT_TRUE(bar->LoadDescriptor(descriptor));
        y += size.y + 20;
        // The fill is inset by 2 pixels on each side, so a bar 240 wide has 236 to fill and one 14
        // high a fill 10 high.
        const int inner = size.x - 4, middle = size.y / 2;
        EXPECT_FALSE(bar->ProgressImage().IsValid());
        EXPECT_TRUE(ShowsColour(bar, size.x / 2, middle, kLine)) << size.x << ": empty gauge shows the track";

        bar->SetValues(0, 50, 100);
        // Whole-number division, as the expected width must match to the pixel: 50 of 100 gives
        // 118 for the 240 bar, 58 for the 120 one and 158 for the 320 one.
        const int filled = 50 * inner / 100;
        ASSERT_TRUE(bar->ProgressImage().IsValid());
        EXPECT_EQ(bar->ProgressImage()->GetSize(), wxSize(filled, size.y - 4));
        EXPECT_EQ(bar->ProgressOffset(), wxPoint(2, 2));
        EXPECT_TRUE(ShowsColour(bar, 2 + filled / 2, middle, kTeal)) << size.x << ": filled half";
        // The samples lie 4 pixels on either side of the end of the fill, at 116 and 124 in the
        // 240 bar, which pins the end closely without depending on the edge pixel itself.
        EXPECT_TRUE(ShowsColour(bar, 2 + filled - 4, middle, kTeal)) << size.x << ": end of the fill";
        EXPECT_TRUE(ShowsColour(bar, 2 + filled + 4, middle, kLine)) << size.x << ": rest of the track";

        bar->SetValues(0, 150, 100);  // stored, then clamped to the maximum
        EXPECT_EQ(bar->GetValue(), 100);
        EXPECT_EQ(bar->ProgressImage()->GetSize().x, inner);
        EXPECT_TRUE(ShowsColour(bar, size.x - 8, middle, kTeal)) << size.x << ": full";
    }
}

TEST_F(Widgets, GaugeFillStartsInsideItsPadding) {
    // 200 wide, padding top 3, left 4, right 6, bottom 5: half of 190 at (4, 3).
    PackDoc padded("<Control class=\"UIKit::ProgressBarCtrl\" name=\"Padded\" bounds=\"20,20,200,20\" "
                   "padding=\"3,4,6,5\"><Style progressStyle=\"continue\"/>"
                   "<BackgroundImage margin=\"6,7,7,6\">progress_back.png</BackgroundImage>"
                   "<ProgressImage margin=\"4,5,5,4\">progress_fill.png</ProgressImage></Control>");
    auto* bar = dynamic_cast<UIKit::ProgressBarCtrl*>(Create(padded.Descriptor(), m_host));
    ASSERT_NE(bar, nullptr);
    // No range is set: that 50 fills half shows the bar starts out with 0 to 100. The height left
    // is 20 - 3 - 5 = 12, and the fill covers x from 4 to 98, so 94 is inside it and 104 outside.
    bar->SetValue(50);
    ASSERT_TRUE(bar->ProgressImage().IsValid());
    EXPECT_EQ(bar->ProgressImage()->GetSize(), wxSize(95, 12));
    EXPECT_EQ(bar->ProgressOffset(), wxPoint(4, 3));
    EXPECT_TRUE(ShowsColour(bar, 4 + 90, 3 + 6, kTeal));
    EXPECT_TRUE(ShowsColour(bar, 4 + 100, 3 + 6, kLine));
}

TEST_F(Widgets, GaugeTakesAReversedRangeAndRepaintsOnlyOnChange) {
    auto* bar = dynamic_cast<UIKit::ProgressBarCtrl*>(Create(Template("ProgressBar"), m_host));
    ASSERT_NE(bar, nullptr);
    // Minimum and maximum come in the wrong order and are swapped, so this is the same state as
    // (0, 50, 100).
    bar->SetValues(100, 50, 0);
    EXPECT_EQ(bar->GetMinimum(), 0);
    EXPECT_EQ(bar->GetMaximum(), 100);
    EXPECT_EQ(bar->GetValue(), 50);
    const unsigned int updates = bar->UpdateCount();
    // Three calls that leave value and range as they are, the last with the range reversed again:
    // it has to be put in order before it is compared, or it would count as a change.
    bar->SetValue(50);
    bar->SetValues(0, 50, 100);
    bar->SetRange(100, 0);
    EXPECT_EQ(bar->UpdateCount(), updates);
    bar->SetValue(20);
    EXPECT_EQ(bar->UpdateCount(), updates + 1);
    bar->SetValue(0);  // nothing filled: only the track
    EXPECT_FALSE(bar->ProgressImage().IsValid());
}

TEST_F(Widgets, SteppedGaugeShowsOneFrameOfTheStripPerValue) {
    auto descriptor = Template("ProgressBar")->GetTemplate(L"SteppedProgressBar");
    auto* bar = dynamic_cast<UIKit::ProgressBarCtrl*>(Create(descriptor, m_host));
    ASSERT_NE(bar, nullptr);
    bar->Move(20, 200);
    // The strip has four frames, so the range 0 to 3 gives one value to each frame, and the value
    // can be used as the index into the colours below.
    ASSERT_EQ(dynamic_cast<UIKit::ProgressBarCtrlDescriptor*>(descriptor.Get())->ImagesCount(), 4);
    bar->SetRange(0, 3);
    const wxColour frames[] = {kLine, kTealLight, kTeal, kTealDark};
    // Counting down makes each frame replace a different one already painted.
    for (int value = 3; value >= 0; --value) {
        bar->SetValue(value);
        EXPECT_EQ(bar->CurrentFrame(), value);
        EXPECT_TRUE(ShowsColour(bar, 20, 7, frames[value])) << "value " << value;
    }
}

// --- stretched images

TEST_F(Widgets, NineSliceButtonPaintsAtSeveralSizes) {
    // From wide to tall, down to a 17 pixel square where little is left between the corners. The
    // buttons stand in a row with gaps of 10, at x 20, 70, 280 and 380.
    const wxSize sizes[] = {{40, 36}, {200, 36}, {90, 80}, {17, 17}};
    int x = 20;
    for (const wxSize& size : sizes) {
        auto* button = dynamic_cast<UIKit::ButtonCtrl*>(Create(Template("PushButton"), m_host));
        ASSERT_NE(button, nullptr);
        button->SetSize(x, 300, size.x, size.y);
        x += size.x + 10;
        // Fill in the middle and near each edge; the rounded corner keeps the
        // panel colour at every size.
        EXPECT_TRUE(ShowsColour(button, size.x / 2, size.y / 2, kTeal)) << size.x << "x" << size.y;
        EXPECT_TRUE(ShowsColour(button, 3, size.y / 2, kTeal)) << size.x << "x" << size.y;
        EXPECT_TRUE(ShowsColour(button, size.x - 4, size.y / 2, kTeal)) << size.x << "x" << size.y;
        EXPECT_TRUE(ShowsColour(button, 0, 0, kPanel)) << size.x << "x" << size.y;
        EXPECT_TRUE(ShowsColour(button, size.x - 1, size.y - 1, kPanel)) << size.x << "x" << size.y;
    }
}

// An image control makes its bitmap when first drawn: every draw shows the
// size of the last Resize that succeeded, also after it was drawn at another.
TEST_F(Widgets, ImageControlDrawsTheSizeOfItsLastResize) {
    const wxColour kEdge(200, 40, 40), kMiddle(40, 40, 200), kCanvas(255, 255, 255);
    wxImage source(20, 10);
    source.SetRGB(wxRect(0, 0, 20, 10), kEdge.Red(), kEdge.Green(), kEdge.Blue());
    // The blue block leaves a red border 4 wide at the sides and 3 high at top and bottom, the
    // same numbers as the margins given to framed. Both the framed and the plainly scaled image
    // must therefore show red in the last corner and blue in the centre.
    source.SetRGB(wxRect(4, 3, 12, 4), kMiddle.Red(), kMiddle.Green(), kMiddle.Blue());
    UIKit::ImageCtrl framed(source, wxSize(60, 20), true, 3, 4, 4, 3);
    UIKit::ImageCtrl scaled(source, wxSize(60, 20), false, 0, 0, 0, 0);

    auto drawn = [&](UIKit::ImageCtrl& control) {
        // Larger than the largest size drawn, 130 by 44, so that there is still canvas to look at
        // just past the image's right and bottom edges.
        wxBitmap canvas(140, 50, 24);
        wxMemoryDC dc(canvas);
        dc.SetBackground(wxBrush(kCanvas));
        dc.Clear();
        control.Draw(dc, 0, 0);
        // The bitmap has to be released from the device context before it can be converted; its
        // content is not reliably readable while selected.
        dc.SelectObject(wxNullBitmap);
        return canvas.ConvertToImage();
    };
    // As 0xBBGGRR, which a failure prints readably.
    auto at = [](const wxImage& image, int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)).GetRGB();
    };
    struct Step {
        wxSize resize;  // (-1, -1): drawn again without a resize
        wxSize shown;
    };
    // Covers the size from the constructor, a resize after a draw, a second draw without one, then
    // shrinking and growing. A bitmap kept from an earlier draw would show the wrong size at one
    // of these.
    const Step steps[] = {{{-1, -1}, {60, 20}}, {{100, 30}, {100, 30}}, {{-1, -1}, {100, 30}},
                          {{30, 12}, {30, 12}}, {{130, 44}, {130, 44}}};
    for (UIKit::ImageCtrl* control : {&framed, &scaled}) {
        for (const Step& step : steps) {
            if (step.resize.x >= 0) control->Resize(step.resize);
            const wxImage image = drawn(*control);
            const int w = step.shown.x, h = step.shown.y;
            const std::string where = (control == &framed ? "framed " : "scaled ") + std::to_string(w) + "x" +
                                      std::to_string(h);
            // Four pixels fix the size exactly. At 100 by 30, (99, 29) is still image and (50, 15)
            // its middle, while (100, 15) and (50, 30) are already canvas.
            EXPECT_EQ(at(image, w - 1, h - 1), kEdge.GetRGB()) << where;
            EXPECT_EQ(at(image, w / 2, h / 2), kMiddle.GetRGB()) << where;
            EXPECT_EQ(at(image, w, h / 2), kCanvas.GetRGB()) << where;
            EXPECT_EQ(at(image, w / 2, h), kCanvas.GetRGB()) << where;
        }
    }
    // Without margins an empty size keeps the last bitmap, drawn or not.
    scaled.Resize(wxSize(50, 16));
    // Refused because the width is 0. Nothing was drawn since the resize to 50 by 16, so the draw
    // below must still make that bitmap: column 49 is image, column 50 is canvas.
    scaled.Resize(wxSize(0, 16));
    const wxImage kept = drawn(scaled);
    EXPECT_EQ(at(kept, 49, 15), kEdge.GetRGB());
    EXPECT_EQ(at(kept, 50, 8), kCanvas.GetRGB());
}

// --- month picker

Toolkit::smart_ptr<Toolkit::DateTime> MonthOf(unsigned year, unsigned month) {
    // A date in the middle of the month, used as a bound of the picker's range.
    return Toolkit::smart_ptr<Toolkit::DateTime>(new Toolkit::DateTime(year, month, 10, 12, 0, 0));
}

TEST_F(Widgets, MonthPickerStepsWithinItsRange) {
    auto* picker = dynamic_cast<UIKit::MonthPickerCtrl*>(Create(Template("MonthPicker"), m_host));
    ASSERT_NE(picker, nullptr);
    picker->Move(20, 20);
    auto* previous = dynamic_cast<UIKit::ButtonCtrl*>(wxWindow::FindWindowByName("PreviousDate", picker));
    auto* next = dynamic_cast<UIKit::ButtonCtrl*>(wxWindow::FindWindowByName("NextDate", picker));
    auto* label = dynamic_cast<UIKit::StaticTextCtrl*>(wxWindow::FindWindowByName("DateTimeLbl", picker));
    ASSERT_TRUE(previous && next && label);
    int changes = 0;
    m_host->Bind(UIKit::MonthPickerCtrl::EVT_MONTH_CHANGED, [&](wxCommandEvent&) { ++changes; });

    picker->SetRange(MonthOf(2009, 1), MonthOf(2009, 3));
    picker->SetRange(MonthOf(2009, 1), MonthOf(2009, 3));
    // The second, equal range must not count as an update.
    EXPECT_EQ(picker->RangeUpdates(), 1u);
    // 15 March is later than the upper bound, which MonthOf puts on 10 March, yet it is accepted:
    // the range is compared by month. March being the last month, there is no next one to go to.
    picker->SetDate(Toolkit::DateTime(2009, 3, 15, 14, 0, 0));
    EXPECT_FALSE(next->IsEnabled());
    EXPECT_TRUE(previous->IsEnabled());
    EXPECT_EQ(wxString(label->GetControlLabel()).Freq('\n'), 0);
    EXPECT_EQ(wxString(label->GetControlLabel()), "March 2009");
    // Once for the range (it moved today's date), once for the new date.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return changes == 2; }));
    // Sets the count back to 1, so the two clicks bring it to 3 and the date past the range to 4.
    changes = 1;

    Click(previous);
    Click(previous);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return changes == 3; }));
    // From 15 March, two steps back keep the day and the time and change the month alone.
    EXPECT_TRUE(picker->GetDate() == Toolkit::DateTime(2009, 1, 15, 14, 0, 0));
    EXPECT_FALSE(previous->IsEnabled());
    EXPECT_TRUE(next->IsEnabled());
    EXPECT_EQ(wxString(label->GetControlLabel()), "January 2009");
    Click(previous);  // disabled: nothing
    EXPECT_EQ(changes, 3);

    // A date past the range comes back to its last month, not the month after.
    picker->SetDate(Toolkit::DateTime(2009, 5, 10, 9, 0, 0));
    // A date brought back into the range becomes the first of the last month at midnight; the day
    // and hour asked for, the 10th at 9, are not kept.
    EXPECT_TRUE(picker->GetDate() == Toolkit::DateTime(2009, 3, 1, 0, 0, 0));
    EXPECT_EQ(wxString(label->GetControlLabel()), "March 2009");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return changes == 4; }));
    Settle();
    EXPECT_EQ(changes, 4);
}

TEST_F(Widgets, MonthPickerStepsCalendarMonthsAndOtherClicksGoOn) {
    auto* picker = dynamic_cast<UIKit::MonthPickerCtrl*>(Create(Template("MonthPicker"), m_host));
    ASSERT_NE(picker, nullptr);
    picker->SetDate(Toolkit::DateTime(2009, 1, 31, 8, 0, 0));
    // Sent straight to the picker's handler, without mouse or button. February 2009 has 28 days,
    // so one month after 31 January is the 28th and not a day in March; the hour stays.
    wxCommandEvent up(wxEVT_BUTTON, UIKit::MonthPickerCtrl::IdUp);
    picker->GetEventHandler()->ProcessEvent(up);
    EXPECT_TRUE(picker->GetDate() == Toolkit::DateTime(2009, 2, 28, 8, 0, 0));
    int passed = 0;
    // The picker must let through button events it does not know, so that an OK inside or below it
    // still reaches the screen.
    m_host->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { passed += e.GetId() == UIKit::ID_OK; });
    wxCommandEvent ok(wxEVT_BUTTON, UIKit::ID_OK);
    picker->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(passed, 1);
    EXPECT_TRUE(picker->GetDate() == Toolkit::DateTime(2009, 2, 28, 8, 0, 0));
}

// --- numeric up-down

TEST_F(Widgets, NumericUpDownStepsAndClampsWithItsButtons) {
    auto* spin = dynamic_cast<UIKit::NumericUpDownCtrl*>(Create(Template("NumericUpDown"), m_host));
    ASSERT_NE(spin, nullptr);
    spin->Move(20, 20);
    auto* up = dynamic_cast<UIKit::ButtonCtrl*>(wxWindow::FindWindowByName("Up", spin));
    auto* down = dynamic_cast<UIKit::ButtonCtrl*>(wxWindow::FindWindowByName("Down", spin));
    auto* value = dynamic_cast<UIKit::EditTextCtrl*>(wxWindow::FindWindowByName("Value", spin));
    ASSERT_TRUE(up && down && value);
    int changes = 0;
    m_host->Bind(UIKit::NumericUpDownCtrl::EVT_VALUE_CHANGED, [&](wxCommandEvent&) { ++changes; });
    spin->SetRange(0, 10);
    spin->SetStep(3);
    spin->SetValue(9);
    // Waits for the event of SetValue, so that each click below can be matched with exactly one
    // more.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return changes == 1; }));

    Click(up);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return changes == 2; }));
    // 9 + 3 would be 12, so the value stops at 10 and the button that can go no further is
    // disabled. Stepping down starts from the clamped value: 10 - 3 = 7.
    EXPECT_EQ(spin->GetValue(), 10);
    EXPECT_FALSE(up->IsEnabled());
    EXPECT_EQ(wxString(value->GetControlLabel()), "10");
    Click(down);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return changes == 3; }));
    EXPECT_EQ(spin->GetValue(), 7);
    EXPECT_TRUE(up->IsEnabled());

    // A step of 0 would leave the buttons without effect, so it is raised to 1.
    spin->SetStep(0);
    EXPECT_EQ(spin->GetStep(), 1u);
    spin->SetRange(0, 10);  // unchanged: nothing
    spin->SetRange(-5, 5);  // excludes 7: moved to 5 and told
    EXPECT_EQ(spin->GetValue(), 5);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return changes == 4; }));
    Settle();
    EXPECT_EQ(changes, 4);
}

TEST_F(Widgets, NumericUpDownChecksTypedTextWhenTheEditLosesTheFocus) {
    auto* spin = dynamic_cast<UIKit::NumericUpDownCtrl*>(Create(Template("NumericUpDown"), m_host));
    ASSERT_NE(spin, nullptr);
    spin->Move(20, 20);
    auto* value = dynamic_cast<UIKit::EditTextCtrl*>(wxWindow::FindWindowByName("Value", spin));
    ASSERT_NE(value, nullptr);
    spin->SetRange(0, 10);
    spin->SetValue(5);
    int changes = 0;
    m_host->Bind(UIKit::NumericUpDownCtrl::EVT_VALUE_CHANGED, [&](wxCommandEvent&) { ++changes; });
    // Lets the events from setting the range and the value arrive first, then starts the count at
    // zero.
    TestSupport::ProcessEvents();
    changes = 0;

    // Each row starts from the value the one before left, the first from 5. 12 is clamped to 10;
    // abc has no number, so 10 comes back without an event; 3kb is read up to its first letter and
    // gives 3; x7 does not begin with a digit, so 3 stays.
    struct {
        const char* typed;
        int64_t value;
        const char* shown;
        int changes;
    } cases[] = {{"12", 10, "10", 1}, {"abc", 10, "10", 0}, {"3kb", 3, "3", 1}, {"x7", 3, "3", 0}};
    wxUIActionSimulator sim;
    for (const auto& c : cases) {
        ASSERT_TRUE(Focus(value->GetTextControl()));
        value->GetTextControl()->SelectAll();
        sim.Text(c.typed);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return value->GetTextControl()->GetValue() == c.typed; }))
            << value->GetTextControl()->GetValue();
        // Cleared after the typing and before the focus moves, so that the count holds just what
        // leaving the edit caused.
        changes = 0;
        ASSERT_TRUE(Focus(m_sink));
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] { return wxString(value->GetControlLabel()) == c.shown; }))
            << c.typed << " shows " << wxString(value->GetControlLabel());
        Settle();
        EXPECT_EQ(spin->GetValue(), c.value) << c.typed;
        EXPECT_EQ(changes, c.changes) << c.typed;
    }
}

// Up and Down step the value as a spin field's do, from its entry or its
// buttons, a value typed just before taken first; at the range's end the
// key does nothing.
TEST_F(Widgets, NumericUpDownStepsWithTheArrowKeys) {
    auto* spin = dynamic_cast<UIKit::NumericUpDownCtrl*>(Create(Template("NumericUpDown"), m_host));
    ASSERT_NE(spin, nullptr);
    spin->Move(20, 20);
    auto* down = dynamic_cast<UIKit::ButtonCtrl*>(wxWindow::FindWindowByName("Down", spin));
    auto* value = dynamic_cast<UIKit::EditTextCtrl*>(wxWindow::FindWindowByName("Value", spin));
    ASSERT_TRUE(down && value);
    spin->SetRange(0, 10);
    spin->SetStep(3);
    spin->SetValue(6);
    int changes = 0;
    m_host->Bind(UIKit::NumericUpDownCtrl::EVT_VALUE_CHANGED, [&](wxCommandEvent&) { ++changes; });
    TestSupport::ProcessEvents();
    changes = 0;
    wxUIActionSimulator sim;

    // With step 3 and a top of 10, the keys lead from 6 to 9, then to 10 instead of 12, then
    // nowhere, then down to 7. That makes three changes for four keys.
    ASSERT_TRUE(Focus(value->GetTextControl()));
    sim.Char(WXK_UP);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return spin->GetValue() == 9; })) << spin->GetValue();
    sim.Char(WXK_UP);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return spin->GetValue() == 10; })) << spin->GetValue();
    EXPECT_EQ(wxString(value->GetControlLabel()), "10");
    sim.Char(WXK_UP);  // at the end: nothing
    sim.Char(WXK_DOWN);
    // No wait is needed between the last Up and this Down: keys are handled in order, so reaching
    // 7 means the Up before it is done as well.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return spin->GetValue() == 7; })) << spin->GetValue();
    Settle();
    EXPECT_EQ(changes, 3);

    value->GetTextControl()->SelectAll();
    sim.Text("2");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return value->GetTextControl()->GetValue() == "2"; }));
    sim.Char(WXK_UP);
    // 2 + 3 = 5 shows that the typed 2 was taken although the edit still has the focus; a step
    // from the old value 7 would have ended at 10.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return spin->GetValue() == 5; })) << spin->GetValue();

    ASSERT_TRUE(Focus(down));
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return spin->GetValue() == 2; })) << spin->GetValue();
    EXPECT_EQ(wxWindow::FindFocus(), down) << "the arrows step; they do not move the focus";
}

TEST_F(Widgets, NumericUpDownNeedsAllThreeChildren) {
    PackDoc noUp("<Control class=\"UIKit::NumericUpDownCtrl\" name=\"Spin\" bounds=\"0,0,100,30\">"
                 "<Control class=\"UIKit::ButtonCtrl\" name=\"Down\" id=\"ID_DOWN\" bounds=\"0,0,30,30\"/>"
                 "<Control class=\"UIKit::EditTextCtrl\" name=\"Value\" bounds=\"30,0,40,30\"/></Control>");
    // Built by hand first to see LoadDescriptor's own answer; the factory, given the same
    // description, must return null instead of a control that is half set up.
    auto* spin = new UIKit::NumericUpDownCtrl(m_host, wxID_ANY, wxRect(0, 0, 100, 30));
    EXPECT_FALSE(spin->LoadDescriptor(noUp.Descriptor()));
    EXPECT_EQ(Create(noUp.Descriptor(), m_host), nullptr);
}

// --- everything together, for a look

TEST_F(Widgets, Screenshot) {
    auto* edit = dynamic_cast<UIKit::EditTextCtrl*>(Create(Template("EditBox"), m_host));
    auto* multi = dynamic_cast<UIKit::EditTextCtrl*>(Create(Template("EditBox")->GetTemplate(L"MultilineEditBox"), m_host));
    auto* code = dynamic_cast<UIKit::EditTextCtrl*>(Create(Template("EditBox")->GetTemplate(L"CodeEditBox"), m_host));
    auto* picker = dynamic_cast<UIKit::MonthPickerCtrl*>(Create(Template("MonthPicker"), m_host));
    auto* spin = dynamic_cast<UIKit::NumericUpDownCtrl*>(Create(Template("NumericUpDown"), m_host));
    auto* bar = dynamic_cast<UIKit::ProgressBarCtrl*>(Create(Template("ProgressBar"), m_host));
    auto* stepped = dynamic_cast<UIKit::ProgressBarCtrl*>(Create(Template("ProgressBar")->GetTemplate(L"SteppedProgressBar"), m_host));
    ASSERT_TRUE(edit && multi && code && picker && spin && bar && stepped);
    // The pixel checks at the end repeat these positions, so moving a control here means changing
    // its numbers there too.
    edit->Move(20, 20);
    edit->SetControlLabel(L"Internet profile");
    code->Move(240, 20);
    code->SetControlLabel(L"1234");
    multi->Move(20, 70);
    multi->SetControlLabel(L"A message that wraps over\nmore than one line");
    picker->Move(300, 70);
    picker->SetRange(MonthOf(2009, 1), MonthOf(2009, 3));
    picker->SetDate(Toolkit::DateTime(2009, 3, 15, 14, 0, 0));
    spin->Move(300, 120);
    spin->SetRange(0, 10);
    spin->SetValue(10);
    bar->Move(20, 190);
    bar->SetValues(0, 65, 100);
    stepped->Move(280, 190);
    stepped->SetValues(0, 2, 3);
    // The screenshot is a single capture with no retry, so everything has to be painted before it
    // is taken.
    Settle(500);
    wxImage shot = TestSupport::Screenshot(m_host);
    ASSERT_TRUE(shot.IsOk());
    // The result is ignored because the directory may exist already; if it could not be made,
    // saving the picture fails and the test reports that.
    mkdir(MD_TEST_OUTPUT_DIR, 0755);
    EXPECT_TRUE(TestSupport::SaveScreenshot(shot, std::string(MD_TEST_OUTPUT_DIR) + "/widgets.png"));
    // In the gauge at (20, 190), offset 62 lies within the filled 65 percent and offset 230 in the
    // empty rest. The stepped gauge at value 2 shows the third frame of its strip, again kTeal.
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, 20 + 2 + 60, 190 + 7), kTeal, 12));
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, 20 + 230, 190 + 7), kLine, 12));
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, 280 + 20, 190 + 7), kTeal, 12));
    // Both ends of the picker's range: "next" shows its disabled image.
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, 300 + 208 + 4, 70 + 16), kPanel, 4));
}

}  // namespace
