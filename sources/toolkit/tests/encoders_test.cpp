/*
 * Pins the encoders' output against literal strings and, where a conversion is reversible, checks
 * that the text comes back. Base64 cases travel through two helpers that turn a std::string into a
 * Bytes handle and back, so that zero bytes survive the comparison. Quoted-printable is tested in
 * layers: escaping first, then folding into lines, then decoding, then the test for whether text
 * needs encoding. The cases share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/Encoders.h"

using namespace Toolkit;
using W = TString<wchar_t>;
using N = TString<char>;

namespace {

// GetBytes hands over an array that the caller must delete[]. Copying by length keeps embedded
// zeros. A failed read gives an empty string, the same result as an empty buffer.
std::string BytesOf(const smart_ptr<Bytes>& b) {
    unsigned char* data = nullptr;
    unsigned n = 0;
    if (!b->GetBytes(&data, &n)) return std::string();
    std::string s(reinterpret_cast<char*>(data), n);
    delete[] data;
    return s;
}

smart_ptr<Bytes> MakeBytes(const std::string& s) {
    return smart_ptr<Bytes>(new Bytes(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size())));
}

}  // namespace

TEST(UTF8, Conversions) {
    EXPECT_EQ("\xE2\x82\xAC", UTF8::ToUTF8(W(L"\u20ac")));
    EXPECT_EQ(L"\u20ac", UTF8::ToUNICODE(N("\xE2\x82\xAC")));
    EXPECT_EQ(L"", UTF8::ToUNICODE(N("\xFF")));
    EXPECT_EQ(L"", UTF8::ToUNICODE(N("ok\xC3")));          // cut sequence: nothing in part
    EXPECT_EQ(L"", UTF8::ToUNICODE(N("\xC0\xAF")));        // overlong
    EXPECT_EQ(L"", UTF8::ToUNICODE(N("\xED\xA0\x80")));    // surrogate
    EXPECT_EQ("\xF0\x9F\x98\x80", UTF8::ToUTF8(W(L"\U0001F600")));
    // The explicit length 4 carries the FF past the zero. FF is invalid, so reading it would have
    // emptied the result instead of leaving "ab".
    EXPECT_EQ(L"ab", UTF8::ToUNICODE(N(std::string("ab\0\xFF", 4))));  // stops at the zero byte
    EXPECT_EQ("ab", UTF8::ToUTF8(W(std::wstring(L"ab\0c", 4))));
    // A lone surrogate becomes U+FFFD, so the text still converts back.
    std::wstring lone = L"a";
    lone.push_back(static_cast<wchar_t>(0xD83D));
    EXPECT_EQ(L"a\uFFFD", UTF8::ToUNICODE(UTF8::ToUTF8(W(lone))));
    EXPECT_FALSE(UTF8::HasToBeUTF8(W(L"plain")));
    EXPECT_TRUE(UTF8::HasToBeUTF8(W(L"caf\u00e9")));
    EXPECT_FALSE(UTF8::HasToBeUTF8(W()));
    // An embedded zero counts as needing conversion although both letters are ASCII.
    EXPECT_TRUE(UTF8::HasToBeUTF8(W(std::wstring(L"a\0b", 3))));
}

TEST(B64, Encode) {
    struct Case {
        const char* bytes;
        const wchar_t* text;
    } cases[] = {{"abc", L"YWJj"}, {"ab", L"YWI="}, {"a", L"YQ=="}, {"hello world", L"aGVsbG8gd29ybGQ="}};
    for (const auto& c : cases) EXPECT_EQ(c.text, B64::ToUNICODE(MakeBytes(c.bytes))) << c.bytes;
    EXPECT_EQ(L"", B64::ToUNICODE(smart_ptr<Bytes>()));
    EXPECT_EQ(L"", B64::ToUNICODE(smart_ptr<Bytes>(new Bytes)));
    // Built with a length because the first byte is zero. The bits of 00 FF FE regroup as 0, 15,
    // 63, 62, which are A, P, / and +, so both symbols of the alphabet are covered.
    EXPECT_EQ(L"AP/+", B64::ToUNICODE(MakeBytes(std::string("\x00\xFF\xFE", 3))));
}

TEST(B64, Decode) {
    struct Case {
        const wchar_t* text;
        // A std::string rather than a char pointer, since one expected value starts with a zero
        // byte. In the last case Y, W, * and j count as 24, 22, 0 and 35, which pack into 61 60 23
        // hex, the text "a`#".
        std::string bytes;
    } cases[] = {
        {L"YWJj", "abc"},
        {L"YWI=", "ab"},
        {L"YQ==", "a"},
        {L"YWJjYQ==ignored", "abca"},
        {L"YWJjYW", "abc"},           // an incomplete group without "=" gives nothing
        {L"", ""},
        {L"=YWJj", ""},               // a leading "=" ends decoding at once
        {L"AP/+", std::string("\x00\xFF\xFE", 3)},
        {L"YW*j", std::string("a`#", 3)},  // outside the alphabet counts as 0 and keeps its place
    };
    for (const auto& c : cases) {
        smart_ptr<Bytes> b = B64::ToB64(c.text);
        // Even empty text must yield a Bytes object, not an empty handle; BytesOf dereferences it
        // without checking.
        ASSERT_TRUE(b.IsValid());
        EXPECT_EQ(c.bytes, BytesOf(b)) << std::string(c.text, c.text + wcslen(c.text));
    }
    // A line break is not skipped: it shifts the grouping and corrupts the rest.
    EXPECT_NE("abcabc", BytesOf(B64::ToB64(W(L"YWJj\nYWJj"))));
}

TEST(QP, Encode) {
    EXPECT_EQ(L"a=3Db=20c", QP::ToQP(W(L"a=b c")));
    EXPECT_EQ(L"=C3=A9", QP::ToQP(W(L"\u00e9")));
    EXPECT_EQ(L"=0D=0A", QP::ToQP(W(L"\r\n")));
    EXPECT_EQ(L"=22=28=29=2C=2F=3A=3B=3C=3D=3E=3F=40=5B=5C=5D=7F", QP::ToQP(W(L"\"(),/:;<=>?@[\\]\x7f")));
    EXPECT_EQ(L"!#$%&'*+-.09AZaz^_`{|}~", QP::ToQP(W(L"!#$%&'*+-.09AZaz^_`{|}~")));
}

TEST(QP, SoftLineBreaksNeverSplitAnEscape) {
    W text;
    // Each round encodes to 13 characters, "word=C3=A9=20", so line ends fall at varying places
    // within the escapes.
    for (int i = 0; i < 60; ++i) text += L"word\u00e9 ";
    W out = QP::ToQP(text, 76, 76);
    std::vector<W> lines;
    size_t start = 0;
    for (;;) {
        size_t br = out.find(L"\r\n", start);
        // The text has no line breaks of its own, so a CR LF in the output is a soft break. With
        // none left, npos takes the whole tail as the last line.
        lines.push_back(W(out.substr(start, br == W::npos ? W::npos : br - start)));
        if (br == W::npos) break;
        start = br + 2;
    }
    ASSERT_GT(lines.size(), 3u);
    // The last line is left out because it carries no trailing "=".
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const W& l = lines[i];
        EXPECT_LE(l.size(), 76u) << i;
        EXPECT_GE(l.size(), 74u) << i;  // moved back by at most the two digits of an escape
        ASSERT_EQ(L'=', l.back()) << i;
        // The body never ends inside an escape.
        W body(l.substr(0, l.size() - 1));
        // A literal "=" is itself written as =3D, so one in either of the last two places would be
        // an escape cut short.
        EXPECT_FALSE(body.size() >= 1 && body[body.size() - 1] == L'=');
        EXPECT_FALSE(body.size() >= 2 && body[body.size() - 2] == L'=');
    }
    EXPECT_LE(lines.back().size(), 76u);
    EXPECT_EQ(text, QP::ToUNICODE(out));
    // A plain text: the first line holds first-1 characters and the "=".
    W plain = QP::ToQP(W(L"abcdefghij"), 4, 4);
    EXPECT_EQ(L"abc=\r\ndef=\r\nghi=\r\nj", plain);
    // A following-line length of 3 turns folding off altogether; an escape plus the closing "="
    // needs four places.
    EXPECT_EQ(L"abcdefghij", QP::ToQP(W(L"abcdefghij"), 4, 3));
    EXPECT_EQ(L"abcdefghij", QP::ToUNICODE(QP::ToQP(W(L"abcdefghij"), 0, 4)));
}

TEST(QP, Decode) {
    // An "=" before two characters that are not hex digits is dropped alone and they stay, as in
    // "=ZZ". With fewer than two characters after it, the "=" is kept.
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"=C3=A9", L"\u00e9"}, {L"=3d", L"="},        {L"a=ZZb", L"aZZb"}, {L"wo=\r\nrd", L"word"},
        {L"ab=", L"ab="},       {L"ab=4", L"ab=4"},     {L"", L""},          {L"a=\rb", L"a\rb"},
        {L"=FF", L""},  // not UTF-8 once decoded
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, QP::ToUNICODE(c.in)) << std::wstring(c.in).size();
}

TEST(QP, HasToBeQP) {
    // With the last argument false, spaces, semicolons and non-ASCII bytes call for encoding; with
    // true, a space or semicolon no longer does, but a newline still does. A second argument above
    // the third, 77 against 76, forces the answer in both modes.
    EXPECT_FALSE(QP::HasToBeQP(N("word"), 0, 76, false));
    EXPECT_TRUE(QP::HasToBeQP(N("two words"), 0, 76, false));
    EXPECT_TRUE(QP::HasToBeQP(N("a;b"), 0, 76, false));
    EXPECT_TRUE(QP::HasToBeQP(N("caf\xC3\xA9"), 0, 76, false));
    EXPECT_FALSE(QP::HasToBeQP(N("a\x7f"), 0, 76, false));  // above 127 only
    EXPECT_TRUE(QP::HasToBeQP(N("a\nb"), 0, 76, true));
    EXPECT_FALSE(QP::HasToBeQP(N("a;b c"), 0, 76, true));
    EXPECT_TRUE(QP::HasToBeQP(N("word"), 77, 76, false));
    EXPECT_TRUE(QP::HasToBeQP(N("word"), 77, 76, true));
    // The wide form is always relaxed.
    EXPECT_FALSE(QP::HasToBeQP(W(L"a;b c"), 0, 76, false));
    EXPECT_TRUE(QP::HasToBeQP(W(L"a\nb"), 0, 76, false));
}

// The two directions are not inverses: encoding replaces a character outside ASCII with one "_",
// while decoding maps byte E9 straight to U+00E9. Both stop at a zero.
TEST(UTF7, BothWays) {
    EXPECT_EQ("caf_", UTF7::ToUTF7(W(L"caf\u00e9")));
    EXPECT_EQ("ab", UTF7::ToUTF7(W(std::wstring(L"ab\0c", 4))));
    EXPECT_EQ("_", UTF7::ToUTF7(W(L"\U0001F600")));
    EXPECT_EQ(L"caf\u00e9", UTF7::ToUNICODE(N("caf\xE9")));
    EXPECT_EQ(L"a", UTF7::ToUNICODE(N(std::string("a\0b", 3))));
}
