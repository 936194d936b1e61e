#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

// demorig started with its output (its own lines and the program's) on a pipe.
class RigProcess {
public:
    explicit RigProcess(std::vector<std::string> args) {
        args.insert(args.begin(), DEMORIG_PATH);
        m_pid = TestSupport::StartHelper(args, m_fd);
    }
    ~RigProcess() {
        if (m_pid > 0) {
            // Asked to stop, demorig ends the program and waits for it: killed
            // outright, it left the program running while the test removed its
            // folders, and the program's exit then put an error box on the
            // screen the next test of the process reads.
            kill(m_pid, SIGTERM);
            TestSupport::Join(m_pid, std::chrono::seconds(60));
        }
        if (m_fd >= 0) close(m_fd);
    }
    pid_t Pid() const { return m_pid; }

    // Reads output until a line satisfies `match` or `limit` passes; the
    // index of that line, or -1.
    int WaitLine(const std::function<bool(const std::string&)>& match,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        size_t checked = 0;
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (; checked < m_lines.size(); ++checked)
                if (match(m_lines[checked])) return static_cast<int>(checked);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return -1;
        }
    }
    int WaitLine(const std::string& exact, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return WaitLine([&](const std::string& l) { return l == exact; }, limit);
    }
    // The exit status, once every line has been read.
    int Finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        while (ReadSome(static_cast<int>(limit.count()))) {
        }
        int rc = TestSupport::Join(m_pid, limit);
        m_pid = -1;
        return rc;
    }
    const std::vector<std::string>& Lines() const { return m_lines; }
    std::string Output() const {
        std::string out;
        for (const std::string& l : m_lines) out += l + "\n";
        return out;
    }

private:
    bool ReadSome(int waitMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return false;
        char buf[4096];
        ssize_t n = read(m_fd, buf, sizeof buf);
        if (n <= 0) return false;
        m_partial.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = m_partial.find('\n')) != std::string::npos;) {
            m_lines.push_back(m_partial.substr(0, nl));
            m_partial.erase(0, nl + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
};
