// The main window built from the sample pack: screens shown and dismissed,
// the modal state, and closing, with real windows under Xvfb.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/uiaction.h>

#include "SkinGuiFixture.h"
#include "PackFixture.h"
#include "dashboard/Dashboard.h"
#include "skinui/App.h"
#include "skinui/ControlIds.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/IDataSource.h"
#include "skinui/IDelegate.h"
#include "skinui/IState.h"
#include "skinui/PluginTable.h"
#include "skinui/ScreenCtrl.h"
#include "skinui/ScreenManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/TemplateManager.h"
#include "skinui/ToolBar.h"
#include "skinui/TransitionManager.h"
#include "skinui/XMLLoader.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/GuiTest.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"

namespace {

using TestSupport::WaitForGui;
using W = TString<wchar_t>;

class RecordingDelegate : public UIKit::IDelegate {};
class RecordingSource : public UIKit::IDataSource {
public:
    RecordingSource() : IDataSource(W()) {}
};

// A home state that follows a status: it shows screen A when entered and
// screen C when a status comes, from any thread, as states do by themselves.
RecordingDelegate g_homeDelegate;
class FollowingHomeState : public UIKit::IState {
public:
    FollowingHomeState() : IState(L"Home", L"Test::HomeState") {}
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override {
        IState::Activate(visible, parameter);
        Show(L"Test::ScreenA");
        return true;
    }
    void Report() { Show(L"Test::ScreenC"); }
    void Show(const wchar_t* screen) {
        UIKit::App::GetDashboardInstance()->SlideToScreenWhile(WhileActive(), screen, UIKit::AnimationSlideLeft,
                                                              &g_homeDelegate, nullptr);
    }
};
// The settings list, which the user asks for.
class SettingsListState : public UIKit::IState {
public:
    SettingsListState() : IState(L"Settings", L"Test::SettingsState") {}
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override {
        IState::Activate(visible, parameter);
        UIKit::App::GetDashboardInstance()->SlideToScreen(L"Test::ScreenB", UIKit::AnimationSlideLeft, nullptr, nullptr);
        return true;
    }
};
template <class State>
class TActivate : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override { return Toolkit::smart_ptr<UIKit::IState>(new State()); }
};

// The screen flow with those two sequences, for one test.
struct HomeAndSettingsFlow {
    HomeAndSettingsFlow() {
        UIKit::SequenceManager::CreateInstance();
        UIKit::TransitionManager::CreateInstance();
        auto transitions = UIKit::TransitionManager::GetInstance();
        transitions->Add(L"Test::Home", UIKit::MakeTransition<TActivate<FollowingHomeState>>());
        transitions->Add(L"Test::Settings", UIKit::MakeTransition<TActivate<SettingsListState>>());
        flow = UIKit::SequenceManager::GetInstance();
    }
    ~HomeAndSettingsFlow() {
        flow = Toolkit::smart_ptr<UIKit::SequenceManager>();
        UIKit::SequenceManager::ReleaseInstance();
        UIKit::TransitionManager::ReleaseInstance();
    }
    Toolkit::smart_ptr<UIKit::SequenceManager> flow;
    bool Home() { return flow->DoTransition(L"Home", L"Test::Home", Toolkit::smart_ptr<UIKit::IStateParameter>()); }
    bool Settings() {
        return flow->DoTransition(L"Settings", L"Test::Settings", Toolkit::smart_ptr<UIKit::IStateParameter>());
    }
    FollowingHomeState* HomeState() {
        auto state = flow->GetSequence(L"Home")->GetCurrentState();
        return dynamic_cast<FollowingHomeState*>(state.Get());
    }
};

// The main window, with the commands it would run recorded instead.
class RecordingDashboard : public UIQuenty::Dashboard {
public:
    RecordingDashboard() : Dashboard(wxRect(1, 1, 1, 1)) {}
    void ExecuteMainThread(const TString<wchar_t>& command) override { commands.push_back(command); }
    std::vector<TString<wchar_t>> commands;
};

class DashboardTest : public SkinTest::SkinGuiTest {
protected:
    void SetUp() override {
        SkinTest::SkinGuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        UIKit::TemplateManager::CreateInstance();
        UIKit::ScreenManager::CreateInstance();
        auto factory = UIKit::CtrlFactory::GetInstance();
        // The device panel's class belongs to the common screens; a plain panel stands for it.
        factory->AddGenerator(L"UICommonCtrls::DeviceCtrl",
                              Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::PanelCtrlGenerator()));
        for (const wchar_t* key : {L"Test::ScreenA", L"Test::ScreenB", L"Test::ScreenC", L"Test::ScreenD"})
            factory->AddGenerator(key, Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new UIKit::ScreenCtrlGenerator()));
        m_screens.reset(new SkinTest::Doc(
            "<Template>"
            "<Control class=\"Test::ScreenA\" name=\"A\" bounds=\"0,0,400,408\"><Color back=\"200,40,40,255\"/></Control>"
            "<Control class=\"Test::ScreenB\" name=\"B\" bounds=\"0,0,400,408\"><Color back=\"40,40,200,255\"/></Control>"
            "<Control class=\"Test::ScreenC\" name=\"C\" bounds=\"0,0,400,408\"><Color back=\"40,200,40,255\"/></Control>"
            "<Control class=\"Test::ScreenD\" name=\"D\" bounds=\"0,0,400,408\"><Color back=\"200,200,40,255\"/>"
            "<Control class=\"UIKit::ButtonCtrl\" name=\"Cancel\" id=\"ID_CANCEL\" bounds=\"140,352,120,36\">"
            "<Color back=\"40,40,40,255\"/></Control></Control>"
            "</Template>"));
        UIKit::TemplateManager::GetInstance()->Load(m_screens->Node());
        ASSERT_TRUE(m_loader.LoadFromAppearance(L"dashboard"));
        Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> frame(
            new UIKit::FrameCtrlDescriptor(m_loader.GetNode("Control", "class", "UIKit::FrameCtrl")));
        ASSERT_TRUE(frame.IsValid());
        m_dashboard = new RecordingDashboard();
        TestSupport::SetMainWindow(m_dashboard);
        ASSERT_TRUE(m_dashboard->LoadDescriptor(frame));
        m_dashboard->Show();
        TestSupport::ProcessEvents();
    }
    void TearDown() override {
        if (UIKit::App::m_pDashboard) {
            m_dashboard->Close(true);
            TestSupport::ProcessEvents();
        }
        TestSupport::SetMainWindow(nullptr);
        UIKit::ScreenManager::ReleaseInstance();
        UIKit::TemplateManager::ReleaseInstance();
        SkinTest::SkinGuiTest::TearDown();
    }

    UIKit::ScreenCtrl* Screen(const wchar_t* key) { return UIKit::ScreenManager::GetInstance()->Get(key); }
    UIKit::Control* Current() { return m_dashboard->GetCurrentRunningScreen(); }
    bool Settle(const std::function<bool()>& condition) { return WaitForGui(condition); }
    bool BarsEnabled() {
        wxWindow* device = wxWindow::FindWindowById(UIQuenty::Dashboard::c_idDeviceCtrl, m_dashboard);
        wxWindow* toolbar = wxWindow::FindWindowById(UIQuenty::Dashboard::c_idToolBar, m_dashboard);
        EXPECT_TRUE(device && toolbar);
        return device && toolbar && device->IsThisEnabled() && toolbar->IsThisEnabled();
    }

    UIKit::XMLLoader m_loader;
    std::unique_ptr<SkinTest::Doc> m_screens;
    RecordingDashboard* m_dashboard = nullptr;
};

TEST_F(DashboardTest, TheFrameHoldsItsPartsAndIsCentred) {
    EXPECT_NE(nullptr, m_dashboard->GetControlPlaceholder());
    EXPECT_EQ(UIQuenty::Dashboard::c_idPlaceholder, m_dashboard->GetControlPlaceholder()->GetId());
    ASSERT_NE(nullptr, m_dashboard->Toolbar());
    EXPECT_EQ(nullptr, Current());
    EXPECT_EQ(wxSize(400, 580), m_dashboard->GetSize());
    const wxRect screen = wxGetClientDisplayRect();
    const wxPoint at = m_dashboard->GetPosition();
    EXPECT_NEAR(screen.x + (screen.width - 400) / 2, at.x, 2);
    EXPECT_NEAR(screen.y + (screen.height - 580) / 2, at.y, 2);
}

// One name for the product: the drawn title bar reads what the window
// manager shows (task bar, window list).
TEST_F(DashboardTest, TheDrawnTitleIsTheWindowTitle) {
    auto* title = dynamic_cast<UIKit::StaticTextCtrl*>(wxWindow::FindWindowByName("Title", m_dashboard));
    ASSERT_NE(nullptr, title);
    EXPECT_FALSE(m_dashboard->GetTitle().empty());
    EXPECT_EQ(m_dashboard->GetTitle().ToStdWstring(), std::wstring(title->GetControlLabel().c_str()));
}

TEST_F(DashboardTest, SlidingShowsOneScreenAndRecordsWhereItCameFrom) {
    RecordingDelegate first, second;
    ASSERT_TRUE(m_dashboard->SlideToScreen(L"Test::ScreenA", UIKit::AnimationSlideLeft, &first, nullptr));
    ASSERT_TRUE(Settle([&] { return Current() != nullptr; }));
    UIKit::ScreenCtrl* a = Screen(L"Test::ScreenA");
    ASSERT_EQ(a, Current());
    EXPECT_TRUE(a->IsShown());
    EXPECT_EQ(&first, a->GetDelegate());
    EXPECT_EQ(static_cast<UIKit::IDataSource*>(a), a->GetDataSource());
    EXPECT_EQ(UIKit::AnimationNone, a->GetNativeAnimation());
    EXPECT_TRUE(first.PreviousScreen().empty());
    EXPECT_TRUE(TestSupport::WaitForColourAt(m_dashboard, 200, 112 + 200, wxColour(200, 40, 40)));

    // A modal screen: the state is set before the request is handled.
    ASSERT_TRUE(m_dashboard->SlideToScreen(L"Test::ScreenB", UIKit::AnimationSlideUp, &second, nullptr));
    EXPECT_TRUE(m_dashboard->IsModal());
    UIKit::ScreenCtrl* b = nullptr;
    ASSERT_TRUE(Settle([&] { return (b = dynamic_cast<UIKit::ScreenCtrl*>(Current())) != a; }));
    EXPECT_FALSE(a->IsShown());
    EXPECT_TRUE(b->IsShown());
    EXPECT_EQ(W(L"Test::ScreenA"), second.PreviousScreen());
    EXPECT_EQ(W(L"Test::ScreenA"), b->GetCallerScreen());
    EXPECT_FALSE(BarsEnabled());

    // Sliding to the current screen shows it again; its way back stays where
    // it was (Back would otherwise lead to the screen itself and do nothing).
    RecordingDelegate third;
    ASSERT_TRUE(m_dashboard->SlideToScreen(L"Test::ScreenB", UIKit::AnimationSlideUp, &third, nullptr));
    ASSERT_TRUE(Settle([&] { return b->GetDelegate() == &third; }));
    EXPECT_EQ(b, Current());
    EXPECT_TRUE(b->IsShown());
    EXPECT_EQ(W(L"Test::ScreenA"), b->GetCallerScreen());
    EXPECT_EQ(W(L"Test::ScreenA"), third.PreviousScreen());
}

// A device's request withdrawn at once: its state frees the delegate (or the
// data source) while the slide to its screen is still queued. The request is
// dropped, the screen shown stays with its own delegate, and the modal state
// goes back to it, unless a later request has set it since.
TEST_F(DashboardTest, ASlideWhoseDelegateOrSourceWentBeforeItShowsIsDropped) {
    RecordingDelegate home;
    m_dashboard->SlideToScreen(L"Test::ScreenA", UIKit::AnimationNone, &home, nullptr);
    ASSERT_TRUE(Settle([&] { return Current() == Screen(L"Test::ScreenA"); }));
    UIKit::ScreenCtrl* a = Screen(L"Test::ScreenA");

    struct Case {
        const char* name;
        bool delegateGoes;
        bool sourceGoes;
    };
    for (const Case& c : {Case{"delegate gone", true, false}, Case{"data source gone", false, true},
                          Case{"both gone", true, true}}) {
        auto delegate = std::make_unique<RecordingDelegate>();
        auto source = std::make_unique<RecordingSource>();
        m_dashboard->SlideToScreen(L"Test::ScreenB", UIKit::AnimationSlideUp, delegate.get(), source.get());
        EXPECT_TRUE(m_dashboard->IsModal()) << c.name;
        if (c.delegateGoes) delegate.reset();
        if (c.sourceGoes) source.reset();
        TestSupport::ProcessEvents();
        EXPECT_EQ(a, Current()) << c.name;
        EXPECT_TRUE(a->IsShown()) << c.name;
        EXPECT_EQ(&home, a->GetDelegate()) << c.name;
        EXPECT_FALSE(m_dashboard->IsModal()) << c.name;
        EXPECT_TRUE(BarsEnabled()) << c.name;
    }

    // Withdrawn, with a later modal request behind it: the later one shows, modal.
    auto withdrawn = std::make_unique<RecordingDelegate>();
    RecordingDelegate error;
    m_dashboard->SlideToScreen(L"Test::ScreenB", UIKit::AnimationSlideUp, withdrawn.get(), nullptr);
    m_dashboard->SlideToScreen(L"Test::ScreenC", UIKit::AnimationSlideUp, &error, nullptr);
    withdrawn.reset();
    ASSERT_TRUE(Settle([&] { return Current() == Screen(L"Test::ScreenC"); }));
    TestSupport::ProcessEvents();
    EXPECT_EQ(&error, Screen(L"Test::ScreenC")->GetDelegate());
    EXPECT_EQ(W(L"Test::ScreenA"), error.PreviousScreen());
    EXPECT_TRUE(m_dashboard->IsModal());
    EXPECT_FALSE(BarsEnabled());

    // Over a modal screen, a withdrawn plain request leaves it modal.
    auto plain = std::make_unique<RecordingDelegate>();
    m_dashboard->SlideToScreen(L"Test::ScreenA", UIKit::AnimationSlideLeft, plain.get(), nullptr);
    EXPECT_FALSE(m_dashboard->IsModal());
    plain.reset();
    TestSupport::ProcessEvents();
    EXPECT_EQ(Screen(L"Test::ScreenC"), Current());
    EXPECT_TRUE(m_dashboard->IsModal());
    EXPECT_FALSE(BarsEnabled());
}

// Home and at once Settings: the screen the user asked for last stays,
// whenever the home state's own screen change (its status followed, from
// the GUI thread or another) is queued, before or after the user's request.
TEST_F(DashboardTest, AScreenAStateAskedForByItselfNeverReplacesOneAskedForSince) {
    HomeAndSettingsFlow flow;
    UIKit::ScreenCtrl* list = Screen(L"Test::ScreenB");
    const auto settledOn = [&](UIKit::ScreenCtrl* screen) {
        // Every request queued so far handled, then the one shown.
        TestSupport::ProcessEvents();
        return Settle([&] { return Current() == screen; }) && screen->IsShown();
    };

    // Both clicks handled before either screen shows.
    ASSERT_TRUE(flow.Home());
    ASSERT_TRUE(flow.Settings());
    EXPECT_TRUE(settledOn(list));

    struct Case {
        const char* name;
        bool reportBeforeSettings;
        bool reportFromWorker;
    };
    for (const Case& c : {Case{"report queued before settings", true, false},
                          Case{"report queued after settings", false, false},
                          Case{"late report from another thread", false, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(flow.Home());
        ASSERT_TRUE(settledOn(Screen(L"Test::ScreenA")));
        FollowingHomeState* home = flow.HomeState();
        ASSERT_NE(nullptr, home);
        if (c.reportBeforeSettings) home->Report();
        ASSERT_TRUE(flow.Settings());
        // Settings leaves the home state activated, under it: its reports go on.
        ASSERT_TRUE(home->Activated());
        if (c.reportFromWorker) {
            std::thread worker([home] { home->Report(); });
            worker.join();
        } else if (!c.reportBeforeSettings) {
            home->Report();
        }
        EXPECT_TRUE(settledOn(list));
        EXPECT_FALSE(Screen(L"Test::ScreenC")->IsShown());
        EXPECT_FALSE(m_dashboard->IsModal());
    }

    // A home state replaced by a new one (Settings, then Home again): the old
    // one's late request is dropped although its sequence is the current one.
    ASSERT_TRUE(flow.Home());
    ASSERT_TRUE(settledOn(Screen(L"Test::ScreenA")));
    const std::function<bool()> oldHome = flow.HomeState()->WhileActive();
    ASSERT_TRUE(flow.Settings());
    ASSERT_TRUE(flow.Home());
    ASSERT_TRUE(settledOn(Screen(L"Test::ScreenA")));
    EXPECT_FALSE(oldHome());
    m_dashboard->SlideToScreenWhile(oldHome, L"Test::ScreenC", UIKit::AnimationSlideLeft, &g_homeDelegate, nullptr);
    EXPECT_TRUE(settledOn(Screen(L"Test::ScreenA")));

    // Back from Settings to the state under it: its reports show again.
    ASSERT_TRUE(flow.Settings());
    ASSERT_TRUE(settledOn(list));
    flow.flow->PreviousSequence();
    ASSERT_TRUE(settledOn(Screen(L"Test::ScreenA")));
    flow.HomeState()->Report();
    EXPECT_TRUE(settledOn(Screen(L"Test::ScreenC")));
}

// A: home; B: a list reached from it; C: a modal screen over the list.
TEST_F(DashboardTest, ADevicesRequestGoingAwayIsNoWayBackAUsersModalScreenIs) {
    const auto show = [&](const wchar_t* key, UIKit::Animation animation, UIKit::IDelegate* delegate) {
        m_dashboard->SlideToScreen(key, animation, delegate, nullptr);
        return Settle([&] { return Current() == Screen(key) && Screen(key)->GetDelegate() == delegate; });
    };
    RecordingDelegate home, list;
    ASSERT_TRUE(show(L"Test::ScreenA", UIKit::AnimationNone, &home));
    ASSERT_TRUE(show(L"Test::ScreenB", UIKit::AnimationSlideLeft, &list));

    // The device asks for its PIN over the list; once answered, its state
    // shows the list again (as the flow does when the request's sequence
    // ends): the list's way back is still home, not the PIN screen.
    RecordingDelegate pin, listAgain;
    {
        UIKit::DeviceRequestScope request;
        m_dashboard->SlideToScreen(L"Test::ScreenC", UIKit::AnimationSlideUp, &pin, nullptr);
    }
    ASSERT_TRUE(Settle([&] { return Current() == Screen(L"Test::ScreenC"); }));
    EXPECT_EQ(W(L"Test::ScreenB"), pin.PreviousScreen());
    EXPECT_FALSE(BarsEnabled());
    ASSERT_TRUE(show(L"Test::ScreenB", UIKit::AnimationSlideLeft, &listAgain));
    EXPECT_FALSE(m_dashboard->IsModal());
    EXPECT_TRUE(BarsEnabled());
    EXPECT_EQ(W(L"Test::ScreenA"), listAgain.PreviousScreen());
    EXPECT_EQ(W(L"Test::ScreenA"), Screen(L"Test::ScreenB")->GetCallerScreen());

    // A request that leads elsewhere: the way back is what lay under it.
    RecordingDelegate pin2, other;
    {
        UIKit::DeviceRequestScope request;
        m_dashboard->SlideToScreen(L"Test::ScreenC", UIKit::AnimationSlideUp, &pin2, nullptr);
    }
    ASSERT_TRUE(Settle([&] { return Current() == Screen(L"Test::ScreenC"); }));
    ASSERT_TRUE(show(L"Test::ScreenA", UIKit::AnimationNone, &other));
    EXPECT_EQ(W(L"Test::ScreenB"), other.PreviousScreen());

    // The user's own modal screen (a form) and a picker shown from it with the
    // form's delegate: the picker's way back is the form.
    RecordingDelegate form;
    ASSERT_TRUE(show(L"Test::ScreenB", UIKit::AnimationSlideLeft, &list));
    ASSERT_TRUE(show(L"Test::ScreenC", UIKit::AnimationSlideUp, &form));
    EXPECT_EQ(W(L"Test::ScreenB"), form.PreviousScreen());
    ASSERT_TRUE(show(L"Test::ScreenA", UIKit::AnimationSlideLeft, &form));
    EXPECT_EQ(W(L"Test::ScreenC"), form.PreviousScreen());

    // A request asked for from another thread than the GUI thread's scope is
    // the user's: the scope marks only what the GUI thread asks meanwhile.
    RecordingDelegate fromWorker;
    {
        UIKit::DeviceRequestScope request;
        std::thread worker(
            [&] { m_dashboard->SlideToScreen(L"Test::ScreenC", UIKit::AnimationSlideUp, &fromWorker, nullptr); });
        worker.join();
    }
    ASSERT_TRUE(Settle([&] { return Current() == Screen(L"Test::ScreenC"); }));
    RecordingDelegate after;
    ASSERT_TRUE(show(L"Test::ScreenB", UIKit::AnimationSlideDown, &after));
    EXPECT_EQ(W(L"Test::ScreenC"), after.PreviousScreen());
}

TEST_F(DashboardTest, DismissingReturnsToTheTargetWhateverTheAnimation) {
    RecordingDelegate delegate;
    m_dashboard->SlideToScreen(L"Test::ScreenA", UIKit::AnimationNone, nullptr, nullptr);
    ASSERT_TRUE(Settle([&] { return Current() != nullptr; }));
    UIKit::ScreenCtrl* a = Screen(L"Test::ScreenA");
    m_dashboard->SlideToScreen(L"Test::ScreenB", UIKit::AnimationSlideUp, &delegate, nullptr);
    ASSERT_TRUE(Settle([&] { return Current() != a; }));
    UIKit::ScreenCtrl* b = Screen(L"Test::ScreenB");

    // To the current screen: nothing changes, not even the modal state.
    m_dashboard->DismissToScreen(L"Test::ScreenB", UIKit::AnimationSlideDown);
    TestSupport::ProcessEvents();
    EXPECT_EQ(b, Current());
    EXPECT_TRUE(m_dashboard->IsModal());
    EXPECT_EQ(&delegate, b->GetDelegate());

    m_dashboard->DismissToScreen(L"Test::ScreenA", UIKit::AnimationSlideDown);
    ASSERT_TRUE(Settle([&] { return Current() == a; }));
    EXPECT_FALSE(m_dashboard->IsModal());
    EXPECT_TRUE(BarsEnabled());
    EXPECT_TRUE(a->IsShown());
    EXPECT_FALSE(b->IsShown());
    EXPECT_EQ(static_cast<UIKit::IDelegate*>(b), b->GetDelegate());

    // The animations that do not slide still leave only the target shown.
    for (UIKit::Animation animation : {UIKit::AnimationNone, UIKit::AnimationSlideUp}) {
        UIKit::ScreenCtrl* from = dynamic_cast<UIKit::ScreenCtrl*>(Current());
        UIKit::ScreenCtrl* to = from == a ? b : a;
        m_dashboard->DismissToScreen(to == a ? L"Test::ScreenA" : L"Test::ScreenB", animation);
        ASSERT_TRUE(Settle([&] { return Current() == to; })) << animation;
        EXPECT_TRUE(to->IsShown()) << animation;
        EXPECT_FALSE(from->IsShown()) << animation;
    }
}

TEST_F(DashboardTest, DismissingBeforeAnyScreenShowsTheTarget) {
    m_dashboard->DismissToScreen(L"Test::ScreenB", UIKit::AnimationSlideRight);
    ASSERT_TRUE(Settle([&] { return Current() != nullptr; }));
    EXPECT_TRUE(Screen(L"Test::ScreenB")->IsShown());
    // An unknown screen is dropped.
    m_dashboard->DismissToScreen(L"Test::Missing", UIKit::AnimationSlideRight);
    m_dashboard->SlideToScreen(L"Test::Missing", UIKit::AnimationNone, nullptr, nullptr);
    TestSupport::ProcessEvents();
    EXPECT_EQ(Screen(L"Test::ScreenB"), Current());
}

TEST_F(DashboardTest, RequestsQueuedBeforeClosingNeverReachTheDestroyedScreens) {
    RecordingDelegate delegate;
    m_dashboard->SlideToScreen(L"Test::ScreenA", UIKit::AnimationNone, &delegate, nullptr);
    ASSERT_TRUE(Settle([&] { return Current() != nullptr; }));
    wxWindow* placeholder = m_dashboard->GetControlPlaceholder();
    // Queued, then the window closes before they are handled.
    m_dashboard->SlideToScreen(L"Test::ScreenB", UIKit::AnimationNone, &delegate, nullptr);
    m_dashboard->DismissToScreen(L"Test::ScreenA", UIKit::AnimationSlideRight);
    m_dashboard->Close(true);
    EXPECT_TRUE(m_dashboard->IsClosing());
    EXPECT_EQ(nullptr, Current());
    EXPECT_EQ(0u, placeholder->GetChildren().size());
    EXPECT_TRUE(UIKit::ScreenManager::GetInstance()->IsClosed());
    // Later requests are ignored as well; nothing is made again.
    m_dashboard->SlideToScreen(L"Test::ScreenA", UIKit::AnimationSlideUp, &delegate, nullptr);
    EXPECT_FALSE(m_dashboard->IsModal());
    EXPECT_TRUE(m_dashboard->WaitAndDispatch());
    TestSupport::SetMainWindow(nullptr);
    TestSupport::ProcessEvents();
    EXPECT_EQ(0u, UIKit::ScreenManager::GetInstance()->Size());
}

// Escape is the shown screen's Cancel wherever the focus is: on the screen,
// and on the tool bar or the title bar outside it; once a press.
TEST_F(DashboardTest, EscapeIsTheShownScreensCancelWhereverTheFocusIs) {
    class Rollbacks : public UIKit::IDelegate {
    public:
        void doRollback() override { ++count; }
        int count = 0;
    } delegate;
    m_dashboard->SlideToScreen(L"Test::ScreenD", UIKit::AnimationNone, &delegate, nullptr);
    ASSERT_TRUE(Settle([&] { return Current() == Screen(L"Test::ScreenD") && Current()->IsShown(); }));
    wxWindow* cancel = wxWindow::FindWindowById(UIKit::ID_CANCEL, Current());
    wxWindow* home = wxWindow::FindWindowById(UIKit::ID_HOME, m_dashboard->Toolbar());
    wxWindow* minimize = wxWindow::FindWindowById(UIKit::ID_FRAME_MINIMIZE, m_dashboard);
    ASSERT_TRUE(cancel && home && minimize);
    const struct {
        const char* where;
        wxWindow* focus;
    } cases[] = {{"the screen's Cancel", cancel}, {"the tool bar", home}, {"the title bar", minimize}};
    wxUIActionSimulator sim;
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        c.focus->SetFocus();
        ASSERT_TRUE(Settle([&] { return wxWindow::FindFocus() == c.focus; }));
        sim.Char(WXK_ESCAPE);
        ASSERT_TRUE(Settle([&] { return delegate.count == expected + 1; }));
        ++expected;
        WaitForGui([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(expected, delegate.count) << "once a press";
    }
    m_dashboard->SlideToScreen(L"Test::ScreenA", UIKit::AnimationNone, nullptr, nullptr);
    ASSERT_TRUE(Settle([&] { return Current() == Screen(L"Test::ScreenA"); }));
}

TEST_F(DashboardTest, OnlyTheCancelApplyEventIsTakenByTheWindow) {
    // Without a home event nothing moves; the point is that no other id is
    // passed on to the frame's navigation.
    wxCommandEvent other(UIKit::ControlNavigation::EVT_APPLY_CTRL, 8014);
    m_dashboard->GetEventHandler()->ProcessEvent(other);
    wxCommandEvent cancel(UIKit::ControlNavigation::EVT_APPLY_CTRL, UIQuenty::Dashboard::c_idCancel);
    m_dashboard->GetEventHandler()->ProcessEvent(cancel);
    TestSupport::ProcessEvents();
    EXPECT_EQ(nullptr, Current());
}

TEST_F(DashboardTest, HelpOpensThePageOfTheLanguageFromTheHelpFolder) {
    TestSupport::TempDir ressources("dashboard-ressources");
    const std::string help = ressources.Path() + "/help";
    ASSERT_EQ(0, mkdir(help.c_str(), 0755));
    auto paths = Toolkit::PathManager::GetInstance();
    const TString<wchar_t> previous = paths->GetApplicationRessourcesPath();
    paths->SetApplicationRessourcesPath(TString<wchar_t>(wxString(ressources.Path()).ToStdWstring()));
    auto click = [&] {
        m_dashboard->commands.clear();
        wxWindow* button = wxWindow::FindWindowById(UIQuenty::Dashboard::c_idHelp, m_dashboard);
        ASSERT_NE(nullptr, button);
        wxCommandEvent e(wxEVT_BUTTON, UIQuenty::Dashboard::c_idHelp);
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
    };
    click();
    EXPECT_TRUE(m_dashboard->commands.empty());  // no page: nothing opens
    for (const char* name : {"help_en.html", "help_fr.html"}) {
        std::ofstream(help + "/" + name) << "<html></html>";
    }
    click();  // the pack's language here is English
    ASSERT_EQ(1u, m_dashboard->commands.size());
    EXPECT_EQ(TString<wchar_t>(wxString("xdg-open \"" + help + "/help_en.html\"").ToStdWstring()),
              m_dashboard->commands[0]);
    paths->SetApplicationRessourcesPath(previous);
}

}  // namespace
