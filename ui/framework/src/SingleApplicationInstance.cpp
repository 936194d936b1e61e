/*
 * Lets a running copy of the application be found and brought to the front by a later one. The
 * check for another copy is left to the Toolkit class of the same name. SetAsActiveInstance runs
 * the IPC server, and BringPreviousInstanceToFront connects to the server name with the activation
 * command, on which the listener raises the top window.
 */
#include "skinui/SingleApplicationInstance.h"

#include <wx/toplevel.h>

#include "skinui/App.h"
#include "toolkit/SingleApplicationInstance.h"

namespace UIKit {

const TString<wchar_t> IPCActivateAppConnection::c_strActivateAppCmd = L"IPC_ACTIVATE";

void IPCActivateAppConnection::OnExecute(const TString<wchar_t>& command) {
    if (command != c_strActivateAppCmd) return;
    App* app = App::GetwxAppInstance();
    if (!app) return;
    if (wxWindow* top = app->GetTopWindow()) top->Raise();
}

UIKIT_SINGLETON_DEFINE(SingleApplicationInstance)

SingleApplicationInstance::SingleApplicationInstance()
    : m_server(new Toolkit::IPCServer(TString<wchar_t>())), m_listener(new IPCActivateAppConnection()) {
    m_server->AddListener(m_listener);
}

SingleApplicationInstance::~SingleApplicationInstance() { m_server->RemoveListener(m_listener); }

bool SingleApplicationInstance::IsAlreadyRunning() const {
    Toolkit::smart_ptr<Toolkit::SingleApplicationInstance> checker = Toolkit::SingleApplicationInstance::GetInstance();
    return checker.IsValid() && checker->IsAlreadyRunning();
}

bool SingleApplicationInstance::TryAcquire() {
    Toolkit::smart_ptr<Toolkit::SingleApplicationInstance> checker = Toolkit::SingleApplicationInstance::GetInstance();
    // A missing checker counts as success, in line with IsAlreadyRunning, which then answers
    // false.
    return !checker.IsValid() || checker->TryAcquire();
}

bool SingleApplicationInstance::BringPreviousInstanceToFront() const {
    return Toolkit::IPCClient::Connect(m_server->GetServerName(), IPCActivateAppConnection::c_strActivateAppCmd);
}

bool SingleApplicationInstance::SetAsActiveInstance() { return m_server->Run(); }

TString<wchar_t> SingleApplicationInstance::GetServerName() const { return m_server->GetServerName(); }

}  // namespace UIKit
