/*
 * Checks conversion between wide text and the GSM 7-bit alphabet, and between wide text and UCS2
 * written as hex digits. Expected results are mostly literal codes, so an error shared by both
 * directions of a conversion still shows. Each GSM test builds its own GSMCharSet, because a
 * translation table added to a set changes what it encodes until the tables are cleared.
 * Characters above U+FFFF are held in a single wchar_t, so these tests need a wchar_t wider than
 * 16 bits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/GSMCharSet.h"
#include "encoding/UCS2Encoding.h"

using Encoding::GSMCharSet;
using Encoding::TranslateTable;
using Encoding::UCS2Encoding;
using W = TString<wchar_t>;
using A = TString<char>;

namespace {
A Bytes(std::initializer_list<int> b) {
    A s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}
}  // namespace

// 3GPP TS 23.038 default alphabet, both directions, including the national
// choice of the small c cedilla at 0x09.
TEST(GsmCharSet, DefaultAlphabetRoundTrip) {
    GSMCharSet set;
    const W all = L"@£$¥èéùìòç\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
                  L"¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà";
    A gsm = set.UnicodeToGsmString(all);
    ASSERT_EQ(gsm.size(), 127u);  // every code but the escape
    size_t i = 0;
    // The output has no entry for 0x1B, so from there on the index lags the code by one: code 0x1C
    // is found at index 27.
    for (int code = 0; code < 128; ++code) {
        if (code == 0x1B) continue;
        EXPECT_EQ(static_cast<unsigned char>(gsm[i]), code) << "character " << i;
        ++i;
    }
    EXPECT_EQ(set.GsmToUnicode(gsm), all);
}

TEST(GsmCharSet, ExtensionTable) {
    GSMCharSet set;
    EXPECT_EQ(set.UnicodeToGsmString(L"€"), Bytes({0x1B, 0x65}));
    EXPECT_EQ(set.UnicodeToGsmString(L"[x]"), Bytes({0x1B, 0x3C, 0x78, 0x1B, 0x3E}));
    const W ext = L"\f^{}\\[~]|€";
    A gsm = set.UnicodeToGsmString(ext);
    EXPECT_EQ(gsm, Bytes({0x1B, 0x0A, 0x1B, 0x14, 0x1B, 0x28, 0x1B, 0x29, 0x1B, 0x2F, 0x1B, 0x3C, 0x1B, 0x3D, 0x1B,
                          0x3E, 0x1B, 0x40, 0x1B, 0x65}));
    EXPECT_EQ(set.GsmToUnicode(gsm), ext);
    EXPECT_EQ(set.FindUnicodeCharFromEscapeChar(0x65), 0x20AC);
    // 0 means the code has no extension entry; 0x41 is a letter in the default table only.
    EXPECT_EQ(set.FindUnicodeCharFromEscapeChar(0x41), 0);
}

TEST(GsmCharSet, CharactersWithoutGsmForm) {
    GSMCharSet set;
    EXPECT_EQ(set.UnicodeToGsm(0x00E7), 0x09);
    EXPECT_EQ(set.UnicodeToGsm(0x00C7), -1);
    // The diaeresis becomes a space, so unlike the characters answered with -1 it leaves something
    // in the encoded text.
    EXPECT_EQ(set.UnicodeToGsm(0x00A8), 0x20);
    EXPECT_EQ(set.UnicodeToGsm(0x0100), -1);
    // U+0000 has no GSM form: it must not become a lone escape that eats the next character.
    EXPECT_EQ(set.UnicodeToGsm(0x0000), -1);
    // The explicit length 3 is needed, as the literal would otherwise end at the embedded zero.
    EXPECT_EQ(set.UnicodeToGsmString(W(L"a\0b", 3)), A("ab"));
    // Above U+FFFF nothing is truncated to 16 bits.
    EXPECT_EQ(set.UnicodeToGsm(0x10041), -1);
    EXPECT_EQ(set.UnicodeToGsm(0x1F600), -1);
    // Cut to 16 bits, 0x10041 would be 0x0041 and come out as the letter A.
    EXPECT_EQ(set.UnicodeToGsmString(W(1, static_cast<wchar_t>(0x10041))), A());
    EXPECT_EQ(set.UnicodeToGsm(0x4E2D), -1);
}

TEST(GsmCharSet, DecodingOddBytes) {
    GSMCharSet set;
    EXPECT_EQ(set.GsmToUnicode(Bytes({0x09})), W(L"ç"));
    // An escape followed by a code without an extension entry decodes to one U+0000, and both
    // bytes are consumed. An escape at the very end gives nothing.
    EXPECT_EQ(set.GsmToUnicode(Bytes({0x1B, 0x41})), W(1, L'\0'));
    EXPECT_EQ(set.GsmToUnicode(Bytes({0x41, 0x1B})), W(L"A"));
    EXPECT_EQ(set.GsmToUnicode(Bytes({0x80, 0xFF, 0x41})), W(L"A"));
    EXPECT_EQ(set.GsmToUnicode(nullptr, 4), W());
}

TEST(GsmCharSet, GetGsmBytesCountsAndWritesWithinTheBuffer) {
    GSMCharSet set;
    const W text = L"a€b";
    uint32_t length = 0;
    auto raw = reinterpret_cast<const uint8_t*>(text.data());
    // The size is in bytes, not characters. With a null output the call only counts: one byte for
    // a, two for the euro sign, one for b.
    const uint32_t size = static_cast<uint32_t>(text.size() * sizeof(wchar_t));
    ASSERT_TRUE(set.GetGsmBytes(raw, size, &length, nullptr));
    EXPECT_EQ(length, 4u);

    std::vector<uint8_t> buf(8, 0xEE);
    uint8_t* out = buf.data();
    // On input this is the room in the buffer, on return the number of bytes used. The 0xEE filler
    // shows any write beyond it.
    uint32_t cap = 4;
    ASSERT_TRUE(set.GetGsmBytes(raw, size, &cap, &out));
    EXPECT_EQ(cap, 4u);
    EXPECT_EQ(buf, (std::vector<uint8_t>{0x61, 0x1B, 0x65, 0x62, 0xEE, 0xEE, 0xEE, 0xEE}));

    // A buffer too small for the escape pair stops before it.
    std::fill(buf.begin(), buf.end(), 0xEE);
    cap = 2;
    ASSERT_TRUE(set.GetGsmBytes(raw, size, &cap, &out));
    // The one byte left over is zeroed, while those past the capacity keep their filler.
    EXPECT_EQ(buf, (std::vector<uint8_t>{0x61, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    EXPECT_FALSE(set.GetGsmBytes(raw, 1, &length, nullptr));
    EXPECT_FALSE(set.GetGsmBytes(raw, 0, &length, nullptr));
}

TEST(GsmCharSet, GreekTranslation) {
    GSMCharSet set;
    EXPECT_EQ(set.UnicodeToGsm(0x03B1), -1);  // not enabled
    EXPECT_EQ(set.GetTablesCount(), 0u);
    set.AddTranslateTable(TranslateTable::Greek);
    EXPECT_TRUE(set.FindTable(TranslateTable::Greek));
    // Small letters fold to capitals: alpha and beta share the Latin codes for A and B, and gamma
    // takes 0x13, the capital gamma of the default alphabet.
    EXPECT_EQ(set.UnicodeToGsmString(L"αβγ"), Bytes({0x41, 0x42, 0x13}));
    EXPECT_EQ(set.GetTranslationIndicator(), 1u);
    EXPECT_EQ(set.UnicodeToGsmString(L"ΐώςΫ΄"), Bytes({0x49, 0x15, 0x18, 0x59, 0x20}));
    // The grave accent is below U+0100 and so never reaches the table.
    EXPECT_EQ(set.UnicodeToGsm(0x0060), -1);
    // 0xFFFF marks a character without an entry in the Greek table.
    EXPECT_EQ(set.GreekToUnicode(0x0387), 0xFFFF);
    EXPECT_EQ(set.GreekToUnicode(0x03C3), 0x03A3);
    set.ClearTranslateTable();
    EXPECT_EQ(set.UnicodeToGsm(0x03B1), -1);
    // Every letter of the range has an entry.
    GSMCharSet greek;
    greek.AddTranslateTable(TranslateTable::Greek);
    int covered = 0;
    for (uint32_t c = 0x0386; c <= 0x03CE; ++c) covered += greek.GreekToUnicode(static_cast<uint16_t>(c)) != 0xFFFF;
    EXPECT_EQ(covered, 69);  // U+0386..U+03CE less U+0387 and the unassigned U+038B, U+038D, U+03A2
}

TEST(Ucs2Encoding, HexText) {
    EXPECT_EQ(UCS2Encoding::ToUCS2(L"abc"), W(L"006100620063"));
    EXPECT_EQ(UCS2Encoding::ToUCS2(L"é"), W(L"00E9"));
    EXPECT_EQ(UCS2Encoding::ToUCS2(L""), W());
    EXPECT_EQ(UCS2Encoding::ToUCS2S(L"中"), A("4E2D"));
    EXPECT_EQ(UCS2Encoding::ToUString(A("00e9")), W(L"é"));
    // Four digits make one character, so the incomplete group 006 is dropped.
    EXPECT_EQ(UCS2Encoding::ToUString(A("0061006")), W(L"a"));
    // A character that is no hex digit counts as zero, so 00G1 reads as 0001.
    EXPECT_EQ(UCS2Encoding::ToUString(A("00G1")), W(1, static_cast<wchar_t>(1)));
    EXPECT_EQ(UCS2Encoding::ToUString(W(L"00410042")), W(L"AB"));
}

TEST(Ucs2Encoding, CharactersAboveFFFFAreSurrogatePairs) {
    const W smile(1, static_cast<wchar_t>(0x1F600));
    // 0x1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten bits
    // 0x200 give DE00.
    EXPECT_EQ(UCS2Encoding::ToUCS2(smile), W(L"D83DDE00"));
    EXPECT_EQ(UCS2Encoding::ToUString(A("D83DDE000041")), smile + L"A");
    // A lone surrogate is no character.
    EXPECT_EQ(UCS2Encoding::ToUString(A("D83D0041")), W(L"\xFFFD" L"A"));
    EXPECT_EQ(UCS2Encoding::ToUString(A("DE00")), W(L"\xFFFD"));
}
