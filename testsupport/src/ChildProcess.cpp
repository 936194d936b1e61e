/*
 * Starts child processes for tests and collects their results. Spawn runs a function in a fork and
 * Join reaps it within a time limit; StartHelper runs another program with its standard output on
 * a pipe, from which ReadFirstLine takes the opening line. The caller owns the pid and the pipe's
 * read end.
 */
#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    // -2 marks a child ended by a signal, apart from exit codes (0 to 255) and from -1 for a bad
    // pid or a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

pid_t StartHelper(const std::vector<std::string>& args, int& stdoutFd) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    if (pid == 0) {
        // Not killed by a signal of the test's thread, yet never outliving
        // a crashed test.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect; no signal would come then, so the
        // changed parent pid is checked.
        if (getppid() != parent) _exit(127);
        // The copy made by dup2 lacks the close-on-exec flag, so standard output survives execv
        // while both pipe ends go.
        dup2(out[1], STDOUT_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
#ifdef SYS_close_range
        if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
        {
            long maxfd = sysconf(_SC_OPEN_MAX);
            for (long fd = 3; fd < (maxfd > 0 ? maxfd : 1024); ++fd) close(static_cast<int>(fd));
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    stdoutFd = out[0];
    return pid;
}

std::string ReadFirstLine(int fd, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    std::string got;
    auto end = Clock::now() + limit;
    while (got.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    // May hold more than one line, or a piece without '\n' after a timeout, an error or end of
    // file; callers must look for the '\n'.
    return got;
}

}  // namespace TestSupport
