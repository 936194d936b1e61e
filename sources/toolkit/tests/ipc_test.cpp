#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/sckipc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "testsupport/CaptureLogger.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "toolkit/IPC.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/SingleApplicationInstance.h"
#include "toolkit/UTF8.h"

using Toolkit::IPCClient;
using Toolkit::IPCServer;
using Toolkit::SingleApplicationInstance;
using Toolkit::smart_ptr;

namespace {

TString<wchar_t> W(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// ---- The other processes of these tests: this binary started again with a role.

int RunRole(const std::string& role) {
    wxInitializer wx;
    const TString<wchar_t> service = W(Env("MD_IPC_SERVICE"));
    const TString<wchar_t> text = W(Env("MD_IPC_TEXT"));
    if (role == "client") return IPCClient::Connect(service, text) ? 0 : 1;
    if (role == "default-client") {
        TestSupport::ScopedPaths paths;
        return IPCClient::Connect(IPCServer::GetDefaultServerName(), text) ? 0 : 1;
    }
    if (role == "probe") {
        SingleApplicationInstance probe(W(Env("MD_IPC_LOCK")));
        return probe.IsAlreadyRunning() ? 10 : 11;
    }
    if (role == "raw") {
        // A client whose executed data differs from its topic.
        wxTCPClient raw;
        std::unique_ptr<wxConnectionBase> c(raw.MakeConnection(wxString(), wxString(service), wxString(text)));
        return c && c->Execute("something else") ? 0 : 1;
    }
    if (role == "staying") {
        // Stays connected after its first request; a second one on the same
        // connection once told to.
        wxTCPClient raw;
        std::unique_ptr<wxConnectionBase> c(raw.MakeConnection(wxString(), wxString(service), wxString(text)));
        if (!c || !c->Execute(Toolkit::UTF8::ToUTF8(text).c_str())) return 1;
        const std::string again = Env("MD_IPC_AGAIN");
        if (!TestSupport::WaitFor([&] { return access(again.c_str(), F_OK) == 0; }, std::chrono::seconds(60))) return 2;
        c->Execute(Toolkit::UTF8::ToUTF8(text).c_str());
        // Left to the exit: with no application object here, wx deletes the
        // socket before the connection's stream flushes what the failed
        // request left, which crashes.
        c.release();
        return 0;
    }
    if (role == "holder") {
        SingleApplicationInstance held(W(Env("MD_IPC_LOCK")));
        if (held.IsAlreadyRunning()) return 1;
        const std::string quit = Env("MD_IPC_QUIT");
        return TestSupport::WaitFor([&] { return access(quit.c_str(), F_OK) == 0; }, std::chrono::seconds(60)) ? 0 : 2;
    }
    if (role == "foreign") {
        passwd* nobody = getpwnam("nobody");
        if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 99;
        int result = 0;
        if (!IPCClient::Connect(service, text)) result |= 1;  // ours refuses a server of another user
        // A foreign client speaking the protocol directly.
        wxTCPClient raw;
        std::unique_ptr<wxConnectionBase> c(raw.MakeConnection(wxString(), wxString(service), wxString(text)));
        if (c) {
            result |= 2;
            if (c->Execute(Toolkit::UTF8::ToUTF8(text).c_str())) result |= 4;
        }
        return result;
    }
    return 98;
}

struct RoleHook {
    RoleHook() {
        std::string role = Env("MD_IPC_ROLE");
        if (!role.empty()) _exit(RunRole(role));
    }
} s_roleHook;

pid_t StartRole(const std::string& role, const std::map<std::string, std::string>& vars) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back("MD_IPC_ROLE=" + role);
    for (const auto& kv : vars) env.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {const_cast<char*>("toolkit_tests"), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execve(self.c_str(), argv, envp.data());
        _exit(97);
    }
    return pid;
}

// Exit code of a child, serving the event loop while it runs.
class Loop {
public:
    Loop() : m_loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop()), m_active(m_loop.get()) {}
    void Pump() {
        m_loop->DispatchTimeout(20);
        wxAppConsole::GetInstance()->ProcessPendingEvents();
    }
    bool PumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
        return TestSupport::WaitFor(
            [&] {
                Pump();
                return done();
            },
            std::chrono::milliseconds(limitMs));
    }
    int Join(pid_t pid) {
        int status = -1;
        PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::unique_ptr<wxEventLoopBase> m_loop;
    wxEventLoopActivator m_active;
};

class Recorder : public Toolkit::IPCConnectionEvent {
public:
    explicit Recorder(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    void OnExecute(const TString<wchar_t>& text) override {
        m_log.push_back(m_name + ":" + Toolkit::UTF8::ToUTF8(text));
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

class IpcTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_wx.IsOk()); }

    TestSupport::ScopedHome m_home;
    wxInitializer m_wx;
    TestSupport::ScopedPaths m_paths;
    TestSupport::ScopedCaptureLogger m_log;
};

TEST_F(IpcTest, DefaultNameIsTheUniqueNameInThePrivateRuntimeFolder) {
    auto paths = Toolkit::PathManager::GetInstance();
    IPCServer server(L"");
    TString<wchar_t> expected;
    Toolkit::PathManager::AppendPath(expected, W(m_home.Runtime()), paths->GetApplicationUniqueName() + L".ipc");
    EXPECT_EQ(expected, server.GetServerName());
    EXPECT_EQ(TString<wchar_t>(L"/x.ipc"), IPCServer(L"/x.ipc").GetServerName());
}

// Without a runtime folder the socket goes to a per-user folder of the shared
// temporary folder. Another user who takes that name first neither stops
// the first instance from serving nor receives the second one's request.
TEST_F(IpcTest, APlantedNameInASharedTemporaryFolderIsPassedOver) {
    ASSERT_EQ(0u, geteuid()) << "needs root to act as a second user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    Loop loop;
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(0, chmod(m_home.Tmp().c_str(), 01777));
    const std::string app = wxAppConsole::GetInstance()->GetAppName().ToStdString();
    const std::string planted = m_home.Tmp() + "/" + app + "-" + std::to_string(geteuid());
    ASSERT_EQ(0, mkdir(planted.c_str(), 0777));
    ASSERT_EQ(0, chmod(planted.c_str(), 0777));
    ASSERT_EQ(0, chown(planted.c_str(), nobody->pw_uid, nobody->pw_gid));

    IPCServer server(L"");
    std::vector<std::string> got;
    server.AddListener(smart_ptr<Toolkit::IPCConnectionEvent>(new Recorder(got, "l")));
    ASSERT_TRUE(server.Run());
    const std::string path = Toolkit::UTF8::ToUTF8(server.GetServerName());
    EXPECT_EQ(planted + ".1/", path.substr(0, planted.size() + 3));
    EXPECT_TRUE(m_log->Has(L"is taken (owned by another user), it is passed over"));
    struct stat st;
    ASSERT_EQ(0, lstat((planted + ".1").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);

    // A second process of this user works the name out the same way.
    EXPECT_EQ(0, loop.Join(StartRole("default-client", {{"MD_IPC_TEXT", "IPC_ACTIVATE"}})));
    loop.PumpUntil([&] { return !got.empty(); });
    EXPECT_EQ((std::vector<std::string>{"l:IPC_ACTIVATE"}), got);

    // A socket the other user put in the old place is reported, not taken
    // for a running instance.
    const std::string foreign = planted + "/app.ipc";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, foreign.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, listen(fd, 1));
    ASSERT_EQ(0, lchown(foreign.c_str(), nobody->pw_uid, nobody->pw_gid));
    EXPECT_FALSE(IPCClient::Connect(W(foreign), L"IPC_ACTIVATE"));
    EXPECT_TRUE(m_log->Has(L"IPC socket path is taken by another file or user, not taken for a running instance"));
    close(fd);
}

// The request of a second process reaches every listener in order; the
// socket is the owner's alone.
TEST_F(IpcTest, SecondProcessRequestReachesTheListeners) {
    Loop loop;
    IPCServer server(L"");
    std::vector<std::string> got;
    server.AddListener(smart_ptr<Toolkit::IPCConnectionEvent>(new Recorder(got, "first")));
    server.AddListener(smart_ptr<Toolkit::IPCConnectionEvent>(new Recorder(got, "second")));
    ASSERT_TRUE(server.Run());
    struct stat st;
    ASSERT_EQ(0, lstat(Toolkit::UTF8::ToUTF8(server.GetServerName()).c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    pid_t client = StartRole("client", {{"MD_IPC_SERVICE", Toolkit::UTF8::ToUTF8(server.GetServerName())},
                                        {"MD_IPC_TEXT", "IPC_ACTIVATE"}});
    EXPECT_EQ(0, loop.Join(client));
    loop.PumpUntil([&] { return got.size() >= 2; });
    EXPECT_EQ((std::vector<std::string>{"first:IPC_ACTIVATE", "second:IPC_ACTIVATE"}), got);
}

TEST_F(IpcTest, ListenersReceiveTheTopicNotTheExecutedData) {
    Loop loop;
    IPCServer server(L"");
    std::vector<std::string> got;
    server.AddListener(smart_ptr<Toolkit::IPCConnectionEvent>(new Recorder(got, "l")));
    ASSERT_TRUE(server.Run());
    pid_t client = StartRole("raw", {{"MD_IPC_SERVICE", Toolkit::UTF8::ToUTF8(server.GetServerName())},
                                     {"MD_IPC_TEXT", "IPC_STARTAPP#E:"}});
    EXPECT_EQ(0, loop.Join(client));
    loop.PumpUntil([&] { return !got.empty(); });
    EXPECT_EQ((std::vector<std::string>{"l:IPC_STARTAPP#E:"}), got);
}

// The launcher's request carries a mount path, which may hold any character.
TEST_F(IpcTest, RequestTextOutsideAsciiArrivesUnchanged) {
    Loop loop;
    IPCServer server(L"");
    std::vector<std::string> got;
    server.AddListener(smart_ptr<Toolkit::IPCConnectionEvent>(new Recorder(got, "l")));
    ASSERT_TRUE(server.Run());
    const std::string text = "IPC_STARTAPP#/media/\xc3\x9cSB \xe6\x97\xa5\xe6\x9c\xac";
    pid_t client = StartRole("client", {{"MD_IPC_SERVICE", Toolkit::UTF8::ToUTF8(server.GetServerName())},
                                        {"MD_IPC_TEXT", text}});
    EXPECT_EQ(0, loop.Join(client));
    loop.PumpUntil([&] { return !got.empty(); });
    EXPECT_EQ((std::vector<std::string>{"l:" + text}), got);
}

// A server that ends takes its connections with it: a client still
// connected reaches nothing of it with a later request.
TEST_F(IpcTest, ARequestAfterTheServerEndedReachesNothingOfIt) {
    Loop loop;
    TestSupport::TempDir dir("ipc");
    const std::string again = dir / "again";
    std::vector<std::string> got;
    pid_t client = -1;
    {
        IPCServer server(L"");
        server.AddListener(smart_ptr<Toolkit::IPCConnectionEvent>(new Recorder(got, "l")));
        ASSERT_TRUE(server.Run());
        client = StartRole("staying", {{"MD_IPC_SERVICE", Toolkit::UTF8::ToUTF8(server.GetServerName())},
                                       {"MD_IPC_TEXT", "IPC_ACTIVATE"},
                                       {"MD_IPC_AGAIN", again}});
        EXPECT_TRUE(loop.PumpUntil([&] { return !got.empty(); }));
    }
    std::ofstream(again) << "x";
    EXPECT_EQ(0, loop.Join(client));
    for (int i = 0; i < 25; ++i) loop.Pump();
    EXPECT_EQ((std::vector<std::string>{"l:IPC_ACTIVATE"}), got);
}

TEST_F(IpcTest, ConnectWithoutServerFailsAtOnce) {
    EXPECT_FALSE(IPCClient::Connect(W(m_home.Tmp() + "/none.ipc"), L"IPC_ACTIVATE"));
    // A name without "/" would be a TCP port on every interface: never used.
    EXPECT_FALSE(IPCClient::Connect(L"4242", L"IPC_ACTIVATE"));
    EXPECT_FALSE(IPCServer(L"4242").Run());
}

TEST_F(IpcTest, StaleSocketIsReplacedButALiveOneAndForeignFilesAreNot) {
    Loop loop;
    const std::string path = m_home.Tmp() + "/app.ipc";
    {
        IPCServer first(W(path));
        ASSERT_TRUE(first.Run());
        IPCServer second(W(path));
        EXPECT_FALSE(second.Run());  // the first still answers there
        EXPECT_TRUE(m_log->Has(L"IPC socket already served"));
    }
    // A socket file left behind by a crash.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    close(fd);
    IPCServer third(W(path));
    EXPECT_TRUE(third.Run());

    const std::string plain = m_home.Tmp() + "/plain.ipc";
    TestSupport::WriteFile(plain, "data");
    EXPECT_FALSE(IPCServer(W(plain)).Run());
    EXPECT_EQ("data", TestSupport::ReadFile(plain));
}

TEST_F(IpcTest, DirectoryOpenToOthersIsRefused) {
    const std::string open = m_home.Tmp() + "/open";
    ASSERT_EQ(0, mkdir(open.c_str(), 0777));
    ASSERT_EQ(0, chmod(open.c_str(), 0777));
    EXPECT_FALSE(IPCServer::IsSafeDirectory(W(open)));
    EXPECT_FALSE(IPCServer(W(open + "/app.ipc")).Run());
    ASSERT_EQ(0, chmod(open.c_str(), 01777));  // sticky, like /tmp
    EXPECT_TRUE(IPCServer::IsSafeDirectory(W(open)));
    EXPECT_TRUE(IPCServer::IsSafeDirectory(W(m_home.Tmp())));
}

TEST_F(IpcTest, PeerCredentialCheck) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    EXPECT_TRUE(IPCServer::IsPeerSameUser(pair[0]));
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(IPCServer::IsPeerSameUser(-1));
    int pipes[2];
    ASSERT_EQ(0, pipe(pipes));
    EXPECT_FALSE(IPCServer::IsPeerSameUser(pipes[0]));  // not a socket
    close(pipes[0]);
    close(pipes[1]);
}

// Another user reaching the socket (here by loosened modes) is refused.
TEST_F(IpcTest, AnotherUsersRequestIsRefused) {
    // The test command runs as root (it installs packages), so a second user is at hand.
    ASSERT_EQ(0u, geteuid()) << "needs root to act as a second user";
    ASSERT_NE(nullptr, getpwnam("nobody"));
    Loop loop;
    IPCServer server(L"");
    std::vector<std::string> got;
    server.AddListener(smart_ptr<Toolkit::IPCConnectionEvent>(new Recorder(got, "l")));
    ASSERT_TRUE(server.Run());
    const std::string path = Toolkit::UTF8::ToUTF8(server.GetServerName());
    ASSERT_EQ(0, chmod(m_home.Runtime().c_str(), 0711));
    ASSERT_EQ(0, chmod(path.c_str(), 0666));

    pid_t foreign = StartRole("foreign", {{"MD_IPC_SERVICE", path}, {"MD_IPC_TEXT", "IPC_STARTAPP#E:"}});
    int result = loop.Join(foreign);
    ASSERT_NE(99, result) << "could not become nobody";
    EXPECT_TRUE(result & 1) << "our client must not talk to another user's server";
    ASSERT_TRUE(result & 2) << "the foreign client should reach the loosened socket";
    EXPECT_TRUE(loop.PumpUntil([&] { return m_log->Has(L"IPC request refused"); }));
    EXPECT_TRUE(got.empty());

    // The owner is still served afterwards.
    pid_t own = StartRole("client", {{"MD_IPC_SERVICE", path}, {"MD_IPC_TEXT", "IPC_ACTIVATE"}});
    EXPECT_EQ(0, loop.Join(own));
    loop.PumpUntil([&] { return !got.empty(); });
    EXPECT_EQ((std::vector<std::string>{"l:IPC_ACTIVATE"}), got);
}

TEST_F(IpcTest, SecondProcessDetectsTheFirst) {
    Loop loop;
    const std::string lock = "mdlocktest";
    {
        SingleApplicationInstance first{W(lock)};
        EXPECT_FALSE(first.IsAlreadyRunning());
        EXPECT_EQ(10, loop.Join(StartRole("probe", {{"MD_IPC_LOCK", lock}})));
    }
    EXPECT_EQ(11, loop.Join(StartRole("probe", {{"MD_IPC_LOCK", lock}})));
}

// The answer stays as found, even after the other process has ended, until
// the lock is tried again; then this process holds it.
TEST_F(IpcTest, AnswerIsSettledUntilTheLockIsTakenOver) {
    Loop loop;
    const std::string lock = "mdlocktest";
    const std::string quit = m_home.Tmp() + "/quit";
    pid_t holder = StartRole("holder", {{"MD_IPC_LOCK", lock}, {"MD_IPC_QUIT", quit}});
    // The lock file is created empty and gets its PID just after: one read in
    // between is taken for a stale file and removed.
    const std::string lockFile = m_home.Home() + "/" + lock;
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        struct stat st {};
        return stat(lockFile.c_str(), &st) == 0 && st.st_size > 0;
    }));
    SingleApplicationInstance waiting{W(lock)};
    EXPECT_TRUE(waiting.IsAlreadyRunning());
    EXPECT_FALSE(waiting.TryAcquire());
    TestSupport::WriteFile(quit, "");
    EXPECT_EQ(0, loop.Join(holder));
    EXPECT_TRUE(waiting.IsAlreadyRunning());
    EXPECT_TRUE(waiting.TryAcquire());
    EXPECT_FALSE(waiting.IsAlreadyRunning());
    EXPECT_EQ(10, loop.Join(StartRole("probe", {{"MD_IPC_LOCK", lock}})));
}

}  // namespace
