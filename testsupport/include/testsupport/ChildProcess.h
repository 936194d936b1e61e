#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace TestSupport {

// Runs `fn` in a forked copy of this process; the child's exit code is fn's
// result. The child leaves with _exit, so no test fixture or static object is
// torn down twice.
pid_t Spawn(const std::function<int()>& fn);

// The exit code of a child: -1 when waiting failed or the child did not end
// within `limit` (it is then killed and reaped), -2 when it ended by a signal.
int Join(pid_t pid, std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

}  // namespace TestSupport
