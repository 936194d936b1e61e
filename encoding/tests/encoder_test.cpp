/*
 * Tests the encoder both against exact PDU bytes in hex and by decoding its output and comparing
 * texts. EncodeText feeds an encoder, and DecodeAll gathers the joined text and the header fields
 * of the resulting parts. Lengths on both sides of the part limits, escape and surrogate pairs at
 * a split, and refused input get cases of their own; random texts then cover mixtures of them.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/PduDecoder.h"
#include "encoding/PduEncoder.h"
#include "HexText.h"

using namespace Encoding;
using Toolkit::smart_ptr;
using W = TString<wchar_t>;
using A = TString<char>;
using Pdus = std::vector<smart_ptr<Pdu>>;

using CodecTest::Hex;

namespace {

const W kEuro = L"€";
const W kHan = L"中";
// One wchar_t holds the whole character, so these tests need a 32-bit wchar_t; a 16-bit one would
// cut the value.
const W kSmile = W(1, static_cast<wchar_t>(0x1F600));

W Repeat(const W& piece, size_t n) {
    W out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The vectors hold one entry per PDU in list order, while reference and parts keep the values of
// the last PDU.
struct Decoded {
    W text;
    std::vector<uint32_t> sequences;
    uint32_t reference = 0, parts = 0;
    std::vector<uint32_t> udl;
    std::vector<bool> statusRequested;
};

// Decodes every PDU of a message with a fresh decoder and joins the texts.
Decoded DecodeAll(const Pdus& pdus) {
    Decoded out;
    for (const auto& pdu : pdus) {
        PduDecoder d;
        // A failed decode prints the PDU and the loop goes on, so the remaining parts still get
        // checked.
        EXPECT_TRUE(d.Decode(pdu, false, false)) << pdu->GetString().c_str();
        out.text += d.GetText();
        out.sequences.push_back(d.GetSequenceNumber());
        out.reference = d.GetReferenceNumber();
        out.parts = d.GetNumberOfMessages();
        out.udl.push_back(d.GetUserDataLength());
        out.statusRequested.push_back(d.GetStatusReportRequested());
    }
    return out;
}

// Takes the encoder by reference so that its options and reference counter carry over between
// calls. The result of Encode is dropped; callers look at the size of the list.
Pdus EncodeText(const W& text, PduEncoder& e) {
    e.SetText(text);
    Pdus pdus;
    e.Encode(pdus);
    return pdus;
}

}  // namespace

TEST(PduEncoder, HelloGivesTheBytesOfTheSubmitLayout) {
    smart_ptr<PduEncoder> e = PduEncoder::CreateInstance();
    e->SetText(L"Hello");
    e->SetValidityPeriod(ValidityPeriod::Maximum);
    Pdus pdus;
    ASSERT_EQ(e->Encode(pdus), 1u);
    // No service center (00), submit with relative validity (11), reference 00, empty recipient
    // (00 80), protocol and coding 00, validity FF, then five septets in five octets.
    EXPECT_EQ(pdus[0]->GetString(), Hex("00 11 00 00 80 00 00 FF 05 C8 32 9B FD 06"));
    // The string holds 14 octets; the size leaves out the service center field, here its single
    // length octet.
    EXPECT_EQ(pdus[0]->GetPduSize(), 13u);
}

TEST(PduEncoder, WorkedSubmitExample) {
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    e.SetRecipient(L"+46708251358");
    e.SetValidityPeriod(0xAAu);
    Pdus pdus = EncodeText(L"hellohello", e);
    ASSERT_EQ(pdus.size(), 1u);
    // 0B counts the 11 digits, not their octets. 0A counts ten septets, whose 70 bits fit in nine
    // octets.
    EXPECT_EQ(pdus[0]->GetString(), Hex("00 11 00 0B 91 6407281553F8 00 00 AA 0A E8329BFD4697D9EC37"));

    e.SetSmsc(L"+27381000015", false);
    pdus = EncodeText(L"hellohello", e);
    // 07 is the type octet plus six octets of digits. The recipient and validity set earlier still
    // apply.
    EXPECT_EQ(pdus[0]->GetString(), Hex("07 91 7283010010F5 11 00 0B 91 6407281553F8 00 00 AA 0A E8329BFD4697D9EC37"));
    PduEncoder plus(MessageTypeIndicator::SmsSubmit);
    plus.SetSmsc(L"27381000015", true);
    pdus = EncodeText(L"x", plus);
    // Sixteen hex digits cover the eight octets of the service center field, where the plus flag
    // alone has to produce 91.
    EXPECT_EQ(pdus[0]->GetString().substr(0, 16), Hex("07 91 7283010010F5"));
}

TEST(PduEncoder, FirstOctetFlagsClassAndAddresses) {
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    e.SetRecipient(L"12");
    e.SetReplyPath(true);
    e.SetRequireStatusReport(true);
    e.SetReject_Duplicates(true);
    e.SetClass(MessageClass::Class1);
    e.SetMessageReference(0x1FF);
    e.SetValidityPeriod(ValidityPeriod::OneDay);
    Pdus pdus = EncodeText(L"Hello", e);
    // B5 is 01 + 80 reply path + 20 status report + 10 validity + 04 reject duplicates. FF is the
    // low octet of 0x1FF, 11 stands for class 1, and A7 is 167, one day.
    EXPECT_EQ(pdus[0]->GetString(), Hex("00 B5 FF 02 81 21 00 11 A7 05 C8329BFD06"));

    std::vector<uint8_t> out;
    TypeOfNumber::TON type = TypeOfNumber::Unknown;
    ASSERT_TRUE(PduEncoder::EncodeNumber(L"+123", false, out, type));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x91, 0x21, 0xF3}));
    EXPECT_EQ(type, TypeOfNumber::International);
    ASSERT_TRUE(PduEncoder::EncodeNumber(L"12", false, out, type));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x81, 0x21}));
    // Blanks and dashes vanish before the digits are paired, so they don't shift the nibbles.
    ASSERT_TRUE(PduEncoder::EncodeNumber(L"06 12-34", false, out, type));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x81, 0x60, 0x21, 0x43}));
    EXPECT_FALSE(PduEncoder::EncodeNumber(L"", false, out, type));

    const std::pair<ValidityPeriod::TP_VP_Period, int> periods[] = {
        {ValidityPeriod::OneHour, 11}, {ValidityPeriod::TwoHours, 23}, {ValidityPeriod::SixHours, 71},
        {ValidityPeriod::TwelveHours, 143}, {ValidityPeriod::OneDay, 167}, {ValidityPeriod::OneWeek, 173},
        {ValidityPeriod::Maximum, 255}, {static_cast<ValidityPeriod::TP_VP_Period>(9), 0}};
    // The last entry lies outside the enum and has to give octet 0.
    for (const auto& p : periods) {
        PduEncoder v(MessageTypeIndicator::SmsSubmit);
        v.SetValidityPeriod(p.first);
        Pdus one = EncodeText(L"a", v);
        PduDecoder d;
        ASSERT_TRUE(d.Decode(one[0], false, false));
        EXPECT_EQ(d.GetRelativeValidityPeriod(), static_cast<uint32_t>(p.second));
    }
}

TEST(PduEncoder, EmptyTextIsOneEmptyUcs2Pdu) {
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    EXPECT_EQ(e.GetPduCount(W()), 1u);
    Pdus pdus;
    ASSERT_EQ(e.Encode(pdus), 1u);
    // First octet 01 has no validity flag, so no validity octet stands between the coding 08 and
    // the length 00.
    EXPECT_EQ(pdus[0]->GetString(), Hex("00 01 00 00 80 00 08 00"));
}

TEST(PduEncoder, PartCountsUseTheFewestParts) {
    struct Case {
        W text;
        uint32_t parts;
        Alphabet::Encoding alphabet;
    };
    // A single part holds 160 septets, or 153 beside a header, so 306 letters need two parts and
    // 307 need three. For UCS2 the limits are 70 and 67 units: 134 characters fit two parts, 135
    // don't. The explicit length 3 keeps the embedded null in the text.
    const Case cases[] = {
        {W(L"a"), 1, Alphabet::GSM7Bit},
        {Repeat(L"a", 160), 1, Alphabet::GSM7Bit},
        {Repeat(L"a", 161), 2, Alphabet::GSM7Bit},
        {Repeat(L"a", 304), 2, Alphabet::GSM7Bit},
        {Repeat(L"a", 305), 2, Alphabet::GSM7Bit},
        {Repeat(L"a", 306), 2, Alphabet::GSM7Bit},
        {Repeat(L"a", 307), 3, Alphabet::GSM7Bit},
        {Repeat(L"a", 459), 3, Alphabet::GSM7Bit},
        {Repeat(L"a", 460), 4, Alphabet::GSM7Bit},
        {Repeat(kEuro, 80), 1, Alphabet::GSM7Bit},   // 160 septets
        {Repeat(kEuro, 81), 2, Alphabet::GSM7Bit},
        {Repeat(kEuro, 153), 3, Alphabet::GSM7Bit},  // 76 pairs fit a part of 153 septets
        {Repeat(kHan, 70), 1, Alphabet::UCS2},
        {Repeat(kHan, 71), 2, Alphabet::UCS2},
        {Repeat(kHan, 134), 2, Alphabet::UCS2},
        {Repeat(kHan, 135), 3, Alphabet::UCS2},
        {Repeat(kSmile, 35), 1, Alphabet::UCS2},     // 70 UTF-16 units
        {Repeat(kSmile, 36), 2, Alphabet::UCS2},
        {W(L"é ü Ä ç"), 1, Alphabet::GSM7Bit},
        {W(L"Ç"), 1, Alphabet::UCS2},
        {W(L"a\0b", 3), 1, Alphabet::UCS2},
        {W(L"¨"), 1, Alphabet::UCS2},
    };
    for (const Case& c : cases) {
        PduEncoder e(MessageTypeIndicator::SmsSubmit);
        // A failure prints the length of the text, which identifies most cases.
        EXPECT_EQ(e.GetPduCount(c.text), c.parts) << c.text.size();
        EXPECT_EQ(e.GetAlphabet(), c.alphabet) << c.text.size();
    }
}

TEST(PduEncoder, SplitKeepsEscapePairsAndSurrogatePairsWhole) {
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    const W text = Repeat(L"a", 152) + kEuro + Repeat(L"b", 9);  // the euro would straddle 153
    Pdus pdus = EncodeText(text, e);
    ASSERT_EQ(pdus.size(), 2u);
    Decoded d = DecodeAll(pdus);
    EXPECT_EQ(d.text, text);
    // The first part closes at 152 septets; the second holds the two of the euro and nine letters.
    // Each adds seven for the header.
    EXPECT_EQ(d.udl, (std::vector<uint32_t>{152 + 7, 11 + 7}));

    PduEncoder u(MessageTypeIndicator::SmsSubmit);
    // The smile needs units 67 and 68, so it would straddle the limit of 67.
    const W wide = Repeat(kHan, 66) + kSmile + Repeat(kHan, 10);
    pdus = EncodeText(wide, u);
    ASSERT_EQ(pdus.size(), 2u);
    d = DecodeAll(pdus);
    EXPECT_EQ(d.text, wide);
    // The second part has 2 + 10 = 12 units of two octets, plus six header octets.
    EXPECT_EQ(d.udl, (std::vector<uint32_t>{66 * 2 + 6, 12 * 2 + 6}));
}

TEST(PduEncoder, MultiPartRoundTripKeepsReferenceCountAndSequence) {
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    e.SetRecipient(L"+46708251358");
    e.SetRequireStatusReport(true);
    W text;
    // Fills five parts exactly. As 153 is no multiple of 26, neighbouring parts start with
    // different letters and a swap would show in the joined text.
    for (int i = 0; i < 5 * 153; ++i) text.push_back(static_cast<wchar_t>(L'A' + i % 26));
    Pdus pdus = EncodeText(text, e);
    ASSERT_EQ(pdus.size(), 5u);
    Decoded d = DecodeAll(pdus);
    EXPECT_EQ(d.text, text);
    EXPECT_EQ(d.parts, 5u);
    EXPECT_EQ(d.reference, e.GetReferenceNumber());
    EXPECT_EQ(d.sequences, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(d.statusRequested, (std::vector<bool>{true, false, false, false, false}));
    // After the service center octet 00 comes 01 + 40 for the header, with 20 added on the first
    // part for the status report.
    for (const auto& pdu : pdus) EXPECT_EQ(pdu->GetString().substr(0, 4), A(pdu == pdus[0] ? "0061" : "0041"));

    // A second long message from the same encoder takes the next reference.
    const uint32_t first = e.GetReferenceNumber();
    // The extra character makes six parts, yet the reference moves by one, modulo 256 because it
    // travels in one octet.
    Pdus again = EncodeText(text + L"!", e);
    EXPECT_EQ(DecodeAll(again).reference, (first + 1) % 256);

    // A short one afterwards carries no header.
    e.SetText(L"short");
    Pdus single;
    // The encoder still holds the part count of the long message, so this fails if Encode doesn't
    // remove the header.
    ASSERT_EQ(e.Encode(single), 1u);
    PduDecoder s;
    ASSERT_TRUE(s.Decode(single[0], false, false));
    EXPECT_FALSE(s.GetUserDataHeaderIndicator());
    EXPECT_EQ(s.GetText(), W(L"short"));
}

TEST(PduEncoder, CharactersOutsideTheAlphabetGoUcs2) {
    // The low 16 bits of U+10041 are those of the letter A, so cutting the value short would
    // wrongly pass it as GSM text.
    const W texts[] = {W(L"a\0b", 3), kSmile + L" ok", W(L"Ça va"), W(L"\U00010041")};
    for (const W& text : texts) {
        PduEncoder e(MessageTypeIndicator::SmsSubmit);
        Pdus pdus = EncodeText(text, e);
        ASSERT_EQ(pdus.size(), 1u);
        PduDecoder d;
        ASSERT_TRUE(d.Decode(pdus[0], false, false));
        EXPECT_EQ(d.GetAlphabet(), Alphabet::UCS2);
        EXPECT_EQ(d.GetText(), text);
    }
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    Pdus pdus = EncodeText(kSmile, e);
    // Length 04 counts the octets of one surrogate pair.
    EXPECT_EQ(pdus[0]->GetString(), Hex("00 01 00 00 80 00 08 04 D83DDE00"));
}

TEST(PduEncoder, GreekTranslationSendsLookAlikes) {
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    e.AddTranslateTable(TranslateTable::Greek);
    EXPECT_TRUE(e.FindTable(TranslateTable::Greek));
    Pdus pdus = EncodeText(L"αβγ", e);
    PduDecoder d;
    ASSERT_TRUE(d.Decode(pdus[0], false, false));
    EXPECT_EQ(d.GetAlphabet(), Alphabet::GSM7Bit);
    // Alpha and beta turn into Latin capitals and gamma into the Greek capital, which the GSM
    // alphabet has.
    EXPECT_EQ(d.GetText(), W(L"ABΓ"));
    // A character that no table covers keeps the Greek letters too.
    EXPECT_EQ(e.GetPduCount(L"αβγ 中"), 1u);
    EXPECT_EQ(e.GetAlphabet(), Alphabet::UCS2);
    pdus = EncodeText(L"αβγ 中", e);
    PduDecoder wide;
    ASSERT_TRUE(wide.Decode(pdus[0], false, false));
    EXPECT_EQ(wide.GetText(), W(L"αβγ 中"));
    // Without the table the same three letters no longer fit the GSM alphabet and go out as UCS2.
    e.ClearTranslateTable();
    EXPECT_FALSE(e.FindTable(TranslateTable::Greek));
    EXPECT_EQ(e.GetPduCount(L"αβγ"), 1u);
    EXPECT_EQ(e.GetAlphabet(), Alphabet::UCS2);
}

TEST(PduEncoder, GetSubStringGivesBigEndianUnits) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(PduEncoder::GetSubString(L"abc", 1, 2, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0x62, 0x00, 0x63}));
    ASSERT_TRUE(PduEncoder::GetSubString(kSmile, 0, 1, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xD8, 0x3D, 0xDE, 0x00}));
    // An empty text, a start at the end of the text and a count of zero are the three ways to get
    // false.
    EXPECT_FALSE(PduEncoder::GetSubString(L"", 0, 1, out));
    EXPECT_FALSE(PduEncoder::GetSubString(L"abc", 3, 1, out));
    EXPECT_FALSE(PduEncoder::GetSubString(L"abc", 0, 0, out));
}

TEST(PduEncoder, OverlongAddressIsRefused) {
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    // The plus doesn't count, so this number has 21 digits, one over the limit.
    e.SetRecipient(L"+" + Repeat(L"1", 21));
    e.SetText(L"Hello");
    Pdus pdus;
    EXPECT_EQ(e.Encode(pdus), 0u);
    EXPECT_TRUE(pdus.empty());
    e.SetRecipient(Repeat(L"1", 20));
    // Exactly 20 digits pass, and the refusal before has left the text usable.
    EXPECT_EQ(e.Encode(pdus), 1u);
}

// One header octet numbers the parts: 255 parts are the most a message can have.
TEST(PduEncoder, TextBeyond255PartsIsRefused) {
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    // 255 * 153 = 39015 letters fill the last permitted part to its end, so one more letter needs
    // part 256.
    const W longest(255 * 153, L'a');
    Pdus pdus = EncodeText(longest, e);
    ASSERT_EQ(pdus.size(), 255u);
    PduDecoder last;
    ASSERT_TRUE(last.Decode(pdus.back(), false, false));
    EXPECT_EQ(last.GetNumberOfMessages(), 255u);
    EXPECT_EQ(last.GetSequenceNumber(), 255u);

    const W tooLong = longest + L"a";
    // GetPduCount reports the true number; the refusal comes from Encode.
    EXPECT_EQ(e.GetPduCount(tooLong), 256u);
    e.SetText(tooLong);
    EXPECT_EQ(e.Encode(pdus), 0u);
    // The list held 255 PDUs before, so this also shows that a refused call doesn't leave old
    // parts behind.
    EXPECT_TRUE(pdus.empty());
}

TEST(PduEncoder, DeliverTypeDecodesBack) {
    PduEncoder e(MessageTypeIndicator::SmsSubmit);
    e.SetSmSType(MessageTypeIndicator::SmsDeliver);
    Pdus pdus = EncodeText(L"Hello", e);
    PduDecoder d;
    ASSERT_TRUE(d.Decode(pdus[0], false, false));
    EXPECT_EQ(d.GetMessageType(), MessageTypeIndicator::SmsDeliver);
    EXPECT_EQ(d.GetText(), W(L"Hello"));
    // The timestamp is the current time, so just its validity can be checked, not its bytes.
    ASSERT_TRUE(d.GetSMSCDate().IsValid());
    EXPECT_TRUE(d.GetSMSCDate()->IsValid());
}

// Random texts over the default alphabet, its extension, Latin letters without a
// GSM form, CJK and astral characters: decoding the encoded parts gives the text.
TEST(PduEncoder, RandomTextsRoundTrip) {
    // The five characters without a GSM form must stay at the end, because the limit below cuts
    // them off by count.
    const W pool = W(L"abcXYZ 019@£$ΔΩ\n\rÄñüà{}[]~|\\^€") + W(L"ĉŽ中文") + kSmile;
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<size_t> len(1, 800);
        std::uniform_int_distribution<int> kind(0, 9);
        W text;
        const size_t n = len(rng);
        // About six rounds in ten use GSM characters alone; otherwise a long text would nearly
        // always contain one that forces UCS2.
        const bool gsmOnly = kind(rng) < 6;
        const size_t limit = gsmOnly ? pool.size() - 5 : pool.size();
        std::uniform_int_distribution<size_t> pick(0, limit - 1);
        for (size_t i = 0; i < n; ++i) text.push_back(pool[pick(rng)]);
        PduEncoder e(MessageTypeIndicator::SmsSubmit);
        const uint32_t expected = e.GetPduCount(text);
        Pdus pdus = EncodeText(text, e);
        ASSERT_EQ(pdus.size(), expected);
        Decoded d = DecodeAll(pdus);
        ASSERT_EQ(d.text, text) << "round " << round;
        for (size_t i = 0; i < pdus.size(); ++i) {
            // The length includes the header, so a part may reach 160 septets or 140 octets but
            // not pass them.
            EXPECT_LE(d.udl[i], e.GetAlphabet() == Alphabet::GSM7Bit ? 160u : 140u);
            if (pdus.size() > 1) {
                EXPECT_EQ(d.sequences[i], i + 1);
            }
        }
    }
}
