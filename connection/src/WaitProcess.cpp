/*
 * Reaps one child with waitpid, retrying when a signal interrupts, and stores its status only if
 * that child was reaped.
 */
#include "connmgr/WaitProcess.h"

#include <sys/wait.h>

#include <cerrno>

namespace Connection {

WaitProcess::WaitProcess(pid_t pid) : m_pid(pid) {}

WaitProcess::~WaitProcess() { Wait(); }

int WaitProcess::DoWork() {
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(m_pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc == m_pid) m_status = status;
    return 0;
}

}  // namespace Connection
