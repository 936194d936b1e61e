/*
 * Checks the Sms object built in two ways: from a text, which is split into encoded parts, and
 * from received PDUs, which fill numbered slots until the message is complete. For received
 * messages, Part describes a PDU, At places it in a memory at an index, and Decode reads it back;
 * Sms::Create and AddPdu take the PDU together with its decoder. The tests then read text, counts,
 * status and date from the message. Status reports and the per-memory counters are covered at the
 * end. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "SmsPdus.h"
#include "testsupport/CaptureLogger.h"

using namespace Messages;
using namespace SmsTest;
using Encoding::MessageClass;

namespace {

// The sign depends on which date is later, so the caller compares the absolute value.
long long SecondsFromNow(const Toolkit::smart_ptr<Toolkit::DateTime>& date) {
    return Toolkit::DateTime().GetTotalSecondes(date);
}

// An invalid date gives an empty string, so a comparison fails with a readable message instead of
// going through a null pointer.
TString<wchar_t> Utc(const Toolkit::smart_ptr<Toolkit::DateTime>& date) {
    TString<wchar_t> out;
    if (date.IsValid()) date->GetIsoString(out, true);
    return out;
}

}  // namespace

TEST(SmsFromText, TextsBecomeCompleteMessagesOfTheirParts) {
    // One SMS holds 160 characters of the 7-bit alphabet, but only 153 when a concatenation header
    // is needed. So 161 splits into 153 + 8, and 400 into 153 + 153 + 94. An empty text still
    // makes one part, and the seven UCS2 characters stay well below the limit of 70.
    struct Case {
        std::wstring text;
        unsigned parts;
    } cases[] = {
        {L"", 1},
        {L"Hello", 1},
        {std::wstring(160, L'a'), 1},
        {std::wstring(161, L'b'), 2},
        {std::wstring(400, L'c'), 3},
        {L"\u4e2d\u6587 UCS2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        SmsHandle sms = Sms::Create(L"+46708251358", c.text, PDU_MEMORY_NONE, true, MessageClass::NoClass);
        EXPECT_EQ(sms->GetPartsNumber(), c.parts);
        // GetPartsNumber is how many parts the message should have, GetPartsCount how many it
        // holds. They agree here because a text supplies all its parts at once.
        EXPECT_EQ(sms->GetPartsCount(), c.parts);
        EXPECT_TRUE(sms->IsComplete());
        EXPECT_EQ(sms->IsMultiPart(), c.parts > 1);
        EXPECT_EQ(sms->GetStatus(), PDU_STORED_UNSENT);
        EXPECT_EQ(sms->GetPduStatus(), PDU_STORED_UNSENT);
        EXPECT_EQ(sms->GetMemory(), PDU_MEMORY_NONE);
        EXPECT_EQ(Text(sms), c.text);
        EXPECT_EQ(sms->GetRecipient(), L"+46708251358");
        EXPECT_TRUE(sms->GetSender().empty());
        EXPECT_EQ(sms->GetReferenceNumber(), 0u);
        // A message that was not received has no date in its PDU, so the message date falls back
        // to about the time of creation. The 300 seconds leave room for a slow run.
        EXPECT_FALSE(sms->GetPduDate().IsValid());
        ASSERT_TRUE(sms->GetMessageDate().IsValid());
        EXPECT_LE(std::llabs(SecondsFromNow(sms->GetMessageDate())), 300);
        for (const PduHandle& part : sms->GetAllPdu()) {
            ASSERT_TRUE(part.IsValid());
            EXPECT_EQ(part->GetId(), 0u);
            EXPECT_EQ(part->GetStatus(), PDU_STORED_UNSENT);
        }
    }
}

TEST(SmsFromText, PartsCarryTheSendingSettings) {
    // 200 characters split into 153 + 47, giving the two parts needed to see that settings are
    // repeated in each.
    SmsHandle sms = Sms::Create(L"+123", std::wstring(200, L'x'), PDU_MEMORY_DEVICE, true, MessageClass::Class1);
    std::vector<PduHandle> parts = sms->GetAllPdu();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(sms->GetMemory(), PDU_MEMORY_DEVICE);
    EXPECT_EQ(sms->GetClass(), MessageClass::Class1);
    for (size_t i = 0; i < parts.size(); ++i) {
        DecoderHandle d = Decode(parts[i]);
        EXPECT_EQ(d->GetRecipient(), L"+123");
        EXPECT_TRUE(d->GetReplyPath());
        EXPECT_EQ(d->GetRelativeValidityPeriod(), 255u);
        EXPECT_EQ(d->GetClass(), MessageClass::Class1);
        // Sequence numbers start at 1, the vector index at 0.
        EXPECT_EQ(d->GetSequenceNumber(), i + 1);
    }
    // The report request follows the fourth argument of Create: true here, false for the quiet
    // message below.
    EXPECT_TRUE(Decode(parts[0])->GetStatusReportRequested());
    SmsHandle quiet = Sms::Create(L"+123", L"x", PDU_MEMORY_NONE, false, MessageClass::NoClass);
    EXPECT_FALSE(Decode(quiet->GetAllPdu()[0])->GetStatusReportRequested());
}

TEST(SmsFromText, ATextThatCannotBeEncodedHasNoPartAndIsNotComplete) {
    TestSupport::ScopedCaptureLogger log;
    // The number has 21 digits, one more than an SMS address can hold, so encoding fails. Create
    // still returns a usable object that keeps the text, and callers must look at IsComplete or
    // the part count to notice.
    SmsHandle sms = Sms::Create(L"+123456789012345678901", L"Hello", PDU_MEMORY_NONE, true, MessageClass::NoClass);
    EXPECT_EQ(sms->GetPartsNumber(), 0u);
    EXPECT_FALSE(sms->IsComplete());
    EXPECT_TRUE(sms->GetAllPdu().empty());
    EXPECT_EQ(Text(sms), L"Hello");
}

TEST(SmsFromParts, AMessageGrowsToCompletionInAnyOrder) {
    const Deliver parts[] = {Part(L"AB", 7, 3, 1), Part(L"CD", 7, 3, 2), Part(L"EF", 7, 3, 3)};
    // Starting with the middle part shows that the total comes from the header of whichever part
    // arrives first, and that each empty slot is shown as [...].
    PduHandle second = parts[1].At(PDU_MEMORY_SIM, 4);
    SmsHandle sms = Sms::Create(second, Decode(second));
    EXPECT_EQ(sms->GetPartsNumber(), 3u);
    EXPECT_EQ(sms->GetPartsCount(), 1u);
    EXPECT_TRUE(sms->IsMultiPart());
    EXPECT_FALSE(sms->IsComplete());
    EXPECT_EQ(Text(sms), L"[...]CD[...]");
    EXPECT_EQ(sms->GetReferenceNumber(), 7u);
    EXPECT_EQ(sms->GetSender(), L"+123");
    EXPECT_EQ(sms->GetStatus(), PDU_RECEIVED_UNREAD);
    EXPECT_EQ(Utc(sms->GetMessageDate()), L"2008-05-13 12:04:09 Z");

    // Parts of one message may lie in different memories; the sequence number decides the slot,
    // not the memory or index.
    PduHandle third = parts[2].At(PDU_MEMORY_DEVICE, 0);
    EXPECT_TRUE(sms->AddPdu(third, Decode(third)));
    EXPECT_EQ(Text(sms), L"[...]CDEF");
    PduHandle first = parts[0].At(PDU_MEMORY_SIM, 9);
    EXPECT_TRUE(sms->AddPdu(first, Decode(first)));
    EXPECT_TRUE(sms->IsComplete());
    EXPECT_EQ(Text(sms), L"ABCDEF");
    std::vector<PduHandle> all = sms->GetAllPdu();
    ASSERT_EQ(all.size(), 3u);
    // The parts come back in sequence order, although they arrived as 2, 3, 1.
    EXPECT_TRUE(all[0] == first);
    EXPECT_TRUE(all[1] == second);
    EXPECT_TRUE(all[2] == third);
    // The first held part speaks for the message.
    EXPECT_EQ(sms->GetMemory(), PDU_MEMORY_SIM);
}

TEST(SmsFromParts, PartsOutsideTheMessageAreRefused) {
    TestSupport::ScopedCaptureLogger log;
    PduHandle first = Part(L"AB", 7, 3, 1).At(PDU_MEMORY_SIM, 1);
    SmsHandle sms = Sms::Create(first, Decode(first));
    // Valid sequences here run from 1 to 3. The values are one past the end, one below the start
    // and the largest a header byte can hold.
    for (unsigned sequence : {4u, 0u, 255u}) {
        PduHandle outside = Part(L"ZZ", 7, 3, sequence).At(PDU_MEMORY_SIM, 2);
        EXPECT_FALSE(sms->AddPdu(outside, Decode(outside))) << sequence;
    }
    EXPECT_EQ(log->Count(L"Unable to add PDU to SMS"), 3u);
    EXPECT_EQ(sms->GetPartsCount(), 1u);
    EXPECT_EQ(Text(sms), L"AB[...][...]");
    // Both handles are required; either one being null is enough for a refusal.
    EXPECT_FALSE(sms->AddPdu(PduHandle(), Decode(first)));
    EXPECT_FALSE(sms->AddPdu(first, DecoderHandle()));
}

TEST(SmsFromParts, AFilledSlotIsReplacedWithoutCountingTwice) {
    PduHandle first = Part(L"AB", 9, 2, 1).At(PDU_MEMORY_SIM, 1);
    SmsHandle sms = Sms::Create(first, Decode(first));
    PduHandle again = Part(L"ab", 9, 2, 1).At(PDU_MEMORY_DEVICE, 3);
    // The newer part wins: the text changes to the new one while the count stays at 1 of 2.
    EXPECT_TRUE(sms->AddPdu(again, Decode(again)));
    EXPECT_EQ(sms->GetPartsCount(), 1u);
    EXPECT_FALSE(sms->IsComplete());
    EXPECT_EQ(Text(sms), L"ab[...]");
}

TEST(SmsFromParts, SinglePartsWithAndWithoutAHeaderTakeTheFirstSlot) {
    struct Case {
        const char* name;
        Deliver pdu;
    } cases[] = {
        {"no header", Part(L"Hi", 0, 0, 0)},
        {"header 1 of 1", Part(L"Hi", 12, 1, 1)},
        {"16-bit reference 1 of 1", [] {
             // 0x1234 does not fit in a one-byte reference, so the wide form is switched on before
             // the PDU is built.
             Deliver d = Part(L"Hi", 0x1234, 1, 1);
             d.wideReference = true;
             return d;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PduHandle pdu = c.pdu.At(PDU_MEMORY_SIM, 1);
        SmsHandle sms = Sms::Create(pdu, Decode(pdu));
        EXPECT_EQ(sms->GetPartsNumber(), 1u);
        EXPECT_EQ(sms->GetPartsCount(), 1u);
        EXPECT_TRUE(sms->IsComplete());
        // A concatenation header alone does not make a message multi-part; the total must be above
        // 1.
        EXPECT_FALSE(sms->IsMultiPart());
        EXPECT_EQ(Text(sms), L"Hi");
    }
}

TEST(SmsFromParts, RemovingPartsShowsThemMissing) {
    const Deliver parts[] = {Part(L"A", 3, 3, 1), Part(L"B", 3, 3, 2), Part(L"C", 3, 3, 3)};
    PduHandle held[3];
    SmsHandle sms;
    for (int i = 0; i < 3; ++i) {
        // The parts are marked as read so that the status they give differs from the
        // PDU_STORED_UNSENT of an emptied message.
        held[i] = parts[i].At(PDU_MEMORY_SIM, 10 + i, PDU_RECEIVED_READ);
        if (i == 0)
            sms = Sms::Create(held[i], Decode(held[i]));
        else
            sms->AddPdu(held[i], Decode(held[i]));
    }
    ASSERT_TRUE(sms->IsComplete());
    // Another object naming the same slot removes the part.
    EXPECT_TRUE(sms->RemovePdu(Pdu::Create(PDU_MEMORY_SIM, 11, "00", PDU_STATUS_NONE)));
    // Index 11 in the SIM memory belongs to part B. Only memory and index are matched, as the
    // content of the object passed in was different.
    EXPECT_EQ(sms->GetPartsCount(), 2u);
    EXPECT_FALSE(sms->IsComplete());
    EXPECT_EQ(Text(sms), L"A[...]C");
    // The same index in another memory is another slot.
    EXPECT_TRUE(sms->RemovePdu(Pdu::Create(PDU_MEMORY_DEVICE, 10, "00", PDU_STATUS_NONE)));
    // The call above returned true although it removed nothing, so the result does not tell
    // whether a part was found.
    EXPECT_EQ(sms->GetPartsCount(), 2u);
    EXPECT_TRUE(sms->RemovePdu(held[0]));
    EXPECT_EQ(sms->GetPduStatus(), PDU_RECEIVED_READ);
    // The result tells whether parts remain: C was the last, so this is false even though the
    // removal worked.
    EXPECT_FALSE(sms->RemovePdu(held[2]));
    EXPECT_EQ(Text(sms), L"[...][...][...]");
    // With no part left to ask, status and memory fall back to fixed values.
    EXPECT_EQ(sms->GetPduStatus(), PDU_STORED_UNSENT);
    EXPECT_EQ(sms->GetMemory(), PDU_MEMORY_NONE);
}

TEST(SmsCompare, HeadersIgnoreTextAndReference) {
    const Deliver first = Part(L"A", 5, 2, 1), second = Part(L"B", 5, 2, 2);
    PduHandle a1 = first.At(PDU_MEMORY_SIM, 1), a2 = second.At(PDU_MEMORY_SIM, 2);
    SmsHandle whole = Sms::Create(a1, Decode(a1));
    whole->AddPdu(a2, Decode(a2));
    PduHandle b1 = first.At(PDU_MEMORY_DEVICE, 1);
    SmsHandle partial = Sms::Create(b1, Decode(b1));
    // Equal headers need neither the same parts nor the same memory, while == also fails here
    // because one message lacks its second part.
    EXPECT_TRUE(whole->HasEqualHeader(*partial));
    EXPECT_FALSE(*whole == *partial);
    partial->AddPdu(a2, Decode(a2));
    EXPECT_TRUE(*whole == *partial);

    Deliver other = Part(L"A", 6, 2, 1);
    PduHandle c1 = other.At(PDU_MEMORY_SIM, 3);
    SmsHandle otherReference = Sms::Create(c1, Decode(c1));
    EXPECT_TRUE(otherReference->HasEqualHeader(*partial));

    struct Change {
        const char* name;
        void (*apply)(Deliver&);
    } changes[] = {
        {"sender", [](Deliver& d) { d.sender = "0391" "21F4"; }},
        {"total", [](Deliver& d) { d.total = 3; }},
        {"date", [](Deliver& d) { d.stamp = "80503141409180"; }},
    };
    for (const Change& c : changes) {
        // Each change is applied to a fresh copy, so one field at a time differs from the
        // original.
        Deliver changed = first;
        c.apply(changed);
        PduHandle p = changed.At(PDU_MEMORY_SIM, 1);
        EXPECT_FALSE(Sms::Create(p, Decode(p))->HasEqualHeader(*partial)) << c.name;
    }
    SmsHandle read = Sms::Create(b1, Decode(b1));
    read->SetStatus(PDU_RECEIVED_READ);
    EXPECT_FALSE(read->HasEqualHeader(*partial));
    // The status is put back first, so that the date is the only difference left for the last
    // check.
    read->SetStatus(PDU_RECEIVED_UNREAD);
    read->SetMessageDate(Toolkit::DateTime(2020, 1, 1, 0, 0, 0));
    EXPECT_FALSE(read->HasEqualHeader(*partial));
}

TEST(SmsAck, ReportsGiveTheRecipientAndTheServiceCentreDate) {
    SmsAck ack("00062A0B916407281553F8805031414090808050314150008000");
    EXPECT_EQ(ack.GetRecipient(), L"+46708251358");
    EXPECT_EQ(Utc(ack.GetReceivedDate()), L"2008-05-13 12:04:09 Z");
    EXPECT_EQ(ack.GetMessageReference(), 42u);
    EXPECT_EQ(ack.GetDeliveryStatus(), 0u);

    // Empty, cut-off and non-hexadecimal input still gives an object, with an empty recipient and
    // an invalid date, so callers have to test those values.
    for (const char* broken : {"", "00", "0006", "zz"}) {
        Toolkit::smart_ptr<SmsAck> empty = SmsAck::Create(broken);
        EXPECT_TRUE(empty->GetRecipient().empty()) << broken;
        EXPECT_FALSE(empty->GetReceivedDate().IsValid()) << broken;
    }
}

TEST(SmsCaps, CountsPerMemory) {
    SMSCaps caps;
    // 7 and 8 are markers: asking for a memory without a count leaves both variables untouched, so
    // callers must initialise them.
    unsigned long long used = 7, maximum = 8;
    caps.GetMemoryCount(PDU_MEMORY_SIM, used, maximum);
    EXPECT_EQ(used, 7u);
    EXPECT_EQ(maximum, 8u);
    caps.SetMemoryCount(PDU_MEMORY_SIM, 12, 50);
    caps.SetMemoryCount(PDU_MEMORY_DEVICE, 0, 255);
    // A second call for the same memory replaces the count: 12 becomes 13, not 25.
    caps.SetMemoryCount(PDU_MEMORY_SIM, 13, 50);
    caps.GetMemoryCount(PDU_MEMORY_SIM, used, maximum);
    EXPECT_EQ(used, 13u);
    EXPECT_EQ(maximum, 50u);
    caps.GetMemoryCount(PDU_MEMORY_DEVICE, used, maximum);
    // A stored zero is a real count. It overwrites the 13 left in the variable by the previous
    // read, unlike a memory that was not set.
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(maximum, 255u);
}
