#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connmgr/WaitProcess.h"

namespace Connection {
namespace Dialup {

// The wvdial child of one connection: started as an argument vector (through
// sudo when it is installed), its standard error on a pipe, waited for on a
// thread of its own, and stopped with signals sent to it alone.
class WvdialProcess {
public:
    static const char* const c_strSudoFile;     // "/usr/bin/sudo"
    static const char* const c_strWvdialFile;   // "/usr/bin/wvdial"

    // How long each stopping signal is given before the next (ms).
    struct Limits {
        // wvdial hangs the modem up and ends pppd before it exits: seconds.
        unsigned hangUpMs = 15000;   // SIGINT
        unsigned terminateMs = 15000; // SIGTERM
        unsigned killMs = 5000;      // SIGKILL
        unsigned helperMs = 5000;    // a "sudo kill" helper
    };

    WvdialProcess();
    explicit WvdialProcess(const Limits& limits);
    // Stops a child that still runs.
    ~WvdialProcess();
    WvdialProcess(const WvdialProcess&) = delete;
    WvdialProcess& operator=(const WvdialProcess&) = delete;

    bool IsSudoPresent() const { return m_sudo; }
    const Limits& GetLimits() const { return m_limits; }
    // The program and arguments that run wvdial on a configuration file.
    static std::vector<std::string> Command(bool sudo, const std::string& configPath);

    // Starts wvdial; false when the pipe, the fork or the program's execution
    // fails (logged with the reason), and no child is left behind.
    bool Start(const std::string& configPath);

    // Waits at most `timeoutMs` for output: the bytes read, 0 for none.
    size_t Read(char* buffer, size_t size, unsigned timeoutMs);

    // Whether the child was started and has not ended yet.
    bool IsRunning() const;
    pid_t GetPid() const { return m_pid.load(); }
    // The child's wait status once it ended (see waitpid), else -1.
    int GetExitStatus() const;

    // Sends `signal` to the running child: kill(2); when that is refused
    // (a child running as root under sudo) and sudo is installed, through
    // "sudo kill -<signal> <pid>". False when nothing runs or both fail.
    bool Signal(int signal);
    // Waits at most `ms` for the child to end; true when it has.
    bool WaitEnd(unsigned ms) const;
    // Ends the child: SIGINT first when `hangUp` (the polite end of a call),
    // then SIGTERM, then SIGKILL, each given its limit. True once it ended.
    bool Stop(bool hangUp);

    // The signals sent so far, in order.
    std::vector<int> GetSignalsSent() const;

private:
    bool RunSudoKill(int signal, pid_t pid) const;
    void ClosePipe();

    Limits m_limits;
    bool m_sudo;
    std::atomic<pid_t> m_pid{0};
    std::unique_ptr<WaitProcess> m_wait;
    int m_read = -1;
    int m_write = -1;
    mutable std::mutex m_lock;
    std::vector<int> m_signals;
};

}  // namespace Dialup
}  // namespace Connection
