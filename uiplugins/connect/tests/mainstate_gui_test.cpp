// The main state and the connection delegate in a running GUI: which screens
// the dashboard is asked for as the statuses of a real connection (scripted
// back-end) arrive, the error and warning screens, the administrator
// question and the page opened once connected.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ConnectFixture.h"
#include "HeldJobs.h"
#include "connectui/ConnectionDelegate.h"
#include "connectui/IConnect.h"
#include "connectui/MainState.h"
#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/DCControler.h"
#include "skinui/IDashboard.h"
#include "skinui/PluginTable.h"
#include "skinui/SequenceManager.h"
#include "skinui/StateParameters.h"
#include "skinui/TransitionManager.h"
#include "skinui/UIUtil.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/GuiTest.h"
#include "RecordingDashboard.h"

namespace ConnectUiTest {
namespace {

using TestSupport::WaitFor;

struct MainStateGuiStarter : TestSupport::GuiTest {
    using GuiTest::SetUpTestSuite;
    void TestBody() override {}
};

const std::string kMain = "slide UIIConnect::MainScreen 1";
const std::string kConnecting = "slide UIIConnect::ConnectingScreen 1";
const std::string kConnected = "slide UIIConnect::ConnectedScreen 1";
const std::string kDisconnecting = "slide UIIConnect::DisconnectingScreen 1";
const std::string kError = "slide UICommonCtrls::ErrorScreen 3";

class MainStateTest : public ConnectFixture {
protected:
    static void SetUpTestSuite() {
        MainStateGuiStarter::SetUpTestSuite();
    }

    void SetUp() override {
        ASSERT_TRUE(TestSupport::GuiStarted()) << "no display: run under scripts/with-xvfb.sh";
        ConnectFixture::SetUp();
        UIKit::DCControler::CreateInstance();
        UIKit::SequenceManager::CreateInstance();
        UIKit::TransitionManager::CreateInstance();
        UIKit::TransitionManager::GetInstance()->Add(UIIConnect::IConnect::c_mainStateKey,
                                                     UIKit::MakeTransition<UIIConnect::TActivateMainState>());
        UIKit::TransitionManager::GetInstance()->Add(UIIConnect::IConnect::c_noProfileStateKey,
                                                     UIKit::MakeTransition<UIIConnect::TActivateNoProfileState>());
        m_dashboard = new RecordingDashboard();
        TestSupport::SetMainWindow(m_dashboard);
    }

    void TearDown() override {
        UIKit::SequenceManager::ReleaseInstance();
        UIKit::TransitionManager::ReleaseInstance();
        TestSupport::SetMainWindow(nullptr);
        if (m_dashboard) m_dashboard->Destroy();
        TestSupport::ProcessEvents();
        UIKit::DCControler::ReleaseInstance();
        ConnectFixture::TearDown();
    }

    // The modem appears and becomes the one the user works with.
    Toolkit::smart_ptr<Devices::Device> PlugSelected() {
        Toolkit::smart_ptr<Devices::Device> device = Plug();
        if (device.IsValid()) UIKit::DCControler::GetInstance()->OnDeviceFound(*device);
        return device;
    }

    // Enters the "IConnect" sequence as the home button would.
    UIIConnect::MainState* Enter(Toolkit::smart_ptr<UIKit::IStateParameter> parameter =
                                     Toolkit::smart_ptr<UIKit::IStateParameter>()) {
        EXPECT_TRUE(UIKit::SequenceManager::GetInstance()->DoTransition(L"IConnect", UIIConnect::IConnect::c_mainStateKey,
                                                                        parameter));
        auto sequence = UIKit::SequenceManager::GetInstance()->GetCurrentSequence();
        return dynamic_cast<UIIConnect::MainState*>(sequence->GetCurrentState().Get());
    }

    RecordingDashboard* m_dashboard = nullptr;
};

TEST_F(MainStateTest, EnteringShowsTheScreenOfTheSelectedModemsStatus) {
    ASSERT_NE(nullptr, Enter());
    EXPECT_EQ(std::vector<std::string>{kMain}, m_dashboard->Take());

    PlugSelected();
    UseScript("1,2,3,4,w");
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    ASSERT_TRUE(m_dashboard->WaitForCall(kConnected));
    // Each screen once, however often its statuses came.
    EXPECT_EQ((std::vector<std::string>{kConnecting, kConnected}), m_dashboard->Take());

    // Back into the sequence later: the connected screen at once.
    UIKit::SequenceManager::GetInstance()->PreviousSequence();
    Enter();
    EXPECT_EQ(std::vector<std::string>{kConnected}, m_dashboard->Take());

    // Disconnect from the connected screen.
    UIIConnect::ConnectionDelegate delegate;
    delegate.doDisconnect();
    ASSERT_TRUE(m_dashboard->WaitForCall(kMain));
    EXPECT_EQ((std::vector<std::string>{kDisconnecting, kMain}), m_dashboard->Take());
}

// A main state whose readings of the connection's status follow a script
// (reading n gives status(n)), counted.
class ScriptedReadingState : public UIIConnect::MainState {
public:
    using Script = std::function<Connection::ConnectionStatus(int reading)>;
    ScriptedReadingState(Script script, std::shared_ptr<std::atomic<int>> readings)
        : m_script(std::move(script)), m_readings(std::move(readings)) {}

protected:
    Connection::ConnectionStatus ReadStatus() const override { return m_script((*m_readings)++); }

private:
    Script m_script;
    std::shared_ptr<std::atomic<int>> m_readings;
};

class ScriptedReadingTransition : public UIKit::ITransition {
public:
    ScriptedReadingTransition(ScriptedReadingState::Script script, std::shared_ptr<std::atomic<int>> readings)
        : m_script(std::move(script)), m_readings(std::move(readings)) {}
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
        return Toolkit::smart_ptr<UIKit::IState>(new ScriptedReadingState(m_script, m_readings));
    }

private:
    ScriptedReadingState::Script m_script;
    std::shared_ptr<std::atomic<int>> m_readings;
};

// Entering while the connection's status moves on between readings: the
// activation follows a status that settles to its screen, and gives up on
// one that changes at every reading after a few rounds (the GUI thread is
// not held; the reports that follow show where the connection ends).
TEST_F(MainStateTest, EnteringFollowsAMovingStatusAFewRoundsOnly) {
    using namespace Connection;
    // Past this many readings the script stops changing, so that an
    // activation that never stops reading fails here instead of hanging.
    constexpr int kGiveUp = 1000;
    const struct {
        const char* name;
        ScriptedReadingState::Script script;
        std::vector<std::string> screens;  // empty: any, alternating
        int maxReadings;
    } cases[] = {
        {"steady", [](int) { return StatusConnected; }, {kConnected}, 2},
        {"settles after two changes",
         [](int n) { return n == 0 ? StatusStarting : n == 1 ? StatusConnected : StatusDisconnected; },
         {kConnecting, kConnected, kMain}, 4},
        {"changes at every reading",
         [](int n) { return n < kGiveUp && n % 2 ? StatusConnected : StatusStarting; }, {}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto readings = std::make_shared<std::atomic<int>>(0);
        const wchar_t* const key = L"ScriptedReadingState";
        UIKit::TransitionManager::GetInstance()->Remove(key);
        UIKit::TransitionManager::GetInstance()->Add(
            key, Toolkit::smart_ptr<UIKit::ITransition>(new ScriptedReadingTransition(c.script, readings)));
        m_dashboard->Take();
        auto flow = UIKit::SequenceManager::GetInstance();
        ASSERT_TRUE(flow->DoTransition(L"IConnect", key, Toolkit::smart_ptr<UIKit::IStateParameter>()));
        auto* state = dynamic_cast<UIIConnect::MainState*>(flow->GetCurrentSequence()->GetCurrentState().Get());
        ASSERT_NE(nullptr, state);
        EXPECT_LE(readings->load(), c.maxReadings);
        const std::vector<std::string> shown = m_dashboard->Take();
        if (!c.screens.empty()) {
            EXPECT_EQ(c.screens, shown);
        } else {
            ASSERT_FALSE(shown.empty());
            for (std::size_t i = 0; i < shown.size(); ++i)
                EXPECT_EQ(i % 2 ? kConnected : kConnecting, shown[i]) << i;
        }
        // The state still routes what is reported next.
        bool cancel = false;
        state->OnConnectionProgress(StatusDisconnecting, cancel);
        EXPECT_EQ(std::vector<std::string>{kDisconnecting}, m_dashboard->Take());
        flow->PreviousSequence();
    }
}

// Every status goes to its screen; failures open the error screen with the
// label that explains them, and confirming it returns to the main screen.
TEST_F(MainStateTest, EveryStatusRoutesToItsScreen) {
    UIIConnect::MainState* state = Enter();
    ASSERT_NE(nullptr, state);
    m_dashboard->Take();
    struct Case {
        int status;
        std::string call;
        const char* label;
    };
    const Case cases[] = {
        {0, kConnecting, nullptr},
        {3, "", nullptr},  // same screen: nothing more
        {4, kConnected, nullptr},
        {5, kDisconnecting, nullptr},
        {6, kMain, nullptr},
        {14, "", nullptr},
        {16, "", nullptr},
        {8, kError, "LB_ICONNECT_ERROR_EXPLANATION"},
        {9, kError, "LB_ICONNECT_ERROR_INITMODEM"},
        {10, kError, "LB_ICONNECT_ERROR_DIAL"},
        {11, kError, "LB_ICONNECT_ERROR_AUTHENT"},
        {12, kError, "LB_ICONNECT_ERROR_RUNNING"},
        {13, kError, "LB_ICONNECT_ERROR_EXPLANATION"},
        {15, kError, "LB_ICONNECT_ERROR_ROAMING"},
    };
    auto delegate = state->GetDelegate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        bool cancel = false;
        state->OnConnectionProgress(static_cast<Connection::ConnectionStatus>(c.status), cancel);
        EXPECT_FALSE(cancel);
        const std::vector<std::string> calls = m_dashboard->Take();
        EXPECT_EQ(c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call}, calls);
        if (!c.label) continue;
        EXPECT_STREQ(c.label, UIIConnect::ConnectionDelegate::ErrorLabel(delegate->GetStatus()));
        EXPECT_TRUE(delegate->IsDisplayingErrorScreen());
        EXPECT_EQ(delegate.Get(), m_dashboard->LastDelegate());
        // While the error is up, statuses are dropped.
        state->OnConnectionProgress(Connection::StatusDisconnected, cancel);
        EXPECT_TRUE(m_dashboard->Take().empty());
        delegate->doFlush();
        EXPECT_EQ(std::vector<std::string>{"dismiss UIIConnect::MainScreen 4"}, m_dashboard->Take());
        // Back on the main screen, which the state knows: a repeated 6 adds nothing.
        state->OnConnectionProgress(Connection::StatusDisconnected, cancel);
        EXPECT_TRUE(m_dashboard->Take().empty());
    }
}

// A failure that ends a call that was up is told as a connection that ended;
// one of an attempt that never came up is told as the failure it is, even
// right after an earlier call; a refusal of a new call while one is up is
// no end of it.
TEST_F(MainStateTest, AFailureAfterTheCallWasUpIsToldAsAnEndedConnection) {
    UIIConnect::MainState* state = Enter();
    ASSERT_NE(nullptr, state);
    auto delegate = state->GetDelegate();
    bool cancel = false;
    using namespace Connection;
    const struct {
        const char* name;
        std::vector<ConnectionStatus> before;
        ConnectionStatus failure;
        bool toldEnded;
    } cases[] = {
        {"peer ended the call", {StatusStarting, StatusDialing, StatusNegotiating, StatusConnected}, StatusTerminated, true},
        {"carrier lost while up", {StatusConnected, StatusConnected}, StatusDialError, true},
        {"failed while going down", {StatusConnected, StatusDisconnecting}, StatusError, true},
        {"never came up", {StatusStarting, StatusDialing}, StatusDialError, false},
        {"a new attempt after a call", {StatusConnected, StatusDisconnected, StatusStarting, StatusDialing},
         StatusTerminated, false},
        {"busy while up", {StatusConnected}, StatusBusy, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (ConnectionStatus status : c.before) state->OnConnectionProgress(status, cancel);
        m_dashboard->Take();
        state->OnConnectionProgress(c.failure, cancel);
        ASSERT_EQ(std::vector<std::string>{kError}, m_dashboard->Take());
        EXPECT_EQ(c.toldEnded, delegate->TellsAnEndedCall());
        delegate->doFlush();
        m_dashboard->Take();
        // Down before the next case.
        state->OnConnectionProgress(StatusDisconnected, cancel);
        m_dashboard->Take();
    }
}

// The statuses that come while the delegate's error or warning screen shows
// are dropped; closing that screen, by OK or by Cancel, shows the connection
// as it then is (here no modem: the main screen), not the screen it covered.
TEST_F(MainStateTest, ClosingTheErrorOrWarningShowsTheConnectionAsItThenIs) {
    UIIConnect::MainState* state = Enter();
    ASSERT_NE(nullptr, state);
    m_dashboard->Take();
    auto delegate = state->GetDelegate();
    bool cancel = false;
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"volume warning, OK", [&] { EXPECT_TRUE(delegate->DisplayWarningOnVolumeScreen(2u << 20, 1)); },
         [&] { delegate->doFlush(); }},
        {"duration warning, Cancel", [&] { EXPECT_TRUE(delegate->DisplayWarningOnDurationScreen(120000, 1)); },
         [&] { delegate->doRollback(); }},
        {"error, Cancel", [&] { state->OnConnectionProgress(Connection::StatusTerminated, cancel); },
         [&] { delegate->doRollback(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->OnConnectionProgress(Connection::StatusConnected, cancel);
        EXPECT_EQ(std::vector<std::string>{kConnected}, m_dashboard->Take());
        c.open();
        EXPECT_EQ(std::vector<std::string>{kError}, m_dashboard->Take());
        // The call ends meanwhile.
        state->OnConnectionProgress(Connection::StatusDisconnecting, cancel);
        state->OnConnectionProgress(Connection::StatusDisconnected, cancel);
        EXPECT_TRUE(m_dashboard->Take().empty());
        c.close();
        EXPECT_EQ(std::vector<std::string>{"dismiss UIIConnect::MainScreen 4"}, m_dashboard->Take());
        EXPECT_FALSE(delegate->IsDisplayingErrorScreen());
        EXPECT_FALSE(delegate->IsDisplayingWarningScreen());
        // The statuses reach the screens again.
        state->OnConnectionProgress(Connection::StatusStarting, cancel);
        EXPECT_EQ(std::vector<std::string>{kConnecting}, m_dashboard->Take());
    }
    // A confirmed warning is not shown again, whichever button closed it.
    EXPECT_FALSE(delegate->DisplayWarningOnVolumeScreen(4u << 20, 1));
    EXPECT_FALSE(delegate->DisplayWarningOnDurationScreen(240000, 1));
}

// The modem goes while the error of its connection shows (the network
// interface went first, the call's end came before the modem was gone): the
// error goes with it and home shows the modem's absence; a failure reported
// after the modem went is not told at all. With the modem still there the
// error stays until the user closes it.
TEST_F(MainStateTest, AConnectionsErrorGoesWithItsModem) {
    UIIConnect::MainState* state = Enter();
    ASSERT_NE(nullptr, state);
    Toolkit::smart_ptr<Devices::Device> device = PlugSelected();
    ASSERT_TRUE(device.IsValid());
    auto delegate = state->GetDelegate();
    bool cancel = false;
    m_dashboard->Take();
    state->OnConnectionProgress(Connection::StatusConnected, cancel);
    state->OnConnectionProgress(Connection::StatusTerminated, cancel);
    EXPECT_EQ((std::vector<std::string>{kConnected, kError}), m_dashboard->Take());
    ASSERT_TRUE(delegate->TellsAnEndedCall());

    // Another modem's loss leaves it.
    Devices::Device other(L"ACME", L"UM3G", c_imei + 1,
                          Toolkit::smart_ptr<Devices::Parameters>(new Devices::Parameters()));
    UIKit::DCControler::GetInstance()->OnDeviceLost(other);
    TestSupport::ProcessEvents();
    EXPECT_TRUE(delegate->IsDisplayingErrorScreen());
    EXPECT_TRUE(m_dashboard->Take().empty());

    UIKit::DCControler::GetInstance()->OnDeviceLost(*device);
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return !delegate->IsDisplayingErrorScreen(); }));
    TestSupport::ProcessEvents();
    EXPECT_EQ(std::vector<std::string>{"dismiss UIIConnect::MainScreen 4"}, m_dashboard->Take());

    // The run's last statuses, after the loss: nothing more to tell.
    state->OnConnectionProgress(Connection::StatusError, cancel);
    state->OnConnectionProgress(Connection::StatusDisconnected, cancel);
    EXPECT_FALSE(delegate->IsDisplayingErrorScreen());
    EXPECT_TRUE(m_dashboard->Take().empty());
}

TEST_F(MainStateTest, OutsideItsSequenceTheStateShowsOnlyErrors) {
    UIIConnect::MainState* state = Enter();
    ASSERT_NE(nullptr, state);
    // Another sequence becomes current; the state stays activated.
    UIKit::SequenceManager::GetInstance()->SetCurrentSequence(UIKit::SequenceManager::GetInstance()->GetSequence(L"Other"));
    m_dashboard->Take();
    bool cancel = false;
    state->OnConnectionProgress(Connection::StatusConnected, cancel);
    EXPECT_TRUE(m_dashboard->Take().empty());
    state->OnConnectionProgress(Connection::StatusDialError, cancel);
    EXPECT_EQ(std::vector<std::string>{kError}, m_dashboard->Take());
}

// Home and at once Settings: a status routed just before the user asks for
// another screen (queued, not yet shown) must not show once that screen is
// current, nor once a new home state has replaced this one.
TEST_F(MainStateTest, AScreenRoutedBeforeTheUserLeavesIsDroppedWhenShownLate) {
    UIIConnect::MainState* state = Enter();
    ASSERT_NE(nullptr, state);
    ASSERT_EQ(std::vector<std::string>{kMain}, m_dashboard->Take());
    const std::function<bool()> entered = m_dashboard->LastWanted();
    ASSERT_TRUE(entered) << "the home screen is asked for without a condition";
    EXPECT_TRUE(entered());

    // A status from the reporting thread, while the state is the active one.
    std::thread reporter([state] {
        bool cancel = false;
        state->OnConnectionProgress(Connection::StatusStarting, cancel);
    });
    reporter.join();
    ASSERT_EQ(std::vector<std::string>{kConnecting}, m_dashboard->Take());
    const std::function<bool()> routed = m_dashboard->LastWanted();
    ASSERT_TRUE(routed);
    EXPECT_TRUE(routed());

    // The user's Settings before the GUI thread comes to either request.
    auto flow = UIKit::SequenceManager::GetInstance();
    flow->SetCurrentSequence(flow->GetSequence(L"Settings"));
    EXPECT_FALSE(routed());
    EXPECT_FALSE(entered());

    // Back to the state under it: it shows its connection anew.
    flow->PreviousSequence();
    EXPECT_EQ(std::vector<std::string>{kMain}, m_dashboard->Take());
    const std::function<bool()> again = m_dashboard->LastWanted();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again());

    // Settings, then Home anew: a new state; the old one's requests are void.
    flow->SetCurrentSequence(flow->GetSequence(L"Settings"));
    ASSERT_NE(nullptr, Enter());
    EXPECT_EQ(std::vector<std::string>{kMain}, m_dashboard->Take());
    EXPECT_FALSE(again());
    ASSERT_TRUE(m_dashboard->LastWanted());
    EXPECT_TRUE(m_dashboard->LastWanted()());
}

// A refused Connect is explained at once, with the refusal's own label.
TEST_F(MainStateTest, ARefusedConnectShowsItsErrorScreen) {
    UIIConnect::MainState* state = Enter();
    ASSERT_NE(nullptr, state);
    PlugSelected();
    UseScript("1,2,3,4,w");
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    // The state hears of the status through the event queue, after the controller.
    ASSERT_TRUE(m_dashboard->WaitForCall(kConnected));
    m_dashboard->Take();
    auto delegate = state->GetDelegate();
    delegate->doConnect();  // already running
    EXPECT_EQ(std::vector<std::string>{kError}, m_dashboard->Take());
    EXPECT_EQ(Connection::StatusBusy, delegate->GetStatus());
    delegate->doFlush();
    Controller()->Disconnect(c_imei, true);
}

// Connect while the modem's firmware is being updated: told at once that the
// modem is being updated, and nothing dials once the update has ended.
TEST_F(MainStateTest, AConnectDuringAnUpdateSaysSoAtOnceAndNothingDialsAfterIt) {
    UIIConnect::MainState* state = Enter();
    ASSERT_NE(nullptr, state);
    Toolkit::smart_ptr<Devices::Device> device = PlugSelected();
    ASSERT_TRUE(device.IsValid());
    UseScript("1,2,3,4,w");
    Toolkit::smart_ptr<ConnectionTest::FlashJob> flash(new ConnectionTest::FlashJob());
    ASSERT_TRUE(device->AddUpdateOperation(flash.StaticCast<Devices::CommunicationJob>()));
    ASSERT_TRUE(WaitFor([&] { return flash->started.load(); }, std::chrono::seconds(20)));
    m_dashboard->Take();

    auto delegate = state->GetDelegate();
    delegate->doConnect();
    EXPECT_EQ(std::vector<std::string>{kError}, m_dashboard->Take());
    EXPECT_EQ(Connection::StatusModemUpdating, delegate->GetStatus());
    EXPECT_STREQ("LB_FIRMWARE_RUNNING", UIIConnect::ConnectionDelegate::ErrorLabel(delegate->GetStatus()));
    EXPECT_FALSE(delegate->TellsAnEndedCall());
    delegate->doFlush();
    EXPECT_EQ(std::vector<std::string>{"dismiss UIIConnect::MainScreen 4"}, m_dashboard->Take());

    flash->Release();
    flash->Wait();
    device->EndUpdate();
    // A job queued after the flash runs, and no connection ran before it.
    Toolkit::smart_ptr<ConnectionTest::MarkJob> mark(new ConnectionTest::MarkJob());
    ASSERT_TRUE(device->AddOperation(mark.StaticCast<Devices::CommunicationJob>(), true));
    ASSERT_TRUE(WaitFor([&] { return mark->ran.load(); }, std::chrono::seconds(20)));
    TestSupport::ProcessEvents();
    EXPECT_TRUE(m_dashboard->Take().empty());
    EXPECT_EQ(Connection::StatusDisconnected, Controller()->GetLastStatus(c_imei));
}

TEST_F(MainStateTest, AModemWithoutProfileLeadsToTheNoProfileFlow) {
    m_imsi = 999991234567890ULL;
    UIIConnect::MainState* state = Enter();
    ASSERT_NE(nullptr, state);
    PlugSelected();
    state->GetDelegate()->doConnect();
    // The event table of the description decides where 8010 leads; without
    // one nothing is entered and no error is shown.
    EXPECT_FALSE(state->GetDelegate()->IsDisplayingErrorScreen());
}

// Without a profile for the SIM the user is offered to make one; once it is
// confirmed it becomes the modem's default and the connection starts.
TEST_F(MainStateTest, TheNoProfileFlowMakesTheDefaultAndConnects) {
    m_imsi = 999991234567890ULL;
    ASSERT_NE(nullptr, Enter());
    PlugSelected();
    auto flow = UIKit::SequenceManager::GetInstance();
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        m_dashboard->Take();
        ASSERT_TRUE(flow->DoTransition(L"NoProfile", UIIConnect::IConnect::c_noProfileStateKey,
                                       Toolkit::smart_ptr<UIKit::IStateParameter>()));
        EXPECT_EQ(std::vector<std::string>{"slide UIIConnect::NoProfileScreen 3"}, m_dashboard->Take());
        auto* state = dynamic_cast<UIIConnect::NoProfileState*>(flow->GetCurrentSequence()->GetCurrentState().Get());
        ASSERT_NE(nullptr, state);
        Toolkit::smart_ptr<UIIConnect::NoProfileController> controller = state->GetController();
        ASSERT_TRUE(controller.IsValid());
        if (!accept) {
            controller->doRollback();
            EXPECT_EQ(W("IConnect"), flow->GetCurrentSequence()->Name());
            EXPECT_FALSE(Profiles()->GetDefaultProfile(c_imei).IsValid());
            continue;
        }
        controller->doFlush();
        EXPECT_EQ(std::vector<std::string>{"slide UIIConnect::ProfileEditScreen 1"}, m_dashboard->Take());
        ASSERT_TRUE(controller->GetProfile().IsValid());
        EXPECT_EQ(1, controller->GetEditMode());
        // What the editing screen fills in.
        controller->GetProfile()->SetName(L"Mine");
        controller->GetProfile()->SetAPN(L"1,2,3,4,w");
        controller->doFlush();
        EXPECT_EQ(W("IConnect"), flow->GetCurrentSequence()->Name());
        ASSERT_TRUE(Profiles()->GetDefaultProfile(c_imei).IsValid());
        EXPECT_EQ(W("Mine"), Profiles()->GetDefaultProfile(c_imei)->GetName());
        EXPECT_TRUE(WaitForStatus(Connection::StatusConnected));
        Controller()->Disconnect(c_imei, true);
    }
}

TEST_F(MainStateTest, TheWarningsAreShownUntilConfirmedOnce) {
    UIIConnect::ConnectionDelegate delegate;
    delegate.SetPreviousScreen(L"UIIConnect::ConnectedScreen");
    EXPECT_TRUE(delegate.DisplayWarningOnVolumeScreen(600ull << 20, 500));
    EXPECT_TRUE(delegate.IsDisplayingWarningScreen());
    // Refreshes while it is up show it no second time.
    EXPECT_TRUE(delegate.DisplayWarningOnVolumeScreen(610ull << 20, 500));
    EXPECT_EQ(std::vector<std::string>{kError}, m_dashboard->Take());
    delegate.doFlush();
    EXPECT_EQ(std::vector<std::string>{"dismiss UIIConnect::ConnectedScreen 4"}, m_dashboard->Take());
    EXPECT_FALSE(delegate.DisplayWarningOnVolumeScreen(700ull << 20, 500));
    EXPECT_TRUE(delegate.DisplayWarningOnDurationScreen(300 * 60000ull, 240));
    delegate.doFlush();
    EXPECT_FALSE(delegate.DisplayWarningOnDurationScreen(300 * 60000ull, 240));
    m_dashboard->Take();
    // Nothing up: OK does nothing.
    delegate.doFlush();
    EXPECT_TRUE(m_dashboard->Take().empty());
}

// The administrator question is asked on the GUI thread while the job goes
// on; the answer reaches the connection afterwards.
TEST_F(MainStateTest, TheAdministratorQuestionDecidesWhetherTheConnectionGoesOn) {
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        UIIConnect::MainState* state = Enter();
        ASSERT_NE(nullptr, state);
        if (!Controller()->GetConnection(c_imei).IsValid()) PlugSelected();
        UseScript("1,7,w");
        m_dashboard->Take();
        ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
        ASSERT_TRUE(m_dashboard->WaitForCall("slide UICommonCtrls::InformationScreen 3"));
        // The job was not held while the question is up: it keeps reporting.
        EXPECT_EQ(Connection::StatusConfirmationRequired, Controller()->GetLastStatus(c_imei));
        auto* question = dynamic_cast<UIIConnect::UACDelegate*>(m_dashboard->LastDelegate());
        ASSERT_NE(nullptr, question);
        if (accept) {
            question->doFlush();
            EXPECT_TRUE(question->IsOK());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(Connection::StatusConfirmationRequired, Controller()->GetLastStatus(c_imei));
            Controller()->Disconnect(c_imei, true);
        } else {
            question->doRollback();
            EXPECT_FALSE(question->IsOK());
            EXPECT_TRUE(WaitForStatus(Connection::StatusDisconnected));
            EXPECT_TRUE(m_dashboard->WaitForCall(kMain));
        }
        UIKit::SequenceManager::GetInstance()->PreviousSequence();
    }
}

TEST_F(MainStateTest, APageAskedForIsOpenedOnceThroughTheSafeOpener) {
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.org/start", true},
        {"http://example.org/a\" ; touch /tmp/x \"", true},  // the quote cannot end the argument
        {"file:///etc/passwd", false},
    };
    PlugSelected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        UseScript("1,2,3,4,w");
        UIIConnect::MainState* state =
            Enter(Toolkit::smart_ptr<UIKit::IStateParameter>(new UIKit::ConnectUrlParameter(W(c.url))));
        ASSERT_NE(nullptr, state);
        ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
        // The state hears of the status through the event queue, after the
        // controller, and opens the page there: the connected screen may be
        // shown before (the activation routes the controller's status).
        if (c.opened) {
            ASSERT_TRUE(WaitFor([&] {
                const std::vector<std::string> calls = m_dashboard->Calls();
                return std::any_of(calls.begin(), calls.end(),
                                   [](const std::string& call) { return call.rfind("run ", 0) == 0; });
            }, std::chrono::seconds(60)));
        }
        ASSERT_TRUE(m_dashboard->WaitForCall(kConnected));
        std::vector<std::string> runs;
        const std::vector<std::string> firstTake = m_dashboard->Take();
        for (const std::string& call : firstTake)
            if (call.rfind("run ", 0) == 0) runs.push_back(call);
        TString<wchar_t> command;
        EXPECT_EQ(c.opened, UIKit::Util::MakeBrowserCommand(W(c.url), command));
        if (c.opened) {
            ASSERT_EQ(1u, runs.size());
            EXPECT_EQ("run " + std::string(N(command).c_str()), runs.front());
            EXPECT_EQ(2, std::count(runs.front().begin(), runs.front().end(), '"'));
        } else {
            EXPECT_TRUE(runs.empty());
        }
        // Later statuses 4 open nothing.
        bool cancel = false;
        state->OnConnectionProgress(Connection::StatusConnected, cancel);
        EXPECT_EQ(std::vector<std::string>{}, m_dashboard->Take()) << testing::PrintToString(firstTake);
        Controller()->Disconnect(c_imei, true);
        UIKit::SequenceManager::GetInstance()->PreviousSequence();
    }
}

}  // namespace
}  // namespace ConnectUiTest
