#include "toolkit/IPC.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include <wx/sckipc.h>
#include <wx/socket.h>

#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"
#include "WxWide.h"

namespace Toolkit {

namespace {

TString<char> Narrow(const TString<wchar_t>& s) { return UTF8::ToUTF8(s); }

TString<wchar_t> ParentDirectory(const TString<wchar_t>& path) {
    size_t slash = path.rfind(L'/');
    if (slash == TString<wchar_t>::npos) return L".";
    if (slash == 0) return L"/";
    return TString<wchar_t>(path.substr(0, slash));
}

// wxWidgets takes a name without "/" for a TCP port on every interface.
bool IsSocketPath(const TString<wchar_t>& path) { return path.find(L'/') != TString<wchar_t>::npos; }

// True when the path is a socket file owned by this user.
bool IsOwnSocket(const struct stat& st) { return S_ISSOCK(st.st_mode) && st.st_uid == geteuid(); }

// wxWidgets makes its sockets without close-on-exec; started programs must
// not inherit them.
void SetCloseOnExec(int fd) {
    if (fd < 0) return;
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Whether something accepts connections at the socket path.
bool IsLive(const TString<char>& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool live = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return live;
}

}  // namespace

class IPCConnectionEventHelper;
// A server's client connections still open. A connection lives until its
// socket's loss is handled; one the server outlived would pass a later
// request to a server that is gone, so the server ends them as it ends.
using IPCConnections = std::set<IPCConnectionEventHelper*>;

// The connection of one client: checks who it is, then passes the topic on.
class IPCConnectionEventHelper : public wxTCPConnection {
public:
    IPCConnectionEventHelper(IPCServer& server, IPCConnections& open) : m_server(server), m_open(open) {
        m_open.insert(this);
    }
    ~IPCConnectionEventHelper() override { m_open.erase(this); }
    IPCConnectionEventHelper(const IPCConnectionEventHelper&) = delete;
    IPCConnectionEventHelper& operator=(const IPCConnectionEventHelper&) = delete;

    bool OnExecute(const wxString& topic, const void* /*data*/, size_t /*size*/, wxIPCFormat /*format*/) override {
        if (m_sock) SetCloseOnExec(static_cast<int>(m_sock->GetSocket()));
        if (!m_sock || !IPCServer::IsPeerSameUser(static_cast<int>(m_sock->GetSocket()))) {
            TK_LOG(1, L"IPC request refused: the peer is not this user");
            return false;
        }
        // The topic, not the data: the system's clients send the same text as both.
        m_server.SendExecuteEvent(Wide(topic));
        return true;
    }

private:
    IPCServer& m_server;
    IPCConnections& m_open;
};

class IPCInternalServer : public wxTCPServer {
public:
    explicit IPCInternalServer(IPCServer& server) : m_server(server) {}
    ~IPCInternalServer() override {
        // Each leaves the set as it is deleted (and tells its client so).
        while (!m_connections.empty()) delete *m_connections.begin();
    }
    IPCInternalServer(const IPCInternalServer&) = delete;
    IPCInternalServer& operator=(const IPCInternalServer&) = delete;

    bool Create(const wxString& name) override {
        if (!wxTCPServer::Create(name)) return false;
        if (wxTCPServer::m_server) SetCloseOnExec(static_cast<int>(wxTCPServer::m_server->GetSocket()));
        return true;
    }

    wxConnectionBase* OnAcceptConnection(const wxString& /*topic*/) override {
        return new IPCConnectionEventHelper(m_server, m_connections);
    }

private:
    IPCServer& m_server;
    IPCConnections m_connections;
};

// A client connection that can tell whom it reached.
class IPCClientConnection : public wxTCPConnection {
public:
    int GetFd() const { return m_sock ? static_cast<int>(m_sock->GetSocket()) : -1; }
};

class IPCInternalClient : public wxTCPClient {
public:
    wxConnectionBase* OnMakeConnection() override { return new IPCClientConnection(); }
};

IPCServer::IPCServer(const TString<wchar_t>& name)
    : m_server(new IPCInternalServer(*this)), m_name(name.empty() ? GetDefaultServerName() : name) {}

IPCServer::~IPCServer() { m_server.reset(); }

TString<wchar_t> IPCServer::GetDefaultServerName() {
    smart_ptr<PathManager> paths = PathManager::GetInstance();
    TString<wchar_t> name;
    if (!paths.IsValid()) return name;
    // In a folder of this user alone: a shared temporary folder would let
    // another user take the name first.
    const TString<wchar_t> folder = paths->GetPrivateRuntimeDir();
    if (folder.empty()) return name;
    PathManager::AppendPath(name, folder, paths->GetApplicationUniqueName() + L".ipc");
    return name;
}

bool IPCServer::IsPeerSameUser(int socketFd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (socketFd < 0 || getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return false;
    return credentials.uid == geteuid();
}

bool IPCServer::IsSafeDirectory(const TString<wchar_t>& directory) {
    struct stat st;
    if (lstat(Narrow(directory).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return false;
    return true;
}

bool IPCServer::Run() {
    if (!IsSocketPath(m_name)) {
        TK_LOG(0, L"IPC server name is not a socket path : " << m_name);
        return false;
    }
    if (!IsSafeDirectory(ParentDirectory(m_name))) {
        TK_LOG(0, L"IPC socket directory is open to other users : " << ParentDirectory(m_name));
        return false;
    }
    const TString<char> path = Narrow(m_name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        // Only a dead socket of our own is replaced.
        if (!IsOwnSocket(st)) {
            TK_LOG(0, L"IPC socket path is taken by another file or user : " << m_name);
            return false;
        }
        if (IsLive(path)) {
            TK_LOG(1, L"IPC socket already served : " << m_name);
            return false;
        }
    }
    if (!m_server->Create(wxString(m_name))) return false;
    chmod(path.c_str(), S_IRUSR | S_IWUSR);
    return true;
}

void IPCServer::SendExecuteEvent(const TString<wchar_t>& text) {
    Notify([&](smart_ptr<IPCConnectionEvent>& listener) { listener->OnExecute(text); });
}

bool IPCClient::Connect(const TString<wchar_t>& service, const TString<wchar_t>& text) {
    if (!IsSocketPath(service)) return false;
    struct stat st;
    // Never hand a request to a socket that another user put there.
    if (lstat(Narrow(service).c_str(), &st) != 0) return false;
    if (!IsOwnSocket(st)) {
        TK_LOG(0, L"IPC socket path is taken by another file or user, not taken for a running instance : " << service);
        return false;
    }
    IPCInternalClient client;
    std::unique_ptr<wxConnectionBase> connection(client.MakeConnection(wxString(), wxString(service), wxString(text)));
    if (!connection) return false;
    auto* own = dynamic_cast<IPCClientConnection*>(connection.get());
    if (own) SetCloseOnExec(own->GetFd());
    if (!own || !IPCServer::IsPeerSameUser(own->GetFd())) return false;
    const TString<char> utf8 = Narrow(text);
    return connection->Execute(utf8.c_str());
}

}  // namespace Toolkit
