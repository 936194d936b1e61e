// The conversation record: the number rule, message matching and the derived fields.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SmsPdus.h"
#include "encoding/PduDecoder.h"
#include "skinui/ListModel.h"
#include "smsui/SMSThread.h"

namespace {

using Messages::Sms;
using UISMS::SMSThread;
using W = TString<wchar_t>;

Toolkit::smart_ptr<Sms> Outgoing(const wchar_t* to, const wchar_t* text, int minute = -1) {
    auto sms = Sms::Create(to, text, Messages::PDU_MEMORY_NONE, true, Encoding::MessageClass::NoClass);
    if (minute >= 0) sms->SetMessageDate(Toolkit::DateTime(2024, 3, 1, 10, static_cast<unsigned>(minute), 0));
    return sms;
}

Toolkit::smart_ptr<Sms> Incoming(const std::wstring& text, const char* stamp = "80503141409080",
                                 Messages::PduStatus status = Messages::PDU_RECEIVED_UNREAD, unsigned id = 1) {
    SmsTest::Deliver d;
    d.text = text;
    d.stamp = stamp;
    auto pdu = d.At(Messages::PDU_MEMORY_SIM, id, status);
    return Sms::Create(pdu, SmsTest::Decode(pdu));
}

Toolkit::smart_ptr<Sms> PartOf(const std::wstring& text, unsigned sequence, unsigned id) {
    auto pdu = SmsTest::Part(text, 7, 2, sequence).At(Messages::PDU_MEMORY_SIM, id);
    return Sms::Create(pdu, SmsTest::Decode(pdu));
}

std::string Narrow(const W& text) { return std::string(text.begin(), text.end()); }

TEST(SmsThreadNumbers, LastSixNonBlankCharactersDecide) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"+33 6 12 34 56 78", L"0612345678", true},
        {L"+33612345678", L"06 12 34 56 78", true},
        {L"0612345678", L"0612345679", false},
        {L"123", L"123", true},
        {L"123", L"0123", false},
        {L"", L"", true},
        {L"  ", L"", true},
        {L"ALPHA", L"ALPHA", true},
    };
    for (const Case& c : cases) {
        SMSThread thread(c.a);
        EXPECT_EQ(c.same, thread.HasEqualPhoneNumber(c.b)) << W(c.a).c_str() << " / " << W(c.b).c_str();
    }
}

TEST(SmsThreadRecord, NewRecordShowsTheEmptyLabelAndNoDate) {
    SMSThread thread(L"+123");
    W text;
    thread.GetDisplayMessage(text);
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(thread.GetDisplayDate().IsValid());
    EXPECT_EQ(W(L"+123"), thread.GetDisplayName());
    EXPECT_EQ(0u, thread.GetLastSendMessageIndex());
    EXPECT_EQ(0xFFFFFFFFu, thread.GetMessageIndex(Toolkit::smart_ptr<Sms>()));
}

TEST(SmsThreadRecord, AddingTheSameMessageTwiceKeepsTheFirst) {
    SMSThread thread(L"+123");
    auto a = Incoming(L"hello");
    unsigned index = 99;
    EXPECT_TRUE(thread.AddMessage(a, index));
    EXPECT_EQ(0u, index);
    EXPECT_TRUE(thread.AddMessage(Outgoing(L"+123", L"reply", 5), index));
    EXPECT_EQ(1u, index);
    EXPECT_FALSE(thread.AddMessage(a, index));
    EXPECT_EQ(0u, index);
    EXPECT_EQ(2u, thread.GetMessages().size());
    EXPECT_FALSE(thread.AddMessage(Toolkit::smart_ptr<Sms>(), index));
}

TEST(SmsThreadRecord, APartArrivingLaterIsTheSameMessage) {
    SMSThread thread(L"+123");
    unsigned index = 0;
    ASSERT_TRUE(thread.AddMessage(PartOf(L"first half", 1, 1), index));
    EXPECT_FALSE(thread.AddMessage(PartOf(L"second half", 2, 2), index));
    EXPECT_EQ(0u, index);
    EXPECT_EQ(1u, thread.GetMessages().size());
}

TEST(SmsThreadRecord, NewestUnreadAndNewestOutgoingFollowTheList) {
    SMSThread thread(L"+123");
    unsigned index = 0;
    // Received 2008-05-13 (unread) and 2008-05-14 (read), sent in 2024.
    auto older = Incoming(L"older", "80503141409080", Messages::PDU_RECEIVED_UNREAD, 1);
    auto read = Incoming(L"read one", "80504141409080", Messages::PDU_RECEIVED_READ, 2);
    auto sentEarly = Outgoing(L"+123", L"sent early", 1);
    auto sentLate = Outgoing(L"+123", L"sent late", 30);
    auto sentTie = Outgoing(L"+123", L"same minute", 30);
    for (auto& m : {older, read, sentLate, sentEarly, sentTie}) thread.AddMessage(m, index);
    EXPECT_EQ(1u, thread.GetUnreadCount());
    W text;
    thread.GetDisplayMessage(text);
    EXPECT_EQ(W(L"sent late"), text) << "an equal date keeps the first met";
    EXPECT_EQ(2u, thread.GetLastSendMessageIndex());

    thread.RemoveMessage(sentLate);
    thread.GetDisplayMessage(text);
    EXPECT_EQ(W(L"same minute"), text);
    EXPECT_EQ(3u, thread.GetLastSendMessageIndex());

    older->SetStatus(Messages::PDU_RECEIVED_READ);
    thread.UpdateStatus();
    EXPECT_EQ(0u, thread.GetUnreadCount());
}

// The conversation list's order: newest first by the full time of the last
// message, the same whatever order the rows were made in (a list filled at
// once, or rows added as messages arrive). Rows with keys, sorted as the
// list sorts them.
TEST(SmsThreadOrder, NewestFirstByTheFullTimeWithAStableTieRule) {
    // A zone with summer time, where the clock goes back an hour on
    // 2026-10-25 at 01:00 UTC: the wall clock cannot order that hour.
    const char* zone = getenv("TZ");
    const std::string kept = zone ? zone : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    struct Last {
        const wchar_t* number;
        unsigned month, day, hour, minute, second;  // UTC; 0 month: no message
    };
    struct Case {
        const char* what;
        std::vector<Last> conversations;
        std::vector<const wchar_t*> newestFirst;
    } cases[] = {
        {"one minute, seconds apart",
         {{L"+331", 12, 1, 10, 15, 5}, {L"+332", 12, 1, 10, 15, 40}, {L"+333", 12, 1, 10, 15, 20}},
         {L"+332", L"+333", L"+331"}},
        {"the same second",
         {{L"+331", 12, 1, 10, 15, 30}, {L"+332", 12, 1, 10, 15, 30}, {L"+333", 12, 1, 10, 15, 29}},
         {L"+332", L"+331", L"+333"}},
        {"the hour the clock goes back",
         {{L"+331", 10, 25, 0, 40, 0}, {L"+332", 10, 25, 1, 10, 0}, {L"+333", 10, 25, 0, 50, 0}},
         {L"+332", L"+333", L"+331"}},
        {"a conversation without a message last",
         {{L"+331", 0, 0, 0, 0, 0}, {L"+332", 1, 2, 3, 4, 5}},
         {L"+332", L"+331"}},
    };
    struct Row {
        int id;
        W key;
        int GetId() const { return id; }
        void SetId(int i) { id = i; }
        const W& GetSortString() const { return key; }
        bool IsSelected() const { return false; }
        void Select(bool) {}
        bool IsEditMode() const { return false; }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<SMSThread>> threads;
        for (const Last& last : c.conversations) {
            threads.emplace_back(new SMSThread(last.number));
            if (last.month == 0) continue;
            auto message = Outgoing(last.number, L"last");
            message->SetMessageDate(Toolkit::DateTime(2026, last.month, last.day, last.hour, last.minute, last.second, 0));
            unsigned index = 0;
            threads.back()->AddMessage(message, index);
        }
        // Made in the order given, then the other way round.
        for (const bool reversed : {false, true}) {
            std::vector<Row> rows;
            for (size_t i = 0; i < threads.size(); ++i) {
                const size_t at = reversed ? threads.size() - 1 - i : i;
                rows.push_back({static_cast<int>(at), threads[at]->GetSortKey()});
            }
            UIKit::ListModel<Row> list;
            for (Row& row : rows) list.Append(&row);
            list.Sort(0, false);
            std::vector<std::string> order, expected;
            for (Row* row : list.Rows()) order.push_back(Narrow(threads[static_cast<size_t>(row->id)]->GetPhoneNumber()));
            for (const wchar_t* number : c.newestFirst) expected.push_back(Narrow(number));
            EXPECT_EQ(expected, order) << (reversed ? "rows made the other way round" : "rows made in order");
        }
    }
    if (zone)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The delivery mark belongs to the newest message sent: it must not pass to
// a message sent later, nor to the one before once the reported one is gone.
TEST(SmsThreadRecord, TheDeliveryMarkStaysWithTheReportedMessage) {
    enum Change { AddNewerSent, AddOlderSent, AddReceived, AddHeldAgain, RemoveReported, RemoveOlderSent };
    struct Case {
        Change change;
        bool kept;
    } cases[] = {
        {AddNewerSent, false}, {AddOlderSent, true},    {AddReceived, true},
        {AddHeldAgain, true},  {RemoveReported, false}, {RemoveOlderSent, true},
    };
    for (const Case& c : cases) {
        SMSThread thread(L"+123");
        unsigned index = 0;
        auto earlier = Outgoing(L"+123", L"earlier", 5);
        auto reported = Outgoing(L"+123", L"reported", 10);
        thread.AddMessage(earlier, index);
        thread.AddMessage(reported, index);
        thread.SetLastAck(Toolkit::smart_ptr<Toolkit::DateTime>(new Toolkit::DateTime(2024, 3, 1, 10, 11, 0)));
        switch (c.change) {
            case AddNewerSent: thread.AddMessage(Outgoing(L"+123", L"later", 20), index); break;
            case AddOlderSent: thread.AddMessage(Outgoing(L"+123", L"oldest", 1), index); break;
            case AddReceived: thread.AddMessage(Incoming(L"answer"), index); break;
            case AddHeldAgain: thread.AddMessage(reported, index); break;
            case RemoveReported: thread.RemoveMessage(reported); break;
            case RemoveOlderSent: thread.RemoveMessage(earlier); break;
        }
        EXPECT_EQ(c.kept, thread.GetLastAck().IsValid()) << "change " << c.change;
    }
}

TEST(SmsThreadRecord, OnlyIncomingMessagesGiveNoOutgoingIndex) {
    SMSThread thread(L"+123");
    unsigned index = 0;
    thread.AddMessage(Incoming(L"a", "80503141409080", Messages::PDU_RECEIVED_UNREAD, 1), index);
    thread.AddMessage(Incoming(L"b", "80504141409080", Messages::PDU_RECEIVED_UNREAD, 2), index);
    EXPECT_EQ(0u, thread.GetLastSendMessageIndex());
    EXPECT_EQ(2u, thread.GetUnreadCount());
    ASSERT_TRUE(thread.GetDisplayDate().IsValid());
}

TEST(SmsThreadRecord, ANamelessContactKeepsTheNumber) {
    SMSThread thread(L"+123");
    auto nameless = Contacts::Contact::Create();
    thread.SetContact(nameless);
    EXPECT_TRUE(thread.HasContact());
    EXPECT_EQ(W(L"+123"), thread.GetDisplayName());

    auto named = Contacts::Contact::Create();
    ASSERT_TRUE(named->GetName().IsValid());
    named->GetName()->SetFullName(W(L"Ada"));
    thread.SetContact(named);
    EXPECT_EQ(W(L"Ada"), thread.GetDisplayName());
}

TEST(SmsThreadRecord, AContactRenamedOrGoneShowsAsThePhonebookHasItNow) {
    SMSThread thread(L"+123");
    auto contact = Contacts::Contact::Create();
    contact->GetName()->SetFullName(W(L"Ada"));
    thread.SetContact(contact);
    contact->GetName()->SetFullName(W(L"Ada Byron"));
    thread.SetContact(contact);
    EXPECT_EQ(W(L"Ada Byron"), thread.GetDisplayName());
    // Deleted from the phonebook: the number again, and no contact.
    thread.SetContact(Toolkit::smart_ptr<Contacts::Contact>());
    EXPECT_FALSE(thread.HasContact());
    EXPECT_EQ(W(L"+123"), thread.GetDisplayName());
    thread.SetPhoto(Toolkit::smart_ptr<Contacts::Photo>());
    EXPECT_FALSE(thread.GetDisplayPhoto().IsOk());
}

TEST(SmsThreadRecord, AnOutgoingMessageIsFiledUnderItsRecipient) {
    EXPECT_EQ(W(L"+456"), UISMS::Correspondent(*Outgoing(L"+456", L"x")));
    EXPECT_EQ(W(L"+123"), UISMS::Correspondent(*Incoming(L"x")));
}

}  // namespace

namespace {

TEST(SmsThreadNumbers, OnlyDialableNumbersCanBecomeContacts) {
    struct Case {
        const wchar_t* number;
        bool dialable;
    } cases[] = {
        {L"+33612345678", true}, {L"06 12 34 56 78", true}, {L"*123#", true},   {L"ACMEBANK", false},
        {L"Info24", false},      {L"", false},               {L"+", false},       {L"12+34", false},
        {L"12\"34", false},      {L"12\r", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.dialable, UISMS::IsDialable(c.number)) << W(c.number).c_str();
}

}  // namespace
