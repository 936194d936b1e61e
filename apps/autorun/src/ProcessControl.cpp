/*
 * Starts child processes, finds running programs through /proc, and signals and reaps children.
 * StartChild returns a pid that the caller wraps in an OwnChild, which forgets the number once the
 * child is reaped, as the system may then give it to another process. ProgramMatcher is
 * independent of this and recognises a program by its file, whoever started it.
 */
#include "autorun/ProcessControl.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

namespace Launcher {

namespace {

std::string ReadLink(const std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buffer, sizeof(buffer) - 1);
    if (n <= 0) return std::string();
    // readlink adds no closing zero byte, so the length has to come from n.
    return std::string(buffer, static_cast<size_t>(n));
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::string();
    return buffer;
}

// The words in cmdline end with a zero byte, so empty arguments are kept. A process that has
// already gone gives an empty list.
std::vector<std::string> CommandLine(pid_t pid) {
    std::vector<std::string> words;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string word;
    while (std::getline(in, word, '\0')) words.push_back(word);
    return words;
}

}  // namespace

pid_t StartChild(const std::string& path, const std::vector<std::string>& arguments, int& error) {
    error = 0;
    // Built before the fork: the child of a threaded process may not allocate.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec is what reports success: a working exec closes the child's end and the parent
    // reads 0 bytes, while a failed one sends errno through the pipe.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    sigset_t none;
    sigemptyset(&none);

    pid_t pid = fork();
    if (pid < 0) {
        error = errno;
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        const int report = pipeFds[1];
        // Closes inherited descriptors from 3 up on both sides of the report pipe: with report 7,
        // that is 3 to 6 and then 8 upwards. With report 3 the first range would be empty, hence
        // the test.
        if (report > 3) close_range(3, static_cast<unsigned>(report) - 1, 0);
        close_range(static_cast<unsigned>(report) + 1, ~0u, 0);
        // A blocked or ignored signal stays so across exec. Without these resets the program might
        // not react to the SIGTERM that is used to stop it.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        execv(path.c_str(), argv.data());
        int code = errno;
        ssize_t ignored = write(report, &code, sizeof(code));
        (void)ignored;
        // Unlike exit, this does not run the exit handlers or flush the stdio buffers copied from
        // the parent.
        _exit(127);
    }
    // Must come before the read: while the parent holds a write end itself, the read would not see
    // the end of the pipe.
    close(pipeFds[1]);
    int code = 0;
    ssize_t n;
    do {
        n = read(pipeFds[0], &code, sizeof(code));
    } while (n < 0 && errno == EINTR);
    close(pipeFds[0]);
    if (n == static_cast<ssize_t>(sizeof(code))) {
        // The exec failed: the child ends at once; reap it now.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        error = code;
        return -1;
    }
    return pid;
}

ProgramMatcher::ProgramMatcher(const std::string& path) : m_path(path) {}

bool ProgramMatcher::IsScript() const {
    std::ifstream in(m_path, std::ios::binary);
    char head[2] = {0, 0};
    in.read(head, 2);
    return in.gcount() == 2 && head[0] == '#' && head[1] == '!';
}

// /proc shows the file behind symbolic links, so the path is resolved before comparing. A path
// that cannot be resolved is compared as given.
std::string ProgramMatcher::Resolved() const {
    std::string real = RealPath(m_path);
    return real.empty() ? m_path : real;
}

bool ProgramMatcher::Matches(pid_t pid) const {
    if (m_path.empty()) return false;
    return Matches(pid, Resolved(), IsScript());
}

bool ProgramMatcher::Matches(pid_t pid, const std::string& program, bool script) {
    const std::string base = "/proc/" + std::to_string(pid);
    // For a script this link names the interpreter, so scripts have to be found by their command
    // line instead.
    if (!script) return ReadLink(base + "/exe") == program;
    // "#!interpreter [option]" runs as: interpreter [option] script ...
    const std::vector<std::string> words = CommandLine(pid);
    // In "/bin/sh -e /opt/run", word 1 is the option and does not match, and word 2 is the script.
    // Later words are the script's own arguments and must not count.
    for (size_t i = 1; i < words.size() && i <= 2; ++i) {
        std::string candidate = words[i];
        if (candidate.empty()) continue;
        // A relative name is taken from that process's working directory, not from ours.
        if (candidate[0] != '/') candidate = ReadLink(base + "/cwd") + "/" + candidate;
        if (candidate == program || RealPath(candidate) == program) return true;
    }
    return false;
}

bool ProgramMatcher::IsRunning() const {
    if (m_path.empty()) return false;
    // Resolved once for the whole walk through /proc instead of once per process.
    const std::string program = Resolved();
    const bool script = IsScript();
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (!found) {
        dirent* entry = readdir(proc);
        if (!entry) break;
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        const pid_t pid = static_cast<pid_t>(atol(entry->d_name));
        if (pid != self) found = Matches(pid, program, script);
    }
    closedir(proc);
    return found;
}

bool OwnChild::IsAlive() {
    if (m_pid <= 0) return false;
    pid_t r;
    do {
        r = waitpid(m_pid, nullptr, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    // Ended and reaped now, or no longer a child of ours: never signal it again.
    m_pid = 0;
    return false;
}

bool OwnChild::Signal(int signal) {
    // An unreaped child keeps its pid reserved, so after this check the number cannot belong to
    // another process.
    if (!IsAlive()) return false;
    return kill(m_pid, signal) == 0;
}

// Checks at least once, even with a limit of 0, and may overrun by about one slice: limit 100 and
// slice 30 check near 0, 30, 60, 90 and 120, where it gives up.
bool OwnChild::WaitForExit(unsigned limitMs, unsigned sliceMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (!IsAlive()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
    }
}

}  // namespace Launcher
