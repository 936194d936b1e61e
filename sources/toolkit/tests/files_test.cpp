/*
 * Checks directory listing, text lines, raw file access and word-wise stream reading against real
 * files. Fixtures are written byte for byte into a TempDir local to the test, so tests share no
 * files. Paths are built as UTF-8 std::string for the POSIX calls and widened for the toolkit
 * calls. Results are checked through the toolkit and, where bytes or modes matter, by reading the
 * file back or by stat.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "testsupport/TestEnv.h"
#include "toolkit/Files.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"
#include "toolkit/WxLogForwarder.h"

using Toolkit::Directory;
using Toolkit::FFile;
using Toolkit::TextFile;
using W = TString<wchar_t>;
using Names = std::vector<W>;

namespace {

W Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }

// Takes its argument by value, so the caller's vector keeps its order. Sorting makes the
// comparisons independent of the order in which the system lists entries.
Names Sorted(Names n) {
    std::sort(n.begin(), n.end());
    return n;
}

// Eof turns true only when a fetch runs past the last line, so it is tested after each fetch and
// before the push. For "one\ntwo" the second fetch gives "two" with Eof still false; the third
// gives an empty line with Eof true, which is not collected.
std::vector<W> ReadAllLines(TextFile& f) {
    std::vector<W> lines;
    for (W line = f.GetFirstLine(); !f.Eof(); line = f.GetNextLine()) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(Directory, WildcardsSkipHiddenEntriesAndSeparateFilesFromDirectories) {
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "a.plugin", "");
    TestSupport::WriteFile(dir / "b.plugin", "");
    TestSupport::WriteFile(dir / ".hidden.plugin", "");
    // Fits the pattern only if case is ignored, so the count of 2 below also shows that matching
    // is case-sensitive.
    TestSupport::WriteFile(dir / "A.PLUGIN", "");
    TestSupport::WriteFile(dir / "readme.txt", "");
    // A directory whose name fits the same pattern: GetFiles must leave it out and GetDirectories
    // must return it alone.
    mkdir((dir / "x.plugin").c_str(), 0700);

    Directory d(Wide(dir.Path()));
    Names names;
    EXPECT_EQ(d.GetFiles(L"*.plugin", names), 2);
    EXPECT_EQ(Sorted(names), (Names{L"a.plugin", L"b.plugin"}));
    // The vector still holds the two file names here; the call replaces them instead of appending.
    EXPECT_EQ(d.GetDirectories(L"*.plugin", names), 1);
    EXPECT_EQ(names, (Names{L"x.plugin"}));
    EXPECT_EQ(d.GetFiles(L"?.plugin", names), 2);
    // The four are a.plugin, b.plugin, A.PLUGIN and readme.txt.
    EXPECT_EQ(d.GetFiles(L"", names), 4) << "the empty filter takes every visible file";
    // Unlike GetFiles this also takes the directory x.plugin, and it yields bare names, not full
    // paths.
    EXPECT_EQ(Directory::EnumFilePaths(names, Wide(dir.Path()), L"*.plugin"), 3);
    EXPECT_EQ(Sorted(names), (Names{L"a.plugin", L"b.plugin", L"x.plugin"}));
}

TEST(Directory, MissingDirectoryListsNothingAndClearsTheVector) {
    TestSupport::TempDir dir;
    Names names{L"stale"};
    EXPECT_EQ(Directory(Wide(dir / "missing")).GetFiles(L"*", names), 0);
    EXPECT_TRUE(names.empty());
}

TEST(Directory, EmptyPathMeansTheExecutablesDirectory) {
    Names names;
    // Relies on the test binary being named toolkit_tests; renaming the build target breaks this
    // test.
    EXPECT_EQ(Directory(L"").GetFiles(L"toolkit_tests", names), 1);
}

TEST(Directory, CreateMakesEveryMissingLevel) {
    TestSupport::TempDir dir;
    const std::string abc = dir / "a/b/c";
    // One level exists beforehand, so Create has to step over it and still make b and c.
    mkdir((dir / "a").c_str(), 0700);
    EXPECT_TRUE(Directory::Create(Wide(abc)));
    EXPECT_TRUE(Directory::Exist(Wide(abc)));
    EXPECT_TRUE(Directory::Create(Wide(abc + "/"))) << "an existing directory is success";
    EXPECT_FALSE(Directory::Create(L""));

    TestSupport::WriteFile(abc + "/f", "x");
    // Exist answers for directories only; a regular file at the path gives false.
    EXPECT_FALSE(Directory::Exist(Wide(abc + "/f")));
    EXPECT_TRUE(Directory::RemoveFile(Wide(abc + "/f")));
    EXPECT_FALSE(Directory::RemoveFile(Wide(abc + "/f")));
}

// The UTF-32LE mark begins with the two bytes of the UTF-16LE mark, so the longer mark has to be
// recognised first or that case would be read as UTF-16.
TEST(TextFile, LineEndsAndByteOrderMarks) {
    struct Case {
        const char* what;
        // Cases with zero bytes give an explicit length, because construction from a plain literal
        // stops at the first zero. The UTF-16LE case is 2 mark bytes plus 4 units of 2 bytes, 10
        // in all.
        std::string bytes;
        std::vector<W> lines;
    } cases[] = {
        {"last line without end", "one\ntwo", {L"one", L"two"}},
        {"CR LF and lone CR", "one\r\ntwo\rthree\n", {L"one", L"two", L"three"}},
        {"UTF-8 mark", "\xEF\xBB\xBFh\xC3\xA9\nx", {L"h\u00e9", L"x"}},
        {"no mark is UTF-8", "h\xC3\xA9", {L"h\u00e9"}},
        {"UTF-16LE mark", std::string("\xFF\xFEh\0\xE9\0\n\0x\0", 10), {L"h\u00e9", L"x"}},
        {"UTF-16BE mark", std::string("\xFE\xFF\0h\0\n\0x", 8), {L"h", L"x"}},
        {"UTF-32LE mark", std::string("\xFF\xFE\0\0h\0\0\0", 8), {L"h"}},
        {"empty lines kept", "a\n\nb\n", {L"a", L"", L"b"}},
    };
    for (const auto& c : cases) {
        TestSupport::TempDir dir;
        TestSupport::WriteFile(dir / "t.txt", c.bytes);
        TextFile f;
        ASSERT_TRUE(f.Open(Wide(dir / "t.txt"))) << c.what;
        EXPECT_EQ(ReadAllLines(f), c.lines) << c.what;
        EXPECT_TRUE(f.GetNextLine().empty()) << c.what;
    }
}

TEST(TextFile, EmptyFileIsAtEndAtOnce) {
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "e.txt", "");
    TextFile f;
    ASSERT_TRUE(f.Open(Wide(dir / "e.txt")));
    // An empty result could also be a blank line; only Eof tells the two apart.
    EXPECT_TRUE(f.GetFirstLine().empty());
    EXPECT_TRUE(f.Eof());
    EXPECT_FALSE(f.Open(Wide(dir / "missing.txt")));
}

TEST(TextFile, AddedLinesAreWrittenBackAsUtf8) {
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "w.txt", "first\r\n");
    TextFile f;
    ASSERT_TRUE(f.Open(Wide(dir / "w.txt")));
    f.AddLine(L"s\u00e9cond");
    ASSERT_TRUE(f.Write());
    // The old line keeps its CR LF while the added one ends in a plain line feed. The literal is
    // split because the c of "cond" is a hex digit and would be taken into the escape \xA9.
    EXPECT_EQ(TestSupport::ReadFile(dir / "w.txt"), "first\r\ns\xC3\xA9" "cond\n");
    f.Clear();
    EXPECT_TRUE(f.Eof());
    EXPECT_TRUE(f.Close());
}

TEST(FFile, WritesUtf8SeeksAndReads) {
    TestSupport::TempDir dir;
    const W path = Wide(dir / "f.bin");
    FFile f;
    EXPECT_FALSE(f.IsOpened());
    ASSERT_TRUE(f.Open(path, L"w+"));
    f.Write(L"hello \u20ac");
    // Offsets count bytes: 6 for "hello " and 3 for the euro sign in UTF-8.
    EXPECT_EQ(f.GetOffset(), 9);
    EXPECT_TRUE(f.Seek(0, true));
    f.Write(L"J");
    EXPECT_TRUE(f.Flush());
    EXPECT_EQ(f.GetLength(), 9);
    EXPECT_EQ(TestSupport::ReadFile(dir / "f.bin"), "Jello \xE2\x82\xAC");

    EXPECT_TRUE(f.Seek(5, false)) << "from the current position, 1";
    EXPECT_EQ(f.GetOffset(), 6);
    char buf[16] = {};
    // Asks for 8 bytes with 3 left, from offset 6 to 9: a short read still succeeds. The zeroed
    // buffer ends the string.
    EXPECT_TRUE(f.Read(buf, 8));
    EXPECT_EQ(std::string(buf), "\xE2\x82\xAC");
    EXPECT_FALSE(f.Read(buf, sizeof buf)) << "nothing left";
    EXPECT_TRUE(f.IsEOF());
    EXPECT_TRUE(f.SeekEnd(-3));
    EXPECT_EQ(f.GetOffset(), 6);
    EXPECT_TRUE(f.Close());
    EXPECT_TRUE(FFile::Exists(path));
    EXPECT_FALSE(FFile::Exists(Wide(dir.Path())));
}

TEST(FFile, CreatePrivateMakesAnOwnerOnlyFileAndTruncatesItsOwn) {
    TestSupport::TempDir dir;
    const std::string path = dir / "x.log";
    {
        FFile f;
        ASSERT_TRUE(f.CreatePrivate(Wide(path)));
        // Longer than the "new" written later, so leftover bytes would show if the second call did
        // not truncate.
        f.Write(L"old text");
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Widens the mode so that the second call must set it back to 0600 on an existing file, not
    // only at creation.
    chmod(path.c_str(), 0644);
    FFile again;
    ASSERT_TRUE(again.CreatePrivate(Wide(path)));
    again.Write(L"new");
    again.Close();
    EXPECT_EQ(TestSupport::ReadFile(path), "new");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FFile, CreatePrivateRefusesPlantedLinks) {
    TestSupport::TempDir dir;
    const std::string victim = dir / "victim";
    TestSupport::WriteFile(victim, "precious");

    ASSERT_EQ(symlink(victim.c_str(), (dir / "sym.log").c_str()), 0);
    FFile viaSymlink;
    EXPECT_FALSE(viaSymlink.CreatePrivate(Wide(dir / "sym.log")));

    // Following this link would create its target, so the target must still be absent afterwards.
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling.log").c_str()), 0);
    FFile viaDangling;
    EXPECT_FALSE(viaDangling.CreatePrivate(Wide(dir / "dangling.log")));
    EXPECT_FALSE(FFile::Exists(Wide(dir / "nowhere")));

    // A hard link is a regular file, so a check for symbolic links does not catch it; truncating
    // it would empty the victim, which shares its inode.
    ASSERT_EQ(link(victim.c_str(), (dir / "hard.log").c_str()), 0);
    FFile viaHardLink;
    EXPECT_FALSE(viaHardLink.CreatePrivate(Wide(dir / "hard.log")));

    EXPECT_EQ(TestSupport::ReadFile(victim), "precious");
}

// Failures show only in the results. The log writer itself writes through
// FFile: a full disk must not turn each failed write into new log lines.
TEST(FFile, FailuresAreNotLogged) {
    struct Capture : Toolkit::ILogger {
        Capture() : ILogger(Toolkit::LogAll) {}
        void Write(const W& text) override { all += text; }
        W all;
    };
    TestSupport::ScopedHome home;
    wxInitializer wx;
    Toolkit::ILogger::CreateInstance();
    // This second handle keeps the capture alive after ReleaseInstance, so its text can still be
    // read.
    Toolkit::smart_ptr<Capture> capture(new Capture());
    Toolkit::ILogger::SetLogger(capture.StaticCast<Toolkit::ILogger>());
    {
        Toolkit::WxLogForwarder forwarder;
        FFile missing;
        EXPECT_FALSE(missing.Open(L"/nonexistent/x.log", L"r"));
        TextFile text;
        EXPECT_FALSE(text.Open(L"/nonexistent/x.txt"));

        FFile full;
        // Opening /dev/full succeeds, but writes to it fail as on a full disk.
        ASSERT_TRUE(full.Open(L"/dev/full", L"w"));
        full.Write(W(8192, L'x'));  // fails in the write
        full.Write(L"y");
        EXPECT_FALSE(full.Flush());  // fails in the flush
        full.Close();
        // Pushes out messages wxWidgets may still hold back, so that none is missed by the check
        // below.
        wxLog::FlushActive();
    }
    Toolkit::ILogger::ReleaseInstance();
    EXPECT_TRUE(capture->all.empty()) << Toolkit::UTF8::ToUTF8(capture->all);
}

TEST(InputStreams, OwnTheirStreamAndReadWords) {
    static const char text[] = "alpha beta\ngamma";
    // The stream is handed over and must not be deleted here. The length leaves out the
    // terminating zero, so the last word ends at the end of the stream.
    Toolkit::TextInputStream in(new wxMemoryInputStream(text, sizeof text - 1));
    W a, b, c;
    in >> a >> b >> c;
    EXPECT_EQ(a, W(L"alpha"));
    EXPECT_EQ(b, W(L"beta"));
    EXPECT_EQ(c, W(L"gamma"));
    EXPECT_NE(static_cast<wxInputStream*>(in), nullptr);
}

// Files opened by the toolkit, the log file among them, stay out of programs
// started by any means.
TEST(FFile, OpenFilesAreNotInheritedByStartedPrograms) {
    TestSupport::TempDir dir("inherit");
    const std::string opened = dir / "opened.txt";
    const std::string created = dir / "private.log";
    FFile plain;
    ASSERT_TRUE(plain.Open(Wide(opened), L"w"));
    FFile log;
    ASSERT_TRUE(log.CreatePrivate(Wide(created)));
    const std::string seen = TestSupport::DescriptorsOfAStartedProgram();
    // Shows that the listing has content; an empty one would let the two checks below pass without
    // proving anything.
    ASSERT_NE(std::string::npos, seen.find("/proc/")) << seen;
    EXPECT_EQ(std::string::npos, seen.find(opened)) << seen;
    EXPECT_EQ(std::string::npos, seen.find(created)) << seen;
}
