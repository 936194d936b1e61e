#pragma once

#include <atomic>
#include <functional>

#include "connmgr/ConnectionEvent.h"
#include "skinui/ControlIds.h"
#include "skinui/IDelegate.h"

namespace UIIConnect {

// The controller behind the connection screens: Connect and Disconnect for
// the selected modem, the error screen of a failed or refused connection,
// and the two usage warnings, each confirmed at most once.
class ConnectionDelegate : public UIKit::IDelegate {
public:
    // The screen-flow event that leads to the no-profile flow.
    static const int c_nNoProfileState = UIKit::ID_NO_PROFILE_STATE;

    ConnectionDelegate();

    // `ended`: the failure ended a call that was up (the network or the
    // modem hung up), told as such rather than as a connection that failed.
    void setStatus(Connection::ConnectionStatus status, bool ended = false) {
        m_connectionStatus = status;
        m_callEnded = ended;
    }
    Connection::ConnectionStatus GetStatus() const { return m_connectionStatus; }
    // Whether the error screen tells that a call ended (not that one failed).
    bool TellsAnEndedCall() const { return m_callEnded; }
    bool IsDisplayingErrorScreen() const { return m_errorShown; }
    bool IsDisplayingWarningScreen() const { return m_volumeShown || m_durationShown; }

    void doConnect();
    void doDisconnect();
    void DisplayErrorScreen();
    bool DisplayWarningOnVolumeScreen(unsigned long long used, unsigned long long maximum);
    bool DisplayWarningOnDurationScreen(unsigned long long used, unsigned long long maximum);
    void doFlush() override;
    // Cancel closes the error or the warning as OK does: it has been seen.
    void doRollback() override;
    // What closing the error or warning screen leads to; without it, the
    // main screen after an error and the screen left after a warning.
    void SetReturn(std::function<void()> back) { m_return = std::move(back); }

    // The label key that explains a failed status.
    static const char* ErrorLabel(Connection::ConnectionStatus status);

private:
    void SlideToErrorScreen();

    std::atomic<Connection::ConnectionStatus> m_connectionStatus{Connection::StatusDisconnected};
    std::atomic<bool> m_callEnded{false};
    std::atomic<bool> m_errorShown{false};
    std::atomic<bool> m_volumeShown{false};
    std::atomic<bool> m_volumeDone{false};
    std::atomic<bool> m_durationShown{false};
    std::atomic<bool> m_durationDone{false};
    std::function<void()> m_return;
};

}  // namespace UIIConnect
