#include "connectui/MainState.h"

#include "Labels.h"
#include "connectui/CPControler.h"
#include "connectui/ICControler.h"
#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/DCControler.h"
#include "skinui/SequenceManager.h"
#include "skinui/StateParameters.h"
#include "skinui/UIUtil.h"

#include <wx/app.h>

namespace UIIConnect {

// ---- UACDelegate

UACDelegate::UACDelegate(Toolkit::smart_ptr<AdminAnswer> answer) : m_answer(answer) {
    m_title = Label("LB_ICONNECT_NEEDADMIN");
    m_status = Label("LB_ICONNECT_UAC_WARNING");
}

void UACDelegate::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::InformationScreen", UIKit::AnimationSlideUp, this, dataSource);
}

void UACDelegate::doFlush() {
    m_ok = true;
    if (m_answer.IsValid()) {
        int pending = AdminAnswer::Pending;
        m_answer->state.compare_exchange_strong(pending, AdminAnswer::Accepted);
    }
    IDelegate::doFlush();
}

void UACDelegate::doRollback() {
    m_ok = false;
    if (m_answer.IsValid()) {
        int pending = AdminAnswer::Pending;
        m_answer->state.compare_exchange_strong(pending, AdminAnswer::Declined);
        // A back-end that waits for the answer without reporting again is
        // stopped from here; one that reports again gets the cancel flag.
        Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
        Toolkit::smart_ptr<ICControler> controller = ICControler::GetInstance();
        if (device.IsValid() && controller.IsValid() &&
            controller->GetLastStatus(device->GetImei()) == Connection::StatusConfirmationRequired)
            controller->Disconnect(device->GetImei(), false);
    }
    IDelegate::doRollback();
}

// ---- MainState

namespace {

// The failures that can end a run that was up; busy and the roaming refusal
// only ever refuse a new one.
bool EndsAnAttempt(Connection::ConnectionStatus status) {
    switch (status) {
        case Connection::StatusError:
        case Connection::StatusModemInitError:
        case Connection::StatusDialError:
        case Connection::StatusAuthenticationError:
        case Connection::StatusTerminated: return true;
        default: return false;
    }
}

// The screen of a connection being made, up, being taken down or down;
// none for the other statuses.
const wchar_t* ScreenOf(Connection::ConnectionStatus status, int& screen) {
    switch (status) {
        case Connection::StatusStarting:
        case Connection::StatusModemInitializing:
        case Connection::StatusDialing:
        case Connection::StatusNegotiating:
            screen = MainState::ScreenConnecting;
            return L"UIIConnect::ConnectingScreen";
        case Connection::StatusConnected:
            screen = MainState::ScreenConnected;
            return L"UIIConnect::ConnectedScreen";
        case Connection::StatusDisconnecting:
            screen = MainState::ScreenDisconnecting;
            return L"UIIConnect::DisconnectingScreen";
        case Connection::StatusDisconnected:
            screen = MainState::ScreenMain;
            return L"UIIConnect::MainScreen";
        default:
            return nullptr;
    }
}

}  // namespace

MainState::MainState()
    : IState(L"IConnect", L"UIIConnect::MainState"),
      m_delegate(new ConnectionDelegate()),
      m_modemWatch(new ModemWatch(this)) {
    m_delegate->SetReturn([this] { ShowConnectionNow(); });
    if (auto devices = UIKit::DCControler::GetInstance(); devices.IsValid())
        devices->Register(m_modemWatch.StaticCast<Devices::DeviceEvent>());
}

MainState::~MainState() {
    if (auto devices = UIKit::DCControler::GetInstance(); devices.IsValid())
        devices->Unregister(m_modemWatch.StaticCast<Devices::DeviceEvent>());
    // A loss being told right now ends before the state goes.
    m_modemWatch->Detach();
    m_delegate->SetReturn(nullptr);
    Toolkit::smart_ptr<ICControler> controller = ICControler::GetInstance();
    if (controller.IsValid()) controller->Unregister(this);
}

bool MainState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    m_screenShown = ScreenNone;
    IState::Activate(visible, parameter);
    Toolkit::smart_ptr<ICControler> controller = ICControler::GetInstance();
    if (controller.IsValid()) controller->Register(this);
    if (!visible) return true;
    Toolkit::smart_ptr<UIKit::ConnectUrlParameter> url = parameter.DynamicCast<UIKit::ConnectUrlParameter>();
    if (url.IsValid()) {
        {
            std::lock_guard<std::mutex> lock(m_urlLock);
            m_url = url->Url();
        }
        m_delegate->doConnect();
    }
    // A report may be routed between the reading and the routing of this one
    // (a connection asked for above is coming up): routed after it, the older
    // status would stay on the screen, so it is routed again until the last
    // status is the one routed. A few rounds only: this is the GUI thread,
    // and a status that keeps moving keeps being reported to this state.
    constexpr int c_routeRounds = 4;
    Connection::ConnectionStatus status = ReadStatus();
    for (int round = 0; round < c_routeRounds; ++round) {
        const Connection::ConnectionStatus routed = status;
        bool ignored = false;
        OnConnectionProgress(routed, ignored);
        status = ReadStatus();
        if (status == routed) break;
    }
    return true;
}

bool MainState::Deactivate() {
    IState::Deactivate();
    Toolkit::smart_ptr<ICControler> controller = ICControler::GetInstance();
    if (controller.IsValid()) controller->Unregister(this);
    return true;
}

void MainState::SlideToScreen(const TString<wchar_t>& screen, UIKit::IDelegate* delegate, UIKit::Animation animation) {
    // A report may be queued just before the user asks for another screen
    // (Settings right after Home): it shows only if this state is still the
    // active one when the GUI thread comes to it.
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreenWhile(WhileActive(), screen, animation, delegate, nullptr);
}

void MainState::AskForAdministratorRights() {
    // Asked on the GUI thread through the dashboard; the reporting thread
    // goes on, and the answer comes back with the next report (or stops the
    // connection from the GUI thread when it is declined).
    Toolkit::smart_ptr<UACDelegate> question;
    {
        std::lock_guard<std::mutex> lock(m_questionLock);
        m_answer = new AdminAnswer();
        m_question = new UACDelegate(m_answer);
        question = m_question;
    }
    question->doMakeScreenAndDisplay(nullptr);
}

void MainState::OnConnectionProgress(Connection::ConnectionStatus status, bool& cancel) {
    {
        std::lock_guard<std::mutex> lock(m_questionLock);
        if (m_answer.IsValid()) {
            int declined = AdminAnswer::Declined;
            if (m_answer->state.compare_exchange_strong(declined, AdminAnswer::Applied)) cancel = true;
        }
    }
    if (status == Connection::StatusConnected) {
        TString<wchar_t> url;
        {
            std::lock_guard<std::mutex> lock(m_urlLock);
            url.swap(m_url);
        }
        if (!url.empty()) UIKit::Util::OpenBrowserUrl(url);
    }
    // Whether a failure ends a call that was up: the statuses of one run go
    // 0-3 while it comes up, 4 once up, and a failure after 4 is the call's end.
    bool ended = false;
    if (status == Connection::StatusConnected)
        m_callUp = true;
    else if (status <= Connection::StatusNegotiating || status == Connection::StatusDisconnected)
        m_callUp = false;
    else if (EndsAnAttempt(status))
        ended = m_callUp.exchange(false);
    if (!Activated()) return;
    const auto modal = [this] {
        return m_delegate->IsDisplayingErrorScreen() || m_delegate->IsDisplayingWarningScreen();
    };
    // Dropped while the error or warning shows: closing it shows the
    // connection as it then is (ShowConnectionNow).
    if (modal()) return;

    switch (status) {
        case Connection::StatusConfirmationRequired:
            if (m_screenShown.exchange(ScreenAdmin) != ScreenAdmin) AskForAdministratorRights();
            return;
        case Connection::StatusError:
        case Connection::StatusModemInitError:
        case Connection::StatusDialError:
        case Connection::StatusAuthenticationError:
        case Connection::StatusBusy:
        case Connection::StatusTerminated:
        case Connection::StatusRoamingRefused: {
            const bool active = IsActive();
            std::lock_guard<std::mutex> lock(m_routeLock);
            if (modal()) return;
            if (m_modemWent && !SelectedDevice().IsValid()) {
                // The end of a modem that went: home tells that rather than
                // the failure.
                if (m_screenShown.exchange(ScreenMain) != ScreenMain && active)
                    SlideToScreen(L"UIIConnect::MainScreen", m_delegate.Get(), UIKit::AnimationSlideLeft);
                return;
            }
            m_screenShown = ScreenNone;
            m_delegate->setStatus(status, ended);
            m_delegate->DisplayErrorScreen();
            return;
        }
        default:
            break;
    }
    int screen = ScreenNone;
    const wchar_t* name = ScreenOf(status, screen);
    if (!name) return;
    // A live connection reports its status again several times a second.
    if (m_screenShown.load() == screen) return;
    // Asked before the lock: an activation, which takes the lock, runs
    // under the screen flow's lock.
    const bool active = IsActive();
    std::lock_guard<std::mutex> lock(m_routeLock);
    if (modal() || m_screenShown.exchange(screen) == screen) return;
    if (active) SlideToScreen(name, m_delegate.Get(), UIKit::AnimationSlideLeft);
}

void MainState::ShowConnectionNow() {
    std::lock_guard<std::mutex> lock(m_routeLock);
    const Connection::ConnectionStatus status = ReadStatus();
    // A question still to answer comes again with the next report.
    int screen = ScreenNone;
    const wchar_t* name =
        ScreenOf(status == Connection::StatusConfirmationRequired ? Connection::StatusStarting : status, screen);
    if (!name) {
        // Ended on the failure just confirmed.
        screen = ScreenMain;
        name = L"UIIConnect::MainScreen";
    }
    m_screenShown = screen;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(name, UIKit::AnimationSlideDown);
}

void MainState::OnModemGone() {
    const bool active = IsActive();
    {
        std::lock_guard<std::mutex> lock(m_routeLock);
        if (!active || SelectedDevice().IsValid() || !m_delegate->IsDisplayingErrorScreen()) return;
    }
    // Closed as OK closes it: home as the connection now is, without a modem.
    m_delegate->doFlush();
}

void MainState::ModemWatch::OnDeviceLost(Devices::Device&) {
    {
        std::lock_guard<std::mutex> lock(m_link->lock);
        if (m_link->owner) m_link->owner->m_modemWent = true;
    }
    // The device layer's thread, with its lock held: the screens are the
    // GUI thread's business.
    if (!wxTheApp) return;
    wxTheApp->CallAfter([link = m_link] {
        std::lock_guard<std::mutex> lock(link->lock);
        if (link->owner) link->owner->OnModemGone();
    });
}

void MainState::ModemWatch::Detach() {
    std::lock_guard<std::mutex> lock(m_link->lock);
    m_link->owner = nullptr;
}

Connection::ConnectionStatus MainState::ReadStatus() const {
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    Toolkit::smart_ptr<ICControler> controller = ICControler::GetInstance();
    return device.IsValid() && controller.IsValid() ? controller->GetLastStatus(device->GetImei())
                                                    : Connection::StatusDisconnected;
}

Toolkit::smart_ptr<UIKit::IState> TActivateMainState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new MainState());
}

// ---- No profile

NoProfileController::NoProfileController() : EditProfileController(Toolkit::smart_ptr<Connection::ConnectionProfile>()) {}

void NoProfileController::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UIIConnect::NoProfileScreen", UIKit::AnimationSlideUp, this, nullptr);
}

void NoProfileController::doRollback() {
    if (auto flow = UIKit::SequenceManager::GetInstance(); flow.IsValid()) flow->PreviousSequence();
}

void NoProfileController::doFlush() {
    if (!m_profile.IsValid()) {
        // The question answered: a first profile to fill in.
        SetProfile(Toolkit::smart_ptr<Connection::ConnectionProfile>(
            new Connection::ConnectionProfile(Label("LB_ICONNECT_PROFILE_EDIT_NEWNAME"))));
        m_editMode = ModeFirstProfile;
        if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
            dashboard->SlideToScreen(L"UIIConnect::ProfileEditScreen", UIKit::AnimationSlideLeft, this, nullptr);
        return;
    }
    // Stored among the user profiles and made the selected modem's default,
    // then the connection starts.
    Save([] {
        Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
        if (auto flow = UIKit::SequenceManager::GetInstance(); flow.IsValid()) flow->PreviousSequence();
        Toolkit::smart_ptr<ICControler> controller = ICControler::GetInstance();
        if (device.IsValid() && controller.IsValid()) controller->Connect(device->GetImei());
    });
}

NoProfileState::NoProfileState() : IState(L"NoProfile", L"UIIConnect::NoProfileState") {}

bool NoProfileState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    m_controller = new NoProfileController();
    m_controller->doMakeScreenAndDisplay(nullptr);
    return true;
}

bool NoProfileState::Deactivate() {
    IState::Deactivate();
    return true;
}

Toolkit::smart_ptr<UIKit::IState> TActivateNoProfileState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new NoProfileState());
}

}  // namespace UIIConnect
