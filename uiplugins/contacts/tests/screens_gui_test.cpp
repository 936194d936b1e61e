// The contacts plug-in loaded by the plug-in manager in a window under Xvfb,
// over the simulated modem and the real phonebook back-end: the phonebook
// read behind the loading screen, search, add with a UCS2 name, edit, delete
// several, and an SMS started from a contact row, with input driven for real.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "handset/DeviceManager.h"
#include "portscan/Port.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DCControler.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/IDashboard.h"
#include "skinui/IDelegate.h"
#include "skinui/ListCtrl.h"
#include "skinui/PluginManager.h"
#include "skinui/PluginTable.h"
#include "skinui/ScreenManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/ToolBar.h"
#include "skinui/TransitionManager.h"
#include "skinui/UIUtil.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ModemSim.h"
#include "testsupport/PluginGuiTest.h"
#include "testsupport/SqlFiles.h"
#include "toolkit/UTF8.h"

namespace {

using namespace std::chrono_literals;
using W = TString<wchar_t>;

W Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }
std::string Narrow(const W& s) { return std::string(Toolkit::UTF8::ToUTF8(s)); }
const char kList[] = "UIIContact::ContactListScreen";
const char kEdit[] = "UIIContact::ContactEditScreen";

// A main window that shows the screens it is asked for and records them.
class TestDashboard : public TestSupport::RecordingDashboardBase {
public:
    UIKit::IDelegate* lastDelegate = nullptr;
    W current;

protected:
    void Present(const W& screen, UIKit::IDelegate* delegate, UIKit::IDataSource* dataSource) override {
        lastDelegate = delegate;
        if (delegate != nullptr) delegate->SetPreviousScreen(current);
        UIKit::ScreenCtrl* shown = UIKit::ScreenManager::GetInstance()->Get(screen);
        if (shown != nullptr) {
            shown->SetDelegate(delegate);
            shown->SetDataSource(dataSource);
            Switch(shown, screen);
        }
    }
    void Return(const W& screen) override {
        UIKit::ScreenCtrl* target = UIKit::ScreenManager::GetInstance()->Get(screen);
        if (target != nullptr && target != m_currentScreen) {
            if (auto* old = dynamic_cast<UIKit::ScreenCtrl*>(m_currentScreen)) {
                old->SetDelegate(nullptr);
                old->SetDataSource(nullptr);
            }
            Switch(target, screen);
        }
    }

private:
    void Switch(UIKit::ScreenCtrl* shown, const W& screen) {
        if (m_currentScreen != nullptr && m_currentScreen != shown) m_currentScreen->Show(false);
        // Set first: showing a screen may lead on to another one at once.
        m_currentScreen = shown;
        current = screen;
        shown->Show(true);
    }
};

// Hands the number of "UISMS::TActivateMainState" to the test.
std::vector<std::string> g_smsNumbers;
class SmsProbeState : public UIKit::IState {
public:
    SmsProbeState() : IState(L"SMS", L"Probe") {}
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override {
        IState::Activate(visible, parameter);
        auto send = parameter.DynamicCast<UIKit::ContactSendSMSParameter>();
        g_smsNumbers.push_back(send.IsValid() ? Narrow(send->Number()) : "<none>");
        return true;
    }
};
class SmsProbe : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
        return Toolkit::smart_ptr<UIKit::IState>(new SmsProbeState());
    }
};

class ContactsGuiTest : public TestSupport::PluginGuiTest {
protected:
    void SetUp() override {
        PluginGuiTest::SetUp();
        ASSERT_TRUE(TestSupport::GuiStarted());
        m_shots = std::string(MD_STAGE_RESSOURCES_DIR) + "/../../../../tests/output/contacts-gui";
        mkdir((std::string(MD_STAGE_RESSOURCES_DIR) + "/../../../../tests/output").c_str(), 0755);
        mkdir(m_shots.c_str(), 0755);
        g_smsNumbers.clear();
    }

    // The modem with its phonebook, the plug-ins and the main window.
    void Begin(const std::string& phonebook, const std::string& extra = "", bool plug = true) {
        const std::string state = m_res / "state.json";
        std::ofstream(state) << "{\"phonebook\": {\"SM\": " << phonebook << "}" << extra << "}";
        StartModules(TestSupport::ConfigDir(), MD_STAGE_RESSOURCES_DIR);
        TestSupport::ModemSim::Options options;
        options.state = state;
        ASSERT_TRUE(StartModem(options));
        ASSERT_TRUE(AddPlugins(std::string(MD_STAGE_RESSOURCES_DIR) + "/plugins",
                               {"contacts-ui.plugin", "common-ui.plugin", "ContactsAT.plugin"}));
        // Copied away from their runpath, the plug-ins find their libraries
        // only in the process; an optimised link drops the phonebook library
        // from this program, which calls nothing of it itself.
        ASSERT_NE(nullptr, dlopen(MD_STAGE_LIB_DIR "/libphonebook.so", RTLD_NOW | RTLD_GLOBAL)) << dlerror();
        ASSERT_TRUE(LoadAppearance(L"standard"));
        m_dashboard = new TestDashboard();
        SetDashboard(m_dashboard);
        LoadPlugins();
        UIKit::TransitionManager::GetInstance()->Add(L"UISMS::TActivateMainState", UIKit::MakeTransition<SmsProbe>());
        if (!plug) return;
        PlugModem();
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] { return UIKit::DCControler::GetInstance()->GetSelectedDevice().IsValid(); }, 60s));
    }

    void TearDown() override {
        ForgetModem();
        TestSupport::ProcessEvents();
        if (auto transitions = UIKit::TransitionManager::GetInstance(); transitions.IsValid())
            transitions->Remove(L"UISMS::TActivateMainState");
        PluginGuiTest::TearDown();
    }

    void PlugModem() { PluginGuiTest::PlugModem(0x1000B); }

    bool WaitForScreen(const std::string& screen) {
        return TestSupport::WaitForGui([&] { return m_dashboard->Last() == screen; }, 60s);
    }
    UIKit::ScreenCtrl* Screen(const char* key) { return UIKit::ScreenManager::GetInstance()->Get(Wide(key)); }
    UIKit::ListCtrl* List() { return UIKit::Util::FindControl<UIKit::ListCtrl>(Screen(kList), L"List", true); }

    // The names of the rows shown, top first, by the key they sort on
    // (ASCII letters in lower case).
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        if (UIKit::ListCtrl* list = List())
            for (UIKit::ListItemCtrl* row : list->GetItems())
                if (row->IsShown()) out.push_back(Narrow(row->GetSortString()));
        return out;
    }
    UIKit::ListItemCtrl* Row(const std::string& name) {
        if (UIKit::ListCtrl* list = List())
            for (UIKit::ListItemCtrl* row : list->GetItems())
                if (Narrow(row->GetSortString()) == name) return row;
        return nullptr;
    }

    void ClickAt(wxWindow* window, const wxPoint& at) {
        PluginGuiTest::ClickAt(window, at);
        TestSupport::ProcessEvents();
    }
    void Click(wxWindow* window) { ClickAt(window, wxPoint(window->GetSize().x / 2, window->GetSize().y / 2)); }
    void Click(wxWindow* parent, int id) {
        wxWindow* button = UIKit::Util::FindControl<wxWindow>(parent, id, true);
        ASSERT_NE(nullptr, button);
        Click(button);
    }
    void Type(UIKit::EditTextCtrl* edit, const std::string& text) {
        ASSERT_NE(nullptr, edit);
        edit->GetTextControl()->SetFocus();
        TestSupport::ProcessEvents();
        // Focus may select the whole text: typing goes after it instead.
        edit->GetTextControl()->SetInsertionPointEnd();
        const std::string before = Narrow(edit->GetControlLabel());
        wxUIActionSimulator input;
        input.Text(text.c_str());
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Narrow(edit->GetControlLabel()) == before + text; }));
    }
    UIKit::EditTextCtrl* Edit(UIKit::ScreenCtrl* screen, const wchar_t* name) {
        return UIKit::Util::FindControl<UIKit::EditTextCtrl>(screen, name, true);
    }
    bool Enabled(wxWindow* parent, int id) {
        wxWindow* w = UIKit::Util::FindControl<wxWindow>(parent, id, true);
        return w != nullptr && w->IsEnabled();
    }
    void Shot(const std::string& name) {
        TestSupport::ProcessEvents();
        TestSupport::SaveScreenshot(TestSupport::Screenshot(m_dashboard), m_shots + "/" + name + ".png");
    }
    std::string Entries() { return Modem().Get("phonebook"); }

    void Open(Toolkit::smart_ptr<UIKit::IStateParameter> parameter = Toolkit::smart_ptr<UIKit::IStateParameter>()) {
        ASSERT_TRUE(UIKit::SequenceManager::GetInstance()->DoTransition(L"IContact", L"UIIContact::TActivateMainState",
                                                                        parameter));
    }

    const TestSupport::TempDir& m_res = Ressources();
    TestDashboard* m_dashboard = nullptr;
    std::string m_shots;
};

const char kBook[] =
    "[{\"index\": 1, \"number\": \"+33611111111\", \"type\": 145, \"text\": \"Anna\"},"
    " {\"index\": 2, \"number\": \"0622222222\", \"type\": 129, \"text\": \"bob\"},"
    " {\"index\": 3, \"number\": \"0633333333\", \"type\": 129, \"text\": \"Joanne\", \"adnumber\": \"0699999999\"},"
    " {\"index\": 4, \"number\": \"0644444444\", \"type\": 129, \"text\": \"Carl\"},"
    " {\"index\": 5, \"number\": \"0655555555\", \"type\": 129, \"text\": \"Dora\"}]";
const char kExtra[] = ",\"phonebook_extra_lengths\": [10, 14, 30]";

TEST_F(ContactsGuiTest, ListSearchAddEditSendAndDeleteSeveral) {
    Begin(kBook, kExtra);
    Open();
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return std::find(m_dashboard->slides.begin(), m_dashboard->slides.end(), "UIIContact::MainScreen") !=
                     m_dashboard->slides.end(); }));
    ASSERT_TRUE(WaitForScreen(kList)) << m_dashboard->Last();
    // Sorted on the names whatever their case.
    EXPECT_EQ((std::vector<std::string>{"anna", "bob", "carl", "dora", "joanne"}), Rows());
    Shot("1-list");

    // Search: typed for real, matched anywhere in the name.
    UIKit::ScreenCtrl* list = Screen(kList);
    Type(Edit(list, L"SearchText"), "ann");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Rows() == std::vector<std::string>{"anna", "joanne"}; }))
        << ::testing::PrintToString(Rows());
    Shot("2-search");
    Edit(list, L"SearchText")->SetControlLabel(W());
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Rows().size() == 5; }));

    // Add a contact whose name only UCS2 can carry: the form holds OK back
    // while the name is longer than the SIM keeps of such a name.
    Click(list, 8019);
    ASSERT_TRUE(WaitForScreen(kEdit));
    UIKit::ScreenCtrl* edit = Screen(kEdit);
    EXPECT_FALSE(Enabled(edit, 8014));
    EXPECT_TRUE(Shown(edit, L"panelName"));
    EXPECT_TRUE(Shown(edit, L"panelNumber1"));
    EXPECT_TRUE(Shown(edit, L"panelNumber2")) << "the phonebook keeps a second number";
    EXPECT_FALSE(Shown(edit, L"panelNumber3"));
    Type(Edit(edit, L"Number1"), "0677777777");
    Edit(edit, L"Name")->SetControlLabel(L"\u0410\u043b\u0435\u043a\u0441\u0430\u043d\u0434\u0440\u0430");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Shown(edit, L"LimitInfo"); }));
    EXPECT_FALSE(Enabled(edit, 8014)) << "ten characters, six kept";
    EXPECT_EQ(L"\u0410\u043b\u0435\u043a\u0441\u0430\u043d\u0434\u0440\u0430", std::wstring(Edit(edit, L"Name")->GetControlLabel()))
        << "nothing is cut in the user's back";
    Shot("3-add-too-long");
    Edit(edit, L"Name")->SetControlLabel(L"\u0411\u043e\u0440\u0438\u0441");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Enabled(edit, 8014); }));
    EXPECT_FALSE(Shown(edit, L"LimitInfo"));
    Click(edit, 8014);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Row("\u0411\u043e\u0440\u0438\u0441") != nullptr; }, 60s));
    EXPECT_EQ("back UIIContact::ContactListScreen", m_dashboard->slides[m_dashboard->slides.size() - 1]);
    EXPECT_NE(std::string::npos, Entries().find("\\u0411\\u043e\\u0440\\u0438\\u0441\"")) << Entries();

    // Edit: a click on the row opens its editor on a copy.
    UIKit::ListItemCtrl* bob = Row("bob");
    ASSERT_NE(nullptr, bob);
    ClickAt(bob, wxPoint(80, bob->GetSize().y / 2));
    ASSERT_TRUE(WaitForScreen(kEdit));
    EXPECT_EQ("bob", Narrow(Edit(edit, L"Name")->GetControlLabel()));
    EXPECT_EQ("0622222222", Narrow(Edit(edit, L"Number1")->GetControlLabel()));
    Type(Edit(edit, L"Name"), "by");
    Shot("4-edit");
    Click(edit, 8014);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Row("bobby") != nullptr && Row("bob") == nullptr; }, 60s));
    EXPECT_NE(std::string::npos, Entries().find("\"bobby\"")) << Entries();

    // Send an SMS from the row with two numbers: to the number it shows.
    UIKit::ListItemCtrl* joanne = Row("joanne");
    ASSERT_NE(nullptr, joanne);
    wxUIActionSimulator input;
    input.MouseMove(joanne->GetScreenPosition() + wxPoint(60, joanne->GetSize().y / 2));
    auto* bar = dynamic_cast<UIKit::ToolBar*>(joanne->GetContextBar());
    ASSERT_NE(nullptr, bar);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return bar->IsShown(); }));
    Shot("5-row-actions");
    Click(joanne, 8022);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !g_smsNumbers.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"0633333333"}, g_smsNumbers);

    // Delete two marked rows, after the confirmation.
    m_dashboard->DismissToScreen(Wide(kList), UIKit::AnimationNone);
    Click(list, 8025);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Row("carl") && Row("carl")->IsEditMode(); }));
    ClickAt(Row("carl"), wxPoint(80, 20));
    ClickAt(Row("dora"), wxPoint(80, 20));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Row("carl")->IsSelected() && Row("dora")->IsSelected(); }));
    Shot("6-marked");
    wxWindow* utility = UIKit::Util::FindControl<wxWindow>(list, L"UtilityBar", true);
    ASSERT_NE(nullptr, utility);
    Click(utility, 8014);
    ASSERT_TRUE(WaitForScreen("UICommonCtrls::QuestionScreen"));
    EXPECT_EQ(Str("LB_ICONTACT_DELETE_DESC"), m_dashboard->lastStatus);
    ASSERT_NE(nullptr, m_dashboard->lastDelegate);
    m_dashboard->lastDelegate->doFlush();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Rows().size() == 4; }, 60s)) << ::testing::PrintToString(Rows());
    EXPECT_EQ(nullptr, Row("carl"));
    EXPECT_EQ(nullptr, Row("dora"));
    EXPECT_EQ(std::string::npos, Entries().find("\"Carl\"")) << Entries();
    EXPECT_EQ(std::string::npos, Entries().find("\"Dora\"")) << Entries();
    Shot("7-after-delete");
}

TEST_F(ContactsGuiTest, AFullPhonebookShowsItsErrorInsteadOfTheEditor) {
    Begin(kBook, ",\"phonebook_capacity\": {\"SM\": 5, \"FD\": 10, \"ON\": 4, \"ME\": 100}");
    Open();
    ASSERT_TRUE(WaitForScreen(kList));
    Click(Screen(kList), 8019);
    ASSERT_TRUE(WaitForScreen("UICommonCtrls::ErrorScreen"));
    EXPECT_EQ(Str("LB_ICONTACT_ERROR_MEMORYFULL"), m_dashboard->lastStatus);
}

TEST_F(ContactsGuiTest, ANumberHandedOverOpensTheEditorOnceThePhonebookIsRead) {
    Begin(kBook);
    Open(Toolkit::smart_ptr<UIKit::IStateParameter>(new UIKit::AddContactParameter(L"+33687654321")));
    ASSERT_TRUE(WaitForScreen(kEdit));
    EXPECT_EQ(std::find(m_dashboard->slides.begin(), m_dashboard->slides.end(), kList), m_dashboard->slides.end())
        << "the list is not shown first";
    UIKit::ScreenCtrl* edit = Screen(kEdit);
    EXPECT_EQ("+33687654321", Narrow(Edit(edit, L"Number1")->GetControlLabel()));
    EXPECT_FALSE(Shown(edit, L"panelNumber2")) << "this phonebook keeps one number";
    EXPECT_FALSE(Enabled(edit, 8014));
    Type(Edit(edit, L"Name"), "Zed");
    EXPECT_TRUE(Enabled(edit, 8014));
}

// The entry screen goes (as when the main window closes) while the SIM still
// holds the answer to the phonebook's first set-up: the window does not wait
// for it, and the phonebook is read once the SIM answers.
TEST_F(ContactsGuiTest, TheEntryScreenGoesWhileTheSimHoldsThePhonebooksSetUp) {
    Begin(kBook);
    ASSERT_TRUE(Modem().AddRules(R"([{"match": "^AT\\+CPBS", "delay_ms": 20000, "times": 1}])"));
    auto holding = [&] { return Modem().IsAnswering(); };
    Open();
    ASSERT_TRUE(TestSupport::WaitForGui(holding, 60s)) << "the set-up never reached the SIM";
    UIKit::ScreenCtrl* entry = Screen("UIIContact::MainScreen");
    ASSERT_NE(nullptr, entry);
    entry->Destroy();
    auto ticked = std::make_shared<bool>(false);
    wxTheApp->CallAfter([ticked] { *ticked = true; });
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return *ticked; }, 60s));
    EXPECT_TRUE(holding()) << "the window waited for the SIM's answer";
    Shot("entry-gone-while-setting-up");
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return !holding(); }, 60s));
}

// The form takes only numbers the SIM can store, and a write the modem
// refuses gives the form back with what was typed.
TEST_F(ContactsGuiTest, ANumberTheSimCannotStoreHoldsOkBackAndAFailedWriteReopensTheForm) {
    Begin(kBook);
    // A handed-over number with more digits than the SIM keeps (20).
    Open(Toolkit::smart_ptr<UIKit::IStateParameter>(new UIKit::AddContactParameter(L"+331234567890123456789")));
    ASSERT_TRUE(WaitForScreen(kEdit));
    UIKit::ScreenCtrl* edit = Screen(kEdit);
    Type(Edit(edit, L"Name"), "Eve");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Shown(edit, L"NumberInfo"); }));
    EXPECT_FALSE(Enabled(edit, 8014));
    EXPECT_EQ(Str("LB_ICONTACT_NUMBER_TOO_LONG"),
              Narrow(UIKit::Util::FindControl<UIKit::StaticTextCtrl>(edit, L"NumberInfo", true)->GetControlLabel()));
    Shot("8-number-too-long");

    // Typed for real: the field never cuts what is typed, so that a number
    // longer than the SIM keeps is refused rather than stored as another.
    const char* const bad = "LB_ICONTACT_BAD_NUMBER";
    const char* const tooLong = "LB_ICONTACT_NUMBER_TOO_LONG";
    struct Case {
        const char* typed;
        bool ok;
        const char* hint;
    } cases[] = {
        {"06 12-34.56 (78)", true, nullptr},  // separators are left out
        {"+33612345678", true, nullptr},
        {"*100#", true, nullptr},
        {"+33 6 12 34 56 78 90 12 34", true, nullptr},  // 17 digits in 26 characters
        {"+3312345678901234567890", false, tooLong},    // 22 digits
        {"0612x", false, bad},
        {"06+12", false, bad},  // '+' only leads
        {"-", false, bad},      // nothing left of it
    };
    UIKit::EditTextCtrl* number = Edit(edit, L"Number1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        number->SetControlLabel(W());
        Type(number, c.typed);
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Enabled(edit, 8014) == c.ok; }));
        EXPECT_EQ(!c.ok, Shown(edit, L"NumberInfo"));
        if (!c.ok) {
            EXPECT_EQ(Str(c.hint), Narrow(UIKit::Util::FindControl<UIKit::StaticTextCtrl>(edit, L"NumberInfo", true)
                                              ->GetControlLabel()));
        }
        if (std::string(c.typed) == "0612x") Shot("9-bad-number");
    }

    // The modem refuses the write once: the error, then the form as typed.
    number->SetControlLabel(W());
    Type(number, "06 98 76 54 32");
    ASSERT_TRUE(Modem().AddRules(R"([{"match": "^AT\\+CPBW=6,", "final": "+CME ERROR: 20", "times": 1}])"));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Enabled(edit, 8014); }));
    Click(edit, 8014);
    ASSERT_TRUE(WaitForScreen("UICommonCtrls::ErrorScreen"));
    EXPECT_EQ(Str("LB_ICONTACT_ERROR_SAVE"), m_dashboard->lastStatus);
    Shot("10-save-failed");
    Click(Screen("UICommonCtrls::ErrorScreen"), 8015);
    ASSERT_TRUE(WaitForScreen(kEdit));
    EXPECT_EQ("Eve", Narrow(Edit(edit, L"Name")->GetControlLabel()));
    EXPECT_EQ("06 98 76 54 32", Narrow(Edit(edit, L"Number1")->GetControlLabel()));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Enabled(edit, 8014); }));
    Shot("11-form-again");
    // Sent again, it is stored once, as a dial string.
    Click(edit, 8014);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Row("eve") != nullptr; }, 60s));
    EXPECT_NE(std::string::npos, Entries().find("\"0698765432\"")) << Entries();
}

// A delete that the modem's loss cuts while its list stays up: the rows stop
// waiting, nothing is told while the modem is away, and the failure is told
// once the modem is back and its contacts are shown again.
TEST_F(ContactsGuiTest, ADeleteCutByTheModemsLossIsToldWhenItsListIsBack) {
    Begin(kBook);
    Open();
    ASSERT_TRUE(WaitForScreen(kList));
    UIKit::ScreenCtrl* list = Screen(kList);
    ASSERT_TRUE(Modem().AddRules(R"([{"match": "CPBW=", "delay_ms": 8000, "times": 1}])"));
    Click(list, 8025);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Row("carl") && Row("carl")->IsEditMode(); }));
    ClickAt(Row("carl"), wxPoint(80, 20));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Row("carl")->IsSelected(); }));
    Click(UIKit::Util::FindControl<wxWindow>(list, L"UtilityBar", true), 8014);
    ASSERT_TRUE(WaitForScreen("UICommonCtrls::QuestionScreen"));
    ASSERT_NE(nullptr, m_dashboard->lastDelegate);
    m_dashboard->lastDelegate->doFlush();
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            for (const std::string& line : Modem().Commands())
                if (line.find("CPBW=") != std::string::npos) return true;
            return false;
        },
        60s))
        << ::testing::PrintToString(Modem().Commands());
    EXPECT_TRUE(Shown(Row("carl"), L"WorkerAnim")) << "the row waits for the modem";

    // The modem goes in the middle of the write.
    ASSERT_TRUE(Modem().Unplug());
    DeviceLayer().OnPortLost(1);
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return Row("carl") != nullptr && !Shown(Row("carl"), L"WorkerAnim"); }, 60s))
        << "the row still waits";
    Shot("12-delete-cut");
    EXPECT_EQ(std::string::npos, m_dashboard->Last().find("ErrorScreen")) << "told while the modem is away";
    EXPECT_NE(std::string::npos, Entries().find("\"Carl\"")) << Entries();

    // Back, and its contacts shown again: the failure, once.
    ASSERT_TRUE(Modem().Replug());
    PlugModem();
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return UIKit::DCControler::GetInstance()->GetSelectedDevice().IsValid(); }, 60s));
    // Contacts entered again: the list of a lost modem is not loaded, so the
    // entry screen reads it first.
    m_dashboard->SlideToScreen(L"UIIContact::MainScreen", UIKit::AnimationSlideLeft, nullptr, nullptr);
    ASSERT_TRUE(WaitForScreen("UICommonCtrls::ErrorScreen")) << m_dashboard->Last();
    EXPECT_EQ(Str("LB_ICONTACT_ERROR_DELETE_LOST"), m_dashboard->lastStatus);
    Shot("13-delete-told");
    Click(Screen("UICommonCtrls::ErrorScreen"), 8015);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Screen(kList)->IsShown(); }));
    EXPECT_NE(nullptr, Row("carl"));
    TestSupport::ProcessEvents();
    EXPECT_EQ(std::string::npos, m_dashboard->Last().find("ErrorScreen")) << "told once";
}

TEST_F(ContactsGuiTest, TheEntryRegistersItsKeysAndTheButtonsFollowTheModemsPhonebook) {
    Begin(kBook, "", false);
    const wchar_t* generators[] = {L"UIIContact::MainScreen", L"UIIContact::ContactListScreen",
                                   L"UIIContact::ContactEditScreen", L"UIIContact::Thumb",
                                   L"UIIContact::ToolBarButton", L"UIIContact::ContactListItemCtrl"};
    for (const wchar_t* key : generators)
        EXPECT_TRUE(UIKit::CtrlFactory::GetInstance()->GetGenerator(key).IsValid()) << Narrow(key);
    for (const wchar_t* key : {L"UIIContact::TActivateMainState", L"UIIContact::TActivateContactListState"})
        EXPECT_TRUE(UIKit::TransitionManager::GetInstance()->Has(key)) << Narrow(key);

    // The tool-bar button and the thumbnail, from the plug-in's templates.
    UIKit::Plugin::Descriptors thumbs, buttons;
    for (const auto& entry : UIKit::PluginManager::GetInstance()->Plugins())
        if (entry.second->Name() == L"icontact") {
            thumbs = entry.second->GetThumbDescriptor();
            buttons = entry.second->GetToolbarButtonDescriptor();
        }
    ASSERT_EQ(1u, thumbs.size());
    ASSERT_EQ(1u, buttons.size());
    wxWindow* place = m_dashboard->GetControlPlaceholder();
    UIKit::Control* button = UIKit::CtrlFactory::GetInstance()->CreateControl(buttons[0], place, -1);
    UIKit::Control* thumb = UIKit::CtrlFactory::GetInstance()->CreateControl(thumbs[0], place, 9000);
    ASSERT_NE(nullptr, button);
    ASSERT_NE(nullptr, thumb);
    EXPECT_EQ(3, button->GetId()) << "the description's id: the plug-in's";
    EXPECT_EQ(9000, thumb->GetId()) << "the id asked for";
    thumb->Move(16, 200);
    EXPECT_FALSE(button->IsEnabled()) << "no modem";
    EXPECT_FALSE(thumb->IsEnabled());
    Shot("thumb-disabled");

    PlugModem();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return button->IsEnabled() && thumb->IsEnabled(); }, 60s));
    Shot("thumb-enabled");
    // Made while the modem is there, as the browser makes its rows: enabled at once.
    UIKit::Control* late = UIKit::CtrlFactory::GetInstance()->CreateControl(thumbs[0], place, 9001);
    ASSERT_NE(nullptr, late);
    EXPECT_TRUE(late->IsEnabled());
    late->Destroy();
    DeviceLayer().OnPortLost(1);
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return !button->IsEnabled() && !thumb->IsEnabled(); }, 60s));
    // Made by the plug-in's code: gone before the plug-in is.
    button->Destroy();
    thumb->Destroy();
    TestSupport::ProcessEvents();

    UIKit::PluginManager::GetInstance()->Unload();
    for (const wchar_t* key : generators)
        EXPECT_FALSE(UIKit::CtrlFactory::GetInstance()->GetGenerator(key).IsValid()) << Narrow(key);
    EXPECT_FALSE(UIKit::TransitionManager::GetInstance()->Has(L"UIIContact::TActivateMainState"));
}

}  // namespace
