/*
 * Runs the Python update server as a child process on the loopback address and reads back what it
 * was asked. Start launches the script and waits for a line carrying the port, so Url is useful
 * only after it succeeds. The script appends its requests to a log in the object's temporary
 * folder, which Requests parses afresh at each call, also after Stop. The destructor stops the
 * child before that folder is removed.
 */
#include "testsupport/UpdateServer.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TestEnv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace TestSupport {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartLimit = std::chrono::seconds(30);

std::string InPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    }
    // Nothing matched in PATH, so this is an unchecked guess; a missing program shows up only when
    // it is started.
    return "/usr/bin/" + name;
}

// The value of a JSON string member in one log line; the script writes
// nothing but plain ASCII paths and headers.
std::string Field(const std::string& line, const std::string& key) {
    // The match needs exactly one space after the colon. From {"path": "/a", "range": null},
    // "path" gives "/a" and "range" gives an empty string, the same as a missing key.
    std::string tag = "\"" + key + "\": ";
    size_t at = line.find(tag);
    if (at == std::string::npos) return {};
    at += tag.size();
    if (line.compare(at, 4, "null") == 0 || at >= line.size() || line[at] != '"') return {};
    std::string out;
    for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
        // Drops the backslash and keeps the next character as it is, so an escaped quote does not
        // end the value.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        out += line[i];
    }
    return out;
}

}  // namespace

UpdateServer::UpdateServer() : UpdateServer(Options()) {}

UpdateServer::UpdateServer(Options o) : m_options(std::move(o)), m_dir(new TempDir("updateserver")) {
    m_root = *m_dir / "root";
    m_log = *m_dir / "requests.log";
    // The root exists from construction on, so files can be placed in it before Start.
    mkdir(m_root.c_str(), 0700);
}

UpdateServer::~UpdateServer() { Stop(); }

const std::string& UpdateServer::Root() const { return m_root; }

std::string UpdateServer::Url(const std::string& mode) const {
    return std::string(m_options.cert.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(m_port) + "/" +
           mode + "/";
}

bool UpdateServer::Start() {
    if (m_pid > 0) return true;
    const std::string python = PythonInterpreter();
    // -S: standard library only, no site hooks to pay for at every start
    std::vector<std::string> args = {python.find('/') == std::string::npos ? InPath(python) : python, "-S", "-u",
                                     SourceDir() + "/tools/updateserver/updateserver.py",
                                     "--root", m_root, "--log", m_log,
                                     "--chunk", std::to_string(m_options.chunk),
                                     "--interval-ms", std::to_string(m_options.intervalMs)};
    // Url picks its scheme by the same test, which keeps the two in agreement.
    if (!m_options.cert.empty()) {
        args.insert(args.end(), {"--cert", m_options.cert, "--key", m_options.key});
    }
    int out = -1;
    pid_t pid = StartHelper(args, out);
    if (pid < 0) return false;
    // Stored before the wait so that Stop can end the child if no READY line comes.
    m_pid = pid;
    std::string got = ReadFirstLine(out, kStartLimit);
    close(out);
    // The newline proves the line is whole; without it a port of 8080 could be read as 80.
    if (got.compare(0, 6, "READY ") != 0 || got.find('\n') == std::string::npos) {
        std::fprintf(stderr, "UpdateServer: no READY (got \"%s\")\n", got.c_str());
        Stop();
        return false;
    }
    m_port = std::atoi(got.c_str() + 6);
    return m_port > 0;
}

void UpdateServer::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    auto end = Clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms for about ten seconds, then kills; the blocking waitpid afterwards reaps
    // the child so no zombie remains.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    // Makes a repeated Stop do nothing and lets Start launch again.
    m_pid = -1;
}

std::vector<UpdateServer::Request> UpdateServer::Requests() const {
    std::vector<Request> out;
    std::stringstream lines(ReadFile(m_log));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) out.push_back(Request{Field(line, "path"), Field(line, "range")});
    }
    return out;
}

bool UpdateServer::MakeCertificate(const std::string& dir) {
    // The certificate names the IP address that Url uses, because clients check the host against
    // subjectAltName. -nodes leaves the key without a passphrase, so no prompt can block the
    // server. The folder must already exist.
    std::string cmd = "'" + InPath("openssl") + "' req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                      " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                      dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace TestSupport
