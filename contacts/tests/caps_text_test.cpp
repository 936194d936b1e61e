/*
 * Checks the capability table and the phonebook text codec without a device. The table tests set,
 * replace and remove lengths at each depth and then read the key lists, which shows whether empty
 * entries are left behind. The codec tests run a table of texts against a field limit, comparing
 * GSM bytes as hex and UCS2 output as the text it already is, then check decoding and the reduced
 * limits.
 */
#include <gtest/gtest.h>

#include "phonebook/ContactsCaps.h"
#include "phonebook/PhonebookText.h"

using namespace Contacts;

namespace {

// Builds a list of enumerators from plain numbers, so the tests can compare against raw values.
template <class T>
std::list<T> L(std::initializer_list<uint32_t> values) {
    std::list<T> out;
    for (uint32_t v : values) out.push_back(static_cast<T>(v));
    return out;
}

TEST(ContactsCaps, LengthsAreStoredReplacedAndRemoved) {
    ContactsCaps caps;
    EXPECT_FALSE(caps.IsSupported(CAPS_FULL_NAME));
    EXPECT_EQ(0u, caps.GetFieldLength(CAPS_FULL_NAME));
    caps.SetCapability(CAPS_FULL_NAME, 14);
    caps.SetCapability(CAPS_FULL_NAME, 20);
    EXPECT_EQ(20u, caps.GetFieldLength(CAPS_FULL_NAME));
    caps.SetCapability(CAPS_FULL_NAME, 0);
    EXPECT_FALSE(caps.IsSupported(CAPS_FULL_NAME));

    // Writing 0 to a key that was never set must not create it.
    caps.SetCapability(EXTCAPS_EMAILS, CAPSTYPE_MAIN, 0);
    std::list<ContactExtendedCaps> keys;
    caps.GetCapabilities(keys);
    EXPECT_TRUE(keys.empty());

    caps.SetCapability(EXTCAPS_TELEPHONES, CAPSTYPE_MAIN, 20);
    caps.SetCapability(EXTCAPS_TELEPHONES, CAPSTYPE_SECOND_NUMBER, 20);
    caps.SetCapability(EXTCAPS_TELEPHONES, CAPSTYPE_MAIN, 0);
    // Starts with a stray value to show that GetTypes replaces the list. After the removal of
    // CAPSTYPE_MAIN just the second number, value 8, is left.
    std::list<ContactCapsType> kinds = L<ContactCapsType>({5});
    caps.GetTypes(EXTCAPS_TELEPHONES, kinds);
    EXPECT_EQ(L<ContactCapsType>({8}), kinds);
    caps.SetCapability(EXTCAPS_TELEPHONES, CAPSTYPE_SECOND_NUMBER, 0);
    caps.GetCapabilities(keys);
    EXPECT_TRUE(keys.empty());
    caps.GetTypes(EXTCAPS_TELEPHONES, kinds);
    EXPECT_TRUE(kinds.empty());

    const auto mixed = static_cast<ContactMixedCaps>(0);
    const auto kind = static_cast<ContactCapsType>(2);
    caps.SetCapability(mixed, kind, static_cast<ContactSubCaps>(3), 9);
    caps.SetCapability(mixed, kind, static_cast<ContactSubCaps>(1), 4);
    std::list<ContactSubCaps> parts;
    caps.GetSubCaps(mixed, kind, parts);
    // Set as 3 and then 1, but listed in ascending order.
    EXPECT_EQ(L<ContactSubCaps>({1, 3}), parts);
    caps.SetCapability(mixed, kind, static_cast<ContactSubCaps>(1), 0);
    caps.SetCapability(mixed, kind, static_cast<ContactSubCaps>(3), 0);
    std::list<ContactMixedCaps> mixedKeys;
    caps.GetCapabilities(mixedKeys);
    EXPECT_TRUE(mixedKeys.empty());
}

TEST(ContactsCaps, FullTableAndRoom) {
    ContactsCaps caps;
    caps.SetFullCaps();
    std::list<ContactCaps> simple;
    caps.GetCapabilities(simple);
    // The counts follow from inclusive bounds: keys 0 to 20 are 21, kinds 0 to 12 are 13 and parts
    // 0 to 7 are 8.
    ASSERT_EQ(21u, simple.size());
    EXPECT_EQ(0u, simple.front());
    EXPECT_EQ(20u, simple.back());
    std::list<ContactCapsType> kinds;
    caps.GetTypes(EXTCAPS_URLS, kinds);
    EXPECT_EQ(13u, kinds.size());
    std::list<ContactSubCaps> parts;
    caps.GetSubCaps(static_cast<ContactMixedCaps>(0), static_cast<ContactCapsType>(12), parts);
    EXPECT_EQ(8u, parts.size());
    EXPECT_EQ(0xFFFFFFFFu, caps.GetFieldLength(static_cast<ContactMixedCaps>(0), static_cast<ContactCapsType>(12),
                                               static_cast<ContactSubCaps>(7)));

    caps.Reset();
    caps.SetCapability(CAPS_FIRST_INDEX, 1);
    caps.SetCapability(CAPS_LAST_INDEX, 250);
    // The two index entries hold positions, not lengths. Both ends count, so 250 - 1 + 1 gives 250
    // places.
    EXPECT_EQ(250u, caps.GetFieldLength(CAPS_LAST_INDEX) - caps.GetFieldLength(CAPS_FIRST_INDEX) + 1);
}

std::string Hex(const TString<char>& bytes) {
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned char: a negative char shifted right would index before the start of the
    // digit table.
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Each case is cut by cost, not by character count. In "{}[]" with limit 5 each character costs 2,
// so two fit at 4 and a third would need 6. Ten replaced characters with limit 16 give 7, because
// 16 * 7 / 16 is 7.
TEST(PhonebookText, EncodingWithinTheFieldLimit) {
    struct Case {
        const wchar_t* toReplace;
        const wchar_t* replaced;
        std::wstring text;
        unsigned limit;
        bool ucs2;
        std::string expectedHex;  // of the GSM bytes, or the UCS2 text itself
    } cases[] = {
        {L"", L"", L"John", 14, false, "4A6F686E"},
        {L"", L"", L"John", 14, true, "004A006F0068006E"},
        // One character outside the alphabet: seven sixteenths of 14 is 6.
        {L"", L"", L"abcdefghij\u4e2d", 14, true, "006100620063006400650066"},
        {L"", L"", L"\u4e2dbcdefghijklmnopqrs", 14, true, "4E2D00620063006400650066"},
        // A dropped character: the text's own length still decides the cut.
        {L"#", L"", L"a#b#c", 14, false, "616263"},
        // A replacement outside the alphabet reduces the limit.
        {L"x", L"\u4e2d", L"xxxxxxxxxx", 16, true, "4E2D4E2D4E2D4E2D4E2D4E2D4E2D"},
        {L"", L"", L"abc", 0, false, ""},
        {L"", L"", L"", 14, false, ""},
        // An extension character takes two of the limit and is never cut in half.
        {L"", L"", L"ab\u20ac", 3, false, "6162"},
        {L"", L"", L"ab\u20ac", 4, false, "61621B65"},
        {L"", L"", L"{}[]", 5, false, "1B281B29"},
        // Sent as UCS2 it still takes two: the SIM keeps the text in GSM form.
        {L"", L"", L"ab\u20ac", 3, true, "00610062"},
        {L"", L"", L"ab\u20ac", 4, true, "0061006220AC"},
        // Beside a character outside the alphabet the SIM keeps UCS2: one each.
        {L"", L"", L"\u20ac\u20ac\u4e2d", 4, true, "20AC"},
    };
    for (const Case& c : cases) {
        PhonebookText codec(c.toReplace, c.replaced);
        const TString<char> out = codec.Encode(c.text, c.limit, c.ucs2);
        // UCS2 output is hex text already; GSM output is raw bytes and goes through Hex to be
        // readable in a failure.
        EXPECT_EQ(c.expectedHex, c.ucs2 ? std::string(out) : Hex(out))
            << "limit " << c.limit << " ucs2 " << c.ucs2 << " length " << c.text.size();
    }
}

TEST(PhonebookText, DecodingAndLimits) {
    PhonebookText codec(L"x", L"\u4e2d");
    // The length 4 is given because the last byte is zero, the GSM code of "@", and would
    // otherwise end the string. The pair 1B 65 is the euro sign.
    EXPECT_EQ(TString<wchar_t>(L"J\u20ac@"), codec.Decode(TString<char>(std::string("J\x1b\x65\x00", 4)), false));
    EXPECT_EQ(TString<wchar_t>(L"\u4e2dA"), codec.Decode("4E2D0041", true));
    EXPECT_EQ(14u, codec.GetMaximumSupportedLength(L"plain", 14));
    // The accented letter is in the GSM alphabet, so the last character alone causes the cut: 14 *
    // 7 / 16 is 6.125, rounded down to 6.
    EXPECT_EQ(6u, codec.GetMaximumSupportedLength(L"a\u00e9\u4e2d", 14));
    // No character of "box" is outside the alphabet, but the replacement for "x" is, so the limit
    // is taken after substitution: 20 * 7 / 16 is 8.75, giving 8.
    EXPECT_EQ(8u, codec.GetMaximumSupportedLength(L"box", 20));
    EXPECT_EQ(14u, PhonebookText::ReducedLength(32));
}

}  // namespace
