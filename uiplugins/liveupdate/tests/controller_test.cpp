// The update controller against the engine and the local update server.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ControllerFixture.h"
#include "settings/Dictionary.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ThreadWakeups.h"
#include "updateui/DownloadScreen.h"

namespace UpdateUiTest {
namespace {

using namespace LiveUpdateLib;
using TestSupport::ReadFile;
using TestSupport::UpdateServer;
using TestSupport::WaitFor;
using UILiveUpdate::InstallerCommand;
using UILiveUpdate::UpdateServers;

TEST(UpdateServerAddress, BaseUrlsUseHttpsUnlessTheSettingSaysOtherwise) {
    struct Case {
        const wchar_t* address;
        const wchar_t* expected;
    } cases[] = {
        {L"updates.example.org", L"https://updates.example.org/quintar/prod/cv_tarnquill_dovrel/linux/"},
        {L"https://updates.example.org/", L"https://updates.example.org/quintar/prod/cv_tarnquill_dovrel/linux/"},
        {L"http://127.0.0.1:8080/files", L"http://127.0.0.1:8080/files/quintar/prod/cv_tarnquill_dovrel/linux/"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(W(c.expected), UpdateServers::Join(c.address, UpdateServers::c_prodPath));

    UpdateServers servers;
    servers.production = L"prod.example.org";
    EXPECT_EQ(W(L"https://prod.example.org/quintar/prod/cv_tarnquill_dovrel/linux/"), servers.BaseUrl(true))
        << "no test server configured: the production server stays";
    servers.test = L"test.example.org";
    EXPECT_EQ(W(L"https://test.example.org/quintar/test/cv_tarnquill_dovrel/linux/"), servers.BaseUrl(true));
}

// The installer gets one element per argument: blanks stay inside their element.
TEST(InstallerArguments, AreAVectorAndAZipNeedsAMassStorage) {
    InstallerCommand plain = InstallerCommand::Make(L"mobiledash", L"/opt/my apps/bin", L"/tmp/dl dir/", L"pkg 2.bin",
                                                    W());
    EXPECT_TRUE(plain.allowed);
    EXPECT_EQ((std::vector<std::string>{"-apname", "mobiledash", "-appath", "/opt/my apps/bin", "-tmppath",
                                        "/tmp/dl dir/", "-filename", "pkg 2.bin"}),
              plain.arguments);
    InstallerCommand stick = InstallerCommand::Make(L"a", L"/b", L"/c", L"pkg.ZIP", L"/media/my stick");
    EXPECT_TRUE(stick.allowed);
    ASSERT_EQ(10u, stick.arguments.size());
    EXPECT_EQ("-mspath", stick.arguments[8]);
    EXPECT_EQ("/media/my stick", stick.arguments[9]);
    EXPECT_FALSE(InstallerCommand::Make(L"a", L"/b", L"/c", L"pkg.ZIP", W()).allowed);
    EXPECT_FALSE(InstallerCommand::Make(L"a", L"/b", L"/c", W(), W()).allowed);
}

class Controller : public ControllerFixture {
protected:
    // Server, package and a started controller that found it.
    void StartWithPackage(UpdateServer& server, const std::string& bytes, const std::string& version = "2.0") {
        PublishAt(server, c_prodPath, "pkg.bin", bytes, version);
        ASSERT_TRUE(server.Start());
        PointAt(server.Url("files"));
        Controler()->Start();
        ASSERT_TRUE(Controler()->IsReady());
        EXPECT_EQ(Wide(server.Url("files")) + L"quintar/prod/cv_tarnquill_dovrel/linux/", Controler()->CurrentBaseUrl());
    }

    void Download() {
        Controler()->SetStep(LU_STEP_CHECK_DOWNLOAD);
        ASSERT_TRUE(WaitForEvent(m_sink, "status 3 0"));
        Store()->SetLastVersion(Controler()->GetVersion());
        Controler()->SetStep(LU_STEP_PACKAGE);
    }
};

TEST_F(Controller, AUserCheckFindsTheNewVersion) {
    UpdateServer server;
    StartWithPackage(server, Bytes(5000));
    Controler()->SetStep(LU_STEP_CHECK_USER);
    ASSERT_TRUE(WaitForEvent(m_sink, "new true"));
    EXPECT_TRUE(Controler()->IsUpdateChecked());
    EXPECT_TRUE(Controler()->IsUpdateAvailable());
    EXPECT_EQ(W(L"2.0"), Controler()->GetVersion());
    EXPECT_EQ(W(L"5000"), Controler()->GetFileSize());
}

// A description that cannot be fetched, or that is no description, is an
// error of its own, not "no new version".
TEST_F(Controller, AFailedCheckIsReportedAsSuch) {
    UpdateServer server;
    const std::string dir = server.Root() + "/" + c_prodPath;
    ASSERT_EQ(0, std::system(("mkdir -p '" + dir + "'").c_str()));
    TestSupport::WriteFile(dir + "/update.txt", EngineTest::Noise(400));
    ASSERT_TRUE(server.Start());
    for (const char* mode : {"status/404", "files"}) {
        SCOPED_TRACE(mode);
        m_sink.events.clear();
        PointAt(server.Url(mode));
        Controler()->Start();
        Controler()->SetStep(LU_STEP_CHECK_USER);
        ASSERT_TRUE(WaitForEvent(m_sink, "status 2 1")) << ::testing::PrintToString(m_sink.events);
        EXPECT_FALSE(m_sink.Has("new true"));
        EXPECT_FALSE(Controler()->IsUpdateChecked());
        Controler()->Stop();
    }
}

// The installer gets the exact vector, paths with blanks included, and only
// after the engine accepted the package; LastVersion goes once it succeeded.
TEST_F(Controller, AnAcceptedPackageStartsTheInstallerWithItsArgumentVector) {
    TestSupport::TempDir stick("my stick");
    Toolkit::PathManager::GetInstance()->SetMassStorageDataPath(Wide(stick.Path()));
    UpdateServer server;
    const std::string data = Bytes(20000);
    StartWithPackage(server, data);
    Download();
    ASSERT_TRUE(WaitForEvent(m_sink, "installer 0"));
    auto paths = Toolkit::PathManager::GetInstance();
    std::vector<std::string> expected = {"-apname",   Narrow(paths->GetApplicationName()),
                                         "-appath",   Narrow(paths->GetApplicationPath()),
                                         "-tmppath",  Narrow(Engine()->GetUpdatePath()),
                                         "-filename", "pkg.bin",
                                         "-mspath",   stick.Path()};
    auto runs = InstallerRuns();
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(expected, runs[0]);
    EXPECT_EQ(data, ReadFile(PackagePath()));
    W last = L"x";
    Store()->GetLastVersion(last);
    EXPECT_TRUE(last.empty());
    // The engine's result came first, then the installer's.
    EXPECT_LT(std::find(m_sink.events.begin(), m_sink.events.end(), "status 7 0"),
              std::find(m_sink.events.begin(), m_sink.events.end(), "installer 0"));
}

// A failed install keeps what a retry needs: the package, LastVersion, and a pending download.
TEST_F(Controller, AFailedInstallIsReportedAndKeepsThePackage) {
    setenv("UPDATEINSTALLER_EXIT", "3", 1);
    UpdateServer server;
    StartWithPackage(server, Bytes(8000));
    Download();
    ASSERT_TRUE(WaitForEvent(m_sink, "installer 3"));
    W last;
    Store()->GetLastVersion(last);
    EXPECT_EQ(W(L"2.0"), last);
    bool pending = false;
    Store()->GetDownloadPending(pending);
    EXPECT_TRUE(pending);
    EXPECT_TRUE(Toolkit::PathManager::FileExists(Wide(PackagePath())));
}

// A package changed after signing is refused: deleted, LastVersion emptied, no installer.
TEST_F(Controller, ARejectedPackageIsDeletedAndNeverInstalled) {
    UpdateServer server;
    StartWithPackage(server, Bytes(6000));
    TestSupport::WriteFile(server.Root() + "/" + c_prodPath + "/pkg.bin", Bytes(6000, 2));
    Download();
    ASSERT_TRUE(WaitForEvent(m_sink, "status 7 20"));
    // The controller clears up after it has passed the report on.
    EXPECT_TRUE(WaitFor([&] {
        W last;
        Store()->GetLastVersion(last);
        return last.empty() && !Toolkit::PathManager::FileExists(Wide(PackagePath()));
    }));
    EXPECT_TRUE(InstallerRuns().empty());
    EXPECT_FALSE(m_sink.Has("installer 0"));
}

// The installer runs off the engine's listener lock: while it runs, the
// engine still reports; and Stop does not wait for it.
TEST_F(Controller, TheInstallerNeitherHoldsTheEngineNorStop) {
    TestSupport::TempDir gate("gate");
    setenv("UPDATEINSTALLER_WAIT_FILE", (gate / "go").c_str(), 1);
    UpdateServer server;
    StartWithPackage(server, Bytes(4000));
    Download();
    ASSERT_TRUE(WaitForEvent(m_sink, "status 7 0"));
    ASSERT_TRUE(WaitFor([&] { return Controler()->IsInstallerRunning(); }));
    Controler()->SetStep(LU_STEP_CHECK_USER);
    EXPECT_TRUE(WaitForEvent(m_sink, "status 2 0")) << "the engine could not report while the installer ran";
    EXPECT_TRUE(Controler()->IsInstallerRunning());
    auto before = std::chrono::steady_clock::now();
    Controler()->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    TestSupport::WriteFile(gate / "go", "");
    // The installer polls for the gate: a loaded machine can hold it a while.
    EXPECT_TRUE(WaitFor([&] { return InstallerRuns().size() == 1; }, std::chrono::seconds(60)));
    Drain();
    EXPECT_FALSE(m_sink.Has("installer 0")) << "an abandoned installer reports nothing";
}

// With no next-check time stored, the schedule checks soon after it starts,
// finds the version, posts it and stores the next check one frequency later.
TEST_F(Controller, TheScheduleChecksFindsAndStoresTheNextCheck) {
    Store()->SetUpdateValues(true, 24, true);
    UpdateServer server;
    PublishAt(server, c_prodPath, "pkg.bin", Bytes(3000), "2.0");
    ASSERT_TRUE(server.Start());
    PointAt(server.Url("files"));
    MainControler::Periods fast;
    fast.passMs = 100;
    fast.idleMs = 100;
    fast.startDelaySeconds = 0;
    Controler()->SetPeriods(fast);
    Toolkit::DateTime started;
    started.Now();
    Controler()->Start();
    ASSERT_TRUE(WaitForEvent(m_sink, "status 5 0"));
    ASSERT_TRUE(WaitFor([&] {
        Drain();
        return m_sink.CountOf("new true") >= 3;
    })) << "the new version is announced at every pass";
    Toolkit::smart_ptr<Toolkit::DateTime> next;
    Store()->GetNextDateTime(next);
    long long hours = (next->GetMilliseconds() - started.GetMilliseconds()) / 1000;
    EXPECT_GE(hours, 24 * 3600 - 5);
    EXPECT_LE(hours, 24 * 3600 + 60);
    // Stored once per start: later passes leave it.
    Toolkit::smart_ptr<Toolkit::DateTime> again;
    size_t seen = m_sink.CountOf("new true");
    ASSERT_TRUE(WaitFor([&] {
        Drain();
        return m_sink.CountOf("new true") >= seen + 2;
    }));
    Store()->GetNextDateTime(again);
    EXPECT_TRUE(*again == *next);
}

// A start reads the configuration file once, the schedule's stored
// next-check time included, and goes by what it read: the test server and
// the frequency. The only other opening is the next check stored after it.
TEST_F(Controller, AStartOpensTheConfigurationOnceAndUsesWhatIsStored) {
    Store()->SetUpdateValues(true, 48, true);
    Store()->SetTestUrlState(true);
    Store()->SetLastVersion(W());
    // Long past: a check is due at the first pass.
    Store()->SetNextDateTime(Toolkit::smart_ptr<Toolkit::DateTime>(new Toolkit::DateTime(2020, 1, 1, 0, 0, 0)));
    UpdateServer server;
    PublishAt(server, c_testPath, "pkg.bin", Bytes(3000, 3), "3.0");
    ASSERT_TRUE(server.Start());
    PointAt(server.Url("files"), server.Url("files"));
    MainControler::Periods fast;
    fast.passMs = 100;
    fast.idleMs = 100;
    fast.startDelaySeconds = 0;
    Controler()->SetPeriods(fast);
    Toolkit::DateTime started;
    started.Now();
    const unsigned long opens = Preferences::Dictionary::OpenCount();
    Controler()->Start();
    EXPECT_EQ(opens + 1, Preferences::Dictionary::OpenCount());
    // The next check is stored one frequency after the check; each look at
    // it here is an opening of its own, counted apart.
    unsigned long looks = 0;
    long long seconds = 0;
    ASSERT_TRUE(WaitFor([&] {
        Drain();
        Toolkit::smart_ptr<Toolkit::DateTime> next;
        Store()->GetNextDateTime(next);
        ++looks;
        seconds = (next->GetMilliseconds() - started.GetMilliseconds()) / 1000;
        return seconds > 0;
    }));
    EXPECT_GE(seconds, 48 * 3600 - 5);
    EXPECT_LE(seconds, 48 * 3600 + 60);
    Controler()->Stop();
    EXPECT_EQ(opens + 2 + looks, Preferences::Dictionary::OpenCount())
        << "the start's reading and the stored next check";
    EXPECT_EQ(W(L"3.0"), Controler()->GetVersion());
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("/files/quintar/test/cv_tarnquill_dovrel/linux/update.txt", requests.back().path);
}

// Between passes the schedule thread sleeps until the pass's time or the stop.
TEST_F(Controller, TheScheduleSleepsBetweenPassesAndStopsAtOnce) {
    PointAt("https://updates.example.org");
    // A sanitizer's runtime starts its own thread with the process's first
    // one: started here, it is not taken for one of the controller's.
    std::thread([] {}).join();
    const std::vector<int> before = TestSupport::ThreadIds();
    Controler()->Start();
    ASSERT_TRUE(Controler()->IsScheduleRunning());
    std::vector<int> started;
    for (int tid : TestSupport::ThreadIds())
        if (std::find(before.begin(), before.end(), tid) == before.end()) started.push_back(tid);
    ASSERT_FALSE(started.empty());
    // Counted from the moment each has reached its wait.
    ASSERT_TRUE(WaitFor([&] {
        for (int tid : started)
            if (!TestSupport::ThreadSettled(tid)) return false;
        return true;
    }));
    std::vector<long long> sleeps;
    for (int tid : started) sleeps.push_back(TestSupport::ThreadSleeps(tid));
    // Passes are seconds apart: a thread polling its stop wakes several times here.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (size_t i = 0; i < started.size(); ++i)
        EXPECT_LE(TestSupport::ThreadSleeps(started[i]) - sleeps[i], 1) << "thread " << started[i];
    Controler()->Stop();
    EXPECT_FALSE(Controler()->IsScheduleRunning());
}

// Closing while a check waits on a server that answers one byte every few
// seconds: Stop ends the schedule and returns without the server's answer.
TEST_F(Controller, StopDoesNotWaitForACheckOnASlowServer) {
    UpdateServer::Options slow;
    slow.chunk = 1;
    slow.intervalMs = 5000;
    UpdateServer server(slow);
    PublishAt(server, c_prodPath, "pkg.bin", Bytes(3000), "2.0");
    ASSERT_TRUE(server.Start());
    PointAt(server.Url("slow"));
    Controler()->Start();
    Controler()->SetStep(LU_STEP_CHECK_USER);
    ASSERT_TRUE(WaitFor([&] { return !server.Requests().empty(); })) << "the check never reached the server";
    Controler()->Stop();
    EXPECT_FALSE(Controler()->IsScheduleRunning());
    EXPECT_FALSE(Controler()->IsUpdateChecked()) << "Stop waited for the server's answer";
}

// The hidden switch changes between the configured servers only.
TEST_F(Controller, SwitchingServersTakesTheTestServerAtOnce) {
    UpdateServer server;
    PublishAt(server, c_prodPath, "pkg.bin", Bytes(3000), "2.0");
    PublishAt(server, c_testPath, "pkg.bin", Bytes(3000, 3), "3.0");
    ASSERT_TRUE(server.Start());
    PointAt(server.Url("files"), server.Url("files"));
    Controler()->Start();
    ASSERT_TRUE(Controler()->HasTestServer());
    Store()->SetTestUrlState(true);
    EXPECT_TRUE(Controler()->SwitchUrl());
    ASSERT_TRUE(WaitForEvent(m_sink, "new true"));
    // The button stops blinking at once; the new server's answer follows.
    auto& e = m_sink.events;
    EXPECT_LT(std::find(e.begin(), e.end(), "new false"), std::find(e.begin(), e.end(), "new true"));
    EXPECT_EQ(W(L"3.0"), Controler()->GetVersion());
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("/files/quintar/test/cv_tarnquill_dovrel/linux/update.txt", requests.back().path);
}

// The plug-in may be activated again after a deactivation: the controller
// starts afresh and listens to the engine again.
TEST_F(Controller, StartsAgainAfterStop) {
    UpdateServer server;
    PublishAt(server, c_prodPath, "pkg.bin", Bytes(3000), "2.0");
    ASSERT_TRUE(server.Start());
    PointAt(server.Url("files"));
    Controler()->Start();
    Controler()->Start();
    Controler()->Stop();
    EXPECT_FALSE(Controler()->IsScheduleRunning());
    Controler()->Start();
    EXPECT_TRUE(Controler()->IsScheduleRunning());
    Controler()->SetStep(LU_STEP_CHECK_USER);
    ASSERT_TRUE(WaitForEvent(m_sink, "new true"));
    EXPECT_EQ(1u, m_sink.CountOf("status 2 0")) << "one listener registration, not two";
}

TEST_F(Controller, AnEmptyTestAddressMeansNoTestServer) {
    PointAt("https://updates.example.org", "");
    Store()->SetTestUrlState(true);
    Controler()->Start();
    EXPECT_FALSE(Controler()->HasTestServer());
    EXPECT_EQ(W(L"https://updates.example.org/quintar/prod/cv_tarnquill_dovrel/linux/"), Controler()->CurrentBaseUrl());
}

}  // namespace
}  // namespace UpdateUiTest

namespace UpdateUiTest {
namespace {

// No estimate until there is one: nothing elapsed, nothing received, or no
// known total; otherwise single-precision rate and truncation.
TEST(TimeLeft, IsEstimatedOnlyFromWhatIsKnown) {
    const unsigned long long unknown = ~0ull;
    struct Case {
        unsigned long long total, received;
        long long elapsed;
        bool known;
        uint32_t left;
    } cases[] = {
        {10000000, 2000000, 4000, true, 16000},
        {10u << 20, 2u << 20, 4000, true, 15999},
        {10000000, 2000000, 0, false, 0},
        {10000000, 0, 4000, false, 0},
        {unknown, 2000000, 4000, false, 0},
        {1000, 2000, 4000, false, 0},
        {5000, 5000, 4000, true, 0},
    };
    for (const auto& c : cases) {
        uint32_t left = 12345;
        EXPECT_EQ(c.known, UILiveUpdate::EstimateTimeLeft(c.total, c.received, c.elapsed, left)) << c.total << " " << c.received;
        if (c.known) {
            EXPECT_EQ(c.left, left) << c.total << " " << c.received;
        }
    }
}

}  // namespace
}  // namespace UpdateUiTest
