#include "dialup/WvdialProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "toolkit/Logger.h"
#include "toolkit/Process.h"
#include "toolkit/Thread.h"

namespace Connection {
namespace Dialup {

const char* const WvdialProcess::c_strSudoFile = "/usr/bin/sudo";
const char* const WvdialProcess::c_strWvdialFile = "/usr/bin/wvdial";

namespace {

bool IsFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Runs `argv` as a child and waits for it at most `limitMs`; the child's
// error output is the caller's. Used for the "sudo kill" helper only.
bool RunAndWait(const std::vector<std::string>& argv, unsigned limitMs) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    const uint32_t start = Toolkit::GetTickCount();
    for (;;) {
        const pid_t rc = waitpid(pid, &status, WNOHANG);
        if (rc == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (rc < 0 && errno != EINTR) return false;
        if (Toolkit::TicksSince(start) >= limitMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        Toolkit::Thread::Sleep(10);
    }
}

}  // namespace

WvdialProcess::WvdialProcess() : WvdialProcess(Limits()) {}

WvdialProcess::WvdialProcess(const Limits& limits) : m_limits(limits), m_sudo(IsFile(c_strSudoFile)) {}

WvdialProcess::~WvdialProcess() {
    if (IsRunning()) Stop(false);
    // A child that outlived SIGKILL keeps its waiter: joining it would hang.
    if (m_wait && m_wait->IsRunning()) (void)m_wait.release();
    ClosePipe();
}

std::vector<std::string> WvdialProcess::Command(bool sudo, const std::string& configPath) {
    if (sudo) return {c_strSudoFile, "sudo", "wvdial", "--config", configPath};
    return {c_strWvdialFile, "wvdial", "--config", configPath};
}

bool WvdialProcess::Start(const std::string& configPath) {
    if (m_pid.load() != 0) return false;   // one child per object
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        TK_LOG(0, L"Unable to create a pipe: " << strerror(errno));
        return false;
    }
    // Closed by a successful exec; carries errno when the execution fails, so
    // a missing program is an error at once rather than a quiet end.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        TK_LOG(0, L"Unable to create a pipe: " << strerror(errno));
        close(output[0]);
        close(output[1]);
        return false;
    }
    const std::vector<std::string> command = Command(m_sudo, configPath);
    std::vector<char*> argv;
    for (size_t i = 1; i < command.size(); ++i) argv.push_back(const_cast<char*>(command[i].c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        TK_LOG(0, L"Unable to fork: " << strerror(errno));
        for (int fd : {output[0], output[1], report[0], report[1]}) close(fd);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        dup2(output[1], STDERR_FILENO);   // dup2 clears close-on-exec on the copy
        execv(command[0].c_str(), argv.data());
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(126);
    }
    close(report[1]);
    int error = 0;
    ssize_t n;
    do {
        n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        TK_LOG(0, L"Unable to run " << command[0].c_str() << L": " << strerror(error));
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(output[0]);
        close(output[1]);
        return false;
    }
    m_read = output[0];
    // Kept open until the end so that the reader never sees an end of file
    // while pppd, which inherits wvdial's error output, outlives it.
    m_write = output[1];
    // The waiter exists before the pid is published: Cancel() on another
    // thread looks at the pid first.
    m_wait.reset(new WaitProcess(pid));
    m_pid = pid;
    if (!m_wait->Run()) {
        // No waiter: end the child here rather than leave it unwatched.
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_wait.reset();
        m_pid = 0;
        ClosePipe();
        TK_LOG(0, L"Unable to start the wvdial waiter");
        return false;
    }
    return true;
}

size_t WvdialProcess::Read(char* buffer, size_t size, unsigned timeoutMs) {
    if (m_read < 0) {
        Toolkit::Thread::Sleep(timeoutMs);
        return 0;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(m_read, &set);
    timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    const int rc = select(m_read + 1, &set, nullptr, nullptr, &tv);
    if (rc <= 0) return 0;
    const ssize_t n = read(m_read, buffer, size);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool WvdialProcess::IsRunning() const { return m_pid.load() != 0 && m_wait && m_wait->IsRunning(); }

int WvdialProcess::GetExitStatus() const { return m_wait ? m_wait->GetExitStatus() : -1; }

bool WvdialProcess::Signal(int signal) {
    const pid_t pid = m_pid.load();
    if (pid <= 0 || !IsRunning()) return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_signals.push_back(signal);
    }
    if (kill(pid, signal) == 0) return true;
    const int error = errno;
    if (error == EPERM && m_sudo) {
        // A child running as root under sudo refuses our signal; sudo's own
        // kill may send it. An argument vector, no shell.
        return RunSudoKill(signal, pid);
    }
    TK_LOG(0, L"Unable to signal wvdial: " << strerror(error));
    return false;
}

bool WvdialProcess::RunSudoKill(int signal, pid_t pid) const {
    const bool done = RunAndWait({c_strSudoFile, "kill", "-" + std::to_string(signal), std::to_string(pid)},
                                 m_limits.helperMs);
    if (!done) TK_LOG(0, L"Unable to signal wvdial through sudo");
    return done;
}

bool WvdialProcess::WaitEnd(unsigned ms) const {
    const uint32_t start = Toolkit::GetTickCount();
    while (IsRunning()) {
        if (Toolkit::TicksSince(start) >= ms) return false;
        Toolkit::Thread::Sleep(20);
    }
    return true;
}

bool WvdialProcess::Stop(bool hangUp) {
    if (!IsRunning()) return true;
    if (hangUp) {
        Signal(SIGINT);
        if (WaitEnd(m_limits.hangUpMs)) return true;
    }
    Signal(SIGTERM);
    if (WaitEnd(m_limits.terminateMs)) return true;
    TK_LOG(0, L"wvdial did not end on SIGTERM; killing it");
    Signal(SIGKILL);
    if (WaitEnd(m_limits.killMs)) return true;
    TK_LOG(0, L"wvdial still runs after SIGKILL");
    return false;
}

std::vector<int> WvdialProcess::GetSignalsSent() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_signals;
}

void WvdialProcess::ClosePipe() {
    CloseFd(m_read);
    CloseFd(m_write);
}

}  // namespace Dialup
}  // namespace Connection
