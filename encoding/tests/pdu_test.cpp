/*
 * Checks the PDU byte container and the decoder that reads SMS-DELIVER, SMS-SUBMIT and
 * SMS-STATUS-REPORT messages from it. Fixtures are hex text spaced by field; they pass through Hex
 * into a Pdu, which Decode reads before the getters are compared with literal values. The
 * container tests fix its limits and its handling of bad hex digits. The last tests feed damaged
 * and shortened messages, for which Decode must return false. Most tests use a fresh decoder per
 * message, so no result can come from an earlier one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/Pdu.h"
#include "encoding/PduCommon.h"
#include "encoding/PduDecoder.h"
#include "HexText.h"

using namespace Encoding;
using Toolkit::smart_ptr;
using W = TString<wchar_t>;
using A = TString<char>;

using CodecTest::Hex;

namespace {

smart_ptr<Pdu> P(const std::string& spaced) { return smart_ptr<Pdu>(new Pdu(Hex(spaced))); }

// Gives the date in UTC with a trailing Z, or an empty string when there is no date, so a missing
// date shows up as a failed comparison and not as a null dereference.
W Utc(const smart_ptr<Toolkit::DateTime>& d) {
    W out;
    if (d.IsValid()) d->GetIsoString(out, true);
    return out;
}

}  // namespace

TEST(Pdu, HexTextAndBytes) {
    Pdu a(A("0791"));
    ASSERT_EQ(a.GetLength(), 2u);
    EXPECT_EQ(a.GetBytes()[0], 0x07);
    EXPECT_EQ(a.GetBytes()[1], 0x91);
    // Two digits make a byte, and an odd last digit is dropped.
    EXPECT_EQ(Pdu(A("079")).GetLength(), 1u);
    EXPECT_EQ(Pdu(A("abCD")).GetString(), A("ABCD"));
    // Characters that are not hex digits count as zero: G1 becomes 01 and zz becomes 00.
    EXPECT_EQ(Pdu(A("G1zz")).GetString(), A("0100"));
    const uint8_t bytes[] = {0x00, 0xAB};
    EXPECT_EQ(Pdu(bytes, 2).GetString(), A("00AB"));
    EXPECT_EQ(Pdu(nullptr, 2).GetLength(), 0u);
    EXPECT_EQ(Pdu().GetString(), A());
    // A single digit is taken as the high half of the byte.
    EXPECT_EQ(PduCommon::HexaToInt("7"), 0x70);
    EXPECT_EQ(PduCommon::HexaToInt("f0"), 0xF0);
    // The low half holds the tens and the high half the units, so 0x90 is 0 * 10 + 9 and 0x31 is 1
    // * 10 + 3.
    EXPECT_EQ(PduCommon::SwapNumber(0x90), 9);
    EXPECT_EQ(PduCommon::SwapNumber(0x31), 13);
}

TEST(Pdu, SizeOfTheTpdu) {
    std::vector<uint8_t> b(20, 0);
    b[0] = 7;
    // The first byte is the length of the service-centre field. That field and the length byte
    // itself are not part of the TPDU: 20 - 1 - 7 = 12.
    EXPECT_EQ(Pdu(b.data(), 20).GetPduSize(), 12u);
    b[0] = 0;
    EXPECT_EQ(Pdu(b.data(), 20).GetPduSize(), 19u);
    b[0] = 200;  // a service-centre field longer than the PDU
    EXPECT_EQ(Pdu(b.data(), 20).GetPduSize(), 0u);
    EXPECT_EQ(Pdu().GetPduSize(), 0u);
}

TEST(Pdu, CapacityIs511AppendedBytes) {
    Pdu pdu;
    for (int i = 0; i < 511; ++i) pdu.Write(static_cast<uint8_t>(i));
    EXPECT_EQ(pdu.GetLength(), 511u);
    // A byte written to a full PDU is ignored without an error, so only the length tells.
    pdu.Write(0xEE);
    EXPECT_EQ(pdu.GetLength(), 511u);
    std::vector<uint8_t> block(600, 0x55);
    Pdu blocks;
    // A block that does not fit is refused whole, never written in part: 510 + 2 reaches 512 and
    // is dropped, while 510 + 1 is accepted.
    blocks.Write(block.data(), 512);
    EXPECT_EQ(blocks.GetLength(), 0u);  // count + length must stay below 512
    blocks.Write(block.data(), 510);
    EXPECT_EQ(blocks.GetLength(), 510u);
    blocks.Write(block.data(), 2);
    EXPECT_EQ(blocks.GetLength(), 510u);
    blocks.Write(block.data(), 1);
    EXPECT_EQ(blocks.GetLength(), 511u);
    blocks.Write(nullptr, 1);
    EXPECT_EQ(blocks.GetLength(), 511u);
    // An oversized SetBytes leaves the old content in place; one that fits replaces it, so the
    // length drops to 3 and is not added to.
    blocks.SetBytes(block.data(), 513);
    EXPECT_EQ(blocks.GetLength(), 511u);
    blocks.SetBytes(block.data(), 3);
    EXPECT_EQ(blocks.GetLength(), 3u);
    blocks.Clear();
    EXPECT_EQ(blocks.GetLength(), 0u);
    // The constructors cut long input where appending refuses it, and their limit is 512 bytes,
    // one more than appending can reach. Here 1100 digits would be 550 bytes.
    EXPECT_EQ(Pdu(A(std::string(1100, 'A'))).GetLength(), 512u);
    EXPECT_EQ(Pdu(block.data(), 600).GetLength(), 512u);
}

// Received messages: 3GPP TS 23.040 SMS-DELIVER, written out field by field.
struct DeliverCase {
    const char* name;
    std::string hex;
    // Empty when the message starts with a zero centre length.
    const wchar_t* smsc;
    const wchar_t* sender;
    TypeOfNumber::TON senderType;
    NumberingPlan::NPI senderPlan;
    // Null stands for the UCS2 row, whose expected text is put together in the loop because it
    // holds a character above U+FFFF.
    const wchar_t* text;
    // Stamps hold two digits per byte with the halves swapped, the zone last in quarter hours.
    // 99309251619580 is 99-03-29 15:16:59 with zone 08, two hours ahead, hence 13:16:59 UTC. Bit
    // 0x08 of the zone byte is the minus sign: 0x0A is minus 20 quarters, so 14:04:09 becomes
    // 19:04:09 UTC.
    const wchar_t* stampUtc;
    MessageClass::Class cls;
    Alphabet::Encoding alphabet;
};

TEST(PduDecoder, DeliverExamples) {
    const W smile = W(1, static_cast<wchar_t>(0x1F600));
    // An alphanumeric sender's length counts half bytes, not letters: 0E is 14 halves, 56 bits,
    // room for 8 septets. Ticket24 fills them, while Airline leaves a zero septet that must be
    // dropped. Since @ is itself code 0, the one inside Info@Co has to stay. The text length
    // counts septets for the 7-bit alphabet and bytes for the other two, including a header if
    // there is one: the port header row announces 9 bytes, 7 of header and 2 of text.
    const DeliverCase cases[] = {
        {"international centre, national-plan sender, zone +2h",
         "07 91 7283010010F5 04 0B C8 7238880900F1 00 00 99309251619580 0A E8329BFD4697D9EC37", L"+27381000015",
         L"27838890001", TypeOfNumber::Unknown, NumberingPlan::National, L"hellohello", L"2099-03-29 13:16:59 Z",
         MessageClass::NoClass, Alphabet::GSM7Bit},
        {"alphanumeric sender, zone -5h", "00 04 0E D0 D4F4785DA6CB68 00 00 8050314140900A 05 C8329BFD06", L"",
         L"Ticket24", TypeOfNumber::Alphanumeric, NumberingPlan::Unknown, L"Hello", L"2008-05-13 19:04:09 Z",
         MessageClass::NoClass, Alphabet::GSM7Bit},
        {"alphanumeric sender of 7 letters and a zero fill septet",
         "00 04 0E D0 C1B49C9D769701 00 00 80503141409080 05 C8329BFD06", L"", L"Airline", TypeOfNumber::Alphanumeric,
         NumberingPlan::Unknown, L"Hello", L"2008-05-13 12:04:09 Z", MessageClass::NoClass, Alphabet::GSM7Bit},
        {"alphanumeric sender holding an @", "00 04 0D D0 49B7F90D18BE01 00 00 80503141409080 05 C8329BFD06", L"",
         L"Info@Co", TypeOfNumber::Alphanumeric, NumberingPlan::Unknown, L"Hello", L"2008-05-13 12:04:09 Z",
         MessageClass::NoClass, Alphabet::GSM7Bit},
        {"zone +5:30 keeps its half hour", "00 04 0A A1 6021436587 00 00 80503141409022 05 C8329BFD06", L"",
         L"0612345678", TypeOfNumber::Unknown, NumberingPlan::ISDN, L"Hello", L"2008-05-13 08:34:09 Z",
         MessageClass::NoClass, Alphabet::GSM7Bit},
        {"zone -5:30", "00 04 03 91 21F3 00 00 8050314140902A 05 C8329BFD06", L"", L"+123",
         TypeOfNumber::International, NumberingPlan::ISDN, L"Hello", L"2008-05-13 19:34:09 Z",
         MessageClass::NoClass, Alphabet::GSM7Bit},
        {"zone -0:45", "00 04 03 91 21F3 00 00 80503141409038 05 C8329BFD06", L"", L"+123",
         TypeOfNumber::International, NumberingPlan::ISDN, L"Hello", L"2008-05-13 14:49:09 Z",
         MessageClass::NoClass, Alphabet::GSM7Bit},
        {"zone -7h", "00 04 03 91 21F3 00 00 8050314140908A 05 C8329BFD06", L"", L"+123",
         TypeOfNumber::International, NumberingPlan::ISDN, L"Hello", L"2008-05-13 21:04:09 Z",
         MessageClass::NoClass, Alphabet::GSM7Bit},
        {"star and hash digits", "00 04 05 81 1A00FB 00 00 80503141409080 05 C8329BFD06", L"", L"*100#",
         TypeOfNumber::Unknown, NumberingPlan::ISDN, L"Hello", L"2008-05-13 12:04:09 Z", MessageClass::NoClass,
         Alphabet::GSM7Bit},
        {"digits c, d, e", "00 04 05 81 21DCFE 00 00 80503141409080 05 C8329BFD06", L"", L"12abc",
         TypeOfNumber::Unknown, NumberingPlan::ISDN, L"Hello", L"2008-05-13 12:04:09 Z", MessageClass::NoClass,
         Alphabet::GSM7Bit},
        {"UCS2 with a surrogate pair", "00 04 03 91 21F3 00 08 80503141409080 0A 4E2D6587D83DDE000041", L"", L"+123",
         TypeOfNumber::International, NumberingPlan::ISDN, nullptr, L"2008-05-13 12:04:09 Z", MessageClass::NoClass,
         Alphabet::UCS2},
        {"flash message", "00 04 03 91 21F3 00 10 80503141409080 05 C8329BFD06", L"", L"+123",
         TypeOfNumber::International, NumberingPlan::ISDN, L"Hello", L"2008-05-13 12:04:09 Z", MessageClass::Class0,
         Alphabet::GSM7Bit},
        {"class 1", "00 04 03 91 21F3 00 11 80503141409080 05 C8329BFD06", L"", L"+123", TypeOfNumber::International,
         NumberingPlan::ISDN, L"Hello", L"2008-05-13 12:04:09 Z", MessageClass::Class1, Alphabet::GSM7Bit},
        {"8-bit data behind a port header", "00 44 03 91 21F3 00 04 80503141409080 09 06 05 04 0B84 23F0 4142", L"",
         L"+123", TypeOfNumber::International, NumberingPlan::ISDN, L"AB", L"2008-05-13 12:04:09 Z",
         MessageClass::NoClass, Alphabet::Data8Bit},
        {"extension characters", "00 04 03 91 21F3 00 00 80503141409080 0F C2B07B0DDA946BA00DEFBDDEF800", L"",
         L"+123", TypeOfNumber::International, NumberingPlan::ISDN, L"Bank €5 [ok]", L"2008-05-13 12:04:09 Z",
         MessageClass::NoClass, Alphabet::GSM7Bit},
        {"empty text", "00 04 03 91 21F3 00 00 80503141409080 00", L"", L"+123", TypeOfNumber::International,
         NumberingPlan::ISDN, L"", L"2008-05-13 12:04:09 Z", MessageClass::NoClass, Alphabet::GSM7Bit},
    };
    for (const DeliverCase& c : cases) {
        SCOPED_TRACE(c.name);
        PduDecoder d;
        ASSERT_TRUE(d.Decode(P(c.hex), false, false));
        EXPECT_EQ(d.GetMessageType(), MessageTypeIndicator::SmsDeliver);
        EXPECT_EQ(d.GetServiceCenter(), W(c.smsc));
        EXPECT_EQ(d.GetSender(), W(c.sender));
        EXPECT_EQ(d.GetAddressType(), c.senderType);
        EXPECT_EQ(d.GetAddressPlan(), c.senderPlan);
        // The ten bytes of the UCS2 row make five 16-bit units but four characters, as D83D and
        // DE00 join into one.
        EXPECT_EQ(d.GetText(), c.text ? W(c.text) : W(L"中文") + smile + L"A");
        EXPECT_EQ(Utc(d.GetSMSCDate()), W(c.stampUtc));
        EXPECT_EQ(d.GetClass(), c.cls);
        EXPECT_EQ(d.GetAlphabet(), c.alphabet);
        // A received message has no recipient, status or discharge time, so these must keep their
        // empty values. The port header must not make its message look like part of a series.
        EXPECT_EQ(d.GetRecipient(), W());
        EXPECT_EQ(d.GetStatus(), 0u);
        EXPECT_FALSE(d.GetDischargeTime().IsValid());
        EXPECT_FALSE(d.IsSmsMultiPart());
    }
}

TEST(PduDecoder, ServiceCentreFieldCanBeAbsent) {
    PduDecoder d;
    // The first flag says that the PDU starts directly with the message. Without it the leading 04
    // would be taken for the length of a service-centre field.
    ASSERT_TRUE(d.Decode(P("04 03 91 21F3 00 00 80503141409080 05 C8329BFD06"), true, false));
    EXPECT_EQ(d.GetSender(), W(L"+123"));
    EXPECT_EQ(d.GetText(), W(L"Hello"));
}

TEST(PduDecoder, IgnoringTheZoneReadsTheLocalWallClock) {
    PduDecoder d;
    // The second flag drops the zone: 0x8A is minus seven hours, yet the clock time 14:04:09 is
    // kept as local time.
    ASSERT_TRUE(d.Decode(P("00 04 03 91 21F3 00 00 8050314140908A 05 C8329BFD06"), false, true));
    W local;
    d.GetSMSCDate()->GetIsoString(local, false);
    EXPECT_EQ(local, W(L"2008-05-13 14:04:09"));
    // -1 quarter is read as no zone as well.
    PduDecoder q;
    // Zone byte 0x18 is one quarter with the minus bit set. The flag is off here, so the zone is
    // disregarded because of its value alone.
    ASSERT_TRUE(q.Decode(P("00 04 03 91 21F3 00 00 80503141409018 05 C8329BFD06"), false, false));
    q.GetSMSCDate()->GetIsoString(local, false);
    EXPECT_EQ(local, W(L"2008-05-13 14:04:09"));
}

TEST(PduDecoder, ConcatenationHeaders) {
    struct Case {
        const char* name;
        std::string hex;
        const wchar_t* text;
        uint32_t reference, parts, sequence;
        // Kept apart from the part count because the row with reference 0 has two parts and still
        // does not count as multipart.
        bool multi;
    };
    // 7-bit text after a header starts on a septet boundary. The 6 header bytes of the first row
    // are 48 bits, so one fill bit leads to bit 49, and the length 0x11 is 7 septets of header
    // plus 10 letters. Seven bytes are exactly 8 septets and need no fill; twelve bytes are 96
    // bits and need two. Wrong fill would shift every letter. UCS2 text is counted in bytes and
    // follows its header directly.
    const Case cases[] = {
        {"8-bit reference, one fill bit", "00 44 03 91 21F3 00 00 80503141409080 11 0500032A0301 D06536FB8D2EB3D96F",
         L"hellohello", 42, 3, 1, true},
        {"16-bit reference, no fill bit", "00 44 03 91 21F3 00 00 80503141409080 12 06080412340201 E8329BFD4697D9EC37",
         L"hellohello", 0x1234, 2, 1, true},
        {"reference 0", "00 44 03 91 21F3 00 00 80503141409080 11 050003000201 D06536FB8D2EB3D96F", L"hellohello", 0,
         2, 1, false},
        {"UCS2 part", "00 44 03 91 21F3 00 08 80503141409080 0A 050003070202 004F004B", L"OK", 7, 2, 2, true},
        {"header of two elements, two fill bits",
         "00 44 03 91 21F3 00 00 80503141409080 18 0B 0504 0B8423F0 0003 090301 A0CB6CF61B5D66B3DF", L"hellohello", 9,
         3, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PduDecoder d;
        ASSERT_TRUE(d.Decode(P(c.hex), false, false));
        // Bit 0x40 of the first message byte, set in 0x44, announces the header.
        EXPECT_TRUE(d.GetUserDataHeaderIndicator());
        EXPECT_EQ(d.GetText(), W(c.text));
        EXPECT_EQ(d.GetReferenceNumber(), c.reference);
        EXPECT_EQ(d.GetNumberOfMessages(), c.parts);
        EXPECT_EQ(d.GetSequenceNumber(), c.sequence);
        EXPECT_EQ(d.IsSmsMultiPart(), c.multi);
    }
}

TEST(PduDecoder, SubmitExamples) {
    PduDecoder relative;
    // In the first byte 0x11 the two lowest bits, 01, mark a submit and bits 0x18, here 10, a
    // relative validity period, which is one byte long.
    ASSERT_TRUE(relative.Decode(P("00 11 00 0B 91 6407281553F8 00 00 AA 0A E8329BFD4697D9EC37"), false, false));
    EXPECT_EQ(relative.GetMessageType(), MessageTypeIndicator::SmsSubmit);
    EXPECT_EQ(relative.GetRecipient(), W(L"+46708251358"));
    EXPECT_EQ(relative.GetAddressType(), TypeOfNumber::International);
    EXPECT_EQ(relative.GetAddressPlan(), NumberingPlan::ISDN);
    EXPECT_EQ(relative.GetValidityPeriodFormat(), static_cast<uint32_t>(ValidityPeriodFormat::Relative));
    EXPECT_EQ(relative.GetRelativeValidityPeriod(), 0xAAu);
    EXPECT_EQ(relative.GetText(), W(L"hellohello"));
    EXPECT_EQ(relative.GetSender(), W());
    EXPECT_FALSE(relative.GetSMSCDate().IsValid());

    PduDecoder absolute;
    // 0x39 has both validity bits set, so a seven-byte time stamp follows, and its bit 0x20 asks
    // for a status report. The text check also proves that the right number of validity bytes was
    // passed over.
    ASSERT_TRUE(absolute.Decode(P("00 39 05 0B 91 6407281553F8 00 00 80503141409080 05 C8329BFD06"), false, false));
    EXPECT_EQ(absolute.GetValidityPeriodFormat(), static_cast<uint32_t>(ValidityPeriodFormat::Absolute));
    EXPECT_EQ(Utc(absolute.GetAbsoluteValidityPeriod()), W(L"2008-05-13 12:04:09 Z"));
    EXPECT_EQ(absolute.GetMessageReference(), 5u);
    EXPECT_TRUE(absolute.GetStatusReportRequested());
    EXPECT_EQ(absolute.GetText(), W(L"Hello"));

    PduDecoder enhanced;
    // 0x0D carries validity bits 01, the enhanced format, also seven bytes long, and bit 0x04 for
    // rejecting duplicates.
    ASSERT_TRUE(enhanced.Decode(P("00 0D 00 0B 91 6407281553F8 00 00 01020304050607 05 C8329BFD06"), false, false));
    EXPECT_EQ(enhanced.GetValidityPeriodFormat(), static_cast<uint32_t>(ValidityPeriodFormat::Enhanced));
    EXPECT_TRUE(enhanced.GetRejectDuplicates());
    EXPECT_EQ(enhanced.GetText(), W(L"Hello"));
}

TEST(PduDecoder, StatusReports) {
    PduDecoder d;
    // After the reference 2A, which is 42, come the recipient, the centre's time stamp, the
    // discharge time and one status byte. Both stamps are two hours ahead of UTC.
    ASSERT_TRUE(d.Decode(P("00 06 2A 0B 91 6407281553F8 80503141409080 80503141500080 00"), false, false));
    EXPECT_EQ(d.GetMessageType(), MessageTypeIndicator::SmsStatusReport);
    EXPECT_EQ(d.GetMessageReference(), 42u);
    EXPECT_EQ(d.GetRecipient(), W(L"+46708251358"));
    EXPECT_EQ(Utc(d.GetSMSCDate()), W(L"2008-05-13 12:04:09 Z"));
    EXPECT_EQ(Utc(d.GetDischargeTime()), W(L"2008-05-13 12:05:00 Z"));
    EXPECT_EQ(d.GetStatus(), 0u);
    EXPECT_EQ(d.GetText(), W());

    // Pairs of the status byte in the message and the number the decoder reports for it. The
    // mapping is not one to one: 0x24 and 0x44 both give 7, and 0x60 and 0x03 both give 18.
    const std::pair<int, uint32_t> statuses[] = {{0x01, 1},  {0x02, 2},  {0x20, 3},  {0x21, 4},  {0x22, 5},
                                                 {0x23, 6},  {0x24, 7},  {0x44, 7},  {0x25, 8},  {0x40, 9},
                                                 {0x41, 10}, {0x42, 11}, {0x43, 12}, {0x45, 13}, {0x46, 14},
                                                 {0x47, 15}, {0x48, 16}, {0x49, 17}, {0x60, 18}, {0x03, 18}};
    for (const auto& s : statuses) {
        // Two digits and the terminating zero.
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", s.first);
        PduDecoder r;
        ASSERT_TRUE(r.Decode(P(std::string("00 06 2A 03 91 21F3 80503141409080 80503141500080 ") + hex), false,
                             false));
        EXPECT_EQ(r.GetStatus(), s.second) << hex;
    }
}

TEST(PduDecoder, FieldReaders) {
    PduDecoder d;
    d.ReadClass(0x11);
    d.ReadAlphabet(0x11);
    EXPECT_EQ(d.GetClass(), MessageClass::Class1);
    EXPECT_EQ(d.GetAlphabet(), Alphabet::GSM7Bit);
    // The same decoder is used again on purpose: the second byte carries no class, so the reader
    // has to overwrite Class1 and not leave it standing.
    d.ReadClass(0x08);
    d.ReadAlphabet(0x08);
    EXPECT_EQ(d.GetClass(), MessageClass::NoClass);
    EXPECT_EQ(d.GetAlphabet(), Alphabet::UCS2);
    // Both low bits set is the one message type that is neither deliver, submit nor status report.
    d.ReadSmsType(0x03);
    EXPECT_EQ(d.GetMessageType(), MessageTypeIndicator::Reserved);
}

// Every field of a received PDU is checked against the bytes present.
TEST(PduDecoder, MalformedPdusFail) {
    // The announced lengths are what these rows break. In 0500042A0301 the header has five bytes,
    // but its element claims four after its own two. In the row with length 03, three septets are
    // announced while the six header bytes alone take seven.
    const char* const cases[] = {
        "",
        "FF 04",                                                              // centre longer than the PDU
        "00 04 03 91 21F3 00 0C 80503141409080 05 C8329BFD06",               // reserved alphabet
        "00 04 03 91 21F3 00 00 80503141409080 A0 C8329BFD06",               // 160 septets announced, 5 present
        "00 04 03 91 21F3 00 08 80503141409080 0A 4E2D",                     // UCS2 shorter than announced
        "00 04 03 91 21F3 00 00 80503141409080 05",                          // length without data
        "00 44 03 91 21F3 00 00 80503141409080 11 0A00032A0301 D06536FB8D2EB3D96F",  // header past the data
        "00 44 03 91 21F3 00 00 80503141409080 11 0500042A0301 D06536FB8D2EB3D96F",  // element past the header
        "00 44 03 91 21F3 00 00 80503141409080 03 0500032A0301",             // header longer than the user data
        "00 44 03 91 21F3 00 00 80503141409080 00",                          // header announced, no user data
        "00 04 FF 91 21F3 00 00 80503141409080 05 C8329BFD06",               // address longer than the PDU
        "00 06 2A 0B 91 6407281553F8 80503141409080 80503141500080",         // status missing
    };
    for (const char* hex : cases) {
        PduDecoder d;
        EXPECT_FALSE(d.Decode(P(hex), false, false)) << hex;
    }
    PduDecoder none;
    // A null pointer must be answered with false as well.
    EXPECT_FALSE(none.Decode(smart_ptr<Pdu>(), false, false));
}

TEST(PduDecoder, EveryTruncationOfAValidPduFails) {
    // The set covers both kinds of 7-bit text, with and without a header, a UCS2 part, a status
    // report and two validity formats, so cuts fall inside many different fields.
    const char* const valid[] = {
        "07 91 7283010010F5 04 0B C8 7238880900F1 00 00 99309251619580 0A E8329BFD4697D9EC37",
        "00 44 03 91 21F3 00 00 80503141409080 11 0500032A0301 D06536FB8D2EB3D96F",
        "00 44 03 91 21F3 00 08 80503141409080 0A 050003070202 004F004B",
        "00 06 2A 0B 91 6407281553F8 80503141409080 80503141500080 00",
        "00 39 05 0B 91 6407281553F8 00 00 80503141409080 05 C8329BFD06",
        "00 11 00 0B 91 6407281553F8 00 00 AA 0A E8329BFD4697D9EC37",
    };
    for (const char* hex : valid) {
        A full = Hex(hex);
        PduDecoder whole;
        // The whole message must decode first; otherwise its shortened forms could fail for a
        // reason other than the cut.
        ASSERT_TRUE(whole.Decode(smart_ptr<Pdu>(new Pdu(full)), false, false)) << hex;
        // Two digits are one byte, so each step keeps one byte more. It starts with an empty PDU
        // and stops one byte short of the full message.
        for (size_t n = 0; n < full.size(); n += 2) {
            PduDecoder d;
            EXPECT_FALSE(d.Decode(smart_ptr<Pdu>(new Pdu(A(full.substr(0, n)))), false, false))
                << hex << " cut at " << n / 2;
        }
    }
}
