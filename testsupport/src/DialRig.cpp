#include "testsupport/DialRig.h"
#include "testsupport/NameService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace TestSupport {

namespace {

const char* const kLocal = "10.64.64.64";    // the stand-in's addresses
const char* const kRemote = "10.64.64.65";

std::string StandIn() { return SourceDir() + "/tools/dialrig/pppd-standin.py"; }
std::string Shim() { return BinaryDir() + "/tests/lib/ptycarrier.so"; }

// Where wvdial puts its "LCK..<name>" file: named after the device's base
// name, which every simulated modem shares, so each run gets its own.
std::string LockDir() {
    // /var/lock is a symbolic link on many systems; the bind mount is aimed at the directory
    // behind it.
    char* real = realpath("/var/lock", nullptr);
    const std::string dir = real ? real : "/var/lock";
    free(real);
    return dir;
}

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool BindOver(const std::string& source, const char* target) {
    return mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

bool Send(const char* device, const char* to, unsigned packets, size_t size) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    // Ties the socket to one interface, so the packets leave there whatever the routing table
    // says.
    bool ok = setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, device, strlen(device)) == 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9);   // discard
    inet_pton(AF_INET, to, &addr.sin_addr);
    std::vector<char> payload(size, 'x');
    // A failed bind to the device leaves ok false, and then no packet is sent at all.
    for (unsigned i = 0; ok && i < packets; ++i) {
        ok = sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
             static_cast<ssize_t>(payload.size());
    }
    close(s);
    return ok;
}

}  // namespace

DialRig::DialRig() : m_dir("mddialrig") {
    mkdir((m_dir / "etc-ppp").c_str(), 0755);
    mkdir((m_dir / "empty").c_str(), 0755);
    mkdir((m_dir / "lock").c_str(), 01777);
    WriteFile(m_dir / "etc-ppp/pap-secrets", "");
    WriteFile(m_dir / "etc-ppp/chap-secrets", "");
    chmod((m_dir / "etc-ppp/pap-secrets").c_str(), 0600);
    chmod((m_dir / "etc-ppp/chap-secrets").c_str(), 0600);
}

bool DialRig::Available(std::string* why) {
    std::string reason;
    if (geteuid() != 0)
        reason = "needs root for mount and network namespaces";
    else if (!IsExecutable("/usr/bin/wvdial"))
        reason = "wvdial is not installed (scripts/setup.sh)";
    else if (!IsExecutable("/usr/sbin/pppd"))
        reason = "pppd is not installed (scripts/setup.sh)";
    else if (access(Shim().c_str(), R_OK) != 0)
        reason = "the rig's preload library is not built";
    // The reason is also the result: empty means available. Callers that need no explanation pass
    // null.
    if (why) *why = reason;
    return reason.empty();
}

int DialRig::Run(const std::function<int()>& body, const Options& options) const {
    // Output still buffered here would be copied into the child and written a second time by its
    // own flush.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // 125 is reserved for a failed Enter, which Run reports as -1; a body that returns 125 is
        // reported the same way. 124 stands for an exception from the body or the setup.
        int rc = 125;
        try {
            if (Enter(options)) {
                // Set in the running child, the preload and binding variables take effect in
                // programs the body starts, not in the body's own process.
                for (const auto& variable : Environment(options))
                    setenv(variable.first.c_str(), variable.second.c_str(), 1);
                rc = body();
            }
        } catch (const std::exception& e) {
            fprintf(stderr, "DialRig child: %s\n", e.what());
            rc = 124;
        }
        fflush(nullptr);
        // _exit skips the destructors and exit handlers copied from the parent, which would
        // otherwise remove things the parent still uses, m_dir among them.
        _exit(rc);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status)) return -1;
    const int rc = WEXITSTATUS(status);
    return rc == 125 ? -1 : rc;
}

bool DialRig::Enter(const Options& options) const {
    // Order matters: the root is made private before the first bind, or a shared mount would pass
    // the binds on to the host. hideWvdial and a replacement wvdial exclude each other, since the
    // empty /usr/bin has no file to bind over and Enter then fails.
    return unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           BindOver(StandIn(), "/usr/sbin/pppd") && BindOver(m_dir / "etc-ppp", "/etc/ppp") &&
           BindOver(m_dir / "lock", LockDir().c_str()) &&
           (!options.hideWvdial || BindOver(m_dir / "empty", "/usr/bin")) &&
           (options.wvdial.empty() || BindOver(options.wvdial, "/usr/bin/wvdial"));
}

std::vector<std::pair<std::string, std::string>> DialRig::Environment(const Options& options) {
    // The dialler switches between small task stacks; symbols bound lazily
    // there can overrun them.
    std::vector<std::pair<std::string, std::string>> env = {
        {"LD_PRELOAD", Shim()},
        {"LD_BIND_NOW", "1"},
        {"DIALRIG_PPPD", options.pppd == Pppd::AuthFail ? "auth-fail" : "up"}};
    if (!options.modemControl.empty()) env.push_back({"PTYCARRIER_CONTROL", options.modemControl});
    return env;
}

const char* DialRig::FarEnd() { return kRemote; }

int DialRig::ServeWebHost(NameService& names, const std::string& name, std::string* why) const {
    // Adds the text for the current errno, so it must run straight after the call that failed.
    auto fail = [why](const std::string& reason) {
        if (why) *why = reason + ": " + strerror(errno);
        return -1;
    };
    // Add is handed why itself, so its failure does not pass through fail, whose errno text might
    // not belong to it.
    if (!names.Add(name, kRemote, why)) return -1;
    if (!LoopbackUp()) return fail("cannot bring loopback up");
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return fail("no socket");
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 64) != 0) {
        // close may change errno, and fail still needs the one from bind or listen.
        const int error = errno;
        close(listener);
        errno = error;
        return fail("cannot listen on port 80");
    }
    // The caller owns the descriptor. It is non-blocking, so accept returns at once when nobody
    // has connected.
    return listener;
}

bool DialRig::SendThrough(const std::string& name, unsigned packets, size_t size) {
    const std::string peer = name + "peer";
    if (if_nametoindex(name.c_str()) == 0 || if_nametoindex(peer.c_str()) == 0) return false;
    // Traffic goes both ways: first out of the peer towards the local address, then out of the
    // named interface towards the remote one. Each direction gets the full number of packets, and
    // the second is skipped if the first fails.
    return Send(peer.c_str(), kLocal, packets, size) && Send(name.c_str(), kRemote, packets, size);
}

}  // namespace TestSupport
