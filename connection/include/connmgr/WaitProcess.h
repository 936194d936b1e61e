#pragma once

#include <sys/types.h>

#include <atomic>

#include "toolkit/Thread.h"

namespace Connection {

// Waits on a thread of its own for a child process to end; its owner starts
// it with Run() and polls IsRunning() to learn whether the child still runs.
class WaitProcess : public Toolkit::Thread {
public:
    static constexpr int c_noStatus = -1;

    explicit WaitProcess(pid_t pid);
    // Waits for the thread, so for the child: its owner ends the child first.
    ~WaitProcess() override;

    pid_t GetPid() const { return m_pid; }
    // The child's wait status (see waitpid) once it ended, c_noStatus before or
    // when it could not be waited for.
    int GetExitStatus() const { return m_status; }

protected:
    int DoWork() override;

private:
    const pid_t m_pid;
    std::atomic<int> m_status{c_noStatus};
};

}  // namespace Connection
