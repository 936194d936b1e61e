// The list, its scroll bar and the tool bar built from the sample pack's
// dashboard, painted under Xvfb and driven with real mouse, wheel and keys.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/uiaction.h>

#include "SkinGuiFixture.h"
#include "skinui/CheckedListItemCtrl.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/FrameCtrl.h"
#include "skinui/ListCtrl.h"
#include "skinui/ToolBar.h"
#include "skinui/VScrollBar.h"
#include "skinui/VScrollCtrl.h"

namespace {

const wxColour kRowSelected(0xD2, 0xEF, 0xEB), kThumb(0x7B, 0x8A, 0x99), kTrack(0xD5, 0xDE, 0xE7),
    kWhite(255, 255, 255), kPanel(243, 246, 249);

// Wheel turns through the X server's test extension, as a mouse would send
// them (buttons 4 and 5), at the pointer's place.
bool TurnWheel(int steps) {
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    static void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return false;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
    auto close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
    auto button = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeButtonEvent"));
    if (!open || !flush || !close || !button) return false;
    void* display = open(nullptr);
    if (!display) return false;
    const unsigned which = steps < 0 ? 4u : 5u;
    for (int i = 0; i < std::abs(steps); ++i) {
        button(display, which, 1, 0);
        button(display, which, 0, 0);
    }
    flush(display);
    close(display);
    return true;
}

// Rows "Row 000".. from the pack's row template.
class Rows : public UIKit::ListContent {
public:
    Rows(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> row, unsigned int n) : m_row(row), m_count(n) {}
    unsigned int getRowCount() override { return m_count; }
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> RowDescriptor() const override { return m_row; }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override {
        wchar_t text[32];
        swprintf(text, 32, L"Row %03u", row);
        item.SetControlLabel(TString<wchar_t>(text));
    }
    void doSelectedIndex(unsigned int row) override { selected.push_back(static_cast<int>(row)); }
    void doDeselectedIndex(unsigned int row) override { selected.push_back(-1 - static_cast<int>(row)); }

    std::vector<int> selected;  // selections as k, deselections as -1-k
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> m_row;
    unsigned int m_count;
};

class Flow : public UIKit::ToolBarFlow {
public:
    bool HasSelectedDevice() override { return device; }
    void DoHome() override { ++home; }
    void DoSettings() override { ++settings; }
    void DoLiveUpdate() override {}
    bool DoEvent(int id) override {
        events.push_back(id);
        return id != 9001;
    }
    bool device = false;
    int home = 0, settings = 0;
    std::vector<int> events;
};

class Lists : public SkinTest::SkinGuiTest {
protected:
    void SetUp() override {
        SkinTest::SkinGuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto factory = UIKit::CtrlFactory::GetInstance();
        factory->AddGenerator(L"UICommonCtrls::DeviceCtrl",
                              Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::PanelCtrlGenerator()));
        ASSERT_TRUE(m_loader.LoadFromAppearance(L"dashboard"));
        m_rowDescriptor = factory->CreateDescriptor(SkinTest::DashboardTemplate(m_loader, "ListItem"));
        m_listDescriptor = factory->CreateDescriptor(SkinTest::DashboardTemplate(m_loader, "List"));
        m_pushDescriptor = factory->CreateDescriptor(SkinTest::DashboardTemplate(m_loader, "PushButton"));
        ASSERT_TRUE(m_rowDescriptor.IsValid() && m_listDescriptor.IsValid() && m_pushDescriptor.IsValid());
        UIKit::ToolBar::SetFlow(&m_flow);
    }

    void TearDown() override {
        UIKit::ToolBar::SetFlow(nullptr);
        SkinTest::SkinGuiTest::TearDown();
    }

    // The main frame of the pack with a list of n rows in its screen area.
    void Build(unsigned int n) {
        Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor(
            new UIKit::FrameCtrlDescriptor(m_loader.GetNode("Control", "class", "UIKit::FrameCtrl")));
        m_frame = new UIKit::FrameCtrl(nullptr, wxID_ANY, descriptor->Bounds());
        ASSERT_TRUE(m_frame->LoadDescriptor(descriptor));
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] { return m_frame->IsShownOnScreen() && m_frame->GetClientSize() == wxSize(400, 580); }));
        m_screen = dynamic_cast<UIKit::PanelCtrl*>(wxWindow::FindWindowById(8002, m_frame));
        m_toolbar = dynamic_cast<UIKit::ToolBar*>(wxWindow::FindWindowById(8001, m_frame));
        ASSERT_TRUE(m_screen && m_toolbar);
        auto factory = UIKit::CtrlFactory::GetInstance();
        m_list = dynamic_cast<UIKit::ListCtrl*>(factory->CreateControl(m_listDescriptor, m_screen, 7001));
        ASSERT_NE(m_list, nullptr);
        m_list->SetSize(0, 0, 400, 360);
        m_done = dynamic_cast<UIKit::ButtonCtrl*>(factory->CreateControl(m_pushDescriptor, m_screen, 8014));
        ASSERT_NE(m_done, nullptr);
        m_done->Move(140, 366);
        m_screen->Navigation().AppendControl(7001);
        m_screen->Navigation().AppendControl(8014);
        m_screen->Bind(UIKit::ListCtrl::EVT_ITEM_SELECTED, [this](wxCommandEvent& e) {
            m_selectedEvents.emplace_back(e.GetId(), e.GetInt());
        });
        m_rows.reset(new Rows(m_rowDescriptor, n));
        m_list->SetListContent(m_rows.get());
        Settle();
    }

    static void Settle() { TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(300)); }

    static wxColour Seen(wxWindow* window, int x, int y) { return TestSupport::ColourShownAt(window, x, y); }

    static bool ShowsColour(wxWindow* window, int x, int y, const wxColour& colour) {
        return TestSupport::WaitForColourAt(window, x, y, colour);
    }

    UIKit::VScrollBar* Bar() const { return m_list->GetScrollCtrl()->GetScrollBar(); }

    // The row shown at a height of the list, as the user sees it.
    UIKit::ListItemCtrl* RowAt(int y) const {
        for (auto* row : m_list->GetItems())
            if (row->IsShown() && row->GetRect().Contains(10, y)) return row;
        return nullptr;
    }

    wxWindow* Focused() const { return wxWindow::FindFocus(); }

    UIKit::XMLLoader m_loader;
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> m_rowDescriptor, m_listDescriptor, m_pushDescriptor;
    Flow m_flow;
    UIKit::FrameCtrl* m_frame = nullptr;
    UIKit::PanelCtrl* m_screen = nullptr;
    UIKit::ToolBar* m_toolbar = nullptr;
    UIKit::ListCtrl* m_list = nullptr;
    UIKit::ButtonCtrl* m_done = nullptr;
    std::unique_ptr<Rows> m_rows;
    std::vector<std::pair<int, int>> m_selectedEvents;
};

TEST_F(Lists, TwoHundredRowsFillTheListAndTheScrollBarShows) {
    Build(200);
    ASSERT_EQ(m_list->GetItemCount(), 200u);
    EXPECT_EQ(m_list->GetContentHeight(), 200u * 48u);
    ASSERT_TRUE(m_list->GetScrollCtrl()->IsShown());
    EXPECT_EQ(m_list->GetRowWidth(), 390u);  // the bar takes its 10 pixels
    EXPECT_EQ(m_list->GetItems()[0]->GetId(), 8038);
    EXPECT_EQ(m_list->GetItems()[199]->GetId(), 8237);
    EXPECT_EQ(RowAt(100)->GetControlLabel(), L"Row 002");
    // 9600 pixels of content in a 360-pixel bar: the thumb is 13 pixels.
    EXPECT_EQ(Bar()->Model().ThumbHeight(), 13);
    wxWindow* bar = Bar();
    EXPECT_TRUE(ShowsColour(bar, 4, 5, kThumb));
    EXPECT_TRUE(ShowsColour(bar, 4, 200, kTrack));
    // Rows alternate their background; row 1 shows the alternate colour.
    EXPECT_TRUE(ShowsColour(m_list->GetItems()[1], 380, 20, kPanel));
    EXPECT_TRUE(ShowsColour(m_list->GetItems()[0], 380, 20, kWhite));
}

TEST_F(Lists, TheWheelStepsOneRowPerTurnInBothDirections) {
    Build(200);
    wxUIActionSimulator sim;
    sim.MouseMove(m_list->ClientToScreen(wxPoint(150, 100)));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return wxGetMousePosition() == m_list->ClientToScreen(wxPoint(150, 100)); }));
    ASSERT_TRUE(TurnWheel(3));
    // One step is one row's height of content (9600 / 200), reported through
    // the thumb's pixels, so it lands within a pixel of 144.
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetScrollOffset() >= 140; }));
    EXPECT_NEAR(m_list->GetScrollOffset(), 144, 1);
    EXPECT_EQ(RowAt(10)->GetControlLabel(), L"Row 003");
    ASSERT_TRUE(TurnWheel(-1));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetScrollOffset() < 100; }));
    EXPECT_NEAR(m_list->GetScrollOffset(), 96, 1);
    // Far past the top: stays at 0.
    ASSERT_TRUE(TurnWheel(-10));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetScrollOffset() == 0; }));
    Settle();
    EXPECT_EQ(RowAt(10)->GetControlLabel(), L"Row 000");
}

TEST_F(Lists, DraggingTheThumbAndClickingTheTrackScroll) {
    Build(200);
    wxWindow* bar = Bar();
    wxUIActionSimulator sim;
    // Drag the thumb from the top to the bottom of the bar.
    sim.MouseMove(bar->ClientToScreen(wxPoint(4, 6)));
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
    sim.MouseDown();
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
    for (int y = 40; y <= 420; y += 60) {
        sim.MouseMove(bar->ClientToScreen(wxPoint(4, y)));
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(40));
    }
    sim.MouseUp();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetScrollOffset() > 9000; }));
    // The thumb's bottom is the track's: 9600 - 360 content pixels above.
    EXPECT_EQ(m_list->GetScrollOffset(), 9600u - 360u);
    Settle();
    UIKit::ListItemCtrl* last = RowAt(359);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetControlLabel(), L"Row 199");
    EXPECT_FALSE(bar->HasCapture());
    EXPECT_TRUE(ShowsColour(bar, 4, 355, kThumb));
    // A click on the track near the top centres the thumb there.
    sim.MouseMove(bar->ClientToScreen(wxPoint(4, 100)));
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
    sim.MouseClick();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetScrollOffset() < 5000; }));
    // Thumb top at 100 - 13/2 = 94 pixels of 360: 94 * 9600 / 360.
    EXPECT_NEAR(m_list->GetScrollOffset(), 94 * 9600 / 360, 2);
}

TEST_F(Lists, MouseClicksSelectOneRowAndTellTheSource) {
    Build(200);
    wxUIActionSimulator sim;
    auto clickRow = [&](int y) {
        sim.MouseMove(m_list->ClientToScreen(wxPoint(150, y)));
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
        sim.MouseClick();
    };
    clickRow(24);  // row 0
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_selectedEvents.size() == 1; }));
    // Past the double-click time, so the second click is a click of its own.
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(400));
    clickRow(24 + 2 * 48);  // row 2
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_selectedEvents.size() == 2; }));
    EXPECT_EQ(m_selectedEvents[0], std::make_pair(8038, 0));
    EXPECT_EQ(m_selectedEvents[1], std::make_pair(8040, 2));
    EXPECT_EQ(m_rows->selected, (std::vector<int>{0, -1, 2}));
    EXPECT_EQ(m_list->GetSelectedIndex(), 2);
    EXPECT_FALSE(m_list->GetItems()[0]->IsSelected());
    EXPECT_TRUE(m_list->GetItems()[2]->IsSelected());
    sim.MouseMove(m_frame->ClientToScreen(wxPoint(200, 15)));  // away, so no hover colour
    EXPECT_TRUE(ShowsColour(m_list->GetItems()[2], 20, 10, kRowSelected));
    EXPECT_TRUE(ShowsColour(m_list->GetItems()[0], 20, 10, kWhite));
}

TEST_F(Lists, KeysWalkIntoTheRowsSelectAndTabOnward) {
    Build(200);
    wxUIActionSimulator sim;
    m_list->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list; }));
    sim.Char(WXK_DOWN);  // into the rows, at the first
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list->GetItems()[0]; }));
    for (int i = 0; i < 8; ++i) {
        sim.Char(WXK_DOWN);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list->GetItems()[static_cast<size_t>(i + 1)]; }))
            << i;
    }
    sim.Char(WXK_UP);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list->GetItems()[7]; }));
    // Row 7 ends at 384, below the 360-pixel list: the list scrolled to show it.
    EXPECT_GE(m_list->GetScrollOffset(), 7u * 48u + 48u - 360u);
    const wxRect r = m_list->GetItems()[7]->GetRect();
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.GetBottom(), 359);
    sim.Char(WXK_SPACE);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !m_selectedEvents.empty(); }));
    EXPECT_EQ(m_selectedEvents.back(), std::make_pair(8045, 7));
    EXPECT_TRUE(m_list->GetItems()[7]->IsSelected());
    // Tab leaves the list for the next control of the screen, Shift-Tab
    // comes back to the list as a whole.
    sim.Char(WXK_TAB);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_done; }));
    sim.Char(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list; }));
}

TEST_F(Lists, TabWalksTheFrameAndWrapsAroundPastDisabledButtons) {
    Build(3);
    wxUIActionSimulator sim;
    wxWindow* minimize = wxWindow::FindWindowById(5205, m_frame);
    wxWindow* close = wxWindow::FindWindowById(5201, m_frame);
    wxWindow* home = wxWindow::FindWindowById(8003, m_frame);
    ASSERT_TRUE(minimize && close && home);
    m_done->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_done; }));
    std::vector<wxWindow*> seen;
    for (int i = 0; i < 6; ++i) {
        wxWindow* before = Focused();
        sim.Char(WXK_TAB);
        TestSupport::WaitForGui([&] { return Focused() != before; }, std::chrono::milliseconds(2000));
        seen.push_back(Focused());
    }
    // After the screen come the tool bar's first button, then the frame's
    // own buttons, and round again to the screen.
    EXPECT_NE(std::find(seen.begin(), seen.end(), home), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), close), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), m_list), seen.end());
    // Shift-Tab goes back the way it came.
    wxWindow* now = Focused();
    sim.Char(WXK_TAB);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() != now; }));
    sim.Char(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == now; }));
    // A disabled button is passed over.
    static_cast<UIKit::Control*>(home)->Enable(false);
    for (int i = 0; i < 8; ++i) {
        sim.Char(WXK_TAB);
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(150));
        EXPECT_NE(Focused(), home);
    }
}

TEST_F(Lists, ToolBarLaysOutItsButtonsAndSpacerAndFollowsTheDevice) {
    Build(3);
    auto pos = [&](int id) { return wxWindow::FindWindowById(id, m_toolbar)->GetRect(); };
    EXPECT_EQ(pos(8003), wxRect(0, 8, 44, 44));
    EXPECT_EQ(pos(8026), wxRect(44, 8, 312, 44));
    EXPECT_EQ(pos(8028), wxRect(356, 8, 44, 44));
    wxWindow* settingsLater = nullptr;
    // A plug-in's button goes before the spacer; the spacer gives way.
    UIKit::XMLLoader plugin;
    ASSERT_TRUE(plugin.LoadFromAppearance(L"comctrls"));
    std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> templates;
    plugin.GetNodes(templates, "Templates");
    ASSERT_EQ(templates.size(), 1u);
    UIKit::XMLLoader inner(templates[0]);
    auto node = inner.GetNode("Control", "name", "Settings");
    // The plug-in's class key is its own; the button is a plain button here.
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> settings(new UIKit::ButtonCtrlDescriptor(node));
    UIKit::CtrlFactory::GetInstance()->AddGenerator(
        L"UICommonCtrls::ToolBarButton",
        Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::ButtonCtrlGenerator()));
    ASSERT_TRUE(m_toolbar->InsertItem(settings, 8026));
    m_toolbar->ArrangeItems();
    settingsLater = wxWindow::FindWindowById(8004, m_toolbar);
    ASSERT_NE(settingsLater, nullptr);
    EXPECT_EQ(pos(8003).x, 0);
    EXPECT_EQ(pos(8004).x, 44);
    EXPECT_EQ(pos(8026), wxRect(88, 8, 268, 44));
    EXPECT_EQ(pos(8028).x, 356);
    // No device selected: settings stays disabled; a device enables it.
    m_toolbar->EnableSettings();
    EXPECT_FALSE(settingsLater->IsEnabled());
    m_flow.device = true;
    wxCommandEvent found(wxEVT_NULL, -1);
    m_toolbar->OnDeviceFound(found);
    EXPECT_TRUE(settingsLater->IsEnabled());
    // Disabling the bar leaves settings' own state to the device selection
    // (a disabled parent still takes its children's input away).
    m_toolbar->Enable(false);
    EXPECT_FALSE(wxWindow::FindWindowById(8003, m_toolbar)->IsThisEnabled());
    EXPECT_TRUE(settingsLater->IsThisEnabled());
    m_toolbar->Enable(true);
    // A real click on home and on settings reaches the flow.
    wxUIActionSimulator sim;
    for (int id : {8003, 8004}) {
        sim.MouseMove(wxWindow::FindWindowById(id, m_toolbar)->ClientToScreen(wxPoint(22, 22)));
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
        sim.MouseClick();
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return m_flow.home == 1 && m_flow.settings == 1; }));
    // Arrows walk the bar's buttons without wrapping; the spacer is passed over.
    wxWindow* home = wxWindow::FindWindowById(8003, m_toolbar);
    home->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == home; }));
    sim.Char(WXK_RIGHT);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == settingsLater; }));
    sim.Char(WXK_RIGHT);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == wxWindow::FindWindowById(8028, m_toolbar); }));
    sim.Char(WXK_RIGHT);
    Settle();
    EXPECT_EQ(Focused(), wxWindow::FindWindowById(8028, m_toolbar));
    // The remaining buttons go; laying out nothing is harmless.
    m_toolbar->RemoveAllItems();
    m_toolbar->ArrangeItems();
    EXPECT_TRUE(m_toolbar->GetItems().empty());
}

TEST_F(Lists, TheListScreenLooksRight) {
    Build(40);
    m_list->SetSelectedItem(8039);
    wxUIActionSimulator sim;
    sim.MouseMove(m_frame->ClientToScreen(wxPoint(200, 15)));
    m_list->GetScrollCtrl()->GetScrollBar()->SetPos(60);
    Settle();
    wxImage shot = TestSupport::Screenshot(m_frame);
    ASSERT_TRUE(shot.IsOk());
    mkdir(MD_TEST_OUTPUT_DIR, 0755);
    EXPECT_TRUE(TestSupport::SaveScreenshot(shot, std::string(MD_TEST_OUTPUT_DIR) + "/list_screen.png"));
    const wxPoint screen = m_screen->GetPosition();
    // Thumb where it was put, track below it, tool bar white between its buttons.
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, screen.x + 395, screen.y + 60 + 5), kThumb, 12));
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, screen.x + 395, screen.y + 300), kTrack, 12));
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, 200, 550), kWhite, 12));
}

// Rows that record what the list does with them.
class CountingChecked : public UIKit::CheckedListItemCtrl {
public:
    CountingChecked(wxWindow* parent, int id, bool worker)
        : UIKit::CheckedListItemCtrl(parent, id, wxRect(0, 0, 300, 48), worker) {}
    void OnDoWork() override { ++work; }
    void OnClick() override { ++clicks; }
    std::atomic<int> work{0};
    int clicks = 0;
};

TEST_F(Lists, CheckedRowsToggleAndOnlyWorkingRowsStartAThread) {
    Build(3);
    auto* plain = new CountingChecked(m_screen, 7100, false);
    auto* working = new CountingChecked(m_screen, 7101, true);
    ASSERT_TRUE(plain->LoadDescriptor(m_rowDescriptor));
    ASSERT_TRUE(working->LoadDescriptor(m_rowDescriptor));
    EXPECT_FALSE(plain->HasThread());
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return working->work == 1 && !working->HasThread(); }));
    EXPECT_EQ(plain->work, 0);
    int changes = 0;
    plain->Bind(UIKit::CheckedListItemCtrl::EVT_CHECKBOX_STATUS_CHANGED, [&](wxCommandEvent&) { ++changes; });
    plain->Move(0, 200);
    Settle();
    wxUIActionSimulator sim;
    for (int i = 0; i < 3; ++i) {
        sim.MouseMove(plain->ClientToScreen(wxPoint(100, 24)));
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
        sim.MouseClick();
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return plain->clicks == i + 1; }));
    }
    TestSupport::WaitForGui([&] { return changes == 3; });
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(plain->GetState(), UIKit::CheckedListItemCtrl::CheckStateChecked);  // none, checked, unchecked, checked
    plain->SetState(UIKit::CheckedListItemCtrl::CheckStateChecked);
    Settle();
    EXPECT_EQ(changes, 3);
    // Pressed on the row, released outside: nothing.
    sim.MouseMove(plain->ClientToScreen(wxPoint(100, 24)));
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
    sim.MouseDown();
    sim.MouseMove(plain->ClientToScreen(wxPoint(100, 120)));
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
    sim.MouseUp();
    Settle();
    EXPECT_EQ(plain->clicks, 3);
    EXPECT_EQ(changes, 3);
}

TEST_F(Lists, RemovalNoticesKeepIdsAndTheSelectionOnItsRow) {
    Build(6);
    m_list->SetSelectedItem(8041);  // row 3
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_selectedEvents.size() == 1; }));
    m_list->OnItemRemoved(1);
    EXPECT_EQ(m_list->GetItemCount(), 5u);
    EXPECT_EQ(m_list->GetSelectedIndex(), 2);
    EXPECT_EQ(m_list->TransformIndexToId(2), 8041);
    EXPECT_EQ(m_list->GetItems()[1]->GetId(), 8040);  // the rows after keep their ids
    m_list->OnItemRemoved(3);                           // the selected one
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_selectedEvents.size() == 2; }));
    EXPECT_EQ(m_selectedEvents[1], std::make_pair(-1, -1));
    EXPECT_EQ(m_list->GetSelectedIndex(), -1);
    // A notice for a slot that a row holds refreshes it instead of adding a twin.
    m_list->OnItemAdded(2);
    EXPECT_EQ(m_list->GetItemCount(), 4u);
    m_list->OnItemAdded(1);
    EXPECT_EQ(m_list->GetItemCount(), 5u);
    std::vector<int> ids;
    for (auto* row : m_list->GetItems()) ids.push_back(row->GetId());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // Stacked without a gap after the removals.
    Settle();
    int y = 0;
    for (auto* row : m_list->GetItems()) {
        EXPECT_EQ(row->GetPosition().y, y);
        y += row->GetSize().y;
    }
    EXPECT_EQ(m_list->GetContentHeight(), 5u * 48u);
    EXPECT_FALSE(m_list->GetScrollCtrl()->IsShown());
    EXPECT_EQ(m_list->GetRowWidth(), 400u);
}

TEST_F(Lists, FilterHidesRowsAndTheScrollBar) {
    Build(200);
    m_list->SetFilter(TString<wchar_t>(L"ROW 19"));
    m_list->ArrangeItems();
    unsigned int shown = 0;
    for (auto* row : m_list->GetItems()) shown += row->IsShown();
    EXPECT_EQ(shown, 10u);  // 190..199; "Row 019" has a 0 between
    EXPECT_EQ(m_list->GetContentHeight(), 10u * 48u);
    EXPECT_TRUE(m_list->GetScrollCtrl()->IsShown());
    m_list->SetFilter(TString<wchar_t>(L"nothing"));
    m_list->ArrangeItems();
    EXPECT_EQ(m_list->GetContentHeight(), 0u);
    EXPECT_FALSE(m_list->GetScrollCtrl()->IsShown());
    m_list->SetFilter(TString<wchar_t>());
    m_list->ArrangeItems();
    EXPECT_EQ(m_list->GetContentHeight(), 200u * 48u);
}

TEST_F(Lists, ContainerRowGrowsAndShrinksInsideItsList) {
    Build(0);
    auto* container = new UIKit::ContainerListItemCtrl(m_list, 8038, wxRect(0, 0, 390, 48));
    ASSERT_TRUE(container->LoadDescriptor(m_rowDescriptor));
    ASSERT_EQ(m_list->AddItem(container), 0);
    ASSERT_EQ(m_list->AddItem(m_rowDescriptor, TString<wchar_t>(L"after"), -1, UIKit::ListItemCtrl::IndicatorNext), 1);
    UIKit::ListItemCtrl* after = m_list->GetItems()[1];
    EXPECT_NE(after->GetId(), container->GetId());
    // The client: another list of 3 rows that fits its height.
    container->SetClientCtrl(m_listDescriptor);
    auto* client = dynamic_cast<UIKit::ListCtrl*>(container->GetClientControl());
    ASSERT_NE(client, nullptr);
    Rows inner(m_rowDescriptor, 3);
    client->SetListContent(&inner);
    client->FitHeightToItems();
    EXPECT_EQ(container->GetSize().y, 144);  // no header: the client alone
    m_list->ArrangeItems();
    EXPECT_EQ(after->GetPosition().y, 144);
    wxCommandEvent toggle(wxEVT_BUTTON, UIKit::ContainerListItemCtrl::kToggleId);
    container->GetEventHandler()->ProcessEvent(toggle);
    EXPECT_FALSE(container->IsOpen());
    EXPECT_EQ(container->GetSize().y, 0);
    EXPECT_EQ(after->GetPosition().y, 0);
    container->GetEventHandler()->ProcessEvent(toggle);
    EXPECT_EQ(after->GetPosition().y, 144);
    EXPECT_EQ(container->GetSortString(), std::to_wstring(client->GetId()));
}

}  // namespace

namespace {

const wxColour kTeal(0x1F, 0xA8, 0x96);

TEST_F(Lists, EditModeShowsCheckMarksAndHidesTheIndicator) {
    Build(0);
    m_list->SetRowTemplate(m_rowDescriptor);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m_list->AddItem(TString<wchar_t>(L"Row"), 8038 + i, UIKit::ListItemCtrl::IndicatorNext), i);
    m_list->ArrangeItems();
    UIKit::ListItemCtrl* row = m_list->GetItems()[1];
    EXPECT_TRUE(row->HasIndicator());
    EXPECT_EQ(row->IndicatorRect(), wxRect(400 - 12, 14, 12, 20));
    // The mark sits 6 pixels in from the right, centred in height.
    EXPECT_EQ(row->CheckMarkPosition(), wxPoint(400 - 20 - 6, 14));
    m_list->ToggleEditMode();
    m_list->SetSelectedItem(8039);
    Settle();
    EXPECT_TRUE(row->IsEditMode());
    EXPECT_TRUE(ShowsColour(row, 389, 29, kTeal));  // inside the mark, off its tick
    EXPECT_FALSE(TestSupport::ColourNear(Seen(m_list->GetItems()[0], 389, 29), kTeal, 40));
    // A row added while the list is in edit mode joins it.
    ASSERT_EQ(m_list->AddItem(TString<wchar_t>(L"Late"), -1, UIKit::ListItemCtrl::IndicatorNone), 3);
    EXPECT_TRUE(m_list->GetItems()[3]->IsEditMode());
    m_list->ToggleEditMode();
    EXPECT_FALSE(row->IsEditMode());
    EXPECT_FALSE(row->IsSelected());
    EXPECT_EQ(m_list->GetSelectedIndex(), -1);
    EXPECT_TRUE(ShowsColour(row, 389, 29, kWhite));
}

}  // namespace
