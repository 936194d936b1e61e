/*
 * Gives launcher tests their own copies of fake programs and a log directory that shows which
 * processes were started. The constructor sets FAKEAPP_LOG before a test starts anything, because
 * children inherit the environment at that moment. The query methods then read the files that the
 * fakes leave there. Names passed to Started are remembered, and the destructor uses them to end
 * leftover processes.
 */
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "autorun/ApplicationStartEvent.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"

// Fake programs write "<name>.<pid>" into the directory named by FAKEAPP_LOG.
class LauncherFixture {
public:
    LauncherFixture() {
        // An unset and an empty variable are treated alike: both are unset again at the end.
        m_oldLog = getenv("FAKEAPP_LOG") ? getenv("FAKEAPP_LOG") : "";
        setenv("FAKEAPP_LOG", m_log.Path().c_str(), 1);
    }
    ~LauncherFixture() {
        // Whatever a test left running is ended here.
        for (const auto& name : m_names) {
            Launcher::ProgramMatcher program(Fake(name));
            // The name is already in m_names, so Started does not add to the list while this loop
            // walks it.
            for (pid_t pid : Started(name)) {
                // A logged process may have ended and its pid may now belong to another program,
                // so the file is compared before the kill.
                if (program.Matches(pid)) kill(pid, SIGKILL);
            }
        }
        if (m_oldLog.empty())
            unsetenv("FAKEAPP_LOG");
        else
            setenv("FAKEAPP_LOG", m_oldLog.c_str(), 1);
    }

    // A private copy of a fake program: a launcher counts every process of a
    // program, so tests running side by side must not share one.
    std::string Fake(const std::string& name) {
        const std::string copy = m_bin / name;
        struct stat st;
        if (stat(copy.c_str(), &st) != 0) {
            TestSupport::WriteFile(copy, TestSupport::ReadFile(std::string(AUTORUN_FAKES_DIR) + "/" + name));
            // The copy needs the execute bit, or exec would refuse it.
            chmod(copy.c_str(), 0755);
        }
        return copy;
    }
    // Widens byte by byte, which is right for plain ASCII text but not for multi-byte UTF-8.
    static TString<wchar_t> Wide(const std::string& s) { return TString<wchar_t>(s.begin(), s.end()); }

    // Ids of the processes of `name` that have written their file.
    std::vector<pid_t> Started(const std::string& name) {
        if (std::find(m_names.begin(), m_names.end(), name) == m_names.end()) m_names.push_back(name);
        std::vector<pid_t> pids;
        DIR* dir = opendir(m_log.Path().c_str());
        if (!dir) return pids;
        while (dirent* e = readdir(dir)) {
            std::string file = e->d_name;
            // For "app", the file "app.12" counts. "apple.12" fails this prefix test, and
            // "app.12.term" fails the digit test below.
            if (file.compare(0, name.size() + 1, name + ".") != 0) continue;
            std::string rest = file.substr(name.size() + 1);
            if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) continue;
            pids.push_back(static_cast<pid_t>(atol(rest.c_str())));
        }
        closedir(dir);
        return pids;
    }
    // Counts start files, so processes that have already ended are included.
    bool WaitStarted(const std::string& name, size_t count) {
        return TestSupport::WaitFor([&] { return Started(name).size() >= count; });
    }
    std::string Arguments(const std::string& name, pid_t pid) {
        return TestSupport::ReadFile(m_log / (name + "." + std::to_string(pid)));
    }
    bool GotTerm(const std::string& name, pid_t pid) {
        struct stat st;
        return stat((m_log / (name + "." + std::to_string(pid) + ".term")).c_str(), &st) == 0;
    }
    // Signal 0 only probes. A child that has ended but is not yet reaped still exists, so this
    // becomes true after the reaping.
    static bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

    // The entry has no filters, so it starts for any port unless the test adds some.
    static Toolkit::smart_ptr<AppConf> Entry(const std::string& path, const std::string& args = std::string()) {
        Toolkit::smart_ptr<AppConf> entry(new AppConf);
        entry->m_executablePath = Wide(path);
        entry->m_arguments = Wide(args);
        return entry;
    }

    // The directories outlive the destructor's body, which still reads the start files and the
    // copies.
    TestSupport::TempDir m_log{"autorun-fakes"};
    TestSupport::TempDir m_bin{"autorun-bin"};
    TestSupport::ScopedCaptureLogger m_capture;

private:
    std::string m_oldLog;
    std::vector<std::string> m_names;
};
