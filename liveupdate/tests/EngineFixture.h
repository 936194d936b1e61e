#pragma once

#include <gtest/gtest.h>
#include <wx/init.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "autoupd/Updater.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"
#include "testsupport/UpdateServer.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"
#include "toolkit/Version.h"

inline void PrintTo(const TString<wchar_t>& s, std::ostream* os) { *os << Toolkit::UTF8::ToUTF8(s); }

namespace EngineTest {

using W = TString<wchar_t>;
using LiveUpdateLib::Updater;

inline W Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }
inline std::string Narrow(const W& s) { return Toolkit::UTF8::ToUTF8(s); }

// Every (step, status) the engine reports, in order.
class Recorder : public LiveUpdateLib::LiveUpdateEvent {
public:
    void OnDownloadProgress(LiveUpdateLib::LiveUpdateStep step, LiveUpdateLib::LiveUpdateStatus status,
                            bool&) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.emplace_back(step, status);
        m_changed.notify_all();
    }
    std::vector<std::pair<int, int>> Events() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    // Results only: the progress reports (7, 19) left out.
    std::vector<std::pair<int, int>> Results() {
        std::vector<std::pair<int, int>> out;
        for (auto& e : Events()) {
            if (e.second != LiveUpdateLib::LU_IN_PROGRESS) out.push_back(e);
        }
        return out;
    }
    size_t Count(int step, int status) {
        size_t n = 0;
        for (auto& e : Events()) n += e.first == step && e.second == status;
        return n;
    }
    // The status of the next result of `step` after the `seen` results so
    // far; -1 when none comes within the limit.
    int NextResult(int step, size_t& seen, int limitMs = 30000) {
        std::unique_lock<std::mutex> lock(m_lock);
        int found = -1;
        m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
            size_t results = 0;
            for (auto& e : m_events) {
                if (e.second == LiveUpdateLib::LU_IN_PROGRESS) continue;
                if (results++ < seen) continue;
                if (e.first == step) {
                    found = e.second;
                    seen = results;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int, int>> m_events;
};

// Keys made once for the test program by the project's signing script.
class Keys {
public:
    static Keys& Get() {
        // Its folder goes when the program has run its tests, before the
        // program checks its temporary folder.
        static Keys* keys = [] {
            auto* made = new Keys();
            TestSupport::AtTestProgramEnd([made] { delete made; });
            return made;
        }();
        return *keys;
    }
    const std::string& Private() const { return m_private; }
    const std::string& Public() const { return m_public; }

    // Signs `package` for `version`; the description text.
    std::string Sign(const std::string& package, const std::string& version) const {
        return Run("sign '" + m_private + "' '" + package + "' '" + version + "'");
    }

    static std::string Run(const std::string& arguments) {
        // The resolved interpreter: a version manager's python3 in PATH
        // starts a dozen processes per signature.
        std::string cmd = "PYTHON='" + TestSupport::PythonInterpreter() + "' bash '" + TestSupport::SourceDir() +
                          "/scripts/sign-package.sh' " + arguments;
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            if (pclose(p) != 0) out.clear();
        }
        return out;
    }

private:
    Keys() : m_dir("updatekeys") {
        m_private = m_dir / "update-key.pem";
        m_public = Run("keygen '" + m_private + "'");
        while (!m_public.empty() && m_public.back() == '\n') m_public.pop_back();
    }
    TestSupport::TempDir m_dir;
    std::string m_private;
    std::string m_public;
};

// A private HOME and TMPDIR, the path and version singletons, a settings file
// with the test key, the engine and a listener; loopback traffic only.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        m_ownVersion = !Toolkit::Version::GetInstance().IsValid();
        if (m_ownVersion) Toolkit::Version::CreateInstance();
        Toolkit::PathManager::CreateInstance();
        Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(m_config.Path()));
        ASSERT_FALSE(Keys::Get().Public().empty()) << "the signing script (openssl) failed";
        WriteSettings(Keys::Get().Public());
        Updater::CreateInstance();
        m_recorder = new Recorder;
        m_listener = Toolkit::smart_ptr<LiveUpdateLib::LiveUpdateEvent>(m_recorder);
        Engine()->AddListener(m_listener);
    }

    void TearDown() override {
        if (Engine().IsValid()) Engine()->RemoveListener(m_listener);
        Updater::ReleaseInstance();
        Toolkit::PathManager::ReleaseInstance();
        if (m_ownVersion) Toolkit::Version::ReleaseInstance();
    }

    static Toolkit::smart_ptr<Updater> Engine() { return Updater::GetInstance(); }

    void WriteSettings(const std::string& publicKey, const std::string& authorities = "") {
        TestSupport::WriteFile(m_config / "liveupdate.ini", "[Signature]\nPublicKey=" + publicKey +
                                                                "\n[Download]\nCAFile=" + authorities + "\n");
    }

    // The package and its signed description on the server.
    void Publish(TestSupport::UpdateServer& server, const std::string& name, const std::string& bytes,
                 const std::string& version) {
        TestSupport::WriteFile(server.Root() + "/" + name, bytes);
        std::string description = Keys::Get().Sign(server.Root() + "/" + name, version);
        ASSERT_FALSE(description.empty());
        TestSupport::WriteFile(server.Root() + "/update.txt", description);
    }

    bool Init(const std::string& baseUrl, bool resume = true, const std::string& lastVersion = "") {
        return Engine()->LiveUpdateManager(W(), Wide(baseUrl), L"update.txt", resume, Wide(lastVersion));
    }

    // Runs a step and gives its result, once the engine has finished with
    // it: the engine goes back to idle only after every listener has had the
    // result, on the fetch's thread, and takes the same step asked before
    // that for the one still running (it does nothing).
    int Step(LiveUpdateLib::LiveUpdateStep step) {
        Engine()->SetStep(step);
        const int result = m_recorder->NextResult(step, m_seen);
        EXPECT_TRUE(TestSupport::WaitFor([] { return !Engine()->IsDownloadRunning(); }, std::chrono::seconds(30)))
            << "the step's thread still runs after its result";
        return result;
    }

    std::string PackagePath() {
        W path;
        Engine()->GetUpdateFullFileName(path);
        return Narrow(path);
    }

    TestSupport::ScopedHome m_home;
    wxInitializer m_wx;
    TestSupport::ScopedCaptureLogger m_log;
    TestSupport::TempDir m_config{"updateconfig"};
    Recorder* m_recorder = nullptr;
    Toolkit::smart_ptr<LiveUpdateLib::LiveUpdateEvent> m_listener;
    size_t m_seen = 0;
    bool m_ownVersion = false;
};

inline std::string Bytes(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + i / 509) & 0xFF);
    return s;
}

// Bytes that are no description: the same noise on every run.
inline std::string Noise(size_t n, unsigned seed = 400) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

}  // namespace EngineTest
