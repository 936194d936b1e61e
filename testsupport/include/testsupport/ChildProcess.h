#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// Runs `fn` in a forked copy of this process; the child's exit code is fn's
// result. The child leaves with _exit, so no test fixture or static object is
// torn down twice.
pid_t Spawn(const std::function<int()>& fn);

// The exit code of a child: -1 when waiting failed or the child did not end
// within `limit` (it is then killed and reaped), -2 when it ended by a signal.
int Join(pid_t pid, std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

// Starts a helper program of the test tooling (args[0] is its path) with its
// standard output on a pipe whose read end lands in `stdoutFd`, and standard
// input from /dev/null. It keeps no descriptor of the test (an open pty slave
// would hide a closed port from it) and is sent SIGTERM when the test dies.
// Returns its pid, or -1.
pid_t StartHelper(const std::vector<std::string>& args, int& stdoutFd);

// The first line a helper writes on `fd` (with its line end), or what came
// before `limit` ran out or the pipe closed.
std::string ReadFirstLine(int fd, std::chrono::milliseconds limit);

}  // namespace TestSupport
