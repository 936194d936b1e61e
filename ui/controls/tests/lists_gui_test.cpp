// The list, its scroll bar and the tool bar built from the sample pack's
// dashboard, painted under Xvfb and driven with real mouse, wheel and keys.
#include <memory>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/frame.h>
#include <wx/thread.h>
#include <wx/uiaction.h>

#include "PackFixture.h"
#include "SkinGuiFixture.h"
#include "recbase/DataAdapter.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DataAdapterController.h"
#include "skinui/CheckedListItemCtrl.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/FrameCtrl.h"
#include "skinui/IDelegate.h"
#include "skinui/ListCtrl.h"
#include "skinui/ScreenCtrl.h"
#include "skinui/TemplateManager.h"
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

// Rows "Row 000".. from the template manager's row template.
class Rows : public UIKit::ListCtrlDataSource {
public:
    explicit Rows(unsigned int n, const wchar_t* templateKey = UIKit::ListCtrl::kRowTemplateKey)
        : UIKit::ListCtrlDataSource(templateKey), m_count(n) {}
    unsigned int getRowCount() override { return m_count; }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override {
        wchar_t text[32];
        swprintf(text, 32, L"Row %03u", row);
        item.SetControlLabel(TString<wchar_t>(text));
    }
    void doSelectedIndex(unsigned int row) override {
        UIKit::ListCtrlDataSource::doSelectedIndex(row);
        selected.push_back(static_cast<int>(row));
    }
    void doDeselectedIndex(unsigned int row) override {
        UIKit::ListCtrlDataSource::doDeselectedIndex(row);
        selected.push_back(-1 - static_cast<int>(row));
    }

    std::vector<int> selected;  // selections as k, deselections as -1-k
    unsigned int m_count;
};

// The same rows showing their check marks, as a choice's (network type,
// language) do.
class MarkedRows : public Rows {
public:
    using Rows::Rows;
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override {
        Rows::decorateItemAtRowIndex(row, item);
        if (auto* listItem = dynamic_cast<UIKit::ListItemCtrl*>(&item)) listItem->ToggleEditMode();
    }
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
        // Rows and lists are made from the templates by their class keys.
        UIKit::TemplateManager::CreateInstance();
        ASSERT_TRUE(UIKit::TemplateManager::GetInstance()->Add(m_rowDescriptor));
        ASSERT_TRUE(UIKit::TemplateManager::GetInstance()->Add(m_listDescriptor));
        UIKit::ToolBar::SetFlow(&m_flow);
    }

    void TearDown() override {
        UIKit::ToolBar::SetFlow(nullptr);
        SkinTest::SkinGuiTest::TearDown();
        UIKit::TemplateManager::ReleaseInstance();
    }

    // The main frame of the pack with a list of n rows in its screen area.
    void Build(unsigned int n, bool marked = false) {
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
        m_rows.reset(marked ? new MarkedRows(n) : new Rows(n));
        m_list->SetDataSource(m_rows.get());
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

    // A data notice as a controller's dispatcher delivers it.
    void Notice(wxEventType type, unsigned int index) {
        UIKit::DataAdapterDataEvent e(type, index);
        m_list->GetEventHandler()->ProcessEvent(e);
    }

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
    // comes back into the list at its chosen row.
    sim.Char(WXK_TAB);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_done; }));
    sim.Char(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list->GetItems()[7]; }));
}

// On a list whose rows show no marks (a menu, where choosing opens a
// screen), the keys move the focus, not the selection: Space on another row
// chooses it in place of the one chosen before, which no longer shows
// chosen.
TEST_F(Lists, KeysMoveTheFocusAndSpaceMovesTheSingleChoice) {
    Build(5);
    m_list->SetSelectedItem(8038);  // row 0 chosen, as a screen preselects
    Settle();
    m_rows->selected.clear();
    wxUIActionSimulator sim;
    sim.MouseMove(m_frame->ClientToScreen(wxPoint(200, 15)));  // away, so no hover colour
    m_list->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list; }));
    for (int row = 0; row < 3; ++row) {
        sim.Char(WXK_DOWN);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list->GetItems()[static_cast<size_t>(row)]; }))
            << row;
    }
    EXPECT_TRUE(m_rows->selected.empty()) << "a move of the focus chose nothing";
    EXPECT_EQ(m_list->GetSelectedIndex(), 0);
    sim.Char(WXK_SPACE);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_rows->selected.size() == 2; }));
    EXPECT_EQ(m_rows->selected, (std::vector<int>{-1, 2}));
    EXPECT_EQ(m_list->GetSelectedIndex(), 2);
    EXPECT_FALSE(m_list->GetItems()[0]->IsSelected());
    EXPECT_TRUE(m_list->GetItems()[2]->IsSelected());
    EXPECT_TRUE(ShowsColour(m_list->GetItems()[0], 200, 10, kWhite));
}

// On a choice (rows showing their marks) the list takes the focus on the
// chosen row, and Down and Up move the ring and the choice together: the
// data source and the screen are told, and one row alone shows chosen.
// Space there chooses that row again and no other.
TEST_F(Lists, OnAChoiceTheKeysMoveTheChoiceWithTheRing) {
    Build(4, true);
    m_list->SetSelectedItem(8039);  // row 1 chosen, as a choice preselects
    Settle();
    m_rows->selected.clear();
    m_selectedEvents.clear();
    wxUIActionSimulator sim;
    sim.MouseMove(m_frame->ClientToScreen(wxPoint(200, 15)));  // away, so no hover colour
    m_list->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list->GetItems()[1]; }))
        << "the focus not on the chosen row";
    const struct {
        int key;
        int row;
        std::vector<int> told;  // selections as k, deselections as -1-k
    } steps[] = {
        {WXK_DOWN, 2, {-2, 2}},
        {WXK_DOWN, 3, {-3, 3}},
        {WXK_DOWN, 3, {}},  // the last row: nothing moves
        {WXK_UP, 2, {-4, 2}},
        {WXK_SPACE, 2, {2}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        m_rows->selected.clear();
        m_selectedEvents.clear();
        sim.Char(step.key);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list->GetItems()[static_cast<size_t>(step.row)]; }));
        Settle();
        EXPECT_EQ(m_rows->selected, step.told);
        EXPECT_EQ(m_selectedEvents.size(), step.told.empty() ? 0u : 1u);
        EXPECT_EQ(m_list->GetSelectedIndex(), step.row);
        for (int row = 0; row < 4; ++row) {
            auto* item = m_list->GetItems()[static_cast<size_t>(row)];
            EXPECT_EQ(item->IsSelected(), row == step.row) << "row " << row;
            if (row != step.row) {
                EXPECT_TRUE(ShowsColour(item, 200, 10, row % 2 ? kPanel : kWhite)) << "row " << row;
            }
        }
        EXPECT_TRUE(ShowsColour(m_list->GetItems()[static_cast<size_t>(step.row)], 200, 10, kRowSelected));
    }
}

// Keys make no double clicks: Space twice at once on a row is two clicks,
// as a switch row needs to be switched on and off again.
TEST_F(Lists, SpacePressedTwiceAtOnceIsTwoClicks) {
    Build(3);
    wxUIActionSimulator sim;
    m_list->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list; }));
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list->GetItems()[0]; }));
    m_rows->selected.clear();
    sim.Char(WXK_SPACE);
    sim.Char(WXK_SPACE);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_rows->selected.size() == 2; })) << m_rows->selected.size();
    EXPECT_EQ(m_rows->selected, (std::vector<int>{0, 0}));
}

// Enter on a focused row: on a screen without OK (a menu) it opens the row
// as Space does; on a screen with OK (a choice) it stays that OK, enabled or
// not, and the row is not taken.
TEST_F(Lists, EnterOnAFocusedRowOpensItWhereTheScreenHasNoOk) {
    class Flushes : public UIKit::IDelegate {
    public:
        void doFlush() override { ++count; }
        int count = 0;
    };
    const struct {
        const char* name;
        bool ok, okEnabled;
        int key;
    } cases[] = {{"menu, Return", false, false, WXK_RETURN},
                 {"menu, keypad Enter", false, false, WXK_NUMPAD_ENTER},
                 {"choice, OK enabled", true, true, WXK_RETURN},
                 {"choice, OK disabled", true, false, WXK_RETURN}};
    Build(0);
    auto factory = UIKit::CtrlFactory::GetInstance();
    m_list->Hide();
    m_done->Hide();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* screen = new UIKit::ScreenCtrl(m_screen, 7100, wxRect());
        screen->SetSize(0, 0, 400, 408);
        auto* list = dynamic_cast<UIKit::ListCtrl*>(factory->CreateControl(m_listDescriptor, screen, 7001));
        ASSERT_NE(list, nullptr);
        list->SetSize(0, 0, 400, 300);
        if (c.ok) {
            auto* ok = dynamic_cast<UIKit::ButtonCtrl*>(factory->CreateControl(m_pushDescriptor, screen, 8014));
            ASSERT_NE(ok, nullptr);
            ok->Move(140, 360);
            ok->Enable(c.okEnabled);
        }
        Flushes delegate;
        screen->SetDelegate(&delegate);
        Rows rows(3);
        list->SetDataSource(&rows);
        screen->Show(true);
        Settle();

        wxUIActionSimulator sim;
        list->SetFocus();
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == list; }));
        sim.Char(WXK_DOWN);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == list->GetItems()[0]; }));
        sim.Char(WXK_DOWN);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == list->GetItems()[1]; }));
        sim.Char(c.key);
        if (!c.ok) {
            ASSERT_TRUE(TestSupport::WaitForGui([&] { return !rows.selected.empty(); })) << "the row was not opened";
            EXPECT_EQ(rows.selected, std::vector<int>{1});
            EXPECT_EQ(0, delegate.count);
        } else {
            if (c.okEnabled) {
                ASSERT_TRUE(TestSupport::WaitForGui([&] { return delegate.count == 1; }));
            }
            Settle();
            EXPECT_TRUE(rows.selected.empty()) << "Enter took the row, not the screen's OK";
            EXPECT_EQ(c.okEnabled ? 1 : 0, delegate.count);
        }
        screen->SetDelegate(nullptr);
        screen->Destroy();
        Settle();
    }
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
        // Each Tab is seen before the next, or a slow machine skips a stop.
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() != before; }));
        seen.push_back(Focused());
    }
    // After the screen comes the tool bar's first button, and round again to
    // the screen: the title bar's buttons are no stop.
    EXPECT_NE(std::find(seen.begin(), seen.end(), home), seen.end());
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), close) == seen.end()) << "Tab stopped on Close";
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), minimize) == seen.end()) << "Tab stopped on Minimize";
    EXPECT_NE(std::find(seen.begin(), seen.end(), m_list->GetItems()[0]), seen.end()) << "the list at its first row";
    // Shift-Tab goes back the way it came.
    wxWindow* now = Focused();
    sim.Char(WXK_TAB);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() != now; }));
    sim.Char(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == now; }));
    // A disabled button is passed over.
    static_cast<UIKit::Control*>(home)->Enable(false);
    for (int i = 0; i < 8; ++i) {
        wxWindow* before = Focused();
        sim.Char(WXK_TAB);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() != before; }));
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
    Notice(UIKit::DataAdapterEvent::EVT_DATA_REMOVE, 1);
    EXPECT_EQ(m_list->GetItemCount(), 5u);
    EXPECT_EQ(m_list->GetSelectedIndex(), 2);
    EXPECT_EQ(m_list->TransformIndexToId(2), 8041);
    EXPECT_EQ(m_list->GetItems()[1]->GetId(), 8040);  // the rows after keep their ids
    Notice(UIKit::DataAdapterEvent::EVT_DATA_REMOVE, 3);                           // the selected one
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_selectedEvents.size() == 2; }));
    EXPECT_EQ(m_selectedEvents[1], std::make_pair(-1, -1));
    EXPECT_EQ(m_list->GetSelectedIndex(), -1);
    // A notice for a slot that a row holds refreshes it instead of adding a twin.
    Notice(UIKit::DataAdapterEvent::EVT_DATA_ADD, 2);
    EXPECT_EQ(m_list->GetItemCount(), 4u);
    Notice(UIKit::DataAdapterEvent::EVT_DATA_ADD, 1);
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

// A row that changes its height posts EVT_UPDATE_SCROLL (a conversation's
// bubble does when its text is measured again): the rows are stacked again
// at the offset the user scrolled to, and the offset stays within the new
// content.
TEST_F(Lists, ARowChangingItsHeightKeepsTheScrolledView) {
    Build(200);
    auto changeHeight = [&](unsigned int index, int height) {
        UIKit::ListItemCtrl* row = m_list->GetItems()[index];
        row->SetSize(-1, -1, row->GetSize().x, height);
        wxCommandEvent update(UIKit::ListCtrl::EVT_UPDATE_SCROLL, 0);
        m_list->GetEventHandler()->ProcessEvent(update);
        TestSupport::ProcessEvents();
    };
    Bar()->SetPos(100);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetScrollOffset() > 1000; }));
    const unsigned int offset = m_list->GetScrollOffset();
    ASSERT_NE(RowAt(10), nullptr);
    const TString<wchar_t> top = RowAt(10)->GetControlLabel();

    changeHeight(150, 96);  // below the view
    EXPECT_EQ(m_list->GetScrollOffset(), offset);
    EXPECT_EQ(m_list->GetContentHeight(), 201u * 48u);
    ASSERT_NE(RowAt(10), nullptr);
    EXPECT_EQ(RowAt(10)->GetControlLabel(), top);
    const int at = static_cast<int>(offset);
    const struct {
        unsigned int index;
        int y;
    } places[] = {{0, -at}, {40, 40 * 48 - at}, {150, 150 * 48 - at}, {151, 152 * 48 - at}, {199, 200 * 48 - at}};
    for (const auto& p : places) EXPECT_EQ(m_list->ItemRect(p.index).y, p.y) << p.index;
    for (unsigned int i = 0; i < m_list->GetItemCount(); ++i) {
        const wxRect r = m_list->ItemRect(i);
        if (r.y + r.height > 0 && r.y < 360) {
            EXPECT_EQ(m_list->GetItems()[i]->GetPosition().y, r.y) << i;
        }
    }

    // At the bottom, the last row shrinks: the view ends on it again.
    Bar()->SetPos(1000);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetScrollOffset() == 201u * 48u - 360u; }));
    changeHeight(199, 24);
    EXPECT_EQ(m_list->GetScrollOffset(), 201u * 48u - 24u - 360u);
    UIKit::ListItemCtrl* last = RowAt(359);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetControlLabel(), L"Row 199");
    EXPECT_EQ(last->GetRect().GetBottom(), 359);
}

// The idle round reaches the rows in view and passes over the rows parked
// outside it, which a long list would otherwise pay for on every pass of the
// event loop; a row scrolled into view takes part again.
TEST_F(Lists, OnlyRowsInViewTakePartInTheIdleRound) {
    Build(200);
    int seen[3] = {0, 0, 0};
    const unsigned int watched[3] = {0, 7, 150};  // in view, across the bottom edge, far below
    for (int i = 0; i < 3; ++i)
        m_list->GetItems()[watched[i]]->Bind(wxEVT_IDLE, [&seen, i](wxIdleEvent& e) {
            ++seen[i];
            e.Skip();
        });
    TestSupport::ProcessEvents();
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_EQ(seen[2], 0);
    const wxRect far = m_list->ItemRect(150);
    Bar()->SetPos(far.y / Bar()->Model().Ratio());
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return seen[2] > 0; }));
    EXPECT_LT(m_list->ItemRect(150).y, 360);
    const int before = seen[0];
    TestSupport::ProcessEvents();
    EXPECT_EQ(seen[0], before);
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
    Rows inner(3);
    client->SetDataSource(&inner);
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

namespace {

// Runs its action when the scope ends, also after a failed assertion.
class Finally {
public:
    explicit Finally(std::function<void()> action) : m_action(std::move(action)) {}
    ~Finally() { m_action(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    std::function<void()> m_action;
};

// A screen's list controller: all rows but the first sorted in descending
// order, data-source row 2 preselected, several rows selectable at once.
class Chooser : public UIKit::ListCtrlDelegate {
public:
    bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending) override {
        firstRow = 1;
        ascending = false;
        return true;
    }
    bool shouldSelectIndex(unsigned int& row) override {
        row = 2;
        return true;
    }
};

std::vector<std::wstring> Labels(UIKit::ListCtrl* list) {
    std::vector<std::wstring> out;
    for (auto* row : list->GetItems()) out.push_back(row->GetControlLabel().c_str());
    return out;
}

TEST_F(Lists, TheDelegateSortsPreselectsAndTakesSeveralRowsFromRealClicks) {
    Build(0);
    Chooser chooser;
    Rows rows(5);
    Finally handback([&] {
        m_list->SetDelegate(nullptr);
        m_list->SetDataSource(nullptr);
    });
    std::vector<int> clicks;  // what reaches the screen
    m_screen->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        clicks.push_back(e.GetId());
        e.Skip();
    });
    m_list->SetDelegate(&chooser);
    EXPECT_EQ(m_list->GetDelegate(), &chooser);
    EXPECT_EQ(chooser.Listeners(), (std::vector<wxEvtHandler*>{m_list}));
    m_list->SetDataSource(&rows);
    EXPECT_EQ(m_list->GetDataSource(), &rows);
    EXPECT_EQ(Labels(m_list), (std::vector<std::wstring>{L"Row 000", L"Row 004", L"Row 003", L"Row 002", L"Row 001"}));
    // Row 2 is preselected wherever the sort put it.
    EXPECT_EQ(m_list->GetSelectedIndex(), 3);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !m_selectedEvents.empty(); }));
    EXPECT_EQ(m_selectedEvents.back(), std::make_pair(8040, 3));
    EXPECT_EQ(rows.Selection(), (std::vector<unsigned int>{2}));
    Settle();

    wxUIActionSimulator sim;
    auto pointAt = [&](int index) {
        sim.MouseMove(m_list->ClientToScreen(wxPoint(150, index * 48 + 24)));
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
    };
    chooser.beginMultiSelection();
    pointAt(1);  // Row 004
    sim.MouseClick();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return rows.Selection().size() == 2; }));
    EXPECT_EQ(rows.Selection(), (std::vector<unsigned int>{2, 4}));
    EXPECT_TRUE(m_list->GetItems()[1]->IsSelected());
    EXPECT_TRUE(m_list->GetItems()[3]->IsSelected());
    // A second click well after the first takes the row out again.
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(400));
    sim.MouseClick();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return rows.Selection().size() == 1; }));
    EXPECT_FALSE(m_list->GetItems()[1]->IsSelected());
    // Two clicks within the double-click time select once; both go on to
    // the screen, which acts on the row.
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(400));
    clicks.clear();
    sim.MouseClick();
    sim.MouseClick();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return clicks.size() >= 2; }));
    Settle();
    EXPECT_EQ(rows.Selection(), (std::vector<unsigned int>{2, 4}));
    EXPECT_EQ(clicks.front(), 8042);
    chooser.applyMultiSelection();

    // What the delegate posts reaches the list: an update of a row the list
    // lacks makes it.
    UIKit::DataAdapterDataEvent update(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, 9);
    chooser.DispatchEvent(update);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetItemCount() == 6; }));
    EXPECT_NE(m_list->TransformIdToIndex(8047), -1);
    // Handing the list back, or a delegate of another kind, restores its own
    // and stops the posts.
    UIKit::IDelegate plain;
    m_list->SetDelegate(&plain);
    EXPECT_EQ(m_list->GetDelegate(), m_list);
    EXPECT_TRUE(chooser.Listeners().empty());
    EXPECT_TRUE(plain.Listeners().empty());
    chooser.DispatchEvent(update);
    Settle();
    EXPECT_EQ(m_list->GetItemCount(), 6u);
}

// Rows whose labels the test changes, as a record's newer message changes
// its row's key.
class Relabelled : public Rows {
public:
    using Rows::Rows;
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override {
        auto it = labels.find(row);
        if (it == labels.end()) return Rows::decorateItemAtRowIndex(row, item);
        item.SetControlLabel(TString<wchar_t>(it->second.c_str()));
    }
    std::map<unsigned int, std::wstring> labels;
};

TEST_F(Lists, AnUpdatedRowWhoseKeyChangedTakesItsPlaceInTheOrder) {
    Build(0);
    Chooser chooser;
    Relabelled rows(5);
    Finally handback([&] {
        m_list->SetDelegate(nullptr);
        m_list->SetDataSource(nullptr);
    });
    m_list->SetDelegate(&chooser);
    m_list->SetDataSource(&rows);
    ASSERT_EQ(Labels(m_list), (std::vector<std::wstring>{L"Row 000", L"Row 004", L"Row 003", L"Row 002", L"Row 001"}));
    ASSERT_EQ(m_list->GetSelectedIndex(), 3);  // row 2
    struct Case {
        unsigned int row;
        const wchar_t* label;
        std::vector<std::wstring> order;
        int selected;  // where row 2 is then
    };
    const Case cases[] = {
        // A newer key goes up, past the rows before it.
        {1, L"Row 009", {L"Row 000", L"Row 009", L"Row 004", L"Row 003", L"Row 002"}, 4},
        // The same key again: nothing moves.
        {1, L"Row 009", {L"Row 000", L"Row 009", L"Row 004", L"Row 003", L"Row 002"}, 4},
        // An older key goes down; the row before the sorted ones stays first.
        {4, L"Row 000", {L"Row 000", L"Row 009", L"Row 003", L"Row 002", L"Row 000"}, 3},
        // The selected row itself moves, its selection with it.
        {2, L"Row 010", {L"Row 000", L"Row 010", L"Row 009", L"Row 003", L"Row 000"}, 1},
    };
    for (const Case& c : cases) {
        rows.labels[c.row] = c.label;
        UIKit::DataAdapterDataEvent update(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, c.row);
        chooser.DispatchEvent(update);
        EXPECT_TRUE(TestSupport::WaitForGui([&] { return Labels(m_list) == c.order; }))
            << "case " << &c - cases << ": " << ::testing::PrintToString(Labels(m_list));
        EXPECT_EQ(c.selected, m_list->GetSelectedIndex()) << "case " << &c - cases;
    }
    // The rows are placed in their new order.
    const auto items = m_list->GetItems();
    for (size_t i = 1; i < items.size(); ++i) EXPECT_GT(items[i]->GetPosition().y, items[i - 1]->GetPosition().y);

    // A list its delegate keeps in the source's order stays so.
    UIKit::ListCtrlDelegate unsorted;
    Relabelled plain(3);
    m_list->SetDelegate(&unsorted);
    m_list->SetDataSource(&plain);
    ASSERT_EQ(Labels(m_list), (std::vector<std::wstring>{L"Row 000", L"Row 001", L"Row 002"}));
    plain.labels[0] = L"Row 009";
    UIKit::DataAdapterDataEvent update(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, 0);
    unsorted.DispatchEvent(update);
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return Labels(m_list)[0] == L"Row 009"; }));
    Settle();
    EXPECT_EQ(Labels(m_list), (std::vector<std::wstring>{L"Row 009", L"Row 001", L"Row 002"}));
}

TEST_F(Lists, ADelegateGoneBeforeItsListLeavesTheListToItsOwn) {
    Build(3);
    {
        auto chooser = std::make_unique<Chooser>();
        m_list->SetDelegate(chooser.get());
        ASSERT_EQ(m_list->GetDelegate(), chooser.get());
    }
    // The list works on as its own delegate and is destroyed without
    // touching the freed one (under ASan this was a use after free).
    EXPECT_EQ(m_list->GetDelegate(), m_list);
    m_list->Populate();
    EXPECT_EQ(m_list->GetItemCount(), 3u);
    m_list->Destroy();
    m_list = nullptr;
    Settle();
}

// Contacts: a record type and a store that keeps them in memory and reports
// its operations the way a device's store does.
struct Contact {
    explicit Contact(std::wstring n) : name(std::move(n)) {}
    std::wstring name;
};
using ContactPtr = Toolkit::smart_ptr<Contact>;

class ContactStore : public Data::IDataAdapter<Contact> {
protected:
    Data::DataAdapterError InitializeAdapter() override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoImport(Records&) override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoExport(const Records& records) override {
        SendProgressBegin();
        for (size_t i = 0; i < records.size(); ++i) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_records.push_back(records[i]);
            }
            Data::DataProgressionState state = Data::DATA_PROGRESSION_COMPLETED;
            SendProgress(0, static_cast<unsigned>(records.size()), static_cast<unsigned>(i + 1), state, records[i]);
        }
        SendProgressEnd(Data::DATA_PROGRESSION_COMPLETED);
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoClear() override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoClear(const Records& records) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& r : records)
            m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                           [&](const Record& have) { return have.Get() == r.Get(); }),
                            m_records.end());
        return Data::DATA_ADAPTER_OK;
    }
    // A change the store saw by itself, reported to its listeners.
    Data::DataAdapterError DoUpdate(const UpdateList& pairs) override {
        for (const auto& pair : pairs) SendDataUpdated(pair.first, pair.second);
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoGetDataCount(unsigned long long& count, unsigned long long& capacity) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        count = m_records.size();
        capacity = 100;
        return Data::DATA_ADAPTER_OK;
    }

private:
    std::mutex m_mutex;
    Records m_records;
};

// The contacts list's controller: a row slot per record, kept when the
// record goes, so that the rows after it keep their ids.
class ContactController : public UIKit::DataAdapterController<ContactStore, Contact> {
public:
    explicit ContactController(Toolkit::smart_ptr<ContactStore> store)
        : DataAdapterController(Toolkit::smart_ptr<Devices::Device>(), store, UIKit::ListCtrl::kRowTemplateKey) {}
    ~ContactController() override { StopWorker(); }

    void Synchronize() override { m_synchronized = true; }
    unsigned int getRowCount() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<unsigned int>(m_slots.size());
    }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override {
        if (!wxThread::IsMain()) offGuiThread = true;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (row < m_slots.size() && m_slots[row].IsValid()) item.SetControlLabel(TString<wchar_t>(m_slots[row]->name.c_str()));
    }
    void doAddItem() override {}
    void doEditItemFromRowIndex(unsigned int) override {}
    void doDeleteItemFromRowIndex(unsigned int) override {}

    void OnDataCreated(ContactPtr contact) override {
        unsigned int index;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_slots.push_back(contact);
            index = static_cast<unsigned int>(m_slots.size() - 1);
        }
        Post(UIKit::DataAdapterEvent::EVT_DATA_ADD, index);
    }
    void OnDataRemoved(ContactPtr contact) override {
        const int index = Replace(contact, ContactPtr());
        if (index >= 0) Post(UIKit::DataAdapterEvent::EVT_DATA_REMOVE, static_cast<unsigned int>(index));
    }
    void OnDataUpdated(ContactPtr before, ContactPtr after) override {
        const int index = Replace(before, after);
        if (index >= 0) Post(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, static_cast<unsigned int>(index));
    }

    std::atomic<bool> offGuiThread{false};

private:
    int Replace(const ContactPtr& before, const ContactPtr& after) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].IsValid() && m_slots[i].Get() == before.Get()) {
                m_slots[i] = after;
                return static_cast<int>(i);
            }
        return -1;
    }
    void Post(wxEventType type, unsigned int index) {
        UIKit::DataAdapterDataEvent event(type, index);
        DispatchEvent(event);
    }

    std::mutex m_mutex;
    std::vector<ContactPtr> m_slots;
};

TEST_F(Lists, ARecordControllerAddsUpdatesAndRemovesRowsAsItsStoreReports) {
    Build(0);
    Toolkit::smart_ptr<ContactStore> store(new ContactStore);
    Toolkit::smart_ptr<ContactController> controller(new ContactController(store));
    store->AddListener(controller.StaticCast<Data::IDataProgression<Contact>>());
    store->AddListener(controller.StaticCast<Data::IDataAsyncEvent<Contact>>());
    Finally handback([&] {
        m_list->SetDelegate(nullptr);
        m_list->SetDataSource(nullptr);
        store->RemoveListener(controller.StaticCast<Data::IDataProgression<Contact>>());
        store->RemoveListener(controller.StaticCast<Data::IDataAsyncEvent<Contact>>());
    });
    m_list->SetDelegate(controller.Get());
    m_list->SetDataSource(controller.Get());
    EXPECT_EQ(m_list->GetItemCount(), 0u);

    ContactPtr carol(new Contact(L"Carol")), alice(new Contact(L"Alice")), bob(new Contact(L"Bob"));
    controller->AddOperation(ContactController::Export, {carol, alice, bob});
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetItemCount() == 3; }));
    // The controller's order holds although the list started empty: newest
    // (highest) first.
    EXPECT_EQ(Labels(m_list), (std::vector<std::wstring>{L"Carol", L"Bob", L"Alice"}));
    EXPECT_EQ(m_list->TransformIdToIndex(8040), 1);  // Bob, the store's third
    m_list->SetSelectedItem(8040);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_selectedEvents.size() == 1; }));

    // The selected record goes: its row goes, the others keep their ids,
    // and the screen hears that nothing is selected.
    controller->AddOperation(ContactController::Clear, {bob});
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetItemCount() == 2; }));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_selectedEvents.size() == 2; }));
    EXPECT_EQ(m_selectedEvents[1], std::make_pair(-1, -1));
    EXPECT_EQ(m_list->GetSelectedIndex(), -1);
    EXPECT_EQ(m_list->TransformIndexToId(0), 8038);
    EXPECT_EQ(m_list->TransformIndexToId(1), 8039);

    ContactPtr dave(new Contact(L"Dave"));
    controller->AddOperation(ContactController::Export, {dave});
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetItemCount() == 3; }));
    EXPECT_EQ(Labels(m_list), (std::vector<std::wstring>{L"Dave", L"Carol", L"Alice"}));
    EXPECT_EQ(m_list->TransformIndexToId(0), 8041);

    // A change the store sees on a thread of its own reaches the row.
    ContactPtr alicia(new Contact(L"Alicia"));
    std::thread device([&] { store->Update({{alice, alicia}}); });
    device.join();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return m_list->GetItems()[2]->GetControlLabel() == L"Alicia"; }));
    EXPECT_EQ(m_list->GetItems()[2]->GetId(), 8039);
    EXPECT_EQ(m_list->GetItemCount(), 3u);
    // Every row was filled on the GUI thread, and the rows are stacked.
    EXPECT_FALSE(controller->offGuiThread);
    Settle();
    int y = 0;
    for (auto* row : m_list->GetItems()) {
        EXPECT_EQ(row->GetPosition().y, y);
        y += row->GetSize().y;
    }
}

// Settings-like sections: container rows whose clients come from a template
// key, as the settings controllers make them.
class Sections : public UIKit::ListCtrlDataSource {
public:
    Sections() : UIKit::ListCtrlDataSource(L"Test::SectionRow") {}
    unsigned int getRowCount() override { return 2; }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override {
        auto* section = dynamic_cast<UIKit::ContainerListItemCtrl*>(&item);
        if (!section) return;
        section->SetControlLabel(TString<wchar_t>(L"Section " + std::to_wstring(row)));
        section->SetClientCtrl(TString<wchar_t>(UIKit::ListCtrl::kRowTemplateKey));
        if (section->GetClientControl())
            section->GetClientControl()->SetControlLabel(TString<wchar_t>(L"Entry " + std::to_wstring(row)));
    }
};

TEST_F(Lists, RowsAndTheirClientsComeFromTemplateKeys) {
    Build(0);
    using UIKit::ListItemCtrl;
    // A row by template key.
    ASSERT_EQ(m_list->AddItem(TString<wchar_t>(L"UIKit::ListItemCtrl"), TString<wchar_t>(L"By key"), 8050,
                              ListItemCtrl::IndicatorNext),
              0);
    EXPECT_EQ(m_list->GetItems()[0]->GetControlLabel(), L"By key");
    EXPECT_EQ(m_list->GetItems()[0]->GetId(), 8050);
    EXPECT_TRUE(m_list->GetItems()[0]->HasIndicator());
    // An unknown key and a template that is no row make nothing, and leave
    // nothing behind among the list's children.
    const size_t children = m_list->GetChildren().size();
    EXPECT_EQ(m_list->AddItem(TString<wchar_t>(L"Nobody::Knows"), TString<wchar_t>(L"x"), 8051,
                              ListItemCtrl::IndicatorNone),
              -1);
    EXPECT_EQ(m_list->AddItem(TString<wchar_t>(L"UIKit::ListCtrl"), TString<wchar_t>(L"x"), 8052,
                              ListItemCtrl::IndicatorNone),
              -1);
    EXPECT_EQ(m_list->GetChildren().size(), children);
    EXPECT_EQ(m_list->GetItemCount(), 1u);

    // Container rows: a 36-pixel header that toggles, over a client row.
    auto factory = UIKit::CtrlFactory::GetInstance();
    factory->AddGenerator(L"Test::SectionRow", Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(
                                                   new UIKit::ContainerListItemCtrlGenerator()));
    SkinTest::Doc doc(
        "<Control class=\"Test::SectionRow\" bounds=\"0,0,400,36\">"
        "<Color back=\"255,255,255,255\" back_alt=\"243,246,249,255\"/>"
        "<Control class=\"UIKit::ButtonCtrl\" name=\"Header\" id=\"ID_TOGGLE\" bounds=\"0,0,400,36\">"
        "<Color back=\"200,200,200,255\"/></Control>"
        "</Control>");
    ASSERT_TRUE(UIKit::TemplateManager::GetInstance()->Add(factory->CreateDescriptor(doc.Node())));
    Sections sections;
    Finally handback([&] { m_list->SetDataSource(nullptr); });
    m_list->SetDataSource(&sections);
    ASSERT_EQ(m_list->GetItemCount(), 2u);
    std::vector<UIKit::ContainerListItemCtrl*> rows;
    for (auto* row : m_list->GetItems()) rows.push_back(dynamic_cast<UIKit::ContainerListItemCtrl*>(row));
    ASSERT_TRUE(rows[0] && rows[1]);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(rows[i]->GetHeader(), nullptr);
        ASSERT_NE(rows[i]->GetClientControl(), nullptr);
        // The client has the row's own id, so its clicks select the row.
        EXPECT_EQ(rows[i]->GetClientControl()->GetId(), 8038 + i);
        EXPECT_EQ(rows[i]->GetClientControl()->GetControlLabel(), L"Entry " + std::to_wstring(i));
        EXPECT_EQ(rows[i]->GetHeader()->GetControlLabel(), L"Section " + std::to_wstring(i));
        EXPECT_EQ(rows[i]->GetSize().y, 36 + 48);
    }
    EXPECT_EQ(rows[1]->GetPosition().y, 84);
    Settle();

    wxUIActionSimulator sim;
    sim.MouseMove(rows[1]->GetClientControl()->ClientToScreen(wxPoint(150, 24)));
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
    sim.MouseClick();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !m_selectedEvents.empty(); }));
    EXPECT_EQ(m_selectedEvents.back(), std::make_pair(8039, 1));
    EXPECT_EQ(sections.Selection(), (std::vector<unsigned int>{1}));
    // The first header closes its section; the second section moves up.
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(400));
    sim.MouseMove(rows[0]->GetHeader()->ClientToScreen(wxPoint(150, 18)));
    TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
    sim.MouseClick();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !rows[0]->IsOpen(); }));
    EXPECT_EQ(rows[0]->GetSize().y, 36);
    EXPECT_EQ(rows[1]->GetPosition().y, 36);
    // A key without a template takes the client away all the same.
    rows[1]->SetClientCtrl(TString<wchar_t>(L"Nobody::Knows"));
    EXPECT_EQ(rows[1]->GetClientControl(), nullptr);
    EXPECT_EQ(rows[1]->GetSize().y, 36);
}

// A checked row as a container's client, made by the factory from a key.
class ClientChecked : public CountingChecked {
public:
    ClientChecked(wxWindow* parent, int id, const wxRect&) : CountingChecked(parent, id, false) {}
};

// Settings rows as the Internet, Advanced and SIM card screens make them:
// containers without a header whose client covers the row, a checked row or a
// plain one.
class SettingRows : public UIKit::ListCtrlDataSource {
public:
    SettingRows() : UIKit::ListCtrlDataSource(L"Test::SettingRow") {}
    unsigned int getRowCount() override { return 3; }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override {
        auto* container = dynamic_cast<UIKit::ContainerListItemCtrl*>(&item);
        if (!container) return;
        container->SetClientCtrl(TString<wchar_t>(row == 1 ? UIKit::ListCtrl::kRowTemplateKey : L"Test::CheckedRow"));
    }
    void doSelectedIndex(unsigned int row) override {
        UIKit::ListCtrlDataSource::doSelectedIndex(row);
        selected.push_back(static_cast<int>(row));
    }
    std::vector<int> selected;
};

// Down walks the clients, not the rows under them, so that their ring shows;
// Space and Enter act as a click (a checked client toggles); a client
// disabled under the focus leaves it on its row and takes it back once usable.
TEST_F(Lists, ContainerRowsHandTheKeysToTheirClients) {
    Build(0);
    auto factory = UIKit::CtrlFactory::GetInstance();
    factory->AddGenerator(L"Test::SettingRow", Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(
                                                   new UIKit::ContainerListItemCtrlGenerator()));
    factory->AddGenerator(L"Test::CheckedRow", Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(
                                                   new UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, ClientChecked>()));
    SkinTest::Doc container("<Control class=\"Test::SettingRow\" bounds=\"0,0,390,48\">"
                            "<Control class=\"UIKit::ButtonCtrl\" name=\"Header\" id=\"ID_TOGGLE\" bounds=\"0,0,390,0\"/>"
                            "</Control>");
    ASSERT_TRUE(UIKit::TemplateManager::GetInstance()->Add(factory->CreateDescriptor(container.Node())));
    SkinTest::Doc checked("<Control class=\"Test::CheckedRow\" bounds=\"0,0,390,48\">"
                          "<Color back=\"255,255,255,255\"/>"
                          "<Focused margin=\"8,8,8,8\">focus_ring.png</Focused>"
                          "</Control>");
    ASSERT_TRUE(UIKit::TemplateManager::GetInstance()->Add(factory->CreateDescriptor(checked.Node())));
    SettingRows rows;
    Finally handback([&] { m_list->SetDataSource(nullptr); });
    m_list->SetDataSource(&rows);
    ASSERT_EQ(m_list->GetItemCount(), 3u);
    std::vector<UIKit::ContainerListItemCtrl*> containers;
    for (auto* row : m_list->GetItems()) containers.push_back(dynamic_cast<UIKit::ContainerListItemCtrl*>(row));
    ASSERT_TRUE(containers[0] && containers[1] && containers[2]);
    auto* first = dynamic_cast<ClientChecked*>(containers[0]->GetClientControl());
    auto* plain = containers[1]->GetClientControl();
    auto* last = dynamic_cast<ClientChecked*>(containers[2]->GetClientControl());
    ASSERT_TRUE(first && plain && last);
    Settle();
    rows.selected.clear();

    wxUIActionSimulator sim;
    sim.MouseMove(m_frame->ClientToScreen(wxPoint(200, 15)));  // away, so no hover colour
    m_list->SetFocus();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_list; }));
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == first; })) << "the client, not its row";
    // The ring's navy band at the row's left edge.
    EXPECT_TRUE(ShowsColour(first, 2, 24, wxColour(0x16, 0x32, 0x4F)));

    // Space and Enter (no OK on this screen) toggle the checked client and
    // select its row, as a click does.
    const struct {
        int key;
        UIKit::CheckedListItemCtrl::CheckState state;
    } keys[] = {{WXK_SPACE, UIKit::CheckedListItemCtrl::CheckStateChecked},
                {WXK_RETURN, UIKit::CheckedListItemCtrl::CheckStateUnchecked},
                {WXK_NUMPAD_ENTER, UIKit::CheckedListItemCtrl::CheckStateChecked}};
    int clicks = 0;
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        sim.Char(k.key);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return first->clicks == clicks + 1; }));
        ++clicks;
        EXPECT_EQ(first->GetState(), k.state);
    }
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !rows.selected.empty(); }));
    EXPECT_EQ(rows.selected.front(), 0);

    // Down and Up step over the rows from a client.
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == plain; }));
    sim.Char(WXK_SPACE);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return rows.selected.back() == 1; })) << "the plain client's row";
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == last; }));
    sim.Char(WXK_UP);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == plain; }));
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == last; }));

    // At work: disabled under the focus, the client leaves it on its row, not
    // on the screen's next button; a key then does nothing.
    last->Enable(false);
    Settle();
    EXPECT_EQ(Focused(), containers[2]);
    sim.Char(WXK_SPACE);
    Settle();
    EXPECT_EQ(last->clicks, 0);
    EXPECT_EQ(last->GetState(), UIKit::CheckedListItemCtrl::CheckStateNone);
    last->Enable(true);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == last; })) << "the focus back on the client";
    sim.Char(WXK_SPACE);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return last->clicks == 1; }));

    // Tab leaves the list for the screen's next control.
    sim.Char(WXK_TAB);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_done; }));

    // Disabled with its row (as Change PIN while the PIN is not asked for),
    // the client lets the focus go on to the screen's next control.
    sim.Char(WXK_TAB, wxMOD_SHIFT);  // into the rows at the chosen one
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == last; }));
    containers[2]->Enable(false);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Focused() == m_done; })) << "the focus left on a disabled row";
}

}  // namespace
