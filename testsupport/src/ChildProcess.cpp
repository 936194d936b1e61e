#include "testsupport/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "testsupport/TestEnv.h"

namespace TestSupport {

pid_t Spawn(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    return pid;
}

int Join(pid_t pid, std::chrono::milliseconds limit) {
    if (pid <= 0) return -1;
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) {
        // A hung child must not outlive the test.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace TestSupport
