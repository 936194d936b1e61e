/*
 * Checks how the appearance singleton finds packs, orders and falls back between cultures, parses
 * strings and serves graphics. Most tests write packs into the fixture's temporary folder, set an
 * option or LANG, call Init and then compare the singleton's answers and the captured log lines.
 * Init is called again after an option changes, because the selection is made there. The
 * parameterised suites run one body over both pack forms or over a table of cases.
 */
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PackFixture.h"
#include "settings/Dictionary.h"
#include "skinui/Appearance.h"
#include "testsupport/AppGlobals.h"
#include "toolkit/PathManager.h"

namespace {

using SkinTest::AppearanceTest;
using SkinTest::Entries;
using W = TString<wchar_t>;

// Valid only inside a test body, between the fixture's constructor, which creates the instance,
// and its destructor, which releases it.
UIKit::Appearance& App() { return *UIKit::Appearance::GetInstance(); }

std::vector<W> Cultures() {
    std::vector<W> out;
    App().GetCultures(out);
    return out;
}

W Str(const char* key) { return App().GetStr(TString<char>(key)); }

// A pack offering en, fr and fr-ca, with a key only each level defines.
Entries ThreeCultures() {
    // LB_OK differs in all three folders and so shows which one was read last, while LB_FR_ONLY
    // and LB_CA_ONLY show which were read at all. In the French text the literal is split after
    // \xa7 because the following "a" would otherwise count as a hex digit of the escape.
    return {{"dashboard.xml", "<Dashboard name=\"d\"/>"},
            {"strings.en/", ""},
            {"strings.en/main.txt", "LB_OK \"OK\"\nLB_LANG_FRENCH \"French\"\n"},
            {"strings.fr/", ""},
            {"strings.fr/main.txt", "LB_OK \"D'accord\"\nLB_FR_ONLY \"fr\"\nLB_LANG_FRENCH \"Fran\xc3\xa7" "ais\"\n"},
            {"strings.fr-ca/", ""},
            {"strings.fr-ca/main.txt", "LB_OK \"Correct\"\nLB_CA_ONLY \"ca\"\n"}};
}

enum class Form { Directory, Archive };

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter
// in its output.
void PrintTo(Form f, std::ostream* os) { *os << (f == Form::Directory ? "directory" : "archive"); }

void WritePack(Form form, const std::string& path, const Entries& entries) {
    if (form == Form::Directory)
        SkinTest::WriteDirectoryPack(path, entries);
    else
        SkinTest::WriteArchivePack(path, entries);
}

class AppearanceForms : public AppearanceTest, public ::testing::WithParamInterface<Form> {};

TEST_F(AppearanceTest, NoPackIsAnErrorWithItsPath) {
    EXPECT_FALSE(App().Init());
    EXPECT_TRUE((*m_log)->Has(L"No appearance pack found under <" + W(wxString(Packs()).ToStdWstring()) + L">"));
    EXPECT_EQ(App().GetSelectedPackIndex(), -1);
}

TEST_F(AppearanceTest, AprSelectsTheLastNameMatchingWithoutCaseAndRefusesPaths) {
    // The first two names differ only in case, so this test needs a file system that tells them
    // apart. The last folder lacks the .ar ending and must not be listed.
    SkinTest::WriteDirectoryPack(Packs() + "/Blue.ar", ThreeCultures());
    SkinTest::WriteDirectoryPack(Packs() + "/blue.ar", ThreeCultures());
    SkinTest::WriteDirectoryPack(Packs() + "/green.ar", ThreeCultures());
    SkinTest::WriteDirectoryPack(Packs() + "/not-a-pack", ThreeCultures());

    // BLUE fits both pack 0 and pack 1, and the later one is expected.
    TestSupport::SetAppearanceOption(L"BLUE");
    ASSERT_TRUE(App().Init());
    EXPECT_EQ(App().GetSelectedPackIndex(), 1);
    EXPECT_EQ(App().GetPackNames(), (std::vector<W>{L"Blue.ar", L"blue.ar", L"green.ar"}));

    TestSupport::SetAppearanceOption(L"");
    ASSERT_TRUE(App().Init());
    EXPECT_TRUE((*m_log)->Has(L"Selected appareance pack is #0 ."));

    // The green pack exists at index 2, but an option holding a path is ignored, so the choice
    // falls back to pack 0.
    TestSupport::SetAppearanceOption(L"../green");
    ASSERT_TRUE(App().Init());
    EXPECT_EQ(App().GetSelectedPackIndex(), 0);
    EXPECT_TRUE((*m_log)->Has(L"Ignoring the appearance option <../green>"));

    // Three packs are listed, with indexes 0 to 2, so 3 is the first index out of range.
    EXPECT_FALSE(App().InitFromPack(3));
    EXPECT_TRUE((*m_log)->Has(L"The pack index <3> is not in the current valid range!"));
}

TEST_F(AppearanceTest, CulturesFollowThePreferredOrderAndBadFolderNamesAreIgnored) {
    // The entries are deliberately out of order. Strings.IT must be accepted and reported in lower
    // case, while x_y and the name with a path inside it are dropped with a log line.
    SkinTest::WriteArchivePack(Packs() + "/a.ar", {{"strings.fr/", ""},
                                                    {"strings.fr/a.txt", "LB_A \"a\""},
                                                    {"strings.de/", ""},
                                                    {"strings.en/", ""},
                                                    {"Strings.IT/", ""},
                                                    {"strings.x_y/", ""},
                                                    {"strings.a/../b/", ""}});
    ASSERT_TRUE(App().Init());
    EXPECT_TRUE(App().IsArchivePack());
    EXPECT_EQ(Cultures(), (std::vector<W>{L"en", L"fr", L"it", L"de"}));
    EXPECT_TRUE((*m_log)->Has(L"Ignoring the culture folder <strings.x_y/>"));
    EXPECT_TRUE((*m_log)->Has(L"Ignoring the culture folder <strings.a/../b/>"));

    // The option moves de to the front. The others follow by entry name, where the capital S of
    // Strings.IT sorts before the lower-case names, which gives it, en, fr.
    TestSupport::SetCultureOption(L"de");
    ASSERT_TRUE(App().Init());
    EXPECT_EQ(Cultures(), (std::vector<W>{L"de", L"it", L"en", L"fr"}));  // then the found (entry-name) order
}

TEST_F(AppearanceTest, DirectoryPackFolderInUpperCaseIsListedAndRead) {
    // The culture is listed as fr, but on a case-sensitive file system its text can be read only
    // through the folder's real name, strings.FR.
    SkinTest::WriteDirectoryPack(Packs() + "/d.ar", {{"strings.FR/", ""}, {"strings.FR/m.txt", "LB_OK \"Oui\""}});
    SetLang("fr_FR.UTF-8");
    ASSERT_TRUE(App().Init());
    EXPECT_FALSE(App().IsArchivePack());
    EXPECT_EQ(Cultures(), (std::vector<W>{L"fr"}));
    EXPECT_EQ(Str("LB_OK"), L"Oui");
}

TEST_P(AppearanceForms, SubCultureLoadsItsBaseFirstAndBaseReadsOnlyItsOwnFolder) {
    WritePack(GetParam(), Packs() + "/p.ar", ThreeCultures());
    ASSERT_TRUE(App().Init());
    EXPECT_EQ(Cultures(), (std::vector<W>{L"en", L"fr", L"fr-ca"}));

    // The fr strings load first and fr-ca overlays them: LB_OK is replaced by Correct, while
    // LB_FR_ONLY survives from the base.
    ASSERT_TRUE(App().UseCulture(L"fr-ca"));
    EXPECT_EQ(Str("LB_OK"), L"Correct");
    EXPECT_EQ(Str("LB_FR_ONLY"), L"fr");
    EXPECT_EQ(Str("LB_CA_ONLY"), L"ca");

    // Going back to the base must discard what fr-ca added, so LB_CA_ONLY is missing again.
    ASSERT_TRUE(App().UseCulture(L"fr"));
    EXPECT_EQ(Str("LB_OK"), L"D'accord");
    EXPECT_EQ(Str("LB_CA_ONLY"), L"Missing Label key");
    // The expected text is what strings.fr stores under LB_LANG_FRENCH, and the culture is given
    // in upper case.
    EXPECT_EQ(App().GetStringFromCulture(L"FR"), L"Fran\u00e7ais");

    // A refused culture does not keep the previous one: the fr strings are gone afterwards, so
    // even LB_OK is missing.
    EXPECT_FALSE(App().UseCulture(L"de"));
    EXPECT_TRUE((*m_log)->Has(L"The current pack doesn't contains the culture <"));
    EXPECT_EQ(Str("LB_OK"), L"Missing Label key");
}

TEST_P(AppearanceForms, DescriptionsAndGraphicsAreReadFromThePack) {
    Entries entries = ThreeCultures();
    entries.push_back({"graphics/", ""});
    entries.push_back({"graphics/ok.png", SkinTest::PngBytes(12, 7)});
    entries.push_back({"graphics/twice.png", SkinTest::PngBytes(2, 2)});
    // This name begins with twice.png, which makes a prefix search for twice.png ambiguous in an
    // archive.
    entries.push_back({"graphics/twice.png.bak", SkinTest::PngBytes(2, 2)});
    // The name promises a PNG but the bytes are not one, so loading must fail on the content.
    entries.push_back({"graphics/photo.png", "\xff\xd8\xff\xe0 not a png"});
    entries.push_back({"empty.xml", ""});
    WritePack(GetParam(), Packs() + "/p.ar", entries);
    ASSERT_TRUE(App().Init());

    std::vector<unsigned char> bytes;
    ASSERT_TRUE(App().ReadDescriptor(L"dashboard", bytes));
    // Compares the first 20 of the document's 21 characters, so the closing ">" and anything after
    // it are not checked.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 20), "<Dashboard name=\"d\"/");
    // Cleared so that the emptiness check below is about the empty descriptor and not about the
    // bytes of dashboard.
    bytes.clear();
    // An empty archive entry reads as no bytes, which the loader refuses; an empty file is refused here.
    EXPECT_EQ(App().ReadDescriptor(L"empty", bytes), GetParam() == Form::Archive);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(App().ReadDescriptor(L"missing", bytes));

    wxImage ok = App().GetGraphic(L"ok.png");
    ASSERT_TRUE(ok.IsOk());
    EXPECT_EQ(ok.GetWidth(), 12);
    EXPECT_EQ(ok.GetHeight(), 7);
    EXPECT_FALSE(App().GetGraphic(L"photo.png").IsOk());
    EXPECT_FALSE(App().GetGraphic(L"nothing.png").IsOk());
    EXPECT_FALSE(App().GetGraphic(L"../p.ar/graphics/ok.png").IsOk());
    EXPECT_TRUE((*m_log)->Has(L"Refusing the graphic name <../p.ar/graphics/ok.png>"));
    // Prefix matches in an archive must be unique; a directory pack names the file exactly.
    EXPECT_EQ(App().GetGraphic(L"twice.png").IsOk(), GetParam() == Form::Directory);
    // The archive's 4 matches the four files written under graphics/. A directory pack answers the
    // same pattern with -1.
    EXPECT_EQ(App().LoadGraphics(L"*"), GetParam() == Form::Directory ? -1 : 4);
}

INSTANTIATE_TEST_SUITE_P(BothForms, AppearanceForms, ::testing::Values(Form::Directory, Form::Archive));

TEST_F(AppearanceTest, GraphicsAreDecodedOnceAndKeptWhenThePackChanges) {
    SkinTest::WriteDirectoryPack(Packs() + "/p.ar",
                                 {{"strings.en/", ""}, {"graphics/", ""}, {"graphics/a.png", SkinTest::PngBytes(3, 3)}});
    ASSERT_TRUE(App().Init());
    ASSERT_TRUE(App().GetGraphic(L"a.png").IsOk());
    // With the file gone, GetGraphic can succeed only from the image it kept, whereas LoadGraphic
    // goes back to the pack and fails.
    std::remove((Packs() + "/p.ar/graphics/a.png").c_str());
    EXPECT_TRUE(App().GetGraphic(L"a.png").IsOk());
    EXPECT_FALSE(App().LoadGraphic(L"a.png").IsOk());
}

// Every descriptor naming a graphic gets it: they all share the one decoded
// image, and one that changes its image changes only its own.
TEST_P(AppearanceForms, AGraphicAskedTwiceIsOneImageThatAChangeDoesNotReachTheOthers) {
    Entries entries = ThreeCultures();
    entries.push_back({"graphics/", ""});
    entries.push_back({"graphics/ok.png", SkinTest::PngBytes(12, 7)});
    WritePack(GetParam(), Packs() + "/p.ar", entries);
    ASSERT_TRUE(App().Init());

    wxImage first = App().GetGraphic(L"ok.png");
    wxImage second = App().GetGraphic(L"ok.png");
    ASSERT_TRUE(first.IsOk());
    // IsSameAs is true only when both objects share the same pixel data; equal pixels in separate
    // copies would not pass.
    EXPECT_TRUE(second.IsSameAs(first));
    const unsigned char red = first.GetRed(3, 2), green = first.GetGreen(3, 2), blue = first.GetBlue(3, 2);

    // Flipping every bit always gives a different red: the 10 written by PngBytes becomes 245.
    // SetRGB gives first its own copy of the data before writing.
    first.SetRGB(3, 2, static_cast<unsigned char>(red ^ 0xFF), green, blue);
    // Looks at both an image handed out before the change and one asked for after it, so a change
    // leaking into the kept image would show too.
    for (const wxImage& other : {second, App().GetGraphic(L"ok.png")}) {
        EXPECT_EQ(other.GetRed(3, 2), red);
        EXPECT_EQ(other.GetGreen(3, 2), green);
        EXPECT_EQ(other.GetBlue(3, 2), blue);
    }
}

TEST_F(AppearanceTest, ArchiveGraphicNameMatchesWithoutCase) {
    SkinTest::WriteArchivePack(Packs() + "/p.ar", {{"strings.en/", ""}, {"graphics/Button.PNG", SkinTest::PngBytes(4, 4)}});
    ASSERT_TRUE(App().Init());
    EXPECT_TRUE(App().GetGraphic(L"button.png").IsOk());
}

// Which culture is used: stored choice, else LANG, else the pack's first;
// one the pack lacks falls back to the pack's first culture.
struct CultureCase {
    const char* stored;  // null: nothing stored
    const char* lang;    // null: unset
    const wchar_t* expected;
};

void PrintTo(const CultureCase& c, std::ostream* os) {
    *os << "stored " << (c.stored ? c.stored : "none") << ", LANG " << (c.lang ? c.lang : "unset");
}

class CultureChoice : public AppearanceTest, public ::testing::WithParamInterface<CultureCase> {};

TEST_P(CultureChoice, PicksAnOfferedCulture) {
    SkinTest::WriteDirectoryPack(Packs() + "/p.ar", ThreeCultures());
    // The stored choice and LANG both have to be in place before Init, which settles the culture.
    if (GetParam().stored) App().SetCurrentCulture(W(wxString(GetParam().stored).ToStdWstring()));
    SetLang(GetParam().lang);
    ASSERT_TRUE(App().Init());
    W culture;
    App().GetCurrentCulture(culture);
    EXPECT_EQ(culture, GetParam().expected);
    // Each of the three cultures defines LB_OK, so a missing label would mean that a culture was
    // chosen without its strings being loaded.
    EXPECT_NE(Str("LB_OK"), L"Missing Label key");
}

// A stored fr-ca wins over an English LANG. The stored path is passed over and LANG decides,
// giving fr. A stored FR is not taken for fr and ends at en, the pack's first culture, as does it,
// which the pack lacks. C.UTF-8 names no offered culture either.
INSTANTIATE_TEST_SUITE_P(
    Table, CultureChoice,
    ::testing::Values(CultureCase{nullptr, nullptr, L"en"}, CultureCase{nullptr, "fr_FR.UTF-8", L"fr"},
                      CultureCase{nullptr, "de_DE.UTF-8", L"en"}, CultureCase{nullptr, "C.UTF-8", L"en"},
                      CultureCase{"fr-ca", "en_US.UTF-8", L"fr-ca"}, CultureCase{"fr", "de_DE", L"fr"},
                      CultureCase{"../../etc", "fr_FR", L"fr"}, CultureCase{"FR", nullptr, L"en"},
                      CultureCase{"it", nullptr, L"en"}));

TEST_F(AppearanceTest, SystemLanguageIsTheFirstTwoCharactersLowered) {
    // A value shorter than two characters is returned whole, without reading past its end.
    SetLang("C");
    EXPECT_EQ(App().GetSystemLang(), L"c");
    // The lowering must work on a copy: the environment still holds the capital C.
    EXPECT_STREQ(getenv("LANG"), "C");
    SetLang("FR_fr");
    EXPECT_EQ(App().GetSystemLang(), L"fr");
    SetLang(nullptr);
    EXPECT_EQ(App().GetSystemLang(), L"");
}

TEST_F(AppearanceTest, LanguageMissingFromThePackFallsBackWithALogLine) {
    SkinTest::WriteDirectoryPack(Packs() + "/p.ar", ThreeCultures());
    SetLang("de_DE.UTF-8");
    ASSERT_TRUE(App().Init());
    // The log names both the culture asked for and the one used instead, so a fallback can be told
    // from a normal choice.
    EXPECT_TRUE((*m_log)->Has(L"The culture <de> is not offered by the pack, using <en>"));
    EXPECT_EQ(Str("LB_OK"), L"OK");
}

// One line of a strings file: the key it defines (null: none) and the text.
struct LineCase {
    const wchar_t* line;
    const char* key;
    const wchar_t* text;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << "key " << (c.key ? c.key : "none"); }

class StringsLine : public AppearanceTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(StringsLine, DefinesWhatThePatternFinds) {
    // Parses the line directly, so neither a pack nor Init is needed.
    App().ParseStringsDefinitions(GetParam().line);
    if (GetParam().key) {
        ASSERT_TRUE(App().IsStrExist(TString<char>(GetParam().key)) || *GetParam().key == '\0');
        EXPECT_EQ(App().GetStr(TString<char>(GetParam().key)), GetParam().key[0] ? GetParam().text : L"");
    } else {
        // Rows without a key either use LB_A in their line or are empty, so LB_A is the one name
        // that could have been defined by mistake.
        EXPECT_FALSE(App().IsStrExist(TString<char>("LB_A")));
    }
}

// The text runs from the first quote to the last one, so inner quotes stay: "x" trailing "y" gives
// x" trailing "y. A backslash followed by n becomes a line break, while a backslash followed by t
// is kept as two characters. A leading # does not disable the line, and LB_A is still defined.
INSTANTIATE_TEST_SUITE_P(
    Table, StringsLine,
    ::testing::Values(LineCase{L"   LB_OK   \"OK\"", "LB_OK", L"OK"},
                      LineCase{L"LB_A \"x\" trailing \"y\"", "LB_A", L"x\" trailing \"y"},
                      LineCase{L"LB_A \"one\\ntwo\\tthree\"", "LB_A", L"one\ntwo\\tthree"},
                      LineCase{L"#LB_A \"commented\"", "LB_A", L"commented"},
                      LineCase{L"LB_A \"\u00e9t\u00e9 \u4e2d\"", "LB_A", L"\u00e9t\u00e9 \u4e2d"},
                      LineCase{L"LB_A no quotes", nullptr, nullptr}, LineCase{L"", nullptr, nullptr}));

TEST_F(AppearanceTest, LookupsOfMissingEmptyAndLiteralKeys) {
    const W& missing = App().GetStr(TString<char>("LB_NOPE"));
    EXPECT_EQ(missing, L"Missing Label key");
    // Compares addresses: different missing keys must return the same string object, not a new
    // entry for each key.
    EXPECT_EQ(&missing, &App().GetStr(TString<char>("LB_OTHER")));
    // The empty key is a case of its own: it gives an empty text instead of the missing label,
    // although IsStrExist denies it.
    EXPECT_EQ(Str(""), L"");
    EXPECT_FALSE(App().IsStrExist(TString<char>("")));
    // GetAddStr stores an unknown literal under its own text, which is why the two lookups after
    // it succeed.
    EXPECT_EQ(App().GetAddStr(W(L"Literal text")), L"Literal text");
    EXPECT_TRUE(App().IsStrExist(W(L"Literal text")));
    EXPECT_EQ(App().GetStr(W(L"Literal text")), L"Literal text");
}

}  // namespace
