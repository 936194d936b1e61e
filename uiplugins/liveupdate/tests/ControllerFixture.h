/*
 * Gives controller tests a fresh settings store and controller, and a listener that turns their
 * events into short strings. A test publishes a signed package, writes the settings file, starts
 * the controller and then waits for a string to appear. Posted events arrive only while pending
 * events are processed, so a test has to drain or wait before it looks at the sink.
 */
#pragma once

#include <wx/app.h>
#include <wx/event.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "toolkit/Files.h"
#include "updateui/LiveUpdateSettings.h"
#include "updateui/MainControler.h"

namespace UpdateUiTest {

using EngineTest::Bytes;
using EngineTest::Narrow;
using EngineTest::W;
using EngineTest::Wide;
using UILiveUpdate::ILiveUpdateSettings;
using UILiveUpdate::MainControler;

// Every event the controller posts, in order, once delivered.
class Sink : public wxEvtHandler {
public:
    Sink() {
        Bind(wxEventTypeTag<UILiveUpdate::UILiveUpdateEvent>(MainControler::EVT_LIVEUPDATE_STATUS),
             [this](UILiveUpdate::UILiveUpdateEvent& e) {
                 // Progress reports are left out so that the list holds results only. Step 7
                 // ending with status 20 is kept as "status 7 20".
                 if (e.GetStatus() != LiveUpdateLib::LU_IN_PROGRESS)
                     events.push_back("status " + std::to_string(e.GetStep()) + " " + std::to_string(e.GetStatus()));
             });
        Bind(wxEventTypeTag<UILiveUpdate::UINewUpdateEvent>(MainControler::EVT_NEWUPDATE_STATUS),
             [this](UILiveUpdate::UINewUpdateEvent& e) {
                 events.push_back(e.GetUpdateState() ? "new true" : "new false");
             });
        Bind(wxEventTypeTag<UILiveUpdate::UIInstallerEvent>(MainControler::EVT_INSTALLER_STATUS),
             [this](UILiveUpdate::UIInstallerEvent& e) { events.push_back("installer " + std::to_string(e.GetResult())); });
    }
    // Searches everything received since the list was last cleared, so an event from an earlier
    // phase also counts. Clear the list before waiting for a repeat.
    bool Has(const std::string& event) const {
        for (const auto& e : events)
            if (e == event) return true;
        return false;
    }
    size_t CountOf(const std::string& event) const {
        size_t n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }
    std::vector<std::string> events;
};

inline void Drain() {
    // Without an application object nothing is delivered.
    if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
}

// Waits for `event`, delivering what the controller posts meanwhile.
inline bool WaitForEvent(Sink& sink, const std::string& event, int limitMs = 30000) {
    return TestSupport::WaitFor(
        [&] {
            // Handlers run here, on the waiting thread, so the sink's list needs no lock.
            Drain();
            return sink.Has(event);
        },
        std::chrono::milliseconds(limitMs));
}

// The engine's fixture with the plug-in's settings store and controller on
// top, the update server named in the settings file, and the stand-in
// installer recording into a file of the test.
class ControllerFixture : public EngineTest::EngineFixture {
protected:
    // These have to match the folders the controller appends to the server address, or it will not
    // find what PublishAt wrote.
    static constexpr const char* c_prodPath = "quintar/prod/cv_tarnquill_dovrel/linux";
    static constexpr const char* c_testPath = "quintar/test/cv_tarnquill_dovrel/linux";

    void SetUp() override {
        EngineFixture::SetUp();
        // A failed assertion in the base leaves only the base's SetUp, so it has to be checked for
        // here.
        if (HasFatalFailure()) return;
        setenv("UPDATEINSTALLER_RECORD", m_record.c_str(), 1);
        // A value left in the environment would change the installer's exit code or hold it at a
        // gate.
        unsetenv("UPDATEINSTALLER_EXIT");
        unsetenv("UPDATEINSTALLER_WAIT_FILE");
        // The store comes before the controller that uses it; TearDown releases them in the
        // reverse order.
        ILiveUpdateSettings::CreateInstance();
        MainControler::CreateInstance();
        Controler()->AddListener(&m_sink);
    }

    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp failed, when there may be no controller yet.
        if (Controler().IsValid()) {
            Controler()->Stop();
            // The sink is a member of the fixture and must not stay registered beyond its life.
            Controler()->RemoveListener(&m_sink);
        }
        MainControler::ReleaseInstance();
        ILiveUpdateSettings::ReleaseInstance();
        // The path manager is shared by the tests: a path left here would turn up in the next
        // test's installer arguments.
        Toolkit::PathManager::GetInstance()->SetMassStorageDataPath(W());
        unsetenv("UPDATEINSTALLER_RECORD");
        unsetenv("UPDATEINSTALLER_EXIT");
        unsetenv("UPDATEINSTALLER_WAIT_FILE");
        EngineFixture::TearDown();
    }

    static Toolkit::smart_ptr<MainControler> Controler() { return MainControler::GetInstance(); }
    static Toolkit::smart_ptr<ILiveUpdateSettings> Store() { return ILiveUpdateSettings::GetInstance(); }

    // The settings file: the test key and the servers.
    void PointAt(const std::string& address, const std::string& testAddress = "-") {
        // The public key belongs to the key set PublishAt signs with, so published packages pass
        // the check.
        std::string text = "[Signature]\nPublicKey=" + EngineTest::Keys::Get().Public() + "\n[Download]\nCAFile=\n" +
                           "[Server]\nAddress=" + address + "\n";
        // A dash writes no TestAddress line at all, while an empty string writes the key with no
        // value, so both cases can be tested.
        if (testAddress != "-") text += "TestAddress=" + testAddress + "\n";
        TestSupport::WriteFile(m_config / "liveupdate.ini", text);
    }

    // A signed package and its description in a folder of the server.
    void PublishAt(TestSupport::UpdateServer& server, const std::string& folder, const std::string& name,
                   const std::string& bytes, const std::string& version) {
        std::string dir = server.Root() + "/" + folder;
        // The quotes keep a path with blanks in one piece for the shell.
        ASSERT_EQ(0, std::system(("mkdir -p '" + dir + "'").c_str()));
        TestSupport::WriteFile(dir + "/" + name, bytes);
        // The file has to be written before it is signed. A test that wants a refused package
        // overwrites it afterwards.
        std::string description = EngineTest::Keys::Get().Sign(dir + "/" + name, version);
        ASSERT_FALSE(description.empty());
        TestSupport::WriteFile(dir + "/update.txt", description);
    }

    // The argument vectors the stand-in installer was started with.
    std::vector<std::vector<std::string>> InstallerRuns() const {
        // The record holds one argument per line and an empty line after each run: "-a", "b" and
        // an empty line give one run of two elements. A run whose closing line is not there yet is
        // not returned, so a half-written record does not count.
        std::vector<std::vector<std::string>> runs;
        std::string text = TestSupport::ReadFile(m_record);
        std::vector<std::string> current;
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = text.substr(start, nl - start);
            if (line.empty()) {
                runs.push_back(current);
                current.clear();
            } else {
                current.push_back(line);
            }
        }
        return runs;
    }

    Sink m_sink;
    TestSupport::TempDir m_records{"installer records"};
    // Built from m_records, which therefore has to be declared first.
    std::string m_record = m_records / "argv.txt";
};

}  // namespace UpdateUiTest
