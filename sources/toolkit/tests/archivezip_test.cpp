/*
 * Checks listing and reading of zip entries against a small pack written to a temporary directory
 * before each test. List and Lines each open the archive afresh, so their results do not depend on
 * earlier reads. The later tests keep one ArchiveZip open on purpose, to see how reading one entry
 * affects the next. Entry handles come from the map that EntriesList fills, and streams are made
 * from those handles.
 */
#include <gtest/gtest.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"
#include "toolkit/ArchiveZip.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

using Toolkit::ArchiveZip;
using Toolkit::smart_ptr;
namespace Flags = Toolkit::ArchiveEntriesFlags;

namespace {

TString<wchar_t> W(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }

// An appearance pack as the skin model reads it.
void WritePack(const std::string& path) {
    wxFFileOutputStream file(path, "wb");
    wxZipOutputStream zip(file);
    auto put = [&](const char* name, const std::string& bytes) {
        zip.PutNextEntry(name);
        zip.Write(bytes.data(), bytes.size());
    };
    put("strings.en", "one\ntwo\nthree\n");
    // CRLF line ends and none after the last line, the two cases the line reader must cope with
    // besides plain LF.
    put("Strings.FR", "un\r\ndeux\r\ntrois");
    zip.PutNextDirEntry("strings.old");
    put("strings.old/strings.de", "eins\n");
    zip.PutNextDirEntry("graphics");
    // The length is given because the bytes contain a NUL, at which a string built from the bare
    // literal would end.
    put("graphics/logo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    put("skin.xml", "<skin\tname=\"default\"  version=\"2\"/>\n");
    // UTF-16LE with its byte-order mark.
    std::string utf16("\xff\xfe", 2);
    // Adding a zero high byte is enough here because every character is below 0x100: 0xE9 becomes
    // E9 00, which is U+00E9.
    for (char c : std::string("a\xe9\nb\n")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    put("strings.utf16", utf16);
    zip.Close();
}

// Writes the pack before each test and offers the two ways of reading it back. The members are
// built in order, so dir has to stay above path, whose initial value uses it.
class ArchiveZipTest : public ::testing::Test {
protected:
    void SetUp() override { WritePack(path); }

    // Returns the names in map order and checks that the returned count matches the map. The type
    // is an int so that a combination of flags can be passed too.
    std::vector<TString<wchar_t>> List(const wchar_t* filter, int type) {
        ArchiveZip zip;
        zip.Open(W(path));
        ArchiveZip::EntryMap entries;
        int n = zip.EntriesList(entries, filter, static_cast<Flags::ArchiveEntriesType>(type));
        std::vector<TString<wchar_t>> names;
        for (auto& e : entries) names.push_back(e.first);
        EXPECT_EQ(static_cast<int>(names.size()), n);
        return names;
    }

    std::vector<TString<wchar_t>> Lines(const wchar_t* entryName) {
        smart_ptr<ArchiveZip> zip(new ArchiveZip());
        zip->Open(W(path));
        ArchiveZip::EntryMap entries;
        zip->EntriesList(entries, L"", Flags::FilesOnly);
        // Indexing the map with an unknown name inserts an empty handle instead of failing.
        auto stream = zip->GetZipInputStream(entries[entryName]);
        std::vector<TString<wchar_t>> lines;
        TString<wchar_t> line;
        while (stream->ReadLine(line)) lines.push_back(line);
        // The call that reports the end must also have cleared the line.
        EXPECT_TRUE(line.empty());
        return lines;
    }

    TestSupport::TempDir dir{"zip"};
    std::string path = dir / "default.ar";
    TestSupport::ScopedCaptureLogger m_log;
};

using Names = std::vector<TString<wchar_t>>;

TEST_F(ArchiveZipTest, FilterIsACaseInsensitivePrefixBeforeTheLastStar) {
    // Capital S sorts before small s, hence Strings.FR first.
    EXPECT_EQ((Names{L"Strings.FR", L"strings.en", L"strings.old/strings.de", L"strings.utf16"}),
              List(L"strings.*", Flags::FilesOnly));
    EXPECT_EQ((Names{L"strings.old/"}), List(L"strings.*", Flags::DirectoriesOnly));
    // Only \"GRAPHICS/\" is compared; the \".jpg\" after the star has no effect, so a png matches.
    EXPECT_EQ((Names{L"graphics/logo.png"}), List(L"GRAPHICS/*.jpg", Flags::FilesOnly));
    // Taken literally, the text before the last star would be \"*.\", which no entry starts with;
    // this filter has to list everything instead.
    EXPECT_EQ(List(L"", Flags::FilesOnly), List(L"*.*", Flags::FilesOnly));
    EXPECT_EQ(6u, List(L"*whatever", Flags::FilesOnly).size());
    EXPECT_EQ((Names{L"graphics/", L"strings.old/"}), List(L"", Flags::DirectoriesOnly));
    // The two flags together select nothing, rather than both kinds.
    EXPECT_EQ(0u, List(L"", Flags::FilesOnly | Flags::DirectoriesOnly).size());
    EXPECT_EQ((Names{L"skin.xml"}), List(L"skin.xml", Flags::FilesOnly));
}

TEST_F(ArchiveZipTest, MissingArchiveIsReportedAndListsNothing) {
    ArchiveZip zip;
    zip.Open(W(dir / "nowhere.ar"));
    ArchiveZip::EntryMap entries;
    // Puts something in the map to show that a failed listing still empties it.
    entries[L"stale"] = smart_ptr<Toolkit::ArchiveZipEntry>();
    EXPECT_EQ(-1, zip.EntriesList(entries, L"", Flags::FilesOnly));
    EXPECT_TRUE(entries.empty());
    EXPECT_NE(TString<wchar_t>::npos, m_log->Text().find(L" : EntriesList :   archive is not valid! \n"));
    // An archive on which Open was not called fails in the same way.
    ArchiveZip never;
    EXPECT_EQ(-1, never.EntriesList(entries, L"", Flags::FilesOnly));
}

TEST_F(ArchiveZipTest, ReadsEveryLineIncludingALastOneWithoutLineEnd) {
    EXPECT_EQ((Names{L"one", L"two", L"three"}), Lines(L"strings.en"));
    EXPECT_EQ((Names{L"un", L"deux", L"trois"}), Lines(L"Strings.FR"));
    EXPECT_EQ((Names{L"a\u00e9", L"b"}), Lines(L"strings.utf16"));
}

TEST_F(ArchiveZipTest, BytesAreAppendedAndWordsSplitAtBlanksAndTabs) {
    ArchiveZip zip;
    zip.Open(W(path));
    ArchiveZip::EntryMap entries;
    ASSERT_GT(zip.EntriesList(entries, L"", Flags::FilesOnly), 0);
    // The two bytes already there must survive, since reading appends.
    std::vector<unsigned char> bytes{1, 2};
    *zip.GetZipInputStream(entries[L"graphics/logo.png"]) >> bytes;
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0xff}), bytes);

    // Going back to an entry listed earlier works after reading another.
    auto stream = zip.GetZipInputStream(entries[L"skin.xml"]);
    // The pack separates these words by a tab and by two blanks; a run of blanks must not give an
    // empty word, and the line end must not stick to the last one.
    TString<wchar_t> a, b, c;
    *stream >> a >> b >> c;
    EXPECT_EQ(TString<wchar_t>(L"<skin"), a);
    EXPECT_EQ(TString<wchar_t>(L"name=\"default\""), b);
    EXPECT_EQ(TString<wchar_t>(L"version=\"2\"/>"), c);
    EXPECT_TRUE(static_cast<wxZipInputStream*>(*stream) != nullptr);
}

// A missing entry (an empty handle, as a map look-up of an absent name gives)
// yields nothing, not the rest of the entry read before.
TEST_F(ArchiveZipTest, EntryThatCannotBeOpenedYieldsNothing) {
    ArchiveZip zip;
    zip.Open(W(path));
    ArchiveZip::EntryMap entries;
    ASSERT_GT(zip.EntriesList(entries, L"", Flags::FilesOnly), 0);
    TString<wchar_t> line;
    // Leaves \"two\" and \"three\" unread, so a stream that wrongly went on with this entry would
    // be noticed below.
    ASSERT_TRUE(zip.GetZipInputStream(entries[L"strings.en"])->ReadLine(line));
    EXPECT_EQ(TString<wchar_t>(L"one"), line);

    auto missing = zip.GetZipInputStream(entries[L"strings.xx"]);
    EXPECT_FALSE(missing->ReadLine(line));
    EXPECT_TRUE(line.empty());
    // Starts non-empty to show that a read yielding nothing clears the word.
    TString<wchar_t> word = L"stale";
    *missing >> word;
    EXPECT_TRUE(word.empty());
    std::vector<unsigned char> bytes;
    *missing >> bytes;
    EXPECT_TRUE(bytes.empty());

    // A real entry can be read again afterwards.
    ASSERT_TRUE(zip.GetZipInputStream(entries[L"strings.en"])->ReadLine(line));
    EXPECT_EQ(TString<wchar_t>(L"one"), line);
}

}  // namespace
