/*
 * Checks how IniFile splits a file into sections, keys and values, converts values to numbers and
 * booleans, and reports a file it cannot open. Tests hand the exact bytes to the fixture's Load,
 * which writes them to a temporary file and builds an IniFile from it; the queries then run on
 * that object. The expected results also fix the lenient cases, such as odd headers, repeated keys
 * and trailing text after a number.
 */
#include <gtest/gtest.h>

#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"
#include "toolkit/IniFile.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

using Toolkit::IniFile;

namespace {

TString<wchar_t> W(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }

class IniFileTest : public ::testing::Test {
protected:
    // Reuses one path, so a second call in the same test overwrites the file behind the first
    // object.
    IniFile Load(const std::string& content) {
        TestSupport::WriteFile(path, content);
        return IniFile(W(path));
    }
    // Must stay before path, whose initialiser uses it: members are initialised in order of
    // declaration.
    TestSupport::TempDir dir{"ini"};
    std::string path = dir / "appstart.ini";
};

// Each piece is one line of the file. The stray blanks, the tab and the misplaced semicolon are
// what the test checks, so they must not be tidied up.
const char* const c_launcher =
    "orphan=1\n"
    "[app_1]\n"
    "exec = /usr/bin/mobiledash \n"
    "args=-apr\tdefault\n"
    "dev_1=\n"
    "; a comment\n"
    " ;x=1\n"
    "a = b = c\n"
    "=x\n"
    "no equals sign\n"
    "exec=/bin/false\n"
    "[plg_1] \n"
    "inprevious=yes\n"
    "[]\n"
    "empty=section\n"
    "[ spaced ]\n"
    "k=v\n"
    "[app_1]\n"
    "more=1\n";

TEST_F(IniFileTest, ReadsTheLauncherFormat) {
    IniFile ini = Load(c_launcher);
    ASSERT_TRUE(ini.IsOk());
    const TString<wchar_t> none = L"none";
    EXPECT_EQ(TString<wchar_t>(L"/usr/bin/mobiledash"), ini.GetValue(L"app_1", L"exec", none));  // first value wins
    EXPECT_EQ(TString<wchar_t>(L"-apr\tdefault"), ini.GetValue(L"app_1", L"args", none));
    // A key with nothing after the equals sign exists with an empty value, so the next query
    // returns the empty string and not the default.
    EXPECT_TRUE(ini.HasValue(L"app_1", L"dev_1"));
    EXPECT_EQ(TString<wchar_t>(), ini.GetValue(L"app_1", L"dev_1", none));
    // The line is split at its first equals sign; later ones stay in the value.
    EXPECT_EQ(TString<wchar_t>(L"b = c"), ini.GetValue(L"app_1", L"a", none));
    EXPECT_EQ(TString<wchar_t>(L"x"), ini.GetValue(L"app_1", L"", none));
    // In " ;x=1" a blank comes before the semicolon, so the line is an ordinary pair whose key is
    // trimmed to ";x".
    EXPECT_EQ(TString<wchar_t>(L"1"), ini.GetValue(L"app_1", L";x", none));  // not a comment
    EXPECT_FALSE(ini.HasValue(L"app_1", L"; a comment"));
    // A header followed by a blank is no header: its keys join the section above.
    EXPECT_FALSE(ini.HasSection(L"plg_1"));
    EXPECT_TRUE(ini.HasValue(L"app_1", L"inprevious"));
    // "[]" opens a section with an empty name instead of continuing app_1.
    EXPECT_TRUE(ini.HasValue(L"", L"empty"));
    // Blanks inside the brackets belong to the section name.
    EXPECT_TRUE(ini.HasValue(L" spaced ", L"k"));
    EXPECT_TRUE(ini.HasValue(L"app_1", L"more"));  // a repeated header continues its section
    EXPECT_FALSE(ini.HasValue(L"app_1", L"orphan"));
    EXPECT_FALSE(ini.HasValue(L"App_1", L"exec"));
}

TEST_F(IniFileTest, ByteOrderMarkAndWindowsLineEndsReadTheSame) {
    IniFile plain = Load("[s]\nk=v\nn=3\n");
    // If the mark were kept, the first line would not begin with a bracket and the section would
    // be lost.
    IniFile windows = Load("\xEF\xBB\xBF[s]\r\nk=v\r\nn=3\r\n");
    std::vector<TString<wchar_t>> a, b;
    plain.GetKeyList(L"s", a);
    windows.GetKeyList(L"s", b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(3u, windows.GetUint32(L"s", L"n", 0));
    EXPECT_TRUE(windows.HasSection(L"s"));
    // Neither the mark nor the carriage returns end up in names or values.
    const TString<wchar_t> none = L"none";
    for (const wchar_t* key : {L"k", L"n"})
        EXPECT_EQ(plain.GetValue(L"s", key, none), windows.GetValue(L"s", key, none)) << Toolkit::UTF8::ToUTF8(key);
    EXPECT_EQ(TString<wchar_t>(L"v"), windows.GetValue(L"s", L"k", none));
    // Old Mac line ends (a carriage return alone) end lines too.
    IniFile mac = Load("[s]\rk=v\rn=3\r");
    EXPECT_EQ(TString<wchar_t>(L"v"), mac.GetValue(L"s", L"k", none));
    EXPECT_EQ(3u, mac.GetUint32(L"s", L"n", 0));
}

TEST_F(IniFileTest, MissingValuesGiveTheCallersDefault) {
    IniFile ini = Load("[s]\nnum=12abc\ntext=abc\nempty=\nneg=-5\none=1\nonex=1x\ntwo=2\nyes=true\n");
    const TString<wchar_t> def = L"d";
    // Compares addresses: the result is a reference to the caller's own default, so that default
    // must outlive any use of the result. A temporary passed here would leave a dangling
    // reference.
    EXPECT_EQ(&def, &ini.GetValue(L"s", L"missing", def));
    EXPECT_EQ(&def, &ini.GetValue(L"nosuch", L"num", def));
    EXPECT_EQ(12u, ini.GetUint32(L"s", L"num", 7));
    // A value without leading digits counts as 0; the default is used only when the value is
    // missing or empty.
    EXPECT_EQ(0u, ini.GetUint32(L"s", L"text", 7));
    EXPECT_EQ(7u, ini.GetUint32(L"s", L"empty", 7));
    EXPECT_EQ(7u, ini.GetUint32(L"s", L"missing", 7));
    EXPECT_EQ(-5, ini.GetInt32(L"s", L"neg", 0));
    EXPECT_EQ(9, ini.GetInt32(L"s", L"empty", 9));
    // A present value is true when its leading number is 1: "1x" is true, while "2", "true" and
    // "12abc" are false. For present, non-empty values the default is the opposite of the expected
    // result, so a wrongly returned default would show.
    struct {
        const wchar_t* key;
        bool def, expected;
    } bools[] = {{L"one", false, true},  {L"onex", false, true}, {L"two", true, false},
                 {L"yes", true, false},  {L"empty", true, true}, {L"missing", true, true},
                 {L"num", true, false}};
    for (const auto& c : bools) EXPECT_EQ(c.expected, ini.GetBool(L"s", c.key, c.def)) << c.key;
}

TEST_F(IniFileTest, KeysAreListedInCodePointOrder) {
    IniFile ini = Load("[s]\nb=1\nA=2\na=3\n");
    std::vector<TString<wchar_t>> keys{L"stale"};
    ini.GetKeyList(L"s", keys);
    // Capitals sort before small letters, so A (65) comes before a (97) and b (98), whatever the
    // order in the file.
    EXPECT_EQ((std::vector<TString<wchar_t>>{L"A", L"a", L"b"}), keys);
    ini.GetKeyList(L"missing", keys);
    EXPECT_TRUE(keys.empty());
}

TEST_F(IniFileTest, UnreadableFileIsNotOkAndEmpty) {
    // Must exist before the IniFile, because the constructor already parses and logs the error.
    TestSupport::ScopedCaptureLogger log;
    IniFile ini(W(dir / "missing.ini"));
    EXPECT_FALSE(ini.IsOk());
    // An error line (severity 0) naming the file.
    EXPECT_TRUE(log->Text().find(L"0 ") == 0) << Toolkit::UTF8::ToUTF8(log->Text());
    EXPECT_TRUE(log->Has(L" : Parse : Unable to open file : " + W(dir / "missing.ini") + L"\n"))
        << Toolkit::UTF8::ToUTF8(log->Text());
    EXPECT_FALSE(ini.HasSection(L"app_1"));
    // A later successful Parse fills the content but IsOk keeps the first answer.
    TestSupport::WriteFile(path, "[x]\n");
    EXPECT_TRUE(ini.Parse(W(path)));
    EXPECT_TRUE(ini.HasSection(L"x"));
    EXPECT_FALSE(ini.IsOk());
    // A failed Parse also drops what an earlier one had loaded, so section x is gone afterwards.
    EXPECT_FALSE(ini.Parse(W(dir / "missing.ini")));
    EXPECT_FALSE(ini.HasSection(L"x"));
}

}  // namespace
