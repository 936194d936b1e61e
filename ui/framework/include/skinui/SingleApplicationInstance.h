#pragma once

#include "toolkit/IPC.h"
#include "skinui/UISingleton.h"

namespace UIKit {

// Answers "IPC_ACTIVATE" by raising the application's top-level window.
class IPCActivateAppConnection : public Toolkit::IPCConnectionEvent {
public:
    static const TString<wchar_t> c_strActivateAppCmd;  // "IPC_ACTIVATE"
    void OnExecute(const TString<wchar_t>& command) override;
};

// The UI's side of the one-instance rule: asks the foundation's checker,
// runs this process's IPC server, and activates the running instance.
class SingleApplicationInstance {
    UIKIT_SINGLETON_DECLARE(SingleApplicationInstance)

public:
    SingleApplicationInstance();
    ~SingleApplicationInstance();
    SingleApplicationInstance(const SingleApplicationInstance&) = delete;
    SingleApplicationInstance& operator=(const SingleApplicationInstance&) = delete;

    // Whether another process of this application holds the instance lock.
    bool IsAlreadyRunning() const;
    // Takes the lock over when its holder has gone (a restarted program);
    // true when this process holds it afterwards.
    bool TryAcquire();
    // Sends "IPC_ACTIVATE" to the running instance's server; true when delivered.
    bool BringPreviousInstanceToFront() const;
    // Starts this process's server; false when it could not be made.
    bool SetAsActiveInstance();

    TString<wchar_t> GetServerName() const;

private:
    Toolkit::smart_ptr<Toolkit::IPCServer> m_server;
    Toolkit::smart_ptr<Toolkit::IPCConnectionEvent> m_listener;
};

}  // namespace UIKit
