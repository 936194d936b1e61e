/*
 * Gives tests their build paths, temporary folders, a redirected environment, polling waits and
 * small file helpers. Temporary folders are made under one shared base, which moves only through
 * PlaceTempDirsUnder, and are removed by the process that made them. Work registered for the end
 * of the program is likewise tied to one process, so forked children neither delete nor run what
 * they inherited.
 */
#include "testsupport/TestEnv.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace TestSupport {

std::string SourceDir() { return MD_SOURCE_DIR; }

std::string PythonInterpreter() {
    // A configured interpreter that cannot be executed falls back to the bare name, which has no
    // slash and still has to be looked up in PATH.
    const std::string configured = MD_PYTHON;
    if (!configured.empty() && access(configured.c_str(), X_OK) == 0) return configured;
    return "python3";
}
std::string BinaryDir() { return MD_BINARY_DIR; }
std::string StageDir() { return MD_STAGE_DIR; }
std::string PluginsDir() { return MD_PLUGINS_DIR; }
std::string ConfigDir() { return MD_CONFIG_DIR; }

namespace {

// Always under the real /tmp (or the runner's TMPDIR captured at start),
// never under a TMPDIR that another ScopedHome has redirected.
std::string& TempBase() {
    // The environment is read once, at the first call; an empty TMPDIR counts as unset.
    static std::string base = [] {
        const char* t = std::getenv("TMPDIR");
        return std::string(t && *t ? t : "/tmp");
    }();
    return base;
}

}  // namespace

void PlaceTempDirsUnder(const std::string& dir) {
    // The base steers later TempDir objects, the variable steers libraries and child processes;
    // folders already made stay where they are.
    TempBase() = dir;
    setenv("TMPDIR", dir.c_str(), 1);
}

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = TempBase() + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    m_path = buf.data();
    m_owner = static_cast<int>(getpid());
}

TempDir::~TempDir() {
    if (getpid() == m_owner) RemoveTree(m_path);
}

namespace {

struct ProgramEnd {
    std::mutex lock;
    std::vector<std::function<void()>> handlers;
    pid_t owner = 0;
};

ProgramEnd& TheProgramEnd() {
    static ProgramEnd* end = new ProgramEnd();  // outlives every static that registers
    return *end;
}

}  // namespace

void AtTestProgramEnd(std::function<void()> fn) {
    ProgramEnd& end = TheProgramEnd();
    std::lock_guard<std::mutex> hold(end.lock);
    // Owner 0 means nothing is registered yet: the first caller claims the list and hooks the exit
    // once.
    if (end.owner == 0) {
        end.owner = getpid();
        // A program without the test main still runs them.
        std::atexit(RunTestProgramEndHandlers);
    }
    // A child forked after that inherits the parent's pid as owner, so what it registers is
    // dropped.
    if (end.owner == getpid()) end.handlers.push_back(std::move(fn));
}

void RunTestProgramEndHandlers() {
    ProgramEnd& end = TheProgramEnd();
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard<std::mutex> hold(end.lock);
        if (end.owner != getpid()) return;
        // Taking the list under the lock makes a second call find it empty, and running it
        // unlocked lets a handler register another without deadlock.
        handlers.swap(end.handlers);
    }
    // Last registered runs first, so a handler may rely on what was set up before it.
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)();
}

void RemoveTree(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link is itself unlinked and its target stays
    // untouched.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                RemoveTree(path + "/" + n);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

ScopedHome::ScopedHome() : m_home("mdhome"), m_tmp("mdtmp"), m_runtime("mdrun") {
    const char* h = std::getenv("HOME");
    const char* t = std::getenv("TMPDIR");
    const char* r = std::getenv("XDG_RUNTIME_DIR");
    // Unset and empty are different states, and the flag lets the destructor restore the right
    // one.
    m_hadHome = h != nullptr;
    m_hadTmp = t != nullptr;
    m_hadRuntime = r != nullptr;
    if (h) m_oldHome = h;
    if (t) m_oldTmp = t;
    if (r) m_oldRuntime = r;
    setenv("HOME", m_home.Path().c_str(), 1);
    setenv("TMPDIR", m_tmp.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
}

// The variables are restored before the member folders are deleted; nested objects must end in
// reverse order.
ScopedHome::~ScopedHome() {
    if (m_hadHome)
        setenv("HOME", m_oldHome.c_str(), 1);
    else
        unsetenv("HOME");
    if (m_hadTmp)
        setenv("TMPDIR", m_oldTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    if (m_hadRuntime)
        setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // Quick looks first (most conditions hold within a few milliseconds),
    // then slower ones: a wait of seconds wakes about 60 times a second
    // instead of 200, each wake costing a sanitizer build a condition call.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // The condition is tried before the clock, so even a zero limit gets one look.
        if (condition()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        // The sleep is cut to the time left, which puts the last look right at the limit.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
}

// Samples about every 10 ms; a change that reverts between two samples goes unnoticed. With 50 ms
// asked for and the last change seen at 30 ms, success comes at 80 ms at the earliest.
bool WaitUntilSteady(const std::function<long long()>& value, std::chrono::milliseconds steady,
                     std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    long long last = value();
    auto since = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto now = std::chrono::steady_clock::now();
        const long long current = value();
        if (current != last) {
            last = current;
            since = now;
        } else if (now - since >= steady) {
            return true;
        }
        if (now >= end) return false;
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// A folder standing at the path makes opening it for writing fail even for root, whom permission
// bits would not stop.
RefusingFile::RefusingFile(const std::string& path) : m_path(path) {
    m_kept = rename(path.c_str(), (path + ".kept").c_str()) == 0;
    m_refusing = mkdir(path.c_str(), 0700) == 0;
}

RefusingFile::~RefusingFile() {
    // The folder must go first, since a file cannot be renamed over a directory.
    if (m_refusing) rmdir(m_path.c_str());
    if (m_kept) rename((m_path + ".kept").c_str(), m_path.c_str());
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string DescriptorsOfAStartedProgram() {
    std::string out;
    // Here /proc/self is the ls process, so the list shows the descriptors it inherited besides
    // its own.
    FILE* p = popen("ls -l /proc/self/fd/ 2>/dev/null", "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

}  // namespace TestSupport
