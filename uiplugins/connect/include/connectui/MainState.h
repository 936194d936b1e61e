#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "connectui/ConnectionDelegate.h"
#include "connectui/ProfileFlows.h"
#include "connmgr/ConnectionEvent.h"
#include "connmgr/ConnectionProfile.h"
#include "handset/DeviceEvent.h"
#include "skinui/IDelegate.h"
#include "skinui/IState.h"
#include "toolkit/SmartPtr.h"

namespace UIIConnect {

// The user's answer to the administrator-rights question, shared by the
// question's delegate (GUI thread) and the main state (reporting threads).
struct AdminAnswer {
    enum State { Pending = 0, Accepted = 1, Declined = 2, Applied = 3 };
    std::atomic<int> state{Pending};
};

// The administrator-rights question, shown modally on the information screen.
class UACDelegate : public UIKit::IDelegate {
public:
    explicit UACDelegate(Toolkit::smart_ptr<AdminAnswer> answer = Toolkit::smart_ptr<AdminAnswer>());
    void doFlush() override;
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool IsOK() const { return m_ok; }

private:
    std::atomic<bool> m_ok{false};
    Toolkit::smart_ptr<AdminAnswer> m_answer;
};

// The state of the "IConnect" sequence: shows the screen that belongs to
// each connection status, asks for administrator rights, explains failures
// and opens the web page a shortcut asked for once connected.
class MainState : public UIKit::IState, public Connection::ConnectionEvent {
public:
    enum Screen { ScreenNone = 0, ScreenMain = 1, ScreenConnecting = 2, ScreenAdmin = 3, ScreenConnected = 4,
                  ScreenDisconnecting = 5 };

    MainState();
    ~MainState() override;

    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
    bool Deactivate() override;
    void OnConnectionProgress(Connection::ConnectionStatus status, bool& cancel) override;
    void SlideToScreen(const TString<wchar_t>& screen, UIKit::IDelegate* delegate, UIKit::Animation animation);

    int ScreenShown() const { return m_screenShown; }
    Toolkit::smart_ptr<ConnectionDelegate> GetDelegate() const { return m_delegate; }

protected:
    // The last status of the selected modem's connection; disconnected
    // without one. Any thread.
    virtual Connection::ConnectionStatus ReadStatus() const;

private:
    // Tells the state, on the GUI thread, that a modem went, for as long as
    // the state lives.
    class ModemWatch : public Devices::DeviceEvent {
    public:
        explicit ModemWatch(MainState* owner) : m_link(std::make_shared<Link>()) { m_link->owner = owner; }
        void OnDeviceLost(Devices::Device& device) override;
        void Detach();

    private:
        struct Link {
            std::mutex lock;  // held while the owner is told: before its route lock
            MainState* owner = nullptr;
        };
        std::shared_ptr<Link> m_link;
    };

    void AskForAdministratorRights();
    void ShowConnectionNow();
    // The selected modem went: what its connection's error screen said is
    // about a modem that is no longer there; home tells that instead.
    void OnModemGone();

    std::atomic<int> m_screenShown{ScreenNone};
    // A call of the modem is up (its last status was connected, or a
    // disconnecting that followed it).
    std::atomic<bool> m_callUp{false};
    // A modem went while the state lived; with none selected now, the
    // failures still reported are its connection's end.
    std::atomic<bool> m_modemWent{false};
    // Held from choosing a screen to queuing it, by the reporting thread and
    // by the GUI thread leaving the delegate's error or warning screen, so
    // that the screens are queued in the order of the statuses they follow;
    // and by the modem's loss, so that an error shown for the modem just
    // before it went is seen and withdrawn. Taken before the device
    // controller's selection lock and the connection controller's map lock.
    std::mutex m_routeLock;
    std::mutex m_urlLock;
    TString<wchar_t> m_url;
    Toolkit::smart_ptr<ConnectionDelegate> m_delegate;
    // The question being asked, and the delegate the dashboard shows it with.
    std::mutex m_questionLock;
    Toolkit::smart_ptr<AdminAnswer> m_answer;
    Toolkit::smart_ptr<UACDelegate> m_question;
    Toolkit::smart_ptr<ModemWatch> m_modemWatch;
};

class TActivateMainState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// Offers a user without a profile for the modem to make one, then connects.
class NoProfileController : public EditProfileController {
public:
    NoProfileController();
    void doFlush() override;
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool AllowCancel() const override { return true; }
};

class NoProfileState : public UIKit::IState {
public:
    NoProfileState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
    bool Deactivate() override;
    Toolkit::smart_ptr<NoProfileController> GetController() const { return m_controller; }

private:
    Toolkit::smart_ptr<NoProfileController> m_controller;
};

class TActivateNoProfileState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

}  // namespace UIIConnect
