#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "testsupport/ChildProcess.h"
#include "testsupport/TestEnv.h"
#include "testsupport/ThreadWakeups.h"
#include "toolkit/FileLogger.h"
#include "toolkit/LibModule.h"
#include "toolkit/UTF8.h"
#include "toolkit/WxLogForwarder.h"

using Toolkit::FileLogger;
using Toolkit::ILogger;
using Toolkit::smart_ptr;
using W = TString<wchar_t>;

namespace {

std::string Narrow(const W& s) { return Toolkit::UTF8::ToUTF8(s); }

// Keeps every piece it is given, in order.
class CapturingLogger : public ILogger {
public:
    explicit CapturingLogger(Toolkit::LogSeverity level) : ILogger(level) {}
    void Write(const W& text) override {
        Toolkit::MutexLocker lock(m_mutex);
        m_pieces.push_back(text);
    }
    std::vector<W> Pieces() const {
        Toolkit::MutexLocker lock(m_mutex);
        return m_pieces;
    }
    std::string Text() const {
        std::string all;
        for (const auto& p : Pieces()) all += Narrow(p);
        return all;
    }

private:
    Toolkit::Mutex m_mutex;
    std::vector<W> m_pieces;
};

// The position of this process's descriptor open on `path`, -1 when none is.
long long DescriptorOffset(const std::string& path) {
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return -1;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    long long offset = -1;
    while (dirent* e = readdir(fds)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0 || std::string(target, static_cast<size_t>(n)) != real) continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
        std::string key;
        if (info >> key >> offset && key == "pos:") break;
        offset = -1;
    }
    closedir(fds);
    return offset;
}

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override { Toolkit::LibModuleManager::GetInstance()->Initialize(false); }
    void TearDown() override { Toolkit::LibModuleManager::GetInstance()->Release(false); }

    smart_ptr<FileLogger> Install(const W& name, unsigned limit, Toolkit::LogSeverity level = Toolkit::LogMessage) {
        smart_ptr<FileLogger> logger(new FileLogger(level, name, limit));
        ILogger::SetLogger(logger.StaticCast<ILogger>());
        return logger;
    }
    std::string LogPath(const std::string& name) const { return home.Tmp() + "/" + name + ".cvlog"; }
    static bool FileContains(const std::string& path, const std::string& text) {
        return TestSupport::ReadFile(path).find(text) != std::string::npos;
    }

    TestSupport::ScopedHome home;
    wxInitializer wx;
};

}  // namespace

TEST_F(LoggingTest, StandardLineFormatAndSeverityFilter) {
    auto logger = Install(L"fmt", 0x100000);
    TK_LOG(0, L"open failed " << 42 << L" " << W(L"x\u00e9"));
    TK_LOG(3, L"too detailed");
    TK_LOG(2, L"second");
    logger = nullptr;
    ILogger::SetLogger(nullptr);  // drains, closes and joins

    const std::string text = TestSupport::ReadFile(LogPath("fmt"));
    const std::regex line(
        "0 [0-9]+ : [0-9]+ : TestBody : open failed 42 x\xC3\xA9\n"
        "2 [0-9]+ : [0-9]+ : TestBody : second\n");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LoggingTest, EachPieceIsWrittenSeparatelyInLineOrder) {
    smart_ptr<CapturingLogger> capture(new CapturingLogger(Toolkit::LogMessage));
    ILogger::SetLogger(capture.StaticCast<ILogger>());
    TK_LOG(1, L"msg " << 7);
    auto pieces = capture->Pieces();
    ASSERT_EQ(pieces.size(), 11u);
    EXPECT_EQ(pieces[0], W(L"1"));
    EXPECT_EQ(pieces[1], W(L" "));
    EXPECT_EQ(pieces[3], W(L" : "));
    EXPECT_EQ(pieces[6], W(L"TestBody"));
    EXPECT_EQ(pieces[8], W(L"msg "));
    EXPECT_EQ(pieces[9], W(L"7"));
    EXPECT_EQ(pieces[10], W(L"\n"));
}

TEST_F(LoggingTest, LogFileIsTruncatedAtStartAndPrivate) {
    TestSupport::WriteFile(LogPath("priv"), "old run's text that must go\n");
    chmod(LogPath("priv").c_str(), 0644);
    auto logger = Install(L"priv", 0x100000);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !logger->GetFilePath().empty(); }));
    EXPECT_EQ(Narrow(logger->GetFilePath()), LogPath("priv"));
    TK_LOG(0, L"fresh");
    ASSERT_TRUE(TestSupport::WaitFor([&] { return FileContains(LogPath("priv"), "fresh"); }));
    EXPECT_FALSE(FileContains(LogPath("priv"), "old run"));
    struct stat st;
    ASSERT_EQ(stat(LogPath("priv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggingTest, PlantedSymlinkIsNotFollowedAndAnAlternativeNameIsUsed) {
    const std::string victim = home.Home() + "/victim";
    TestSupport::WriteFile(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), LogPath("planted").c_str()), 0);

    auto logger = Install(L"planted", 0x100000);
    TK_LOG(0, L"where am I");
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !logger->GetFilePath().empty(); }));
    const std::string used = Narrow(logger->GetFilePath());
    EXPECT_TRUE(std::regex_match(used, std::regex(".*/planted-[0-9]+\\.cvlog"))) << used;
    ASSERT_TRUE(TestSupport::WaitFor([&] { return FileContains(used, "where am I"); }));
    EXPECT_EQ(TestSupport::ReadFile(victim), "precious");
}

TEST_F(LoggingTest, WrapsToTheStartAtTheSizeLimitWithoutTruncating) {
    const unsigned limit = 4096;
    auto logger = Install(L"wrap", limit);
    const std::string path = LogPath("wrap");
    for (int i = 0; i < 400 && TestSupport::ReadFile(path).size() < limit; i += 10) {
        for (int j = i; j < i + 10; ++j) TK_LOG(0, L"old line " << j);
        TestSupport::WaitFor([&] { return FileContains(path, "old line " + std::to_string(i + 9) + "\n"); });
    }
    const size_t fullSize = TestSupport::ReadFile(path).size();
    ASSERT_GE(fullSize, limit);
    // The seek follows the batch's last write; text logged before it would still
    // go to the end. The writer takes what is queued as soon as it comes, so
    // the batch that passed the limit may have ended inside the last group,
    // whose rest then went to the start.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        const long long offset = DescriptorOffset(path);
        return offset >= 0 && offset < static_cast<long long>(limit);
    }));

    TK_LOG(0, L"NEWEST");
    ASSERT_TRUE(TestSupport::WaitFor([&] { return FileContains(path, "NEWEST"); }));
    const std::string text = TestSupport::ReadFile(path);
    // A batch may end inside a line, so the start need not be a line's start;
    // the oldest line is gone under the new text.
    EXPECT_EQ(text.find("old line 0\n"), std::string::npos) << "the new batch starts at offset 0";
    EXPECT_LT(text.find("NEWEST"), 1000u) << "within the first batch";
    EXPECT_EQ(text.size(), fullSize) << "the file keeps its size";
    EXPECT_TRUE(text.find("old line", 200) != std::string::npos) << "the tail holds older text";
}

TEST_F(LoggingTest, DestroyingTheLoggerRightAfterWritingKeepsTheLine) {
    auto logger = Install(L"last", 0x100000);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !logger->GetFilePath().empty(); }));
    TK_LOG(0, L"last words");
    logger = nullptr;
    ILogger::SetLogger(nullptr);
    EXPECT_TRUE(FileContains(LogPath("last"), "last words"));
}

TEST_F(LoggingTest, TheWriterSleepsUntilALineComes) {
    // A sanitizer's runtime starts its own thread with the process's first
    // one: started here, it is not taken for the writer.
    std::thread([] {}).join();
    const std::vector<int> before = TestSupport::ThreadIds();
    auto logger = Install(L"rest", 0x100000);
    std::vector<int> writers;
    for (int tid : TestSupport::ThreadIds())
        if (std::find(before.begin(), before.end(), tid) == before.end()) writers.push_back(tid);
    ASSERT_EQ(writers.size(), 1u) << "the logger starts one thread";
    TK_LOG(0, L"awake");
    ASSERT_TRUE(TestSupport::WaitFor([&] { return FileContains(LogPath("rest"), "awake"); }));

    // Nothing logged: the writer stays asleep (a writer polling its queue
    // wakes several times in this window). Counted from its return to the wait.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return TestSupport::ThreadSettled(writers[0]); }));
    const long long asleep = TestSupport::ThreadSleeps(writers[0]);
    ASSERT_GE(asleep, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LE(TestSupport::ThreadSleeps(writers[0]) - asleep, 1);

    // A line wakes it, and the stop writes what is queued before it ends.
    TK_LOG(0, L"a line after the rest");
    ASSERT_TRUE(TestSupport::WaitFor([&] { return FileContains(LogPath("rest"), "a line after the rest"); }));
    TK_LOG(0, L"the last line");
    logger->Stop();
    EXPECT_TRUE(FileContains(LogPath("rest"), "the last line"));
}

TEST_F(LoggingTest, GivesUpWhenNoLogFileCanBeCreated) {
    // A name too long for any file system: the primary and every alternative fail.
    auto logger = Install(W(300, L'n'), 0x100000);
    TK_LOG(0, L"lost");
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !logger->IsRunning(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(logger->GetFilePath().empty());
    for (int i = 0; i < 100; ++i) TK_LOG(0, L"dropped " << i);  // nothing queues any more
    EXPECT_EQ(logger->Wait(), 0);
}

TEST_F(LoggingTest, EmptyHandleInstallsANullLogger) {
    ILogger::SetLogger(nullptr);
    ASSERT_TRUE(ILogger::HasInstance());
    EXPECT_NE(dynamic_cast<Toolkit::NullLogger*>(&ILogger::GetLogger()), nullptr);
    TK_LOG(0, L"into the void");
}

// Two threads write lines of different severities at once: every line keeps
// its own severity's filter.
TEST_F(LoggingTest, SeverityStaysWithItsLineAcrossThreads) {
    smart_ptr<CapturingLogger> capture(new CapturingLogger(Toolkit::LogMessage));
    ILogger::SetLogger(capture.StaticCast<ILogger>());
    const int lines = 2000;
    std::thread kept([&] {
        for (int i = 0; i < lines; ++i) TK_LOG(0, L"kept");
    });
    std::thread dropped([&] {
        for (int i = 0; i < lines; ++i) TK_LOG(3, L"dropped");
    });
    kept.join();
    dropped.join();
    int keptCount = 0;
    for (const auto& p : capture->Pieces()) {
        EXPECT_NE(p, W(L"dropped"));
        EXPECT_NE(p, W(L"3"));
        if (p == W(L"kept")) ++keptCount;
    }
    EXPECT_EQ(keptCount, lines);
    EXPECT_EQ(capture->Pieces().size(), static_cast<size_t>(lines) * 10);
}

TEST_F(LoggingTest, WxMessagesAreForwardedWithTheirSeverity) {
    smart_ptr<CapturingLogger> capture(new CapturingLogger(Toolkit::LogMessage));
    ILogger::SetLogger(capture.StaticCast<ILogger>());
    Toolkit::WxLogForwarder forwarder;
    EXPECT_EQ(wxLog::GetActiveTarget(), &forwarder);
    wxLogWarning("disk %s", "low");
    wxLogError("broken");
    wxLogMessage("hello");

    const std::regex expected(
        "1  : wx : [0-9]+ : disk low\n"
        "0  : wx : [0-9]+ : broken\n"
        "2  : wx : [0-9]+ : hello\n");
    EXPECT_TRUE(std::regex_match(capture->Text(), expected)) << capture->Text();
}

TEST(WxLogForwarder, LevelMapping) {
    struct Case {
        wxLogLevel level;
        int severity;
    } cases[] = {{wxLOG_FatalError, 0}, {wxLOG_Error, 0}, {wxLOG_Warning, 1}, {wxLOG_Message, 2},
                 {wxLOG_Status, 2},     {wxLOG_Info, 3},  {wxLOG_Debug, 3},   {wxLOG_Trace, 3},
                 {wxLOG_Progress, 4},   {wxLOG_User, 4}};
    for (const auto& c : cases) EXPECT_EQ(Toolkit::WxLogForwarder::SeverityOf(c.level), c.severity) << c.level;
}

// A message that arrives while there is no process logger is gone: it does
// not make a logger, and it does not turn up once one is installed.
TEST(WxLogForwarder, DropsMessagesWhileNoProcessLoggerExists) {
    ASSERT_FALSE(ILogger::HasInstance());
    Toolkit::WxLogForwarder forwarder;
    wxLogError("nobody listens");
    EXPECT_FALSE(ILogger::HasInstance());

    smart_ptr<CapturingLogger> capture(new CapturingLogger(Toolkit::LogMessage));
    ILogger::SetLogger(capture.StaticCast<ILogger>());
    wxLogError("someone listens");
    const std::string text = capture->Text();
    ILogger::ReleaseInstance();
    EXPECT_EQ(std::string::npos, text.find("nobody listens")) << text;
    EXPECT_NE(std::string::npos, text.find("someone listens")) << text;
}

// A destroyed forwarder leaves no target behind, and one that was replaced
// leaves its replacement in place; wx logging goes on working in both cases.
TEST(WxLogForwarder, DestructionClearsOnlyItsOwnActiveTarget) {
    delete new Toolkit::WxLogForwarder();
    EXPECT_EQ(nullptr, wxLog::SetActiveTarget(nullptr));

    wxString collected;
    auto* forwarder = new Toolkit::WxLogForwarder();
    wxLogBuffer* buffer = new wxLogBuffer();
    wxLog::SetActiveTarget(buffer);
    delete forwarder;
    wxLogMessage("still logged");
    collected = buffer->GetBuffer();
    EXPECT_EQ(buffer, wxLog::SetActiveTarget(nullptr));
    delete buffer;
    EXPECT_NE(wxNOT_FOUND, collected.Find("still logged")) << collected;
}

// Another thread logging without pause must not keep the writer, and the one
// stopping it, waiting: the stop takes effect while the text still flows.
TEST_F(LoggingTest, StopEndsTheWriterWhileAnotherThreadKeepsLogging) {
    auto logger = Install(L"busy", 0x100000);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !logger->GetFilePath().empty(); }));
    std::atomic<bool> stopped{false};
    std::atomic<bool> chatterEnded{false};
    std::thread chatter([&] {
        const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stopped && std::chrono::steady_clock::now() < cap) {
            logger->Write(L"chatter\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        chatterEnded = true;
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return FileContains(LogPath("busy"), "chatter"); }));
    logger->Stop();
    const bool chatterWasRunning = !chatterEnded;
    stopped = true;
    chatter.join();
    EXPECT_TRUE(chatterWasRunning) << "the stop waited for the other thread to fall silent";
    EXPECT_FALSE(logger->IsRunning());

    // Text after the stop is dropped, not queued for ever.
    const std::string written = TestSupport::ReadFile(LogPath("busy"));
    logger->Write(L"after the stop\n");
    ILogger::SetLogger(nullptr);
    logger = nullptr;
    EXPECT_EQ(written, TestSupport::ReadFile(LogPath("busy")));
}

// A process that ends with _exit (the close past a stuck job) flushes the
// logger first: its last line is in the file every time, whatever the
// writer thread was doing at that moment.
TEST_F(LoggingTest, FlushBeforeExitKeepsTheLastLineInEveryRun) {
    const int runs = 30;
    int lost = 0;
    std::string example;
    for (int run = 0; run < runs; ++run) {
        const std::string name = "ending" + std::to_string(run);
        const pid_t child = TestSupport::Spawn([&] {
            smart_ptr<FileLogger> logger(new FileLogger(Toolkit::LogMessage, Toolkit::UTF8::ToUNICODE(name), 0x100000));
            ILogger::SetLogger(logger.StaticCast<ILogger>());
            for (int i = 0; i < 50; ++i) TK_LOG(2, L"line " << i);
            TK_LOG(1, L"the last line");
            return FileLogger::FlushProcessLogger() ? 0 : 3;
        });
        ASSERT_EQ(0, TestSupport::Join(child)) << "run " << run;
        const std::string text = TestSupport::ReadFile(LogPath(name));
        if (text.find("the last line") == std::string::npos) {
            ++lost;
            example = text;
        }
    }
    EXPECT_EQ(0, lost) << lost << " of " << runs << " runs lost the last line; one ends with:\n"
                       << example.substr(example.size() > 300 ? example.size() - 300 : 0);
}

// A logger whose writer gave up (no file) has nothing to wait for: Flush
// does not sit out its bound, which would report false.
TEST_F(LoggingTest, FlushReturnsAtOnceWhenTheWriterGaveUp) {
    auto logger = Install(W(300, L'n'), 0x100000);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !logger->IsRunning(); }, std::chrono::seconds(30)));
    TK_LOG(0, L"dropped");
    EXPECT_TRUE(logger->Flush());
    ILogger::SetLogger(nullptr);
}
