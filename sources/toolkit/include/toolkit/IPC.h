#pragma once

#include <memory>

#include "toolkit/EventNotifier.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Toolkit {

// Receives the request texts of a running IPCServer.
class IPCConnectionEvent {
public:
    virtual ~IPCConnectionEvent() = default;
    virtual void OnExecute(const TString<wchar_t>& /*text*/) {}
};

class IPCInternalServer;

// Listens on a local socket file (wxWidgets' IPC protocol) and hands every
// request text to its listeners, on the thread that runs the event loop.
// Only processes of this user are served: the socket is the owner's alone and
// each peer's credentials are checked.
class IPCServer : public EventNotifier<IPCConnectionEvent> {
public:
    // An empty name gives the default name: <private runtime folder>/<unique name>.ipc
    explicit IPCServer(const TString<wchar_t>& name);
    ~IPCServer() override;

    // Starts listening. False when the socket cannot be made safely: the
    // directory is open to other users, the path is not this user's socket,
    // or a live server already answers there.
    bool Run();
    const TString<wchar_t>& GetServerName() const { return m_name; }
    void SendExecuteEvent(const TString<wchar_t>& text);

    static TString<wchar_t> GetDefaultServerName();

    // Whether the process at the other end of a connected local socket runs
    // with this process's user id.
    static bool IsPeerSameUser(int socketFd);
    // Whether the socket file may live in `directory`: owned by this user or
    // root, and writable by others only when sticky.
    static bool IsSafeDirectory(const TString<wchar_t>& directory);

private:
    std::unique_ptr<IPCInternalServer> m_server;
    TString<wchar_t> m_name;
};

class IPCClient {
public:
    // Sends `text` to the server of this user at `service`; true when the
    // connection was made and the request delivered.
    static bool Connect(const TString<wchar_t>& service, const TString<wchar_t>& text);
};

}  // namespace Toolkit
