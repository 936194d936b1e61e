#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Launcher {

// Starts `path` with `arguments` (argv[1..]) and reports whether it could be
// run: a close-on-exec pipe carries the exec error back. On success the
// child's id; on failure -1 with the error number in `error` (a child that
// could not exec is already reaped). The child keeps only descriptors 0 to 2
// and starts with no blocked signal.
pid_t StartChild(const std::string& path, const std::vector<std::string>& arguments, int& error);

// Finds a program among the processes by what it runs, not by the kernel's
// short command name (cut at 15 characters): a binary by /proc/<pid>/exe, a
// script (whose exe is its interpreter) by the script path in its command line.
class ProgramMatcher {
public:
    explicit ProgramMatcher(const std::string& path);

    const std::string& GetPath() const { return m_path; }
    // Whether process `pid` runs the program.
    bool Matches(pid_t pid) const;
    // Whether any process other than this one runs it.
    bool IsRunning() const;

private:
    static bool Matches(pid_t pid, const std::string& program, bool script);
    bool IsScript() const;
    std::string Resolved() const;

    std::string m_path;
};

// A child of this process. Its id stays reserved until it is reaped here, so
// the checks below cannot reach a recycled id; nothing else is waited for.
class OwnChild {
public:
    explicit OwnChild(pid_t pid) : m_pid(pid) {}

    pid_t GetPid() const { return m_pid; }
    // Reaps the child when it has ended; true while it runs.
    bool IsAlive();
    // Sends `signal` only when the child still runs unreaped.
    bool Signal(int signal);
    // Waits up to `limitMs` for the child to end; true when it ended.
    bool WaitForExit(unsigned limitMs, unsigned sliceMs = 50);

private:
    pid_t m_pid;
};

}  // namespace Launcher
