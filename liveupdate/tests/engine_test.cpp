#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "EngineFixture.h"
#include "autoupd/LiveUpdateModule.h"
#include "fetchkit/fetchkit.h"
#include "testsupport/ChildProcess.h"
#include "toolkit/LibModule.h"

namespace EngineTest {
namespace {

using namespace LiveUpdateLib;
using TestSupport::ReadFile;
using TestSupport::UpdateServer;
using TestSupport::WaitFor;
using TestSupport::WriteFile;

unsigned long long Received() {
    unsigned long long total = 0, received = 0;
    Updater::GetInstance()->GetStats(total, received);
    return received;
}

UpdateServer::Options Slow() {
    UpdateServer::Options o;
    o.chunk = 8192;
    o.intervalMs = 100;
    return o;
}

TEST_F(EngineFixture, InitialisationNeedsADescriptionName) {
    EXPECT_FALSE(Engine()->LiveUpdateManager(W(), L"http://127.0.0.1:1/", W(), true, W()));
    EXPECT_TRUE(Engine()->LiveUpdateManager(W(), L"http://127.0.0.1:1/", L"update.txt", true, W()));
    std::vector<std::pair<int, int>> expected = {{LU_STEP_INIT, LU_NO_DESCRIPTION_NAME}, {LU_STEP_INIT, LU_OK}};
    EXPECT_EQ(expected, m_recorder->Events());
}

// With no last version, newer than the running program (1.0.332.3) is new;
// with one, that very version is (a download to continue), and so is any
// version newer than both it and the running program.
TEST_F(EngineFixture, TheVersionRuleDecidesNewAndResumedVersions) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    struct Case {
        const char* last;
        const char* offered;
        int status;
    } cases[] = {
        {"", "1.0.332.4", LU_OK}, {"", "2", LU_OK},        {"", "1.0.332.3", LU_NO_NEW_VERSION},
        {"", "1.0.332", LU_NO_NEW_VERSION},
        {"2.0", "2.0", LU_OK},    {"2.0", "2.1", LU_OK},    {"2.0", "1.9", LU_NO_NEW_VERSION},
        {"0.9", "1.0", LU_NO_NEW_VERSION}, {"0.9", "1.0.332.4", LU_OK},
    };
    ASSERT_EQ(0, W(Toolkit::Version::GetInstance()->ToString()).compare(L"1.0.332.3"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.last) + " / " + c.offered);
        WriteFile(server.Root() + "/update.txt", std::string("name#pkg.bin\nversion#") + c.offered + "\nsize#42\n");
        ASSERT_TRUE(Init(server.Url("files"), true, c.last));
        EXPECT_EQ(c.status, Step(LU_STEP_CHECK_USER));
        EXPECT_EQ(c.status == LU_OK, Engine()->IsNewVersionAvailable());
        EXPECT_EQ(Wide(c.status == LU_OK ? c.offered : c.last), Engine()->GetVersion());
        EXPECT_EQ(L"42", Engine()->GetFileSize());
    }
}

// A listener that takes 300 ms over each description result.
class SlowListener : public LiveUpdateEvent {
public:
    void OnDownloadProgress(LiveUpdateStep step, LiveUpdateStatus status, bool&) override {
        if (step == LU_STEP_CHECK_USER && status != LU_IN_PROGRESS)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
};

// The bytes left by an unfinished download of the stored version are continued
// for that version only: a newer one starts from nothing.
TEST_F(EngineFixture, ANewerVersionDoesNotContinueTheOlderPartialPackage) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    // A name of its own: the download folder is shared with tests running beside it.
    const std::string name = "stale" + std::to_string(getpid()) + ".bin";
    WriteFile(server.Root() + "/update.txt", "name#" + name + "\nversion#2.0\nsize#42\n");
    ASSERT_TRUE(Init(server.Url("files"), true, "2.0"));
    // A listener after the recorder that takes its time, as a screen's can on
    // a loaded machine: the engine is back to idle only after it.
    Toolkit::smart_ptr<LiveUpdateEvent> slow(new SlowListener);
    Engine()->AddListener(slow);
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_USER));
    const std::string path = PackagePath();
    ASSERT_FALSE(path.empty());
    WriteFile(path, "half of 2.0");
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_USER));
    // Until the description's thread has ended the counts are its transfer's.
    ASSERT_TRUE(WaitFor([&] { return !Engine()->IsDownloadRunning(); }));
    unsigned long long total = 0, received = 0;
    Engine()->GetStats(total, received);
    EXPECT_EQ(11u, received);

    WriteFile(server.Root() + "/update.txt", "name#" + name + "\nversion#2.1\nsize#42\n");
    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_USER));
    EXPECT_EQ(L"2.1", Engine()->GetVersion());
    ASSERT_TRUE(WaitFor([&] { return !Engine()->IsDownloadRunning(); }));
    Engine()->GetStats(total, received);
    EXPECT_EQ(0u, received);
    EXPECT_NE(0, access(path.c_str(), F_OK));
    unlink(path.c_str());
    Engine()->RemoveListener(slow);
}

TEST_F(EngineFixture, APackageBeforeAnyDescriptionIsRefusedAtOnce) {
    ASSERT_TRUE(Init("http://127.0.0.1:1/"));
    Engine()->SetStep(LU_STEP_PACKAGE);
    EXPECT_EQ(std::make_pair(int(LU_STEP_PACKAGE), int(LU_NO_DESCRIPTION_READ)), m_recorder->Events().back());
}

// The screens pause a download by stopping it without a report and resume it
// with a description check and a new package fetch, which continues the
// partial file from its size.
TEST_F(EngineFixture, DownloadIsStoppedAndContinuedFromItsSize) {
    UpdateServer server(Slow());
    const std::string data = Bytes(400000);
    Publish(server, "pkg.bin", data, "2.0");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Init(server.Url("slow")));

    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    Engine()->SetStep(LU_STEP_PACKAGE);
    ASSERT_TRUE(WaitFor([&] { return m_recorder->Count(LU_STEP_PACKAGE, LU_IN_PROGRESS) >= 1; }));
    ASSERT_TRUE(WaitFor([] { return Received() >= 100000; }, std::chrono::seconds(30)));
    unsigned long long total = 0, received = 0;
    Engine()->GetStats(total, received);
    EXPECT_EQ(400000u, total);
    Engine()->StopDownload(false);
    ASSERT_TRUE(WaitFor([&] { return !Engine()->IsDownloadRunning(); }));
    const std::string path = PackagePath();
    const size_t partial = ReadFile(path).size();
    ASSERT_GT(partial, 0u);
    ASSERT_LT(partial, data.size());
    EXPECT_EQ(data.substr(0, partial), ReadFile(path));

    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_RESUME));
    // The thread ends just after its report; the counts then are the stored ones.
    ASSERT_TRUE(WaitFor([&] { return !Engine()->IsDownloadRunning(); }));
    Engine()->GetStats(total, received);
    EXPECT_EQ(0u, total);
    EXPECT_EQ(partial, received);

    EXPECT_EQ(LU_OK, Step(LU_STEP_PACKAGE));
    EXPECT_EQ(data, ReadFile(path));
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("/slow/pkg.bin", requests.back().path);
    EXPECT_EQ("bytes=" + std::to_string(partial) + "-", requests.back().range);
    // Nothing but the progress reports and the final result of the package.
    std::vector<std::pair<int, int>> results = {{LU_STEP_INIT, LU_OK},
                                                {LU_STEP_CHECK_DOWNLOAD, LU_OK},
                                                {LU_STEP_CHECK_RESUME, LU_OK},
                                                {LU_STEP_PACKAGE, LU_OK}};
    EXPECT_EQ(results, m_recorder->Results());
    EXPECT_EQ(L"pkg.bin", Engine()->GetUpdateFileName());

    // No progress report follows the result.
    size_t beats = m_recorder->Count(LU_STEP_PACKAGE, LU_IN_PROGRESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(Updater::c_uHeartbeatMs + 500));
    EXPECT_EQ(beats, m_recorder->Count(LU_STEP_PACKAGE, LU_IN_PROGRESS));
    EXPECT_EQ(std::make_pair(int(LU_STEP_PACKAGE), int(LU_OK)), m_recorder->Events().back());
}

TEST_F(EngineFixture, APausedDownloadHoldsAndGoesOn) {
    UpdateServer server(Slow());
    const std::string data = Bytes(300000);
    Publish(server, "pkg.bin", data, "2.0");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Init(server.Url("slow")));
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_USER));
    // The description fetch is over once its thread has ended.
    ASSERT_TRUE(WaitFor([] { return !Updater::GetInstance()->IsDownloadRunning(); }));
    EXPECT_FALSE(Engine()->PauseDownload());

    Engine()->SetStep(LU_STEP_PACKAGE);
    ASSERT_TRUE(WaitFor([] { return Received() >= 50000; }));
    ASSERT_TRUE(Engine()->PauseDownload());
    EXPECT_TRUE(Engine()->IsPaused());
    ASSERT_TRUE(TestSupport::WaitUntilSteady([] { return static_cast<long long>(Received()); },
                                             std::chrono::milliseconds(1000)));
    unsigned long long held = Received();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LE(Received() - held, 32768u);
    EXPECT_TRUE(Engine()->IsDownloadRunning());
    ASSERT_TRUE(Engine()->ResumeDownload());
    EXPECT_FALSE(Engine()->IsPaused());
    EXPECT_EQ(LU_OK, m_recorder->NextResult(LU_STEP_PACKAGE, m_seen));
    EXPECT_EQ(data, ReadFile(PackagePath()));
}

// A package is accepted only with a matching CRC and a signature of the
// configured key over its bytes, name and version.
TEST_F(EngineFixture, PackagesThatDoNotCheckOutAreRefused) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    const std::string data = Bytes(20000);
    Publish(server, "old.bin", Bytes(1000, 7), "1.5");
    const std::string oldSignature = ReadFile(server.Root() + "/update.txt");
    const std::string foreign = Keys::Run("sign '" + Keys::Get().Private() + "' '" + server.Root() + "/old.bin' 2.0");

    auto line = [](const std::string& description, const std::string& key) {
        size_t at = description.find(key + "#");
        return description.substr(at, description.find('\n', at) + 1 - at);
    };
    auto without = [&](std::string description, const std::string& key) {
        std::string l = line(description, key);
        description.erase(description.find(l), l.size());
        return description;
    };
    auto replaced = [&](std::string description, const std::string& key, const std::string& value) {
        std::string l = line(description, key);
        description.replace(description.find(l), l.size(), key + "#" + value + "\n");
        return description;
    };

    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> edit;
        std::string publicKey;
        int status;
        const wchar_t* log;
    } cases[] = {
        {"signed", [](const std::string& d) { return d; }, Keys::Get().Public(), LU_OK, L"Package signature verified"},
        {"wrong crc", [&](const std::string& d) { return replaced(d, "crc", "12345"); }, Keys::Get().Public(),
         LU_PACKAGE_REJECTED, L"CRC remote: 12345"},
        {"no signature", [&](const std::string& d) { return without(d, "sig"); }, Keys::Get().Public(),
         LU_PACKAGE_REJECTED, L"carries no signature"},
        {"another package's signature",
         [&](const std::string& d) { return replaced(d, "sig", line(foreign, "sig").substr(4, 88)); },
         Keys::Get().Public(), LU_PACKAGE_REJECTED, L"does not verify"},
        // An older signed package offered as a newer version.
        {"replayed version",
         [&](const std::string& d) { return replaced(d, "sig", line(oldSignature, "sig").substr(4, 88)); },
         Keys::Get().Public(), LU_PACKAGE_REJECTED, L"does not verify"},
        {"no key configured", [](const std::string& d) { return d; }, "", LU_PACKAGE_REJECTED,
         L"no update public key"},
        {"another key", [](const std::string& d) { return d; }, std::string(43, 'B') + "=", LU_PACKAGE_REJECTED,
         L"does not verify"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Publish(server, "pkg.bin", data, "2.0");
        WriteFile(server.Root() + "/update.txt", c.edit(ReadFile(server.Root() + "/update.txt")));
        WriteSettings(c.publicKey);
        ASSERT_TRUE(Init(server.Url("files"), false));
        ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
        EXPECT_EQ(c.status, Step(LU_STEP_PACKAGE));
        EXPECT_TRUE(m_log->Has(c.log));
        // The package stays for the screens to delete.
        EXPECT_EQ(data, ReadFile(PackagePath()));
    }
}

// A name is refused before it becomes a path, a URL or an argument.
TEST_F(EngineFixture, ADescriptionWithAnUnsafeNameIsRefused) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    const std::string outside = m_home.Tmp() + "/evil.bin";
    for (const char* name : {"../evil.bin", "..", "sub/pkg.bin", "a b.bin", "pkg.bin;rm"}) {
        SCOPED_TRACE(name);
        WriteFile(outside, "keep");
        WriteFile(server.Root() + "/update.txt", std::string("name#") + name + "\nversion#2.0\ncrc#1\n");
        ASSERT_TRUE(Init(server.Url("files"), false));
        EXPECT_EQ(LU_RETRIEVAL_FAILED, Step(LU_STEP_CHECK_DOWNLOAD));
        EXPECT_TRUE(m_log->Has(L"unsafe package name"));
        EXPECT_EQ(LU_NO_DESCRIPTION_READ, Step(LU_STEP_PACKAGE));
        EXPECT_EQ("", PackagePath());
        EXPECT_EQ("keep", ReadFile(outside));
    }
}

// A description that cannot be fetched is a failure, never "no new version".
TEST_F(EngineFixture, FailedFetchesGiveTheirStatus) {
    UpdateServer server;
    Publish(server, "pkg.bin", Bytes(100000), "2.0");
    ASSERT_TRUE(server.Start());
    struct Case {
        std::string base;
        LiveUpdateStep step;
        int status;
    } cases[] = {
        {server.Url("status/404"), LU_STEP_CHECK_USER, LU_RETRIEVAL_FAILED},
        {server.Url("status/500"), LU_STEP_CHECK_PERIODIC, LU_RETRIEVAL_FAILED},
        {server.Url("redirect"), LU_STEP_CHECK_USER, LU_RETRIEVAL_FAILED},
        {server.Url("files") + "nothing/", LU_STEP_CHECK_USER, LU_RETRIEVAL_FAILED},
        {"http://127.0.0.1:1/", LU_STEP_CHECK_USER, LU_RETRIEVAL_FAILED},
        {server.Url("status/404"), LU_STEP_PACKAGE, LU_NO_NEW_VERSION},
        {server.Url("redirect"), LU_STEP_PACKAGE, LU_NO_NEW_VERSION},
        {server.Url("drop"), LU_STEP_PACKAGE, LU_RETRIEVAL_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base + " step " + std::to_string(c.step));
        if (c.step == LU_STEP_PACKAGE) {
            ASSERT_TRUE(Init(server.Url("files"), false));
            ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
            ASSERT_TRUE(Engine()->ChangeUrl(Wide(c.base)));
        } else {
            ASSERT_TRUE(Init(c.base, false));
        }
        EXPECT_EQ(c.status, Step(c.step));
    }
    EXPECT_FALSE(Engine()->ChangeUrl(W()));
}

// A description the engine cannot use (bytes that are no description, no
// version, a version that is no dotted number) is a failed fetch, as one that
// did not come: "no new version" would tell the user he is up to date and the
// screens would drop a paused package. Nothing of it is kept to download from.
TEST_F(EngineFixture, AnUnusableDescriptionIsAFailedFetch) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    const std::string noise = Noise(400);
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"400 random bytes", noise},
        {"random bytes with a stray key", noise.substr(0, 200) + "\nname#pkg.bin\n" + noise.substr(200)},
        {"nothing", ""},
        {"no version", "name#pkg.bin\nsize#42\n"},
        {"an empty version", "name#pkg.bin\nversion#\nsize#42\n"},
        {"a version in words", "name#pkg.bin\nversion#two\nsize#42\n"},
        {"a version with a suffix", "name#pkg.bin\nversion#2.0 beta\nsize#42\n"},
        {"a version of five parts", "name#pkg.bin\nversion#2.0.0.0.1\nsize#42\n"},
    };
    // A first check, and the check before a paused download goes on.
    const struct {
        LiveUpdateStep step;
        const char* last;
    } checks[] = {{LU_STEP_CHECK_USER, ""}, {LU_STEP_CHECK_RESUME, "2.0"}};
    for (const auto& c : cases) {
        for (const auto& check : checks) {
            SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(check.step));
            WriteFile(server.Root() + "/update.txt", c.text);
            ASSERT_TRUE(Init(server.Url("files"), true, check.last));
            EXPECT_EQ(LU_RETRIEVAL_FAILED, Step(check.step));
            EXPECT_FALSE(Engine()->IsNewVersionAvailable());
            EXPECT_EQ(Wide(check.last), Engine()->GetVersion());
            EXPECT_EQ(LU_NO_DESCRIPTION_READ, Step(LU_STEP_PACKAGE));
        }
    }
    // The same server with a description: read.
    WriteFile(server.Root() + "/update.txt", "name#pkg.bin\nversion#2.0\nsize#42\n");
    ASSERT_TRUE(Init(server.Url("files"), true, "2.0"));
    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_RESUME));
}

// A paused download whose resume check fails keeps its bytes, and the next
// check that reads the description continues them.
TEST_F(EngineFixture, AFailedResumeCheckLeavesThePausedPackageToContinue) {
    UpdateServer server(Slow());
    const std::string data = Bytes(400000);
    Publish(server, "pkg.bin", data, "2.0");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Init(server.Url("slow")));
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    Engine()->SetStep(LU_STEP_PACKAGE);
    ASSERT_TRUE(WaitFor([] { return Received() >= 100000; }, std::chrono::seconds(30)));
    Engine()->StopDownload(false);
    ASSERT_TRUE(WaitFor([&] { return !Engine()->IsDownloadRunning(); }));
    const std::string path = PackagePath();
    const size_t partial = ReadFile(path).size();
    ASSERT_GT(partial, 0u);
    ASSERT_LT(partial, data.size());

    const std::string description = ReadFile(server.Root() + "/update.txt");
    WriteFile(server.Root() + "/update.txt", Noise(400));
    EXPECT_EQ(LU_RETRIEVAL_FAILED, Step(LU_STEP_CHECK_RESUME));
    EXPECT_TRUE(data.substr(0, partial) == ReadFile(path)) << ReadFile(path).size() << " bytes of " << partial;
    EXPECT_EQ(L"2.0", Engine()->GetVersion());

    WriteFile(server.Root() + "/update.txt", description);
    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_RESUME));
    ASSERT_TRUE(WaitFor([&] { return !Engine()->IsDownloadRunning(); }));
    EXPECT_EQ(partial, Received());
    EXPECT_EQ(LU_OK, Step(LU_STEP_PACKAGE));
    EXPECT_TRUE(data == ReadFile(path));
    EXPECT_EQ("bytes=" + std::to_string(partial) + "-", server.Requests().back().range);
}

// A description past its limit (a few lines are ample) is a failed fetch:
// nothing of it is read, whether the server gives its length or not.
TEST_F(EngineFixture, AnOversizedDescriptionIsAFailedFetchAndNothingIsRead) {
    UpdateServer server;
    Publish(server, "pkg.bin", Bytes(1000), "2.0");
    const std::string description = ReadFile(server.Root() + "/update.txt");
    WriteFile(server.Root() + "/update.txt", description + std::string(Updater::c_uDescriptionLimit, '#'));
    ASSERT_TRUE(server.Start());
    for (const char* mode : {"files", "unsized"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(Init(server.Url(mode), false));
        EXPECT_EQ(LU_RETRIEVAL_FAILED, Step(LU_STEP_CHECK_USER));
        EXPECT_EQ(W(), Engine()->GetVersion());
        EXPECT_FALSE(Engine()->IsNewVersionAvailable());
        EXPECT_TRUE(m_log->Has(L"longer than accepted"));
    }
    // The same description within the limit is read.
    WriteFile(server.Root() + "/update.txt", description);
    ASSERT_TRUE(Init(server.Url("files"), false));
    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_USER));
    EXPECT_EQ(L"2.0", Engine()->GetVersion());
}

// A package is held to the size its description states: a server that
// sends more, with its length announced or not, from the start or past a
// partial package, has the transfer cut before a byte beyond that size is
// written, and the package is refused.
TEST_F(EngineFixture, APackageLongerThanItsDescriptionSaysIsCutAndRefused) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    const std::string data = Bytes(200000);
    struct Case {
        const char* what;
        const char* mode;
        std::string served;   // the server's file; the description is signed for `data`
        size_t partial;       // bytes of the package already on disk
    } cases[] = {
        {"length announced", "files", data + Bytes(1 << 20, 3), 0},
        {"no length, more than the file", "overlong", data, 0},
        {"continued, no length", "overlong", data, 150000},
        {"continued, length announced", "files", data + Bytes(1 << 20, 3), 150000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Publish(server, "pkg.bin", data, "2.0");
        WriteFile(server.Root() + "/pkg.bin", c.served);
        ASSERT_TRUE(Init(server.Url("files"), c.partial > 0));
        ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
        ASSERT_TRUE(Engine()->ChangeUrl(Wide(server.Url(c.mode))));
        W local;
        Engine()->GetUpdateFullFileName(local);
        if (c.partial > 0) WriteFile(Narrow(local), data.substr(0, c.partial));
        const size_t cut = m_log->Count(L"longer than accepted");
        EXPECT_EQ(LU_PACKAGE_REJECTED, Step(LU_STEP_PACKAGE));
        // The kit's count is what it wrote, the part on disk included.
        EXPECT_LE(FetchKit::httpstats.received.load(), static_cast<int64_t>(data.size()));
        EXPECT_LE(ReadFile(Narrow(local)).size(), data.size());
        EXPECT_EQ(cut + 1, m_log->Count(L"longer than accepted"));
        auto requests = server.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(std::string("/") + c.mode + "/pkg.bin", requests.back().path);
        EXPECT_EQ(c.partial > 0 ? "bytes=" + std::to_string(c.partial) + "-" : "", requests.back().range);
    }

    // The same package served as described is taken.
    Publish(server, "pkg.bin", data, "2.0");
    ASSERT_TRUE(Init(server.Url("files"), false));
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    EXPECT_EQ(LU_OK, Step(LU_STEP_PACKAGE));
    EXPECT_EQ(data, ReadFile(PackagePath()));

}

// A description that states no size, or a size that is no positive whole
// byte count, still delivers its package, whole or continued, with its length
// announced or not: fetched under a fixed bound far above any real package,
// and judged by its CRC and signature as any other.
TEST_F(EngineFixture, APackageOfNoStatedSizeIsFetchedUnderTheFixedBoundAndChecked) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    const std::string data = Bytes(200000);
    // The description as signed, its "size" line replaced by `size`.
    const auto describe = [&](const char* size) {
        Publish(server, "pkg.bin", data, "2.0");
        std::string description = ReadFile(server.Root() + "/update.txt");
        const size_t at = description.find("size#");
        ASSERT_NE(std::string::npos, at);
        description.erase(at, description.find('\n', at) + 1 - at);
        WriteFile(server.Root() + "/update.txt", description + size);
    };
    struct Case {
        const char* size;
        const char* mode;
        size_t partial;
    } cases[] = {
        {"", "files", 0},
        {"size#\n", "unsized", 0},
        {"size#0\n", "files", 0},
        {"size#-5\n", "unsized", 0},
        {"size#abc\n", "files", 150000},
        {"size# 200000\n", "unsized", 150000},
        {"size#99999999999999999999\n", "files", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + c.mode);
        describe(c.size);
        ASSERT_TRUE(Init(server.Url("files"), c.partial > 0));
        ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
        ASSERT_TRUE(Engine()->ChangeUrl(Wide(server.Url(c.mode))));
        if (c.partial > 0) WriteFile(PackagePath(), data.substr(0, c.partial));
        const size_t unstated = m_log->Count(L"states no size"), verified = m_log->Count(L"signature verified");
        EXPECT_EQ(LU_OK, Step(LU_STEP_PACKAGE));
        EXPECT_EQ(data, ReadFile(PackagePath()));
        EXPECT_EQ(unstated + 1, m_log->Count(L"states no size"));
        EXPECT_EQ(verified + 1, m_log->Count(L"signature verified"));
        EXPECT_EQ(c.partial > 0 ? "bytes=" + std::to_string(c.partial) + "-" : "", server.Requests().back().range);
    }

    // Still checked: other bytes than those signed are refused by their CRC.
    describe("");
    WriteFile(server.Root() + "/pkg.bin", Bytes(200000, 7));
    ASSERT_TRUE(Init(server.Url("files"), false));
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    const size_t crcChecks = m_log->Count(L"CRC remote");
    EXPECT_EQ(LU_PACKAGE_REJECTED, Step(LU_STEP_PACKAGE));
    EXPECT_EQ(crcChecks + 1, m_log->Count(L"CRC remote"));

    // A server that announces more than the bound is cut before a byte is
    // written (a sparse file: the server reads nothing of it).
    describe("");
    ASSERT_EQ(0, truncate((server.Root() + "/pkg.bin").c_str(), LiveUpdateLib::c_unstatedPackageLimit + 1));
    ASSERT_TRUE(Init(server.Url("files"), false));
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    const size_t cut = m_log->Count(L"longer than accepted");
    EXPECT_EQ(LU_PACKAGE_REJECTED, Step(LU_STEP_PACKAGE));
    EXPECT_EQ(cut + 1, m_log->Count(L"longer than accepted"));
    EXPECT_EQ(0, FetchKit::httpstats.received.load());
    EXPECT_NE(0, access(PackagePath().c_str(), F_OK));
}

// Name resolution runs in a network namespace of its own, where nothing
// leaves the machine and no name resolves.
TEST_F(EngineFixture, AHostThatDoesNotResolveIsAConnectionFailure) {
    pid_t child = TestSupport::Spawn([this] {
        if (unshare(CLONE_NEWNET) != 0) return 100;
        if (!Init("http://update-server.invalid/")) return 101;
        int result = Step(LU_STEP_CHECK_USER);
        // The child leaves with _exit: join the transfer thread first.
        Engine()->CleanUpdater(false);
        return result;
    });
    int rc = TestSupport::Join(child);
    ASSERT_NE(100, rc) << "private network namespaces are needed (run as root)";
    EXPECT_EQ(LU_CONNECTION_FAILED, rc);
}

TEST_F(EngineFixture, AbortAndStopEndAStalledDownloadPromptly) {
    UpdateServer server;
    Publish(server, "pkg.bin", Bytes(100000), "2.0");
    ASSERT_TRUE(server.Start());
    using Stopper = std::function<void()>;
    std::pair<const char*, Stopper> cases[] = {
        {"abort", [] { Updater::GetInstance()->AbortDownload(); }},
        {"stop with report", [] { Updater::GetInstance()->StopDownload(true); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_TRUE(Init(server.Url("files"), false));
        ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
        ASSERT_TRUE(Engine()->ChangeUrl(Wide(server.Url("stall"))));
        Engine()->SetStep(LU_STEP_PACKAGE);
        ASSERT_TRUE(WaitFor([] { return Received() == 16; }));
        auto asked = std::chrono::steady_clock::now();
        c.second();
        EXPECT_EQ(LU_STOPPED, m_recorder->NextResult(LU_STEP_PACKAGE, m_seen));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
        EXPECT_EQ(16u, ReadFile(PackagePath()).size());
    }
}

// The screens stop a download without a report and at once ask for the
// description again: only the stopped transfer's report is withheld.
TEST_F(EngineFixture, AStopWithoutReportWithholdsOnlyTheStoppedTransfersResult) {
    UpdateServer server;
    Publish(server, "pkg.bin", Bytes(100000), "2.0");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Init(server.Url("files")));
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    ASSERT_TRUE(Engine()->ChangeUrl(Wide(server.Url("stall"))));
    Engine()->SetStep(LU_STEP_PACKAGE);
    ASSERT_TRUE(WaitFor([] { return Received() == 16; }));
    Engine()->StopDownload(false);
    ASSERT_TRUE(Engine()->ChangeUrl(Wide(server.Url("files"))));
    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_RESUME));
    EXPECT_EQ(0u, m_recorder->Count(LU_STEP_PACKAGE, LU_STOPPED));

    // Also when nothing was running to be stopped.
    Engine()->StopDownload(false);
    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_USER));
    Engine()->StopDownload(false);
    ASSERT_TRUE(Init(server.Url("files")));
    EXPECT_EQ(std::make_pair(int(LU_STEP_INIT), int(LU_OK)), m_recorder->Events().back());
}

// Outside a package download an abort does nothing; a stalled description
// fetch goes on until the engine is cleaned up, which reports nothing.
TEST_F(EngineFixture, AbortOutsideAPackageDownloadDoesNothing) {
    UpdateServer server;
    WriteFile(server.Root() + "/update.txt", "name#pkg.bin\nversion#2.0\n");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Init(server.Url("stall")));
    Engine()->SetStep(LU_STEP_CHECK_USER);
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    Engine()->AbortDownload();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Engine()->IsDownloadRunning());
    auto asked = std::chrono::steady_clock::now();
    Engine()->CleanUpdater(false);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_FALSE(Engine()->IsDownloadRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::pair<int, int>> onlyInit = {{LU_STEP_INIT, LU_OK}};
    EXPECT_EQ(onlyInit, m_recorder->Events());
}

// The same step asked again while it runs starts nothing; another step
// replaces the running fetch, which is stopped and never reports.
TEST_F(EngineFixture, ANewFetchStopsTheRunningOne) {
    UpdateServer server;
    WriteFile(server.Root() + "/update.txt", "name#pkg.bin\nversion#2.0\n");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Init(server.Url("stall")));
    Engine()->SetStep(LU_STEP_CHECK_USER);
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    Engine()->SetStep(LU_STEP_CHECK_USER);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(1u, server.Requests().size());

    ASSERT_TRUE(Engine()->ChangeUrl(Wide(server.Url("files"))));
    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    EXPECT_EQ(2u, server.Requests().size());
    std::vector<std::pair<int, int>> results = {{LU_STEP_INIT, LU_OK}, {LU_STEP_CHECK_DOWNLOAD, LU_OK}};
    EXPECT_EQ(results, m_recorder->Events());
}

// The periodic check runs on the schedule thread while the user asks on the
// GUI thread: steps asked at once from two threads are taken one at a time.
TEST_F(EngineFixture, StepsAskedFromTwoThreadsAtOnceAreTakenOneAtATime) {
    UpdateServer server;
    WriteFile(server.Root() + "/update.txt", "name#pkg.bin\nversion#2.0\n");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Init(server.Url("stall")));
    std::atomic<bool> go{false};
    auto asker = [&](LiveUpdateStep mine, LiveUpdateStep other) {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 40; ++i) {
            Engine()->SetStep(i % 2 ? mine : other);
            Engine()->IsDownloadRunning();
            Engine()->IsPaused();
        }
    };
    std::thread schedule(asker, LU_STEP_CHECK_PERIODIC, LU_STEP_CHECK_RESUME);
    std::thread gui(asker, LU_STEP_CHECK_USER, LU_STEP_CHECK_DOWNLOAD);
    go = true;
    schedule.join();
    gui.join();

    // Replaced fetches never report; the engine still works afterwards.
    EXPECT_EQ(1u, m_recorder->Results().size());
    ASSERT_TRUE(Engine()->ChangeUrl(Wide(server.Url("files"))));
    m_seen = m_recorder->Results().size();
    // Each thread's last ask was its own first step, so this one replaces it.
    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
}

// Downloads go to a folder of this user alone, in the private runtime folder;
// one that cannot be used (someone else's, a link, a file in its place) is
// reported as such, not as a server out of reach, and nothing is fetched.
TEST_F(EngineFixture, DownloadsUseAPrivateFolder) {
    UpdateServer server;
    Publish(server, "pkg.bin", Bytes(1000), "2.0");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Init(server.Url("files")));
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    ASSERT_EQ(LU_OK, Step(LU_STEP_PACKAGE));
    const std::string folder = Narrow(Engine()->GetUpdatePath());
    struct stat st;
    ASSERT_EQ(0, lstat(folder.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777u);
    EXPECT_EQ(0u, folder.find(m_home.Runtime() + "/"));

    TestSupport::TempDir elsewhere("planted");
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link", [&] { ASSERT_EQ(0, symlink(elsewhere.Path().c_str(), folder.c_str())); }},
        {"another user's folder", [&] {
             ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
             ASSERT_EQ(0, chown(folder.c_str(), 65534, 65534)) << "run as root";
         }},
        {"a file", [&] { TestSupport::WriteFile(folder, "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::RemoveTree(folder);
        c.plant();
        ASSERT_TRUE(Init(server.Url("files")));
        EXPECT_EQ(LU_FOLDER_UNUSABLE, Step(LU_STEP_CHECK_USER));
        EXPECT_EQ(2u, server.Requests().size());
        unlink(folder.c_str());
        rmdir(folder.c_str());
    }
    EXPECT_TRUE(TestSupport::ReadFile(elsewhere / "update.txt").empty());

    // A folder that went away after the set-up (a cleaner of temporary
    // files) is made again by the next fetch.
    ASSERT_TRUE(Init(server.Url("files")));
    TestSupport::RemoveTree(folder);
    EXPECT_EQ(LU_OK, Step(LU_STEP_CHECK_USER));
    ASSERT_EQ(0, lstat(folder.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777u);
}

// The part of a package already on disk is counted past 4 GiB.
TEST_F(EngineFixture, ThePartOnDiskIsCountedPastFourGibibytes) {
    UpdateServer server;
    Publish(server, "pkg.bin", Bytes(1000), "2.0");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Init(server.Url("files")));
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    ASSERT_EQ(LU_OK, Step(LU_STEP_PACKAGE));
    ASSERT_EQ(0, truncate(PackagePath().c_str(), off_t(5) << 30));   // sparse: no disk is used
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_RESUME));
    ASSERT_TRUE(WaitFor([&] { return !Engine()->IsDownloadRunning(); }));
    unsigned long long total = 1, received = 0;
    Engine()->GetStats(total, received);
    EXPECT_EQ(0u, total);
    EXPECT_EQ(5ULL << 30, received);
}

TEST_F(EngineFixture, HttpsWithTheConfiguredAuthorities) {
    TestSupport::TempDir certs("certs");
    ASSERT_TRUE(UpdateServer::MakeCertificate(certs.Path())) << "the openssl program is needed";
    UpdateServer::Options o;
    o.cert = certs / "cert.pem";
    o.key = certs / "key.pem";
    UpdateServer server(o);
    const std::string data = Bytes(50000);
    Publish(server, "pkg.bin", data, "2.0");
    ASSERT_TRUE(server.Start());

    ASSERT_TRUE(Init(server.Url("files")));
    EXPECT_EQ(LU_RETRIEVAL_FAILED, Step(LU_STEP_CHECK_USER));   // an unknown authority

    WriteSettings(Keys::Get().Public(), o.cert);
    ASSERT_TRUE(Init(server.Url("files")));
    ASSERT_EQ(LU_OK, Step(LU_STEP_CHECK_DOWNLOAD));
    EXPECT_EQ(LU_OK, Step(LU_STEP_PACKAGE));
    EXPECT_EQ(data, ReadFile(PackagePath()));
}

TEST(LiveUpdateThreadTest, AnEmptyUrlOrPathReportsNineWithoutFetching) {
    TestSupport::ScopedCaptureLogger log;
    std::pair<std::string, std::string> cases[] = {{"", "/nonexistent/update.txt"}, {"http://127.0.0.1:1/x", ""}};
    for (const auto& c : cases) {
        auto* recorder = new Recorder;
        Toolkit::smart_ptr<LiveUpdateEvent> listener(recorder);
        Toolkit::smart_ptr<LiveUpdateThread> thread(new LiveUpdateThread);
        thread->AddListener(listener);
        thread->SetFile(LU_STEP_CHECK_PERIODIC, c.first, c.second);
        ASSERT_TRUE(thread->Start());
        thread->Stop();
        std::vector<std::pair<int, int>> expected = {{LU_STEP_CHECK_PERIODIC, LU_EMPTY_URL_OR_PATH}};
        EXPECT_EQ(expected, recorder->Events());
        EXPECT_FALSE(log->Has(L"retrieve_url="));
    }
}

TEST_F(EngineFixture, TheModuleCreatesAndReleasesTheEngine) {
    Updater::ReleaseInstance();
    LiveUpdateModule* module = nullptr;
    for (Toolkit::LibModule* m : Toolkit::LibModuleManager::GetInstance()->GetModules()) {
        if (auto* lu = dynamic_cast<LiveUpdateModule*>(m)) module = lu;
    }
    ASSERT_NE(nullptr, module) << "the library registers its module when it is mapped";
    module->Initialize();
    EXPECT_TRUE(Updater::GetInstance().IsValid());
    module->Release();
    EXPECT_FALSE(Updater::GetInstance().IsValid());
}

}  // namespace
}  // namespace EngineTest
