/*
 * Fixes the exact behaviour of the narrow and wide TString and of StringConvert, edge cases
 * included: empty text, embedded NULs, non-ASCII characters, overflow and input without a number.
 * Most checks compare a result with a literal, so a change in a corner case shows up directly. Two
 * tests change process-wide locale state and put it back before they end, because later tests in
 * the same process would otherwise run under it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/TString.h"

using Toolkit::StringConvert;
using W = TString<wchar_t>;
using N = TString<char>;

namespace {

// Switches LC_CTYPE for one test and puts the old value back.
class CtypeLocale {
public:
    explicit CtypeLocale(const char* name) {
        const char* old = std::setlocale(LC_CTYPE, nullptr);
        // Copied before the next setlocale call, which may overwrite the text the returned pointer
        // refers to.
        m_old = old ? old : "C";
        // An unknown name leaves the locale as it was, so the test must check Ok() before relying
        // on the switch.
        m_ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, m_old.c_str()); }
    bool Ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok;
};

std::vector<std::string> Tokens(const char* text, bool skipEmpty, const char* separators = ",") {
    // The vector starts with an entry, so a GetTokens that appended instead of replacing the
    // contents would fail every comparison made through this helper.
    std::vector<N> tokens{N("stale")};
    N(text).GetTokens(N(separators), tokens, skipEmpty);
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

}  // namespace

TEST(TString, ConstructorsFromNumbersAndCharacters) {
    EXPECT_EQ("-12", N(-12));
    EXPECT_EQ("4294967295", N(4294967295u));
    EXPECT_EQ(L"18446744073709551615", W(18446744073709551615ull));
    EXPECT_EQ(L"7", W(7u));
    EXPECT_EQ("x", N('x'));
    EXPECT_EQ(L"\u00e9", W(L'\u00e9'));
    // A null pointer gives an empty string here.
    EXPECT_EQ("", N(static_cast<const char*>(nullptr)));
    const N text("abc");
    const char* raw = text;  // the narrow form converts to its bytes
    EXPECT_STREQ("abc", raw);
}

TEST(TString, EmptyIsOneSharedString) {
    const N* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and the slots are read after the joins, so no lock is
    // needed. Comparing addresses, not contents, shows that all threads got the same object.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &N::Empty(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(&N::Empty(), p);
    EXPECT_TRUE(N::Empty().empty());
    EXPECT_TRUE(W::Empty().empty());
}

TEST(TString, TrimBlanksAndTabsOnly) {
    EXPECT_EQ(L"ab", W(L"  ab\t ").Trim());
    EXPECT_EQ(L"", W(L" \t \t").Trim());
    // Line ends are not trimmed, and they also shield what lies inside them: only the outer blanks
    // go.
    EXPECT_EQ(L"\nab\r", W(L" \nab\r ").Trim());
    EXPECT_EQ(L"a b", W(L"a b").Trim());
}

TEST(TString, ReplaceRestartsFromTheBeginning) {
    W a(L"aaaa");
    // The search starts over after each replacement: aaaa, aaa, aa, a. A single left-to-right pass
    // would stop at aa.
    a.Replace(L"aa", L"a");
    EXPECT_EQ(L"a", a);
    W path(L"C:x:y");
    path.Replace(L":", L"");
    EXPECT_EQ(L"Cxy", path);
    W none(L"abc");
    none.Replace(L"z", L"y");
    EXPECT_EQ(L"abc", none);
    // A replacement that holds the searched text ends after one pass.
    W grow(L"a/b/c");
    // Starting over here would find the slash just inserted and never finish. The same holds for
    // replacing x with x below.
    grow.Replace(L"/", L"//");
    EXPECT_EQ(L"a//b//c", grow);
    W same(L"xx");
    same.Replace(L"x", L"x");
    EXPECT_EQ(L"xx", same);
}

TEST(TString, GetTokens) {
    using V = std::vector<std::string>;
    EXPECT_EQ(V{""}, Tokens("", false));
    EXPECT_EQ(V{}, Tokens("", true));
    // With empty tokens kept, n separators give n+1 tokens: four commas make five here, and the
    // empty text makes one empty token.
    EXPECT_EQ((V{"", "a", "", "b", ""}), Tokens(",a,,b,", false));
    EXPECT_EQ((V{"a", "b"}), Tokens(",a,,b,", true));
    EXPECT_EQ((V{"a", "", "b"}), Tokens("a,,b", false));
    EXPECT_EQ((V{"a", ""}), Tokens("a,", false));
    EXPECT_EQ(V{}, Tokens(",,,", true));
    // The separators are a set of characters, not one string: both the semicolon and the blank
    // split. The empty token between them in `x; y` is dropped by skipEmpty.
    EXPECT_EQ((V{"x", "y", "z"}), Tokens("x; y;z", true, "; "));
    std::vector<W> wide;
    W(L"1 2").GetTokens(W(L" "), wide, false);
    EXPECT_EQ((std::vector<W>{W(L"1"), W(L"2")}), wide);
}

TEST(TString, CompareNoCase) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABC", 0}, {"ab", "ABC", -1}, {"abd", "ABC", 1}, {"", "", 0}, {"ABC", "ab", 1}, {"", "a", -1},
        {"\xC3", "a", -1},  // bytes from 0x80 compare as negative values
    };
    // Results are exactly -1, 0 or 1, and a text that is a prefix of the other sorts first.
    for (const auto& c : cases) EXPECT_EQ(c.expected, N(c.a).compareNoCase(N(c.b))) << c.a << " / " << c.b;
    // The wide form compares unsigned.
    EXPECT_EQ(1, W(L"\u00e9").compareNoCase(W(L"a")));
}

TEST(TString, HasSubstring) {
    EXPECT_TRUE(N("AT+CPIN?").HasSubstring(N("cpin")));
    EXPECT_TRUE(N("abc").HasSubstring(N("")));
    EXPECT_FALSE(N("abc").HasSubstring(N("abcd")));
    EXPECT_TRUE(W(L"Hello World").HasSubstring(W(L"WORLD")));
    // Only the text up to a NUL takes part.
    EXPECT_FALSE(N(std::string("ab\0cd", 5)).HasSubstring(N("cd")));
}

TEST(TString, WideCaseFoldingDiffersBetweenSearchAndCompare) {
    CtypeLocale loc("C.UTF-8");
    ASSERT_TRUE(loc.Ok()) << "C.UTF-8 locale missing: run scripts/setup.sh";
    W upper(L"\u00c0"), lower(L"\u00e0");
    // The two letters differ only in case, yet the search keeps them apart while compareNoCase
    // calls them equal. A zero from compareNoCase therefore does not promise that HasSubstring
    // finds the text.
    EXPECT_FALSE(upper.HasSubstring(lower));
    EXPECT_EQ(0, upper.compareNoCase(lower));
}

TEST(TString, CaseChanges) {
    EXPECT_EQ("at+cpin", N("AT+CPIN").ToLower());
    EXPECT_EQ(L"AT+CPIN", W(L"at+cpin").ToUpper());
    EXPECT_EQ(L"\u0100", W(L"\u0100").ToLower());  // above 255: unchanged
}

TEST(TString, HashCode) {
    EXPECT_EQ(5381u, W().GetHashCode());
    EXPECT_EQ(5381u * 33u + 97u, W(L"a").GetHashCode());
    uint32_t h = 5381;
    // Starts at 5381 and does h * 33 + character for each one, wrapping modulo 2^32 as unsigned
    // arithmetic does. For a single `a` that is 177573 + 97 = 177670.
    for (wchar_t c : std::wstring(L"a long text that overflows the hash")) h = h * 33u + static_cast<uint32_t>(c);
    EXPECT_EQ(h, W(L"a long text that overflows the hash").GetHashCode());
}

TEST(TString, ClassNumberParsers) {
    // Parsing takes the leading number and ignores what follows. Text without one gives 0, so
    // these methods cannot tell `abc` from `0`; StringConvert with a preset target can.
    EXPECT_EQ(42u, N("42abc").ToUint32());
    EXPECT_EQ(7u, W(L" 7").ToUint32());
    EXPECT_EQ(0u, N("abc").ToUint32());
    EXPECT_EQ(-15, W(L"-15x").ToInt32());
    EXPECT_EQ(0, W(L"").ToInt32());
    EXPECT_EQ(12345678901ull, N("12345678901").ToUint64());
}

TEST(TString, StringConvertKeepsTheTargetWhenNothingIsRead) {
    unsigned u = 99;
    // The return value is true even though nothing was read, so it does not tell a caller whether
    // there was a number. Only the untouched 99 shows that.
    EXPECT_TRUE(StringConvert::ToUint32(N("abc"), u));
    EXPECT_EQ(99u, u);
    // The comma ends the number, so 17 is stored and the rest is ignored.
    EXPECT_TRUE(StringConvert::ToUint32(N("17,99"), u));
    EXPECT_EQ(17u, u);
    int i = -1;
    EXPECT_TRUE(StringConvert::ToInt32(W(L""), i));
    EXPECT_EQ(-1, i);
    EXPECT_TRUE(StringConvert::ToInt32(W(L"  -8"), i));
    EXPECT_EQ(-8, i);
    long long ll = 5;
    StringConvert::ToInt64(N("-9000000000"), ll);
    EXPECT_EQ(-9000000000ll, ll);
    unsigned long long ull = 3;
    StringConvert::ToUint64(W(L"x1"), ull);
    EXPECT_EQ(3ull, ull);
    double d = 1.5;
    // The exponent belongs to the number: 2.5e3 is read as 2500 and the unit after it is ignored.
    StringConvert::ToDouble(N("2.5e3kg"), d);
    EXPECT_DOUBLE_EQ(2500.0, d);
    // A lone point has no digits, so the 2500 from the call before stays.
    StringConvert::ToDouble(N("."), d);
    EXPECT_DOUBLE_EQ(2500.0, d);
}

TEST(TString, NumberFormatting) {
    EXPECT_EQ("2.5", StringConvert::StringFromDouble(2.5));
    EXPECT_EQ("1e+20", StringConvert::StringFromDouble(1e20));
    EXPECT_EQ("0.5", StringConvert::StringFromDouble(0.5));
    EXPECT_EQ("100", StringConvert::StringFromDouble(100.0));
    // Six significant digits are kept, so 1234567 is rounded and switches to exponent form.
    // Doubles do not survive a round trip through this text.
    EXPECT_EQ("1.23457e+06", StringConvert::StringFromDouble(1234567.0));
    EXPECT_EQ("1e-05", StringConvert::StringFromDouble(0.00001));
    EXPECT_EQ(L"-5", StringConvert::UStringFromInt32(-5));
    EXPECT_EQ("4294967295", StringConvert::StringFromUint32(4294967295u));
    EXPECT_EQ(L"-9000000000", StringConvert::UStringFromInt64(-9000000000ll));
    EXPECT_EQ(L"18446744073709551615", StringConvert::UStringFromUInt64(18446744073709551615ull));
    EXPECT_EQ(L"0.25", StringConvert::UStringFromDouble(0.25));
}

TEST(TString, FormattingIgnoresTheGlobalLocale) {
    // A comma-decimal locale must not leak into numbers.
    std::locale old = std::locale::global(std::locale::classic());
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (...) {
        // Restored before FAIL, which returns from the test at once and would skip the restore at
        // the end.
        std::locale::global(old);
        FAIL() << "de_DE.UTF-8 locale missing: scripts/setup.sh installs locales-all";
    }
    EXPECT_EQ("2.5", StringConvert::StringFromDouble(2.5));
    // German grouping would write 1.234.567 here.
    EXPECT_EQ("1234567", StringConvert::StringFromInt32(1234567));
    double d = 0;
    StringConvert::ToDouble(N("2.5"), d);
    EXPECT_DOUBLE_EQ(2.5, d);
    std::locale::global(old);
}

TEST(TString, CharactersFromRight) {
    // Blanks are removed before counting: `12 34 56` becomes 123456, whose last three characters
    // are 456. Asking for more than there is gives all that remains.
    EXPECT_EQ(L"456", StringConvert::GetCharactersFromRight(W(L"12 34 56"), 3));
    EXPECT_EQ(L"", StringConvert::GetCharactersFromRight(W(L"12 34 56"), 0));
    EXPECT_EQ(L"12", StringConvert::GetCharactersFromRight(W(L"12"), 5));
    EXPECT_EQ(L"0123456789", StringConvert::GetCharactersFromRight(W(L"+33 6 01 23 45 67 89"), 10));
    // The result is NUL-terminated text: it ends at a NUL among the taken characters.
    EXPECT_EQ(W(), StringConvert::GetCharactersFromRight(W(std::wstring(L"ab\0cd", 5)), 3));
    // Two characters from the right lie wholly after the NUL, so they come back intact; three
    // would start with it and give an empty text.
    EXPECT_EQ(W(L"cd"), StringConvert::GetCharactersFromRight(W(std::wstring(L"ab\0cd", 5)), 2));
}

TEST(TString, IsAStandardString) {
    std::map<N, int> m;
    m[N("b")] = 2;
    m[N("a")] = 1;
    EXPECT_EQ("a", m.begin()->first);
    std::string s = N("xyz");
    EXPECT_EQ("xyz", s);
    // Equal sizes mean the wide class adds no data of its own to std::wstring.
    EXPECT_EQ(sizeof(std::wstring), sizeof(W));
}
