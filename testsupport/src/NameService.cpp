/*
 * Controls how host names resolve on Linux by bind-mounting prepared files over those in /etc.
 * NameService writes a hosts file from its list of names and a name switch that consults files
 * alone; Lay() mounts them and the destructor unmounts them. MachineResolver sends lookups to a
 * name server instead: Enter() moves the process into its own mount and network namespaces, starts
 * a helper there, and Queries() gathers the names the helper reports on its output.
 */
#include "testsupport/NameService.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "testsupport/ChildProcess.h"
#include "testsupport/TestEnv.h"

namespace TestSupport {

namespace {

// The first line of a hosts file the service laid: how InForce() knows it.
const char kMark[] = "# names of the test rig; the machine's resolver is not asked";

// Appends the text of errno when it is non-zero, so callers clear errno first to keep a stale
// error out of the message.
bool Fail(std::string* why, const std::string& reason) {
    if (why) *why = reason + (errno != 0 ? std::string(": ") + strerror(errno) : std::string());
    return false;
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The machine's name switch with its hosts line replaced: the rest (users,
// groups) stays as the machine has it.
std::string Switch(const std::string& machine, const std::string& hosts) {
    std::istringstream in(machine);
    std::string out, line;
    bool replaced = false;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, 6, "hosts:") == 0) {
            // The first hosts line is replaced in place and later ones are dropped; a
            // commented-out line starts with '#', does not match and is kept.
            if (!replaced) out += "hosts: " + hosts + "\n";
            replaced = true;
            continue;
        }
        out += line + "\n";
    }
    // Input without a hosts line, even empty input, still gets one.
    if (!replaced) out += "hosts: " + hosts + "\n";
    return out;
}

// Records the target only once the mount has succeeded, so the list holds exactly what has to be
// undone.
bool Bind(const std::string& source, const std::string& target, std::vector<std::string>& laid, std::string* why) {
    errno = 0;
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return Fail(why, "cannot lay " + source + " over " + target);
    laid.push_back(target);
    return true;
}

}  // namespace

NameService::NameService() : m_dir(new TempDir("names")) {
    mkdir((*m_dir / "empty").c_str(), 0755);
    WriteFile(*m_dir / "nsswitch.conf", Switch(ReadFile("/etc/nsswitch.conf"), "files"));
    // Read by resolvers that bypass the name switch: no server to ask.
    WriteFile(*m_dir / "resolv.conf", "# no name server: names come from the hosts file alone\n");
    // One byte more than gethostname() may fill, so a truncated name still ends in a null.
    char host[HOST_NAME_MAX + 1] = {0};
    if (gethostname(host, sizeof host - 1) == 0 && *host && std::string(host) != "localhost")
        m_names.push_back({host, "127.0.1.1"});
    WriteHosts();
    // A bind mount shows the source's own mode, so other users can read these through /etc
    // whatever the umask was.
    for (const char* file : {"hosts", "nsswitch.conf", "resolv.conf"}) chmod((*m_dir / file).c_str(), 0644);
    chmod(m_dir->Path().c_str(), 0755);
}

NameService::~NameService() {
    // A mounted file cannot be removed; a forked child's mounts went with it.
    if (m_layer == getpid())
        for (auto it = m_laid.rbegin(); it != m_laid.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
}

// Rewrites the whole file from m_names. The mark has to come first, since InForce() compares from
// offset 0.
void NameService::WriteHosts() const {
    std::string text = std::string(kMark) + "\n127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n";
    for (const auto& name : m_names) text += name.second + "\t" + name.first + "\n";
    WriteFile(*m_dir / "hosts", text);
}

bool NameService::Add(const std::string& name, const std::string& address, std::string* why) {
    errno = 0;
    unsigned char bytes[16];
    // White space would split the hosts line and '#' would start a comment in it; 253 is the
    // longest DNS name in text form.
    if (name.empty() || name.size() > 253 || name.find_first_of(" \t\r\n#") != std::string::npos)
        return Fail(why, "not a host name \"" + name + "\"");
    if (inet_pton(AF_INET, address.c_str(), bytes) != 1 && inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return Fail(why, "not an address \"" + address + "\"");
    m_names.push_back({name, address});
    WriteHosts();
    return true;
}

// If a later step fails, the targets already mounted stay in m_laid for the destructor to take
// off.
bool NameService::Lay(std::string* why) {
    m_laid.clear();
    m_layer = getpid();
    for (const char* file : {"hosts", "nsswitch.conf"}) {
        const std::string target = std::string("/etc/") + file;
        errno = 0;
        if (!IsFile(target)) return Fail(why, "the machine has no " + target + " to lay the rig's over");
        if (!Bind(*m_dir / file, target, m_laid, why)) return false;
    }
    // Often a link into a resolver service's folder; absent, nothing reads it.
    if (IsFile("/etc/resolv.conf") && !Bind(*m_dir / "resolv.conf", "/etc/resolv.conf", m_laid, why)) return false;
    // A caching daemon answers lookups before the name switch is read.
    std::vector<std::string> caches;
    // Where /var/run links to /run, both resolve to the same path and it is covered once.
    for (const char* dir : {"/run/nscd", "/var/run/nscd"}) {
        char* real = realpath(dir, nullptr);
        if (real && IsDir(real) && std::find(caches.begin(), caches.end(), real) == caches.end()) caches.push_back(real);
        free(real);
    }
    // An empty folder hides the daemon's socket, so clients fall back to the name switch.
    for (const std::string& dir : caches)
        if (!Bind(*m_dir / "empty", dir, m_laid, why)) return false;
    return true;
}

bool NameService::InForce() { return ReadFile("/etc/hosts").compare(0, sizeof kMark - 1, kMark) == 0; }

const char* MachineResolver::Name(Manner manner) {
    switch (manner) {
        case Manner::Refuse: return "refuse";
        case Manner::Hang: return "hang";
        case Manner::Answer: return "answer";
    }
    return "?";
}

MachineResolver::MachineResolver(Manner manner, bool web) : m_manner(manner), m_web(web), m_dir(new TempDir("resolver")) {}

MachineResolver::~MachineResolver() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        Join(m_pid);
    }
    if (m_out >= 0) close(m_out);
}

bool MachineResolver::Enter(std::string* why) {
    errno = 0;
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return Fail(why, "private mount and network namespaces");
    // A new mount namespace inherits shared propagation; without this the mounts below could show
    // up on the machine itself.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail(why, "a private mount tree");
    if (!LoopbackUp()) return Fail(why, "loopback");
    // As a machine whose lookups go to its name server has them; the test
    // rig's own files, if this process had them, go.
    WriteFile(*m_dir / "hosts", "127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    WriteFile(*m_dir / "nsswitch.conf", Switch(ReadFile("/etc/nsswitch.conf"), "files dns"));
    // One short try: a test that meets the silent server ends in seconds.
    WriteFile(*m_dir / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n");
    // Not kept for unmounting: these mounts vanish with the namespace.
    std::vector<std::string> laid;
    for (const char* file : {"hosts", "nsswitch.conf", "resolv.conf"}) {
        const std::string target = std::string("/etc/") + file;
        if (!IsFile(target)) return Fail(why, "the machine has no " + target);
        if (!Bind(*m_dir / file, target, laid, why)) return false;
    }
    // Started after unshare(), so the helper inherits the namespaces and shares this loopback.
    std::vector<std::string> args = {PythonInterpreter(), SourceDir() + "/tools/demorig/machine_resolver.py",
                                     "--manner", Name(m_manner)};
    if (m_web) args.push_back("--web");
    m_pid = StartHelper(args, m_out);
    errno = 0;
    if (m_pid < 0) return Fail(why, "cannot start the name server");
    const std::string first = ReadFirstLine(m_out, std::chrono::seconds(30));
    if (first != "ready\n") return Fail(why, "the name server did not start: " + first);
    return true;
}

// Returns every name seen so far, not just the new ones. An incomplete last line waits in
// m_partial for the next call.
std::vector<std::string> MachineResolver::Queries() {
    for (;;) {
        pollfd p{m_out, POLLIN, 0};
        // A zero timeout means read() is reached only when it will not block.
        if (m_out < 0 || poll(&p, 1, 0) <= 0) break;
        char buf[4096];
        const ssize_t n = read(m_out, buf, sizeof buf);
        if (n <= 0) break;
        m_partial.append(buf, static_cast<size_t>(n));
    }
    for (size_t nl; (nl = m_partial.find('\n')) != std::string::npos; m_partial.erase(0, nl + 1)) {
        const std::string line = m_partial.substr(0, nl);
        // "query example.org A" has its second space at 17, so 11 characters from 6 give
        // "example.org"; without that space the rest of the line is taken.
        if (line.compare(0, 6, "query ") == 0) m_queries.push_back(line.substr(6, line.find(' ', 6) - 6));
    }
    return m_queries;
}

bool LoopbackUp() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq request{};
    snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    // The current flags are read first so that setting IFF_UP keeps the others.
    bool ok = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    close(s);
    return ok;
}

}  // namespace TestSupport
