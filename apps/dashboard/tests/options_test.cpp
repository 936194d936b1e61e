// The dashboard's command line, help page choice and browser command, without a display.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "dashboard/Dashboard.h"
#include "dashboard/DashboardApp.h"

namespace {

using W = TString<wchar_t>;

// The first word takes the place a program name has on a real command line, so Line({}) gives one
// word and not an empty vector. Line({L"-stream"}) gives two, with the switch at index 1.
std::vector<W> Line(std::initializer_list<const wchar_t*> words) {
    std::vector<W> out{L"mobiledash"};
    for (const wchar_t* w : words) out.push_back(w);
    return out;
}

// A restart runs with the options the program was started with, but the
// language: the new one is what the restart is for.
TEST(DashboardOptions, ARestartPassesOnTheOptionsButTheLanguage) {
    // Each restart string is compared whole, so the order of the options is tested too. It is
    // fixed and does not follow the line: the third row gives -mspath before -cache, yet -cache
    // comes first in the result. That row also holds -restart already, which must appear once and
    // not twice.
    struct Case {
        std::vector<W> line;
        const wchar_t* restart;
    } cases[] = {
        {Line({}), L"-restart"},
        {Line({L"-apr", L"standard", L"-culture", L"fr", L"-cache", L"/tmp/my cache", L"-stream"}),
         L"-restart -apr \"standard\" -cache \"/tmp/my cache\" -stream"},
        {Line({L"-restart", L"-mspath", L"/media/m", L"-cache", L"c"}), L"-restart -cache \"c\" -mspath \"/media/m\""},
        // A quote cannot be passed on inside a quoted value.
        {Line({L"-cache", L"/tmp/a\"b", L"-apr", L"standard"}), L"-restart -apr \"standard\""},
    };
    for (const Case& c : cases) {
        // A new object for each row keeps a value parsed from one line out of the next row's
        // result.
        UIQuenty::Options options;
        W error;
        ASSERT_TRUE(options.Parse(c.line, error));
        // Wrapping the literal in W compares the text; two bare pointers would be compared by
        // address.
        EXPECT_EQ(W(c.restart), options.RestartArguments());
    }
}

TEST(DashboardOptions, ValuesAreReadAndPathsRefusedForPackAndCulture) {
    // In rows with ok false the last three fields are placeholders, since the loop moves on before
    // it compares them.
    struct Case {
        std::vector<W> line;
        bool ok;
        const wchar_t* appearance;
        const wchar_t* culture;
        bool stream;
    } cases[] = {
        {Line({}), true, L"", L"", false},
        {Line({L"-apr", L"standard", L"-culture", L"fr", L"-cache", L"/tmp/c", L"-stream"}), true, L"standard", L"fr",
         true},
        // A value after the switch is not the switch's; the switch still counts.
        {Line({L"-stream", L"x", L"-mspath", L"/media/m"}), true, L"", L"", true},
        {Line({L"-apr", L"../standard"}), false, L"", L"", false},
        {Line({L"-apr", L"/usr/share/packs/standard"}), false, L"", L"", false},
        {Line({L"-apr", L"..\\standard"}), false, L"", L"", false},
        {Line({L"-apr", L".."}), false, L"", L"", false},
        {Line({L"-culture", L"../../etc"}), false, L"", L"", false},
        {Line({L"-culture", L"fr/x"}), false, L"", L"", false},
        // Paths are what the other options take.
        {Line({L"-cache", L"../data", L"-mspath", L"/a/b"}), true, L"", L"", false},
    };
    for (const Case& c : cases) {
        UIQuenty::Options options;
        W error;
        // Joins the words into a narrow string for the failure message, because the rows share the
        // same assertions and the source line alone would not tell which one failed. Copying
        // character by character is enough here, as the words in the table are plain ASCII.
        const std::string line = [&] {
            std::string s;
            for (const W& w : c.line) s += std::string(w.begin(), w.end()) + " ";
            return s;
        }();
        ASSERT_EQ(c.ok, options.Parse(c.line, error)) << line;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << line;
            // After a refusal only the error text is checked; what Parse left in the options is
            // not part of this test.
            continue;
        }
        EXPECT_EQ(W(c.appearance), options.appearance) << line;
        EXPECT_EQ(W(c.culture), options.culture) << line;
        EXPECT_EQ(c.stream, options.stream) << line;
    }
    // The has flags are checked apart from the values: hasAppearance must stay false when -apr is
    // not on the line, so an option that was not given can be told from one that was.
    UIQuenty::Options options;
    W error;
    ASSERT_TRUE(options.Parse(Line({L"-cache", L"/tmp/c", L"-mspath", L"/media/m"}), error));
    EXPECT_TRUE(options.hasCache);
    EXPECT_EQ(W(L"/tmp/c"), options.cache);
    EXPECT_TRUE(options.hasMassStorage);
    EXPECT_EQ(W(L"/media/m"), options.massStorage);
    EXPECT_FALSE(options.hasAppearance);
}

// The switch counts at any position and whatever word follows it, as in the second line. The dash
// is needed: in the third line "restart" is just the value of -apr.
TEST(DashboardOptions, RestartIsSeenOnlyWhenGiven) {
    EXPECT_TRUE(UIQuenty::Options::HasRestart(Line({L"-restart"})));
    EXPECT_TRUE(UIQuenty::Options::HasRestart(Line({L"-apr", L"standard", L"-restart", L"1"})));
    EXPECT_FALSE(UIQuenty::Options::HasRestart(Line({L"-apr", L"restart"})));
    EXPECT_FALSE(UIQuenty::Options::HasRestart(Line({})));
}

TEST(DashboardHelp, TheLanguagesPageElseTheEnglishOneElseNothing) {
    // An empty chosen means that no page was found. In the fourth row German is asked for and only
    // a French page exists; with no English page to fall back on, the result is empty and not the
    // French one.
    struct Case {
        std::vector<W> names;
        const wchar_t* culture;
        const wchar_t* chosen;
    } cases[] = {
        {{L"help_en.html", L"help_de.html"}, L"de", L"help_de.html"},
        {{L"help_en.html"}, L"de", L"help_en.html"},
        {{L"manual_fr.pdf", L"help_fr.html"}, L"fr", L"manual_fr.pdf"},  // the first in listing order
        {{L"help_fr.html", L"readme.txt"}, L"de", L""},
        {{L"help_french.html", L"help_en.html"}, L"fr", L"help_en.html"},  // "_fr." exactly
        {{}, L"en", L""},
        {{L"help_en.html"}, L"", L"help_en.html"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(W(c.chosen), UIQuenty::Dashboard::ChooseHelpFile(c.names, c.culture)) << c.culture;
}

TEST(DashboardBrowserCommand, OnlyTheBrowserRequestBecomesTwoArguments) {
    std::vector<W> argv;
    // The quotes are removed but the address is otherwise left as it is, so %20 must come out
    // undecoded.
    ASSERT_TRUE(UIQuenty::Dashboard::SplitBrowserCommand(L"xdg-open \"https://example.org/a%20b\"", argv));
    ASSERT_EQ(2u, argv.size());
    EXPECT_EQ(W(L"xdg-open"), argv[0]);
    EXPECT_EQ(W(L"https://example.org/a%20b"), argv[1]);
    // The refused forms are another program, a second argument, an empty address, an address
    // without quotes, the command wrapped in a shell, a quote that is never closed, and an empty
    // line.
    for (const wchar_t* refused : {L"rm -rf /", L"xdg-open \"a\" \"b\"", L"xdg-open \"\"", L"xdg-open x",
                                   L"sh -c \"xdg-open x\"", L"xdg-open \"a", L""}) {
        EXPECT_FALSE(UIQuenty::Dashboard::SplitBrowserCommand(refused, argv)) << std::string(refused, refused + wcslen(refused));
        // On the first pass argv still holds the two words from the accepted command, so this also
        // shows that a refusal clears the output.
        EXPECT_TRUE(argv.empty());
    }
}

}  // namespace
