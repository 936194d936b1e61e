#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace TestSupport {

// Locations of the source tree, the build tree and its install-layout stage.
std::string SourceDir();
std::string BinaryDir();
std::string StageDir();
std::string PluginsDir();
std::string ConfigDir();

// The Python interpreter the helpers (simulated modem, update server) run on:
// the real binary found when the build was configured, so that no launcher
// wrapper (a version manager's shim) runs at every start; python3 from PATH
// when that binary is gone.
std::string PythonInterpreter();

// A private temporary directory, removed with everything in it on destruction
// by the process that made it (a forked child that ends normally leaves its
// parent's folders alone).
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "mdtest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    int m_owner;
};

// For a forked child that ends with _exit: its temporary folders (and
// TMPDIR) go under `dir`, a folder its parent made and removes once the
// child has ended.
void PlaceTempDirsUnder(const std::string& dir);

// Points HOME, TMPDIR and XDG_RUNTIME_DIR at fresh temporary directories for
// the object's life, so nothing a test does touches the user's home, the
// shared /tmp or the session's runtime folder.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    std::string Home() const { return m_home.Path(); }
    std::string Tmp() const { return m_tmp.Path(); }
    std::string Runtime() const { return m_runtime.Path(); }

private:
    TempDir m_home;
    TempDir m_tmp;
    TempDir m_runtime;
    std::string m_oldHome, m_oldTmp, m_oldRuntime;
    bool m_hadHome, m_hadTmp, m_hadRuntime;
};

// Polls `condition` (every 1 ms at first, every 16 ms after the first
// 30 ms) until it holds or `limit` passes.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Waits until `value` has kept the same reading for `steady`, at most `limit`;
// false when it was still changing. For "it has stopped" without guessing how
// long stopping takes on a loaded machine.
bool WaitUntilSteady(const std::function<long long()>& value, std::chrono::milliseconds steady,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// What a program started with plain fork and exec (popen) finds open: the
// targets of its descriptors, one per line, as "ls -l /proc/self/fd" shows them.
std::string DescriptorsOfAStartedProgram();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
void RemoveTree(const std::string& path);

// Runs `fn` when the test program has run its tests (the test main calls the
// handlers, last registered first, before it checks that its temporary folder
// is empty): for what lives as long as the process, such as the display
// tests' runtime folder. Only the registering process runs them.
void AtTestProgramEnd(std::function<void()> fn);
void RunTestProgramEndHandlers();

// A file that can be neither read nor written for the object's life: a
// folder takes its place; the file, if it was there, is put back after.
class RefusingFile {
public:
    explicit RefusingFile(const std::string& path);
    ~RefusingFile();
    RefusingFile(const RefusingFile&) = delete;
    RefusingFile& operator=(const RefusingFile&) = delete;
    bool Refusing() const { return m_refusing; }

private:
    std::string m_path;
    bool m_kept = false;
    bool m_refusing = false;
};

}  // namespace TestSupport
