/*
 * Runs retrieve_url against a local test server and compares three things: the result code, the
 * bytes left on disk and the counters in httpstats. The fixture points the global options at a
 * fresh output folder before a test and gives its strings back afterwards, because opt and
 * httpstats are process-wide and would otherwise leak from one test into the next. A test usually
 * writes a document under the server's root, starts the server, fetches through a URL whose first
 * part picks the server's behaviour, then reads the local copy. The abort and pause tests fetch on
 * a second thread and steer it through the atomic fields.
 */
#include "fetchkit/fetchkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "testsupport/ChildProcess.h"
#include "testsupport/TestEnv.h"
#include "testsupport/UpdateServer.h"

using TestSupport::ReadFile;
using TestSupport::WaitFor;
using TestSupport::WriteFile;

namespace {

// The i / 251 term breaks the 256-byte cycle that i * 7 alone would have: byte 0 is 0, while byte
// 256 is (1792 + 1) & 0xFF = 1. A block written at an offset wrong by 256 therefore shows up in a
// comparison. The content depends on the index alone, so a shorter result is a prefix of a longer
// one.
std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// Owns copies of the strings, so it outlives the kit's buffers. An empty file or newloc stands for
// a null pointer as well as for an empty string.
struct Outcome {
    int result;
    std::string file;
    std::string newloc;
};

// One retrieval with the options the update engine uses.
class FetchKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        FetchKit::initialize();
        // initialize() carries the prefix and the CA file over from the old options, so the old
        // prefix has to be freed here before the pointer is replaced. The other options,
        // max_document among them, are back at their defaults by now.
        FetchKit::xfree(FetchKit::opt.directory_prefix);
        FetchKit::opt.directory_prefix = FetchKit::xstrdup(m_out.Path().c_str());
        FetchKit::opt.tries = 1;
        FetchKit::opt.read_timeout = 60.0;
        FetchKit::opt.use_netrc = false;
        FetchKit::opt.continue_partial = true;
        FetchKit::httpstats.abort = 0;
        FetchKit::httpstats.pause = 0;
        // Loopback only, whatever the machine's proxy settings.
        unsetenv("http_proxy");
        unsetenv("https_proxy");
        unsetenv("HTTPS_PROXY");
        unsetenv("all_proxy");
        unsetenv("ALL_PROXY");
    }
    void TearDown() override {
        FetchKit::xfree(FetchKit::opt.directory_prefix);
        // The null matters: the next SetUp frees whatever pointer it finds here, and freeing null
        // does nothing, whereas a stale pointer would be freed twice.
        FetchKit::opt.directory_prefix = nullptr;
        FetchKit::xfree(FetchKit::opt.ca_file);
        FetchKit::opt.ca_file = nullptr;
        FetchKit::cleanup();
    }

    // The two out strings belong to the caller, so they are copied and then freed even when the
    // fetch fails. The kit sets the file name as soon as the URL has yielded a usable one, so it
    // can be present beside an error result; a URL refused before that leaves it null.
    Outcome Fetch(const std::string& url) {
        char* file = nullptr;
        char* newloc = nullptr;
        Outcome o;
        o.result = FetchKit::retrieve_url(url.c_str(), &file, &newloc, nullptr, nullptr, false);
        if (file) o.file = file;
        if (newloc) o.newloc = newloc;
        FetchKit::xfree(file);
        FetchKit::xfree(newloc);
        return o;
    }

    std::string Local(const std::string& name) const { return m_out / name; }

    // Built with the fixture object, which gtest makes anew for every test, so its path is ready
    // when SetUp reads it.
    TestSupport::TempDir m_out{"fetchout"};
};

TEST_F(FetchKitTest, RetrievesIntoThePrefixUnderTheLastPathComponent) {
    TestSupport::UpdateServer server;
    const std::string data = Bytes(100000);
    WriteFile(server.Root() + "/pkg.bin", data);
    ASSERT_TRUE(server.Start());

    Outcome o = Fetch(server.Url("files") + "pkg.bin");
    EXPECT_EQ(FetchKit::FETCH_RETRIEVED, o.result);
    EXPECT_EQ(Local("pkg.bin"), o.file);
    EXPECT_TRUE(o.newloc.empty());
    EXPECT_EQ(data, ReadFile(Local("pkg.bin")));
    EXPECT_EQ(100000, FetchKit::httpstats.length.load());
    EXPECT_EQ(100000, FetchKit::httpstats.received.load());
    struct stat st;
    ASSERT_EQ(0, stat(Local("pkg.bin").c_str(), &st));
    // OpenPrivate creates the file with 0600, and a umask can only take bits away, so group and
    // others get no access.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
}

// With no body bytes libcurl does not call OnBody, so the file is not created during the transfer.
// retrieve_url notices that base is still -1 after a 200 and calls BeginBody itself, which creates
// the file.
TEST_F(FetchKitTest, AnEmptyDocumentGivesAnEmptyFile) {
    TestSupport::UpdateServer server;
    WriteFile(server.Root() + "/empty.txt", "");
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(FetchKit::FETCH_RETRIEVED, Fetch(server.Url("files") + "empty.txt").result);
    EXPECT_TRUE(FetchKit::file_exists_p(Local("empty.txt").c_str()));
    EXPECT_EQ("", ReadFile(Local("empty.txt")));
}

// With continuation on, the partial file is continued from its size and the
// counters include the part on disk; with it off, the file starts over.
TEST_F(FetchKitTest, ContinuesAPartialFileFromItsSizeOnlyWhenAsked) {
    // With continuation on, the 30000 bytes on disk become the offset, the range asks for the
    // rest, and the total is 30000 + 40000 = 70000. With it off the offset stays 0, no range is
    // sent, and BeginBody truncates the old file before writing.
    struct Case {
        bool continuation;
        const char* range;
    } cases[] = {{true, "bytes=30000-"}, {false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.continuation);
        TestSupport::UpdateServer server;
        const std::string data = Bytes(70000);
        WriteFile(server.Root() + "/pkg.bin", data);
        ASSERT_TRUE(server.Start());
        // Needed in both passes: the first one leaves the complete file behind, and the second
        // must start from a partial one again.
        WriteFile(Local("pkg.bin"), data.substr(0, 30000));
        FetchKit::opt.continue_partial = c.continuation;

        EXPECT_EQ(FetchKit::FETCH_RETRIEVED, Fetch(server.Url("files") + "pkg.bin").result);
        EXPECT_EQ(data, ReadFile(Local("pkg.bin")));
        auto requests = server.Requests();
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ(c.range, requests[0].range);
        EXPECT_EQ(70000, FetchKit::httpstats.length.load());
        EXPECT_EQ(70000, FetchKit::httpstats.received.load());
    }
}

// A server that ignores the range sends the whole document: it replaces
// the partial file instead of being appended to it.
TEST_F(FetchKitTest, AServerThatIgnoresTheRangeRestartsTheFile) {
    TestSupport::UpdateServer server;
    const std::string data = Bytes(50000);
    WriteFile(server.Root() + "/pkg.bin", data);
    ASSERT_TRUE(server.Start());
    WriteFile(Local("pkg.bin"), data.substr(0, 20000));
    EXPECT_EQ(FetchKit::FETCH_RETRIEVED, Fetch(server.Url("norange") + "pkg.bin").result);
    EXPECT_EQ("bytes=20000-", server.Requests().at(0).range);
    EXPECT_EQ(data, ReadFile(Local("pkg.bin")));
    // A 200 sets the base to 0, so the total is the 50000 announced and not 20000 + 50000. The
    // received counter, which began at 20000, is reset in the same step.
    EXPECT_EQ(50000, FetchKit::httpstats.length.load());
}

// Offsets and counters past 4 GiB; sparse files use no disk.
TEST_F(FetchKitTest, ContinuesPastFourGibibytes) {
    // The cast comes before the shift because 5 << 30 does not fit a 32-bit int. The value is
    // 5368709120; cut to 32 bits it would be 1073741824, which the range check below would reveal.
    const off_t big = off_t(5) << 30;
    TestSupport::UpdateServer server;
    int fd = open((server.Root() + "/big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(10, pwrite(fd, "0123456789", 10, big));
    close(fd);
    ASSERT_TRUE(server.Start());
    fd = open(Local("big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(0, ftruncate(fd, big));
    close(fd);

    EXPECT_EQ(FetchKit::FETCH_RETRIEVED, Fetch(server.Url("files") + "big.bin").result);
    auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("bytes=5368709120-", requests[0].range);
    EXPECT_EQ(big + 10, FetchKit::httpstats.length.load());
    EXPECT_EQ(big + 10, FetchKit::httpstats.received.load());
    // Only the last ten bytes are read back, which avoids loading 5 GiB. The eleventh element
    // stays zero and ends the string for the comparison.
    char tail[11] = {};
    fd = open(Local("big.bin").c_str(), O_RDONLY);
    EXPECT_EQ(10, pread(fd, tail, 10, big));
    close(fd);
    EXPECT_STREQ("0123456789", tail);
}

// The request asks for bytes from 5000 on, where nothing is left. A 416 answer to such a request
// counts as success: its body is discarded, the local file is not opened, and the length is set to
// the offset.
TEST_F(FetchKitTest, ACompleteFileAskedAgainWithContinuationIsRetrievedUnchanged) {
    TestSupport::UpdateServer server;
    const std::string data = Bytes(5000);
    WriteFile(server.Root() + "/pkg.bin", data);
    ASSERT_TRUE(server.Start());
    WriteFile(Local("pkg.bin"), data);
    EXPECT_EQ(FetchKit::FETCH_RETRIEVED, Fetch(server.Url("files") + "pkg.bin").result);
    EXPECT_EQ(data, ReadFile(Local("pkg.bin")));
}

// What the server answers, and the result; error pages are never stored.
TEST_F(FetchKitTest, ServerAnswersGiveTheirResults) {
    TestSupport::UpdateServer server;
    WriteFile(server.Root() + "/pkg.bin", Bytes(40000));
    ASSERT_TRUE(server.Start());
    // `stored` tells whether pkg.bin exists afterwards. A dropped transfer leaves its partial
    // file, since the 200 had already opened it and only an oversized document is unlinked. The
    // ftp URL has a usable file name and is refused by libcurl's protocol list, while ".." and the
    // URL without "://" are refused by LocalName before any connection.
    struct Case {
        std::string url;
        int result;
        bool stored;
    } cases[] = {
        {server.Url("status/404") + "pkg.bin", FetchKit::FETCH_HTTP_ERROR, false},
        {server.Url("status/500") + "pkg.bin", FetchKit::FETCH_HTTP_ERROR, false},
        {server.Url("files") + "missing.bin", FetchKit::FETCH_HTTP_ERROR, false},
        {server.Url("drop") + "pkg.bin", FetchKit::FETCH_TRIES_USED, true},
        {"http://127.0.0.1:1/pkg.bin", FetchKit::FETCH_TRIES_USED, false},
        {"ftp://127.0.0.1/pkg.bin", FetchKit::FETCH_BAD_URL, false},
        {server.Url("files") + "..", FetchKit::FETCH_BAD_URL, false},
        {"127.0.0.1/pkg.bin", FetchKit::FETCH_BAD_URL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The row with the dropped connection leaves a file that would falsify the `stored` check
        // of the rows after it.
        unlink(Local("pkg.bin").c_str());
        unlink(Local("missing.bin").c_str());
        FetchKit::opt.continue_partial = false;
        Outcome o = Fetch(c.url);
        EXPECT_EQ(c.result, o.result);
        EXPECT_EQ(c.stored, FetchKit::file_exists_p(Local("pkg.bin").c_str()));
        EXPECT_FALSE(FetchKit::file_exists_p(Local("missing.bin").c_str()));
    }
}

// A document longer than the limit fails and leaves no file, whether the
// server announces its length or not; one at the limit is kept whole.
TEST_F(FetchKitTest, ADocumentPastTheLimitFailsAndLeavesNothing) {
    TestSupport::UpdateServer server;
    WriteFile(server.Root() + "/big.txt", Bytes(70000));
    WriteFile(server.Root() + "/fits.txt", Bytes(65536));
    ASSERT_TRUE(server.Start());
    FetchKit::opt.max_document = 65536;
    FetchKit::opt.continue_partial = false;
    // An announced 70000 is refused in BeginBody, before any byte is written but after the file
    // was opened; without a length, OnBody stops at the block that would pass 65536. Both ways end
    // in the unlink. Both comparisons are strict, so exactly 65536 bytes pass.
    struct Case {
        const char* mode;
        const char* name;
        int result;
    } cases[] = {
        {"files", "big.txt", FetchKit::FETCH_TOO_LARGE},
        {"unsized", "big.txt", FetchKit::FETCH_TOO_LARGE},
        {"files", "fits.txt", FetchKit::FETCH_RETRIEVED},
        {"unsized", "fits.txt", FetchKit::FETCH_RETRIEVED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + c.name);
        unlink(Local(c.name).c_str());
        EXPECT_EQ(c.result, Fetch(server.Url(c.mode) + c.name).result);
        EXPECT_EQ(c.result == FetchKit::FETCH_RETRIEVED, FetchKit::file_exists_p(Local(c.name).c_str()));
    }
    EXPECT_EQ(Bytes(65536), ReadFile(Local("fits.txt")));
    FetchKit::opt.max_document = 0;
    EXPECT_EQ(FetchKit::FETCH_RETRIEVED, Fetch(server.Url("unsized") + "big.txt").result);
    EXPECT_EQ(Bytes(70000), ReadFile(Local("big.txt")));
}

// A redirection shares its result code with a stored document, so a caller has to look at newloc
// to tell them apart. The single request in the log shows that libcurl did not go on to the
// target.
TEST_F(FetchKitTest, ARedirectionIsNotFollowedAndGivesItsLocation) {
    TestSupport::UpdateServer server;
    WriteFile(server.Root() + "/pkg.bin", Bytes(1000));
    ASSERT_TRUE(server.Start());
    Outcome o = Fetch(server.Url("redirect") + "pkg.bin");
    EXPECT_EQ(FetchKit::FETCH_RETRIEVED, o.result);
    EXPECT_EQ(server.Url("files") + "pkg.bin", o.newloc);
    EXPECT_FALSE(FetchKit::file_exists_p(Local("pkg.bin").c_str()));
    EXPECT_EQ(1u, server.Requests().size());
}

// Another user's link in the download folder is never written through.
TEST_F(FetchKitTest, APlantedSymbolicLinkIsNotFollowed) {
    TestSupport::UpdateServer server;
    WriteFile(server.Root() + "/pkg.bin", Bytes(1000));
    ASSERT_TRUE(server.Start());
    const std::string victim = m_out / "victim";
    WriteFile(victim, "precious");
    ASSERT_EQ(0, symlink(victim.c_str(), Local("pkg.bin").c_str()));
    // retrieve_url looks at the path with lstat, which reports the link itself, and returns before
    // it considers continuation or contacts the server. The setting must therefore make no
    // difference.
    for (bool continuation : {true, false}) {
        FetchKit::opt.continue_partial = continuation;
        EXPECT_EQ(FetchKit::FETCH_FILE_ERROR, Fetch(server.Url("files") + "pkg.bin").result);
        EXPECT_EQ("precious", ReadFile(victim));
    }
}

TEST_F(FetchKitTest, TheAbortFieldStopsAStalledTransferPromptly) {
    TestSupport::UpdateServer server;
    WriteFile(server.Root() + "/pkg.bin", Bytes(50000));
    ASSERT_TRUE(server.Start());
    int result = -1;
    std::thread t([&] { result = Fetch(server.Url("stall") + "pkg.bin").result; });
    // Waits until the first 16 bytes are on disk, so the abort meets a transfer that is under way
    // and silent. No further body arrives, so it is OnProgress that sees the field; libcurl keeps
    // calling it about once a second on an idle connection, which the five-second bound below
    // allows for. The read time-out of 60 seconds cannot be what ends it.
    ASSERT_TRUE(WaitFor([] { return FetchKit::httpstats.received.load() == 16; }));
    auto asked = std::chrono::steady_clock::now();
    FetchKit::httpstats.abort = 1;
    t.join();
    auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(FetchKit::FETCH_ABORTED, result);
    EXPECT_EQ(16, FetchKit::httpstats.received.load());
    EXPECT_EQ(16u, ReadFile(Local("pkg.bin")).size());
    EXPECT_LT(took, std::chrono::seconds(5));
}

// The time-out becomes libcurl's low-speed rule: less than 1 byte per second for ceil(1.0) = 1
// second. The resulting error has no branch of its own in retrieve_url and keeps the initial
// FETCH_TRIES_USED.
TEST_F(FetchKitTest, ASilentServerFailsAfterTheReadTimeOut) {
    TestSupport::UpdateServer server;
    WriteFile(server.Root() + "/pkg.bin", Bytes(50000));
    ASSERT_TRUE(server.Start());
    FetchKit::opt.read_timeout = 1.0;
    EXPECT_EQ(FetchKit::FETCH_TRIES_USED, Fetch(server.Url("stall") + "pkg.bin").result);
}

// A pause longer than the read time-out is not taken for a silent server.
TEST_F(FetchKitTest, APausedTransferHoldsAndThenCompletes) {
    TestSupport::UpdateServer::Options so;
    // 200000 bytes in blocks of 8192 make 25 blocks, over a second at this interval, which leaves
    // time to set the pause before the document is complete.
    so.chunk = 8192;
    so.intervalMs = 50;
    TestSupport::UpdateServer server(so);
    const std::string data = Bytes(200000);
    WriteFile(server.Root() + "/pkg.bin", data);
    ASSERT_TRUE(server.Start());
    FetchKit::opt.read_timeout = 1.0;
    int result = -1;
    std::thread t([&] { result = Fetch(server.Url("slow") + "pkg.bin").result; });
    ASSERT_TRUE(WaitFor([] { return FetchKit::httpstats.received.load() > 0; }));
    // This only records the wish. OnProgress applies it on the transfer's own thread at its next
    // call, so some blocks may still arrive first.
    FetchKit::httpstats.pause = 1;
    // Chunks come every 50 ms: still for a second means the pause has taken.
    ASSERT_TRUE(TestSupport::WaitUntilSteady([] { return FetchKit::httpstats.received.load(); },
                                             std::chrono::milliseconds(1000)));
    int64_t held = FetchKit::httpstats.received.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // Bytes already in curl's buffers may land, but the transfer does not go on.
    EXPECT_LE(FetchKit::httpstats.received.load() - held, 32768);
    // Shows that the transfer was really held midway and had not simply finished before the pause
    // took hold.
    EXPECT_LT(FetchKit::httpstats.received.load(), 200000);
    // OnProgress goes on being called during the pause, finds the field differing from its own
    // `paused` flag and resumes receiving.
    FetchKit::httpstats.pause = 0;
    t.join();
    EXPECT_EQ(FetchKit::FETCH_RETRIEVED, result);
    EXPECT_EQ(data, ReadFile(Local("pkg.bin")));
}

// The same server is fetched from twice, with only the CA file changed in between. The first
// handshake fails before any HTTP status arrives, so BeginBody does not run and no local file
// appears.
TEST_F(FetchKitTest, HttpsWithTheConfiguredAuthority) {
    TestSupport::TempDir certs("certs");
    ASSERT_TRUE(TestSupport::UpdateServer::MakeCertificate(certs.Path())) << "the openssl program is needed";
    TestSupport::UpdateServer::Options so;
    so.cert = certs / "cert.pem";
    so.key = certs / "key.pem";
    TestSupport::UpdateServer server(so);
    const std::string data = Bytes(30000);
    WriteFile(server.Root() + "/pkg.bin", data);
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(0u, server.Url("files").find("https://"));

    // The system's authorities do not know the test certificate.
    EXPECT_EQ(FetchKit::FETCH_TRIES_USED, Fetch(server.Url("files") + "pkg.bin").result);
    EXPECT_FALSE(FetchKit::file_exists_p(Local("pkg.bin").c_str()));

    // Allocated with xstrdup because TearDown releases it with xfree.
    FetchKit::opt.ca_file = FetchKit::xstrdup(so.cert.c_str());
    EXPECT_EQ(FetchKit::FETCH_RETRIEVED, Fetch(server.Url("files") + "pkg.bin").result);
    EXPECT_EQ(data, ReadFile(Local("pkg.bin")));
}

// Name resolution is tried in a network namespace of its own, where nothing
// leaves the machine: no name resolves there.
TEST_F(FetchKitTest, AHostThatDoesNotResolveIsAConnectionLevelFailure) {
    // unshare moves the calling process into the new namespace, so it runs in a child and the test
    // process keeps its network. The child hands its result back as its exit status; 100 is not a
    // value of Result, so it can mark a failed unshare.
    pid_t child = TestSupport::Spawn([this] {
        if (unshare(CLONE_NEWNET) != 0) return 100;
        return Fetch("http://update-server.invalid/update.txt").result;
    });
    int rc = TestSupport::Join(child);
    ASSERT_NE(100, rc) << "private network namespaces are needed (run as root)";
    EXPECT_EQ(FetchKit::FETCH_HOST_UNKNOWN, rc);
}

// Needs no fixture, as these helpers use neither the options nor a server. The explicit size of 4
// keeps the zero byte inside the data, and read_file must count it in the length instead of
// stopping there.
TEST(FetchKitFiles, ReadFileAndStrdupdelim) {
    TestSupport::TempDir dir("fetchfiles");
    WriteFile(dir / "a", std::string("ab\0c", 4));
    FetchKit::FileMemory* fm = FetchKit::read_file((dir / "a").c_str());
    ASSERT_NE(nullptr, fm);
    EXPECT_EQ(4, fm->length);
    EXPECT_EQ(0, std::memcmp(fm->content, "ab\0c", 4));
    FetchKit::read_file_free(fm);
    EXPECT_EQ(nullptr, FetchKit::read_file((dir / "none").c_str()));

    const char text[] = "key#value\nrest";
    // The end pointer is exclusive, so the newline is left out and the copy gets its own
    // terminator. std::free suits it because xmalloc takes its memory from malloc.
    char* line = FetchKit::strdupdelim(text, std::strchr(text, '\n'));
    EXPECT_STREQ("key#value", line);
    std::free(line);
}

}  // namespace
