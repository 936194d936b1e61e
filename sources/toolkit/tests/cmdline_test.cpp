/*
 * Pins down how a command line is cut into tokens and how the tokens are matched to declared
 * options. Options are added to a parser first and Parse then fills them in, so the tests keep
 * their own handles and read the results from those. Parse fails when a mandatory option is
 * absent; unknown options and stray words do not make it fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/CmdLineParser.h"

using namespace Toolkit;
using W = TString<wchar_t>;

namespace {

std::vector<std::wstring> Tok(const wchar_t* line) {
    // The old token must vanish, as Tokenize replaces the contents of the vector.
    std::vector<W> tokens{W(L"stale")};
    CmdLineParser::Tokenize(W(line), tokens);
    return std::vector<std::wstring>(tokens.begin(), tokens.end());
}

smart_ptr<CmdLineOption> Opt(const wchar_t* name, bool mandatory = false) {
    return smart_ptr<CmdLineOption>(new CmdLineOption(W(name), mandatory));
}

}  // namespace

TEST(CmdLine, Tokenize) {
    using V = std::vector<std::wstring>;
    // A quote opens a quoted token only at the start of a token, and the closing quote ends it
    // even when no blank follows. Thus \"b c\"d gives two tokens, while a\"b c\" is split at its
    // blank and keeps both quotes.
    struct Case {
        const wchar_t* line;
        V tokens;
    } cases[] = {
        {L"", V{}},
        {L" \t  \t", V{}},
        {L"a \"b c\" d", V{L"a", L"b c", L"d"}},
        {L"\"b c\"d", V{L"b c", L"d"}},
        {L"\"\"", V{L""}},
        {L"a \"\" b", V{L"a", L"", L"b"}},
        {L"a b \"c d", V{L"a", L"b"}},          // unclosed: it and the rest are dropped
        {L"a\"b c\"", V{L"a\"b", L"c\""}},      // quotes inside a token stay
        {L"\t-x\t 1 ", V{L"-x", L"1"}},
        {L"\"a\t b\"", V{L"a\t b"}},
        {L"\"", V{}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.tokens, Tok(c.line)) << std::wstring(c.line).size();
}

TEST(CmdLine, OptionsTakeTheFirstPlainTokenAfterThem) {
    auto x = Opt(L"x"), y = Opt(L"y");
    // x takes 1; 2 then belongs to no option and is ignored. y has no token after it, so it is
    // defined with an empty value.
    CmdLineParser p(W(L"prog -x 1 2 -y"));
    EXPECT_TRUE(p.AddOption(x));
    EXPECT_TRUE(p.AddOption(y));
    EXPECT_TRUE(p.Parse());
    EXPECT_TRUE(x->IsDefined());
    EXPECT_EQ(L"1", x->GetValue());
    EXPECT_TRUE(y->IsDefined());
    EXPECT_EQ(L"", y->GetValue());
}

TEST(CmdLine, DeclaredNamesAreLowerCasedMatchIsCaseSensitive) {
    auto x = Opt(L"X");
    EXPECT_EQ(L"x", x->GetName());
    // The declaration was lowered to x but the token keeps its capital, so they do not match.
    // Parse still succeeds because the option is not mandatory.
    CmdLineParser p(W(L"prog -X 1"));
    p.AddOption(x);
    EXPECT_TRUE(p.Parse());
    EXPECT_FALSE(x->IsDefined());
    EXPECT_EQ(L"", x->GetValue());
}

TEST(CmdLine, RepeatedOptions) {
    auto a = Opt(L"x");
    CmdLineParser p1(W(L"prog -x 1 -x 2"));
    p1.AddOption(a);
    p1.Parse();
    EXPECT_EQ(L"2", a->GetValue());
    auto b = Opt(L"x");
    // The second -x brings no value and must not wipe the one already taken.
    CmdLineParser p2(W(L"prog -x 1 -x"));
    p2.AddOption(b);
    p2.Parse();
    EXPECT_EQ(L"1", b->GetValue());
}

TEST(CmdLine, MandatoryAndStrayTokens) {
    auto m = Opt(L"must", true);
    auto s = smart_ptr<CmdLineOption>(new CmdLineSwitch(W(L"restart")));
    CmdLineParser p(W(L"prog -restart -unknown v stray"));
    EXPECT_TRUE(p.AddOption(m));
    EXPECT_TRUE(p.AddOption(s));
    // Fails only for the missing -must; the parser below accepts it without a value, since
    // mandatory asks for presence alone.
    EXPECT_FALSE(p.Parse());
    EXPECT_TRUE(s->IsDefined());
    EXPECT_FALSE(m->IsDefined());

    auto m2 = Opt(L"must", true);
    CmdLineParser q(W(L"prog -must"));
    q.AddOption(m2);
    EXPECT_TRUE(q.Parse());
}

TEST(CmdLine, DashAloneClearsTheCurrentOption) {
    auto x = Opt(L"x");
    // The lone dash ends the search for x's value, so 5 goes to no option.
    CmdLineParser p(W(L"prog -x - 5"));
    p.AddOption(x);
    p.Parse();
    EXPECT_TRUE(x->IsDefined());
    EXPECT_EQ(L"", x->GetValue());
}

TEST(CmdLine, AddOptionRejectsEmptyAndDuplicate) {
    CmdLineParser p(W(L"prog"));
    EXPECT_FALSE(p.AddOption(smart_ptr<CmdLineOption>()));
    EXPECT_TRUE(p.AddOption(Opt(L"apr")));
    // Names are compared after lower-casing, so APR collides with apr.
    EXPECT_FALSE(p.AddOption(Opt(L"APR")));
}

TEST(CmdLine, ArgvEntriesAreTokensUnchanged) {
    // Each entry is one token already: blanks and quotes inside it stay, and the bytes are read as
    // UTF-8.
    const char* argv[] = {"/usr/bin/prog", "-culture", "fr \"FR\"", "-cache", "\xC3\xA9t\xC3\xA9"};
    auto culture = Opt(L"culture"), cache = Opt(L"cache");
    CmdLineParser p(5, argv);
    p.AddOption(culture);
    p.AddOption(cache);
    EXPECT_TRUE(p.Parse());
    EXPECT_EQ(L"fr \"FR\"", culture->GetValue());
    EXPECT_EQ(L"\u00e9t\u00e9", cache->GetValue());

    const wchar_t* wargv[] = {L"prog", L"-stream"};
    auto stream = Opt(L"stream");
    CmdLineParser w(2, wargv);
    w.AddOption(stream);
    w.Parse();
    EXPECT_TRUE(stream->IsDefined());

    auto run = Opt(L"run");
    // A single string, unlike argv, does go through the tokenizer, so the quotes are removed and
    // the blank between them is kept.
    CmdLineParser n(TString<char>("launcher -run \"/opt/my app\""));
    n.AddOption(run);
    n.Parse();
    EXPECT_EQ(L"/opt/my app", run->GetValue());
}
