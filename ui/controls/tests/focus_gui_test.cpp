// The keyboard walk through the sample pack's main window: its title bar, a
// screen in its screen area (a button, a list, a bar of the screen's own
// buttons) and its tool bar, driven with real Tab, Shift+Tab and arrow keys.
#include <memory>
#include <string>
#include <vector>

#include <wx/uiaction.h>

#include "PackFixture.h"
#include "SkinGuiFixture.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/FrameCtrl.h"
#include "skinui/IDelegate.h"
#include "skinui/ListCtrl.h"
#include "skinui/ScreenCtrl.h"
#include "skinui/TemplateManager.h"

namespace {

using TestSupport::WaitForGui;

// A menu as the pack lays its screens out: a title, a button, a list, and a
// bar holding the screen's Cancel and OK between spacers.
const char* kMenu =
    "<Control class=\"UIKit::Screen\" name=\"%s\" bounds=\"0,0,400,408\">"
    "<Color back=\"243,246,249,255\"/>"
    "<Control class=\"UIKit::StaticTextCtrl\" name=\"Title\" bounds=\"16,6,240,32\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"First\" id=\"ID_ADD\" bounds=\"284,6,100,32\"/>"
    "<Control class=\"UIKit::ListCtrl\" name=\"List\" bounds=\"0,44,400,240\"/>"
    "<Control class=\"UIKit::ToolBar\" name=\"UtilityBar\" bounds=\"0,300,400,44\">"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"LeadingSpacer\" id=\"ID_SPACER\" bounds=\"0,4,53,36\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Cancel\" id=\"ID_CANCEL\" bounds=\"53,4,120,36\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Spacer\" id=\"ID_SPACER\" bounds=\"173,4,53,36\"/>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"OK\" id=\"ID_OK\" bounds=\"226,4,120,36\"/>"
    "</Control></Control>";

class Rows : public UIKit::ListCtrlDataSource {
public:
    Rows() : UIKit::ListCtrlDataSource(UIKit::ListCtrl::kRowTemplateKey) {}
    unsigned int getRowCount() override { return 3; }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override {
        item.SetControlLabel(TString<wchar_t>(L"Row ") + TString<wchar_t>(std::to_wstring(row)));
    }
};

class Answers : public UIKit::IDelegate {
public:
    void doFlush() override { ++flushes; }
    int flushes = 0;
};

class FocusWalk : public SkinTest::SkinGuiTest {
protected:
    void SetUp() override {
        SkinTest::SkinGuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto factory = UIKit::CtrlFactory::GetInstance();
        factory->AddGenerator(L"UICommonCtrls::DeviceCtrl",
                              Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::PanelCtrlGenerator()));
        ASSERT_TRUE(m_loader.LoadFromAppearance(L"dashboard"));
        UIKit::TemplateManager::CreateInstance();
        ASSERT_TRUE(UIKit::TemplateManager::GetInstance()->Add(
            factory->CreateDescriptor(SkinTest::DashboardTemplate(m_loader, "ListItem"))));
        Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor(
            new UIKit::FrameCtrlDescriptor(m_loader.GetNode("Control", "class", "UIKit::FrameCtrl")));
        m_frame = new UIKit::FrameCtrl(nullptr, wxID_ANY, descriptor->Bounds());
        ASSERT_TRUE(m_frame->LoadDescriptor(descriptor));
        ASSERT_TRUE(WaitForGui([&] { return m_frame->IsShownOnScreen() && m_frame->GetClientSize() == wxSize(400, 580); }));
        wxWindow* area = wxWindow::FindWindowById(UIKit::ID_CTRLPLACEHOLDER, m_frame);
        ASSERT_NE(nullptr, area);
        m_menu = MakeScreen(area, "Menu");
        m_other = MakeScreen(area, "Other");
        ASSERT_TRUE(m_menu && m_other);
        // Made once the row template is there: a data source takes it as it is made.
        m_rows.reset(new Rows());
        m_menu->SetDataSource(m_rows.get());
        m_menu->SetDelegate(&m_first);
        m_menu->Show(true);
        m_menu->SetFocus();
        ASSERT_TRUE(WaitForGui([&] { return Focus() == "First"; })) << Focus();
    }

    void TearDown() override {
        SkinTest::SkinGuiTest::TearDown();
        UIKit::TemplateManager::ReleaseInstance();
    }

    UIKit::ScreenCtrl* MakeScreen(wxWindow* area, const char* name) {
        char xml[2048];
        snprintf(xml, sizeof xml, kMenu, name);
        m_docs.emplace_back(new SkinTest::Doc(xml));
        auto factory = UIKit::CtrlFactory::GetInstance();
        auto* screen = dynamic_cast<UIKit::ScreenCtrl*>(
            factory->CreateControl(factory->CreateDescriptor(m_docs.back()->Node()), area, -1));
        if (screen) screen->Move(0, 0);
        return screen;
    }

    // The focused window by its name; a row as "Row <n>", the label it shows.
    static std::string Focus() {
        wxWindow* w = wxWindow::FindFocus();
        if (!w) return "nothing";
        if (auto* row = dynamic_cast<UIKit::ListItemCtrl*>(w))
            return wxString(row->GetControlLabel().c_str()).ToStdString();
        return w->GetName().ToStdString();
    }
    // A key, then the focus once it has settled elsewhere than `from`.
    std::string Press(int key, int modifiers = wxMOD_NONE) {
        const std::string from = Focus();
        wxUIActionSimulator keys;
        keys.Char(key, modifiers);
        WaitForGui([&] { return Focus() != from; }, std::chrono::seconds(5));
        TestSupport::WaitForGui([] { return false; }, std::chrono::milliseconds(100));
        return Focus();
    }

    UIKit::XMLLoader m_loader;
    std::vector<std::unique_ptr<SkinTest::Doc>> m_docs;
    UIKit::FrameCtrl* m_frame = nullptr;
    UIKit::ScreenCtrl* m_menu = nullptr;
    UIKit::ScreenCtrl* m_other = nullptr;
    std::unique_ptr<Rows> m_rows;
    Answers m_first, m_second;
};

// Tab stops at every control that takes keys, those of the screen's own bar
// included, and a list shows its ring on a row; Shift+Tab walks the same
// places back, into the screen at its last control, through the tool bar.
// The title bar's buttons are no stop either way (Return on Close would end
// the program).
TEST_F(FocusWalk, ShiftTabWalksBackTheWayTabCame) {
    const std::vector<std::string> forward = {"Row 0", "Cancel", "OK", "Home", "First"};
    std::vector<std::string> seen;
    for (size_t i = 0; i < forward.size(); ++i) seen.push_back(Press(WXK_TAB));
    EXPECT_EQ(forward, seen) << "Tab from First";
    const std::vector<std::string> backward = {"Home", "OK", "Cancel", "Row 0", "First"};
    seen.clear();
    for (size_t i = 0; i < backward.size(); ++i) seen.push_back(Press(WXK_TAB, wxMOD_SHIFT));
    EXPECT_EQ(backward, seen) << "Shift+Tab from First";
}

// The main tool bar is one stop, its buttons walked by the arrows: left by
// Tab from a button, it is entered again by Shift+Tab at that button.
TEST_F(FocusWalk, TheToolBarIsEnteredAgainAtTheButtonTheUserLeft) {
    m_frame->FindWindow("Home")->SetFocus();
    ASSERT_TRUE(WaitForGui([&] { return Focus() == "Home"; }));
    ASSERT_EQ("Help", Press(WXK_RIGHT));
    EXPECT_EQ("First", Press(WXK_TAB));
    EXPECT_EQ("Help", Press(WXK_TAB, wxMOD_SHIFT));
    EXPECT_EQ("OK", Press(WXK_TAB, wxMOD_SHIFT));
    EXPECT_EQ("Help", Press(WXK_TAB)) << "and by Tab as well";
}

// A screen shown again gives the focus back where the user left it for
// another screen, for the same delegate only; its OK or Cancel forgets it.
// A row deleted meanwhile leaves it on the row now in its place, the last
// row when it was the last.
TEST_F(FocusWalk, AScreenShownAgainHasTheFocusWhereTheUserLeftIt) {
    struct Case {
        const char* what;
        bool answered;      // left by its OK
        bool sameDelegate;  // shown again for the delegate it had
        bool deleted;       // its focused row deleted while away
        const char* focus;
    } cases[] = {
        {"back to it", false, true, false, "Row 2"},
        {"shown for another delegate", false, false, false, "First"},
        {"left by its OK", true, true, false, "First"},
        {"its last row, focused, deleted", false, true, true, "Row 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_menu->SetDelegate(&m_first);
        m_menu->SetFocus();
        ASSERT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() && m_menu->IsDescendant(wxWindow::FindFocus()); }));
        auto* list = dynamic_cast<UIKit::ListCtrl*>(m_menu->FindWindow("List"));
        ASSERT_TRUE(list && list->GetItemCount() == 3);
        list->GetItems()[2]->SetFocus();
        ASSERT_TRUE(WaitForGui([&] { return Focus() == "Row 2"; })) << Focus();
        if (c.answered) {
            ASSERT_EQ("Cancel", Press(WXK_TAB));
            ASSERT_EQ("OK", Press(WXK_TAB));
            wxUIActionSimulator().Char(WXK_SPACE);
            ASSERT_TRUE(WaitForGui([&] { return m_first.flushes > 0; }));
            m_first.flushes = 0;
        }
        m_menu->Show(false);
        m_other->Show(true);
        m_other->SetFocus();
        ASSERT_TRUE(WaitForGui([&] { return Focus() == "First" && m_other->IsDescendant(wxWindow::FindFocus()); }));
        if (c.deleted) list->RemoveItem(list->GetItems()[2]);
        m_menu->SetDelegate(c.sameDelegate ? &m_first : &m_second);
        m_other->Show(false);
        m_menu->Show(true);
        m_menu->SetFocus();
        EXPECT_TRUE(WaitForGui([&] { return Focus() == c.focus && m_menu->IsDescendant(wxWindow::FindFocus()); }))
            << Focus();
    }
}

}  // namespace
