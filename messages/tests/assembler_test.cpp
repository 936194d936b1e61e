/*
 * Checks the order of slots and the joining of parts, with PDUs built by Part and placed by At.
 * Each assembler test starts with an empty assembler, feeds it PDUs and compares the handles that
 * come back: the same handle means the part joined, another one means a message of its own. The
 * handles also keep messages alive after the assembler has dropped them, so a test can see what
 * was taken out. In the joined text each missing part shows as [...].
 */
#include <gtest/gtest.h>

#include "SmsPdus.h"
#include "testsupport/CaptureLogger.h"
#include "textmsg/SmsAssembler.h"

using namespace Messages;
using namespace SmsTest;

// With the same memory and index neither PDU is less, although content and status differ, which
// makes them one key. Memory comes first: SIM 10 sorts before DEVICE 0. The highest index must
// sort after 10; a signed comparison would see it as -1 and put it in front.
TEST(PduLess, SlotsOrderByMemoryThenIndex) {
    PduLess less;
    PduHandle sim9 = Pdu::Create(PDU_MEMORY_SIM, 9, "00", PDU_RECEIVED_READ);
    PduHandle sim9b = Pdu::Create(PDU_MEMORY_SIM, 9, "0011", PDU_STORED_SENT);
    PduHandle sim10 = Pdu::Create(PDU_MEMORY_SIM, 10, "00", PDU_RECEIVED_READ);
    PduHandle device0 = Pdu::Create(PDU_MEMORY_DEVICE, 0, "00", PDU_RECEIVED_READ);
    EXPECT_FALSE(less(sim9, sim9b));
    EXPECT_FALSE(less(sim9b, sim9));
    EXPECT_TRUE(less(sim9, sim10));
    EXPECT_TRUE(less(sim10, device0));
    EXPECT_FALSE(less(device0, sim9));
    PduHandle high = Pdu::Create(PDU_MEMORY_SIM, 0xFFFFFFFFu, "00", PDU_RECEIVED_READ);
    EXPECT_TRUE(less(sim10, high));
}

// Part 2 comes first and makes the message; parts 3 and 1 then find it incomplete with their own
// places free. The memory is not among the fields compared, so DEVICE 4, SIM 1 and SIM 7 meet in
// one message.
TEST(SmsAssembler, PartsJoinInAnyOrderAcrossMemories) {
    SmsAssembler assembler;
    SmsHandle second = assembler.AddPdu(Part(L"BB", 42, 3, 2).At(PDU_MEMORY_DEVICE, 4));
    ASSERT_TRUE(second.IsValid());
    EXPECT_FALSE(second->IsComplete());
    SmsHandle third = assembler.AddPdu(Part(L"CC", 42, 3, 3).At(PDU_MEMORY_SIM, 1));
    EXPECT_TRUE(third == second);
    EXPECT_FALSE(third->IsComplete());
    EXPECT_EQ(Text(third), L"[...]BBCC");
    SmsHandle first = assembler.AddPdu(Part(L"AA", 42, 3, 1).At(PDU_MEMORY_SIM, 7));
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first->IsComplete());
    EXPECT_EQ(Text(first), L"AABBCC");
}

TEST(SmsAssembler, AMissingMiddlePartIsShownAndFilledLater) {
    SmsAssembler assembler;
    Deliver wide[3];
    for (unsigned i = 0; i < 3; ++i) {
        // Gives x, y and z as parts 1, 2 and 3. The reference needs 16 bits, hence wideReference
        // on the next line.
        wide[i] = Part(std::wstring(1, static_cast<wchar_t>(L'x' + i)), 0x4321, 3, i + 1);
        wide[i].wideReference = true;
    }
    SmsHandle sms = assembler.AddPdu(wide[0].At(PDU_MEMORY_SIM, 1));
    assembler.AddPdu(wide[2].At(PDU_MEMORY_SIM, 3));
    // The handle from part 1 shows the new text although part 3 came in through another call,
    // because both share one message.
    EXPECT_EQ(Text(sms), L"x[...]z");
    EXPECT_EQ(sms->GetReferenceNumber(), 0x4321u);
    EXPECT_TRUE(assembler.AddPdu(wide[1].At(PDU_MEMORY_DEVICE, 2)) == sms);
    EXPECT_EQ(Text(sms), L"xyz");
}

// Unchanged compares content only, so a second reading of the slot returns before anything is
// stored and the new status does not reach the message.
TEST(SmsAssembler, ReadingASlotAgainKeepsItsMessage) {
    SmsAssembler assembler;
    PduHandle single = Part(L"Hi", 0, 0, 0).At(PDU_MEMORY_SIM, 5, PDU_RECEIVED_UNREAD);
    SmsHandle sms = assembler.AddPdu(single);
    // Same content, another object and status: the first object stays.
    SmsHandle again = assembler.AddPdu(Part(L"Hi", 0, 0, 0).At(PDU_MEMORY_SIM, 5, PDU_RECEIVED_READ));
    EXPECT_TRUE(again == sms);
    EXPECT_TRUE(sms->GetAllPdu()[0] == single);
    EXPECT_EQ(sms->GetPduStatus(), PDU_RECEIVED_UNREAD);

    // The same for a part. Without the early return, the second copy would find place 0 taken and
    // start another message.
    SmsHandle part = assembler.AddPdu(Part(L"A", 8, 2, 1).At(PDU_MEMORY_SIM, 6));
    EXPECT_TRUE(assembler.AddPdu(Part(L"A", 8, 2, 1).At(PDU_MEMORY_SIM, 6)) == part);
    EXPECT_EQ(part->GetPartsCount(), 1u);
}

// The old PDU is taken out of its message as soon as the slot's content differs. The test still
// holds that message and finds it with no parts.
TEST(SmsAssembler, NewContentInASlotReplacesTheOldPart) {
    SmsAssembler assembler;
    SmsHandle old = assembler.AddPdu(Part(L"old", 0, 0, 0).At(PDU_MEMORY_SIM, 5));
    SmsHandle fresh = assembler.AddPdu(Part(L"new", 0, 0, 0).At(PDU_MEMORY_SIM, 5));
    EXPECT_FALSE(fresh == old);
    EXPECT_EQ(Text(fresh), L"new");
    EXPECT_EQ(old->GetPartsCount(), 0u);

    SmsHandle multi = assembler.AddPdu(Part(L"A", 8, 2, 1).At(PDU_MEMORY_SIM, 6));
    assembler.AddPdu(Part(L"B", 8, 2, 2).At(PDU_MEMORY_SIM, 7));
    ASSERT_TRUE(multi->IsComplete());
    // The modem now holds a single message where part 2 was.
    SmsHandle replaced = assembler.AddPdu(Part(L"other", 0, 0, 0).At(PDU_MEMORY_SIM, 7));
    // SIM 7 was found among the parts, so part 2 left the pair before the new PDU was stored as a
    // single message.
    EXPECT_FALSE(replaced == multi);
    EXPECT_FALSE(multi->IsComplete());
    EXPECT_EQ(Text(multi), L"A[...]");
}

// Each case differs from the first message in one field and brings part 2, whose place there is
// still free. Only the header comparison keeps it out.
TEST(SmsAssembler, MessagesWithAnotherHeaderStayApart) {
    SmsAssembler assembler;
    SmsHandle a = assembler.AddPdu(Part(L"A", 1, 2, 1).At(PDU_MEMORY_SIM, 1));
    struct Case {
        const char* name;
        Deliver part;
    } cases[] = {
        {"reference", Part(L"B", 2, 2, 2)},
        {"total", Part(L"B", 1, 3, 2)},
        {"sender", [] {
             Deliver d = Part(L"B", 1, 2, 2);
             d.sender = "0391" "21F4";
             return d;
         }()},
    };
    // Counts up from 10, so the cases use slots 10, 11 and 12 and none replaces another.
    unsigned index = 10;
    for (const Case& c : cases) {
        SmsHandle other = assembler.AddPdu(c.part.At(PDU_MEMORY_SIM, index++));
        ASSERT_TRUE(other.IsValid()) << c.name;
        EXPECT_FALSE(other == a) << c.name;
    }
    EXPECT_EQ(a->GetPartsCount(), 1u);
}

// A complete message is passed over in the search, so the copy from DEVICE 2 opens a message that
// lacks part 1.
TEST(SmsAssembler, ADuplicatePartInAnotherSlotIsANewMessage) {
    SmsAssembler assembler;
    SmsHandle whole = assembler.AddPdu(Part(L"A", 4, 2, 1).At(PDU_MEMORY_SIM, 1));
    assembler.AddPdu(Part(L"B", 4, 2, 2).At(PDU_MEMORY_SIM, 2));
    ASSERT_TRUE(whole->IsComplete());
    SmsHandle copy = assembler.AddPdu(Part(L"B", 4, 2, 2).At(PDU_MEMORY_DEVICE, 2));
    ASSERT_TRUE(copy.IsValid());
    EXPECT_FALSE(copy == whole);
    EXPECT_EQ(Text(copy), L"[...]B");
    EXPECT_EQ(Text(whole), L"AB");

    // The same while the first message is still missing a part: the copy
    // does not replace the part it already holds.
    SmsHandle partial = assembler.AddPdu(Part(L"X", 9, 3, 1).At(PDU_MEMORY_SIM, 20));
    // Now two messages lack part 2. The search follows the map's order, SIM before DEVICE, so the
    // one at SIM 20 is met first and takes it.
    SmsHandle second = assembler.AddPdu(Part(L"X", 9, 3, 1).At(PDU_MEMORY_DEVICE, 20));
    EXPECT_FALSE(second == partial);
    EXPECT_TRUE(partial->GetAllPdu()[0]->GetMemory() == PDU_MEMORY_SIM);
    // The next part joins the first message that lacks it.
    EXPECT_TRUE(assembler.AddPdu(Part(L"Y", 9, 3, 2).At(PDU_MEMORY_SIM, 21)) == partial);
}

// Part 4 of 3 is refused in both branches: alone, where the new message ends up with no parts, and
// beside a fitting incomplete message, which must stay as it was.
TEST(SmsAssembler, APartNumberedAboveItsTotalIsRefused) {
    TestSupport::ScopedCaptureLogger log;
    SmsAssembler assembler;
    PduHandle fourOfThree = Part(L"D", 5, 3, 4).At(PDU_MEMORY_SIM, 4);
    EXPECT_FALSE(assembler.AddPdu(fourOfThree).IsValid());
    // The empty result shows that the refused PDU left no entry behind.
    EXPECT_FALSE(assembler.RemovePdu(fourOfThree).IsValid());

    SmsHandle sms = assembler.AddPdu(Part(L"A", 5, 3, 1).At(PDU_MEMORY_SIM, 1));
    EXPECT_FALSE(assembler.AddPdu(Part(L"D", 5, 3, 4).At(PDU_MEMORY_SIM, 5)).IsValid());
    EXPECT_EQ(Text(sms), L"A[...][...]");
    EXPECT_EQ(sms->GetPartsCount(), 1u);
}

// An empty handle, content that does not decode and a PDU without content each give an empty
// result, not an error.
TEST(SmsAssembler, UndecodableAndEmptyPdusGiveNoMessage) {
    SmsAssembler assembler;
    EXPECT_FALSE(assembler.AddPdu(PduHandle()).IsValid());
    EXPECT_FALSE(assembler.AddPdu(Pdu::Create(PDU_MEMORY_SIM, 1, "0004", PDU_RECEIVED_READ)).IsValid());
    EXPECT_FALSE(assembler.AddPdu(Pdu::Create(PDU_MEMORY_SIM, 1, Toolkit::smart_ptr<Encoding::Pdu>(),
                                              PDU_RECEIVED_READ))
                     .IsValid());
    EXPECT_FALSE(assembler.RemovePdu(PduHandle()).IsValid());
    // A slot whose new content does not decode loses its old message.
    PduHandle good = Part(L"ok", 0, 0, 0).At(PDU_MEMORY_SIM, 2);
    SmsHandle sms = assembler.AddPdu(good);
    // The slot is cleared before decoding is tried, so the later removal finds nothing even with
    // the very PDU that was stored.
    EXPECT_FALSE(assembler.AddPdu(Pdu::Create(PDU_MEMORY_SIM, 2, "0004", PDU_RECEIVED_READ)).IsValid());
    EXPECT_FALSE(assembler.RemovePdu(good).IsValid());
}

TEST(SmsAssembler, RemovingSlotsForgetsThem) {
    SmsAssembler assembler;
    PduHandle single = Part(L"one", 0, 0, 0).At(PDU_MEMORY_DEVICE, 1);
    SmsHandle lone = assembler.AddPdu(single);
    PduHandle a = Part(L"A", 6, 2, 1).At(PDU_MEMORY_SIM, 1);
    PduHandle b = Part(L"B", 6, 2, 2).At(PDU_MEMORY_DEVICE, 2);
    SmsHandle pair = assembler.AddPdu(a);
    assembler.AddPdu(b);
    ASSERT_TRUE(pair->IsComplete());

    // Only the slot counts in the lookup: a PDU with other content and no status still finds the
    // message at DEVICE 1.
    EXPECT_TRUE(assembler.RemovePdu(Pdu::Create(PDU_MEMORY_DEVICE, 1, "00", PDU_STATUS_NONE)) == lone);
    EXPECT_FALSE(assembler.RemovePdu(single).IsValid());
    // Part 1 remains, so the message comes back. Taking out that last part further down gives an
    // empty handle, although the slot was found.
    EXPECT_TRUE(assembler.RemovePdu(b) == pair);
    EXPECT_FALSE(pair->IsComplete());
    EXPECT_EQ(Text(pair), L"A[...]");
    EXPECT_FALSE(assembler.RemovePdu(a).IsValid());
    EXPECT_FALSE(assembler.RemovePdu(Pdu::Create(PDU_MEMORY_SIM, 99, "00", PDU_STATUS_NONE)).IsValid());

    // After a clear the same slots make new messages.
    SmsHandle before = assembler.AddPdu(single);
    // The old message is still held by before, so a new one cannot get its address and pass for
    // the same.
    assembler.ClearPdu();
    EXPECT_FALSE(assembler.AddPdu(single) == before);
}
