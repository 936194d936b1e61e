/*
 * Pins down how RegExp behaves on top of PCRE: matching, numbered and named groups, errors and the
 * forms of Replace. A test builds an expression, runs it on a subject and reads groups from the
 * returned MatchResult by number or name, where an invalid handle stands for a group without an
 * entry. Pattern errors surface at use and not at construction, as exceptions thrown by handle,
 * which a helper turns into text. The later tests cover replacement, sharing one expression
 * between threads, and results that outlive the expression they came from.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "toolkit/RegExp.h"

using Toolkit::Group;
using Toolkit::MatchResult;
using Toolkit::RegExp;
using Toolkit::RegExpException;
using Toolkit::smart_ptr;

namespace {

// Runs fn and returns the message of the handle it throws ("" when nothing is thrown).
template <class Fn>
std::string ThrownMessage(Fn fn) {
    // Catches just the handle type; an exception of another type passes through and fails the
    // test. A thrown but empty message would look the same as no exception.
    try {
        fn();
    } catch (smart_ptr<RegExpException>& e) {
        return e->message();
    }
    return std::string();
}

}  // namespace

TEST(RegExp, OptionalGroupThatTookNoPartIsEmpty) {
    smart_ptr<MatchResult> m = RegExp(TString<char>("a(b)?(c)")).Match(TString<char>("ac"));
    ASSERT_TRUE(m->Success());
    // The count is the highest group that took part plus one for the whole match. Here (c) is
    // group 2, so there are 3 entries, and the skipped group 1 gets an empty one in between.
    ASSERT_EQ(3u, m->Count());
    ASSERT_TRUE((*m)[1].IsValid());
    EXPECT_EQ("", (*m)[1]->Value());
    EXPECT_EQ("c", (*m)[2]->Value());
    EXPECT_EQ("ac", (*m)[0]->Value());
    EXPECT_EQ(2, (*m)[2]->Number());
}

TEST(RegExp, GroupsAfterTheLastThatTookPartGetNoEntry) {
    smart_ptr<MatchResult> m = RegExp(TString<char>("a(b)?c(d)?")).Match(TString<char>("ac"));
    ASSERT_TRUE(m->Success());
    // Nothing beyond the whole match took part, so group 1 has no entry although the pattern
    // defines it. It looks just like group 7, which the pattern does not have.
    EXPECT_EQ(1u, m->Count());
    EXPECT_FALSE((*m)[1].IsValid());
    EXPECT_FALSE((*m)[7].IsValid());
}

TEST(RegExp, NamedGroupOnSignalReply) {
    // The search is not anchored: it passes over "+CSQ: " and takes the first run of digits, 17,
    // leaving 99 alone.
    RegExp re(TString<char>("(?P<result>\\d+)"));
    smart_ptr<MatchResult> m = re.Match(TString<char>("+CSQ: 17,99"));
    ASSERT_TRUE(m->Success());
    smart_ptr<Group> g = (*m)[TString<char>("result")];
    ASSERT_TRUE(g.IsValid());
    EXPECT_EQ("17", g->Value());
    EXPECT_EQ("result", g->Name());
    EXPECT_EQ("", (*m)[0]->Name());
    EXPECT_FALSE((*m)[TString<char>("missing")].IsValid());
}

TEST(RegExp, NamedGroupsOfTheIdentityProbe) {
    // The command echo is optional in these patterns. For "IMEI 0042" the first group takes no
    // part, the second takes "IMEI " and result gets 0042, with its leading zeros since it stays
    // text.
    struct Case {
        const char* pattern;
        const char* reply;
        const char* result;
    } cases[] = {
        {"^(\\+CGSN:\\s*)?([^\\d]*)(?<result>[0-9]+)", "+CGSN: 351234567890123", "351234567890123"},
        {"^(\\+CGSN:\\s*)?([^\\d]*)(?<result>[0-9]+)", "IMEI 0042", "0042"},
        {"^(\\+CGMI:\\s*)?(?<result>.*)$", "+CGMI: ACME", "ACME"},
        {"^(\\+CGMM:\\s*)?(?<result>.*)$", "E1550", "E1550"},
        {"^ERROR$|^\\+CM[ES] ERROR: (?<result>.*)$", "+CME ERROR: SIM PIN required", "SIM PIN required"},
    };
    for (const auto& c : cases) {
        smart_ptr<MatchResult> m = RegExp(TString<char>(c.pattern)).Match(TString<char>(c.reply));
        ASSERT_TRUE(m->Success()) << c.pattern << " on " << c.reply;
        smart_ptr<Group> g = (*m)[TString<char>("result")];
        ASSERT_TRUE(g.IsValid()) << c.pattern << " on " << c.reply;
        EXPECT_EQ(c.result, g->Value());
    }
    // The plain ERROR branch matches, but the named group is past the last that took part.
    smart_ptr<MatchResult> m = RegExp(TString<char>("^ERROR$|^\\+CM[ES] ERROR: (?<result>.*)$")).Match(TString<char>("ERROR"));
    EXPECT_TRUE(m->Success());
    EXPECT_FALSE((*m)[TString<char>("result")].IsValid());
}

TEST(RegExp, DuplicateNameKeepsItsFirstNumber) {
    // (?J) lets a name occur twice. Groups 1 and 2 are both called n and hold a and b; looking up
    // the name gives group 1.
    smart_ptr<MatchResult> m = RegExp(TString<char>("(?J)(?<n>a)(?<n>b)")).Match(TString<char>("ab"));
    ASSERT_TRUE(m->Success());
    ASSERT_TRUE((*m)[TString<char>("n")].IsValid());
    EXPECT_EQ("a", (*m)[TString<char>("n")]->Value());
}

TEST(RegExp, NoMatchIsNotAnError) {
    RegExp re(TString<char>("^OK$"));
    // The result handle itself is valid even without a match, so callers may ask for Success()
    // without testing the handle first.
    smart_ptr<MatchResult> m = re.Match(TString<char>("ERROR"));
    EXPECT_FALSE(m->Success());
    EXPECT_EQ(0u, m->Count());
    EXPECT_FALSE(re.IsMatch(TString<char>("ERROR")));
    EXPECT_TRUE(re.IsMatch(TString<char>("OK")));
}

TEST(RegExp, RejectedPatternThrowsAtEveryUseNotAtConstruction) {
    const TString<char> pattern("a(b");
    RegExp re(pattern);  // accepted here
    // Runs twice to show that a failed compilation is reported again at the next use, not
    // remembered as done.
    for (int round = 0; round < 2; ++round) {
        std::string msg = ThrownMessage([&] { re.IsMatch(TString<char>("ab")); });
        EXPECT_EQ(0u, msg.rfind("pcre_compile failed with error  : ", 0)) << msg;
        // The offset is where the pattern text ends: "a(b" has 3 characters, and the missing
        // parenthesis is noticed there. The message closes with the pattern itself.
        EXPECT_NE(std::string::npos, msg.find(" (@offset: 3) ")) << msg;
        ASSERT_GE(msg.size(), pattern.size());
        EXPECT_EQ(std::string("a(b"), msg.substr(msg.size() - 3));
    }
    EXPECT_NE("", ThrownMessage([&] { re.Match(TString<char>("ab")); }));
    EXPECT_NE("", ThrownMessage([&] { re.Replace(TString<char>("x"), TString<char>("ab")); }));
    RegExp::ReplacementMappedStrings map;
    EXPECT_NE("", ThrownMessage([&] { re.Replace(map, TString<char>("ab")); }));
    EXPECT_NE("", ThrownMessage([&] { RegExp::Match(TString<char>("ab"), pattern); }));
}

TEST(RegExp, ExceptionRecordsWhereItWasThrown) {
    try {
        RegExp(TString<char>("(")).IsMatch(TString<char>("x"));
        FAIL() << "no exception";
    } catch (smart_ptr<RegExpException>& e) {
        // The place recorded is the helper in the header that throws, not the calling test. The
        // line is only checked for not being empty, so edits to that header do not break this
        // test.
        EXPECT_EQ("Throw", e->function());
        EXPECT_EQ("toolkit/RegExp.h", e->file());
        EXPECT_FALSE(e->line().empty());
    }
}

TEST(RegExp, WideSubjectGivesUtf8GroupsAndUValueDecodes) {
    // The first word cannot match because a space follows it and not the end, so the search moves
    // on to the last one. Its three characters are five bytes in UTF-8, which Value() returns as
    // they are and UValue() turns back into wide characters.
    RegExp re(TString<wchar_t>(L"(?<word>\\S+)$"));
    smart_ptr<MatchResult> m = re.Match(TString<wchar_t>(L"gr\u00fc\u00dfe \u00e9t\u00e9"));
    ASSERT_TRUE(m->Success());
    smart_ptr<Group> g = (*m)[TString<char>("word")];
    ASSERT_TRUE(g.IsValid());
    EXPECT_EQ("\xC3\xA9t\xC3\xA9", g->Value());
    EXPECT_EQ(L"\u00e9t\u00e9", g->UValue());
    // A dot is one character, not one byte, in UTF-8 mode.
    EXPECT_TRUE(RegExp(TString<char>("^.$")).IsMatch(TString<wchar_t>(L"\u20ac")));
}

TEST(RegExp, InvalidUtf8SubjectThrowsTheMatchError) {
    // Modem bytes >= 0x80 that are not UTF-8: a defined error, read by callers as "not matching".
    RegExp re(TString<char>("OK"));
    // The subject starts with a match for the pattern, so it is the bad bytes that cause the
    // error: 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte character that is cut off. The
    // array has no terminating zero, hence the explicit size.
    const char raw[] = {'O', 'K', ' ', char(0xFF), char(0xC3)};
    std::string msg = ThrownMessage([&] { re.IsMatch(TString<char>(raw, sizeof raw)); });
    EXPECT_EQ(0u, msg.rfind("RegExp::Match return error: -", 0)) << msg;
    EXPECT_NE("", ThrownMessage([&] { re.Replace(TString<char>("x"), TString<char>(raw, sizeof raw)); }));
    // An invalid pattern text is a compile failure, not a crash.
    EXPECT_EQ(0u, ThrownMessage([&] { RegExp(TString<char>("\xFF")).IsMatch(TString<char>("x")); })
                      .rfind("pcre_compile failed with error ", 0));
}

TEST(RegExp, TwentyPairsAtMost) {
    // 19 groups fit with the whole match; a 20th overflows, giving success without groups.
    std::string p19, s19;
    for (int i = 0; i < 19; ++i) {
        p19 += "(.)";
        s19 += char('a' + i);
    }
    smart_ptr<MatchResult> m = RegExp(TString<char>(p19)).Match(TString<char>(s19));
    ASSERT_TRUE(m->Success());
    // 19 groups and the whole match make 20 pairs. The subject runs from a to s, so group 19 holds
    // s.
    EXPECT_EQ(20u, m->Count());
    EXPECT_EQ("s", (*m)[19]->Value());
    EXPECT_TRUE(RegExp(TString<char>(p19)).IsMatch(TString<char>(s19)));

    std::string p20 = p19 + "(.)", s20 = s19 + "t";
    m = RegExp(TString<char>(p20)).Match(TString<char>(s20));
    EXPECT_TRUE(m->Success());
    // PCRE returns 0 when the match succeeds but the pairs do not fit. Success() accepts that
    // value, while IsMatch below answers false for it.
    EXPECT_EQ(0, m->GetResult());
    EXPECT_EQ(0u, m->Count());
    EXPECT_FALSE(RegExp(TString<char>(p20)).IsMatch(TString<char>(s20)));
}

TEST(RegExp, ReplaceEveryMatch) {
    // In the third case "aa" first becomes "aaa" and matching resumes at offset 2, behind the
    // inserted text, so the result is "aaaa" and the loop ends. With b* the empty match at offset
    // 0 is refused; the search moves to offset 1 and takes "bb" in one piece.
    struct Case {
        const char* pattern;
        const char* replacement;
        const char* subject;
        const char* expected;
    } cases[] = {
        {"^a", "x", "aa", "aa"},      // a caret never matches here
        {"a$", "x", "aa", "aa"},      // nor a dollar
        {"a", "aa", "aa", "aaaa"},    // matching resumes after each insertion
        {"a", "", "banana", "bnn"},   // deletion
        {"b*", "-", "abba", "a-a"},   // empty matches are never taken
        {"\\d+", "#", "x12y345", "x#y#"},
        {"z", "q", "abc", "abc"},     // no match: subject unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, RegExp(TString<char>(c.pattern)).Replace(TString<char>(c.replacement), TString<char>(c.subject)))
            << c.pattern << " / " << c.subject;
    }
}

TEST(RegExp, ReplaceOnSubjectOverSixtyFourKiB) {
    // A 16-bit restart offset would wrap and rescan replaced text forever.
    std::string subject(70000, '.');
    subject[65000] = 'a';
    subject[69999] = 'a';
    std::string out = RegExp(TString<char>("a")).Replace(TString<char>("aa"), TString<char>(subject));
    ASSERT_EQ(70002u, out.size());
    EXPECT_EQ("aa", out.substr(65000, 2));
    EXPECT_EQ("aa", out.substr(70000, 2));
}

TEST(RegExp, ReplaceMappedGroups) {
    RegExp re(TString<char>("(\\w+)=(\\w+)"));
    RegExp::ReplacementMappedStrings map;
    map["key"] = "name";
    map["v"] = "value";
    // The text of a group is the key: "key" becomes "name" and "v" becomes "value". What lies
    // outside the groups, the brackets and the equals sign, is kept.
    EXPECT_EQ("[name=value]", re.Replace(map, TString<char>("[key=v]")));
    // A text that is not a key is replaced by nothing and becomes a key.
    map.erase("v");
    EXPECT_EQ("[name=]", re.Replace(map, TString<char>("[key=v]")));
    EXPECT_EQ(1u, map.count("v"));
    EXPECT_EQ("", map["v"]);
    // No match: the empty text.
    EXPECT_EQ("", re.Replace(map, TString<char>("nothing here")));
}

TEST(RegExp, ReplaceMappedSkipsEmptyGroups) {
    RegExp re(TString<char>("a(x?)b(c)"));
    RegExp::ReplacementMappedStrings map;
    map["c"] = "CC";
    // Group 1 takes part but matches nothing between a and b. It is not looked up, so no empty key
    // is added to the map, and group 2 is still replaced.
    EXPECT_EQ("abCC", re.Replace(map, TString<char>("abc")));
    EXPECT_TRUE(map.count("") == 0);
}

TEST(RegExp, ReplaceGroupsByIndex) {
    RegExp re(TString<char>("(\\d+),(\\d+)"));
    // Entry 0 belongs to group 1 and entry 1 to group 2. The first replacement is longer than
    // "17", which shifts the second group, and "2nd" must still land on "99".
    std::vector<TString<char>> repl{TString<char>("first"), TString<char>("2nd")};
    EXPECT_EQ("+CSQ: first,2nd", re.Replace(repl, TString<char>("+CSQ: 17,99")));
    // A short vector leaves later groups alone.
    std::vector<TString<char>> one{TString<char>("x")};
    EXPECT_EQ("+CSQ: x,99", re.Replace(one, TString<char>("+CSQ: 17,99")));
    EXPECT_EQ("", re.Replace(repl, TString<char>("no digits")));
    // A group that took no part is left out; nested groups never write outside the text.
    EXPECT_EQ("aZ", RegExp(TString<char>("a(b)?(c)")).Replace(std::vector<TString<char>>{"Y", "Z"}, TString<char>("ac")));
    // The inner group lies within the outer one, so its original position falls inside text that
    // is already replaced. Just the absence of an exception is required, not a particular result.
    std::vector<TString<char>> longer{TString<char>("0123456789"), TString<char>("")};
    EXPECT_NO_THROW(RegExp(TString<char>("((a)b)")).Replace(longer, TString<char>("ab")));
}

TEST(RegExp, StaticMatchAndEmbeddedZero) {
    // The static form takes the subject first and the pattern second.
    smart_ptr<MatchResult> m = RegExp::Match(TString<char>("+CMTI: \"SM\",3"), TString<char>("\\+CMTI: \"(\\w+)\",(\\d+)"));
    ASSERT_TRUE(m->Success());
    EXPECT_EQ("SM", (*m)[1]->Value());
    EXPECT_EQ("3", (*m)[2]->Value());
    // The subject is taken by length, not up to a zero byte.
    EXPECT_TRUE(RegExp(TString<char>("b")).IsMatch(TString<char>(std::string("a\0b", 3))));
}

TEST(RegExp, OneExpressionSharedByThreads) {
    // Const and shared by reference, so matching must keep its working data out of the expression.
    const RegExp re(TString<char>("^\\+CSQ: (?<rssi>\\d+),(?<ber>\\d+)$"));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The value depends on the round and on the thread, so a result mixed up with
                // another thread's is likely to show as a wrong group text.
                std::string rssi = std::to_string((i + t) % 32);
                smart_ptr<MatchResult> m = re.Match(TString<char>("+CSQ: " + rssi + ",99"));
                if (!m->Success() || (*m)[TString<char>("rssi")]->Value() != rssi) ++failures;
                if (re.IsMatch(TString<char>("OK"))) ++failures;
                if (re.Replace(TString<char>("x"), TString<char>("abc")) != "abc") ++failures;
            }
        });
    }
    // The threads use re and failures by reference, so they must have ended before the count is
    // read and both go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());
}

TEST(RegExp, ResultOutlivesExpressionAndGroupsOutliveResult) {
    // The group is declared outermost and read last, when subject, expression and result are all
    // gone. It must therefore own its text or share ownership of it.
    smart_ptr<Group> g;
    {
        smart_ptr<MatchResult> m;
        {
            RegExp re(TString<char>("(?<x>b+)"));
            m = re.Match(TString<char>("abbc"));
        }
        ASSERT_TRUE(m->Success());
        g = (*m)[TString<char>("x")];
    }
    ASSERT_TRUE(g.IsValid());
    EXPECT_EQ("bb", g->Value());
}
