#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include <unistd.h>

#include "SmsPdus.h"
#include "settings/Dictionary.h"
#include "sqlwrap/Database.h"
#include "sqlwrap/Request.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "textmsg/PersistentSmsAdapters.h"
#include "textmsg/SmsAdapterExtender.h"
#include "toolkit/LastWrites.h"
#include "toolkit/UTF8.h"

using namespace Messages;
using namespace SmsTest;
using Data::DataAdapterError;
using Preferences::Dictionary;
using Toolkit::smart_ptr;

namespace {

TString<wchar_t> W(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }

// A back-end store that keeps its messages in memory; each operation answers
// the result set for it and may change the messages it is handed the way a
// modem store does.
class MemoryStore : public SmsAdapter {
public:
    std::vector<SmsHandle> messages;
    DataAdapterError importResult = Data::DATA_ADAPTER_OK;
    DataAdapterError exportResult = Data::DATA_ADAPTER_OK;
    DataAdapterError clearResult = Data::DATA_ADAPTER_OK;
    DataAdapterError updateResult = Data::DATA_ADAPTER_NOT_SUPPORTED;
    std::function<void(const Records&)> onExport;

protected:
    DataAdapterError InitializeAdapter() override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoImport(Records& records) override {
        if (!Data::DataFailed(importResult)) records = messages;
        return importResult;
    }
    DataAdapterError DoExport(const Records& records) override {
        if (onExport) onExport(records);
        return exportResult;
    }
    DataAdapterError DoClear() override { return clearResult; }
    DataAdapterError DoClear(const Records&) override { return clearResult; }
    DataAdapterError DoUpdate(const UpdateList&) override { return updateResult; }
    DataAdapterError DoGetDataCount(unsigned long long& used, unsigned long long& maximum) override {
        used = messages.size();
        maximum = 50;
        return Data::DATA_ADAPTER_OK;
    }
    DataAdapterError DoGetDataCount(SmsMemory, unsigned long long& used, unsigned long long& maximum) override {
        return DoGetDataCount(used, maximum);
    }
    DataAdapterError DoEnableReceivedSmsMonitoring(bool) override { return Data::DATA_ADAPTER_OK; }
};

SmsHandle Received(const std::wstring& text, PduMemory memory, unsigned id, const std::string& stamp = "80503141409080") {
    Deliver d;
    d.text = text;
    d.stamp = stamp;
    PduHandle pdu = d.At(memory, id);
    return Sms::Create(pdu, Decode(pdu));
}

SmsHandle Copy(const SmsHandle& message) {
    std::vector<PduHandle> parts = message->GetAllPdu();
    SmsHandle copy;
    for (const PduHandle& part : parts) {
        if (!part.IsValid()) continue;
        PduHandle again = Pdu::Create(part->GetMemory(), part->GetId(), part->GetContent(), part->GetStatus());
        if (!copy.IsValid())
            copy = Sms::Create(again, Decode(again));
        else
            copy->AddPdu(again, Decode(again));
    }
    return copy;
}

class Recorder : public Data::IDataAsyncEvent<Sms>, public SmsEvent {
public:
    std::function<void()> onCreated;
    std::vector<SmsHandle> created, received;
    int acks = 0;
    void OnDataCreated(SmsHandle m) override {
        if (onCreated) onCreated();
        created.push_back(m);
    }
    void OnSmsReceived(SmsHandle m) override { received.push_back(m); }
    void OnSmsAckReceived(smart_ptr<SmsAck>) override { ++acks; }
};

struct Imported {
    DataAdapterError result;
    std::vector<SmsHandle> list;
};

class ExtenderTest : public ::testing::Test {
protected:
    TestSupport::TempDir dir{"smsext"};
    smart_ptr<MemoryStore> inner{new MemoryStore};
    smart_ptr<SmsAdapterExtender> extender = Make("208011234567890");

    smart_ptr<SmsAdapterExtender> Make(const char* imsi) {
        return smart_ptr<SmsAdapterExtender>(
            new SmsAdapterExtender(inner.StaticCast<SmsAdapter>(), L"358000000000001", imsi, W(dir.Path())));
    }
    std::string Path() const { return dir / "358000000000001.cvf"; }
    smart_ptr<Dictionary> Sub(const std::string& name) {
        smart_ptr<Dictionary> top = Dictionary::Open(W(Path()), "SmsExt", false);
        return top.IsValid() ? top->Get(name) : smart_ptr<Dictionary>();
    }
    smart_ptr<Dictionary> Entry(const std::string& map, const std::string& key) {
        smart_ptr<Dictionary> d = Sub(map);
        return d.IsValid() ? d->Get(key) : smart_ptr<Dictionary>();
    }
    int IntAt(const std::string& map, const std::string& key) {
        int v = -1;
        smart_ptr<Dictionary> d = Sub(map);
        if (d.IsValid()) d->Get(key, v);
        return v;
    }
    static std::string Text(const smart_ptr<Dictionary>& d, const char* key) {
        TString<char> v = "<none>";
        if (d.IsValid()) d->Get(key, v);
        return v;
    }
    std::set<std::string> Keys(const std::string& map) {
        std::set<TString<char>> keys;
        smart_ptr<Dictionary> d = Sub(map);
        if (d.IsValid()) d->GetAllKeys(keys);
        return std::set<std::string>(keys.begin(), keys.end());
    }
    Imported Import() {
        Imported r;
        r.result = extender->Import(r.list);
        return r;
    }
};

using Set = std::set<std::string>;

TEST_F(ExtenderTest, NextFreeEntryTakesTheLowestGap) {
    struct Case {
        std::vector<const char*> keys;
        unsigned expected;
    } cases[] = {{{}, 1}, {{"1", "2", "3"}, 4}, {{"2", "3"}, 1}, {{"1", "3"}, 2}, {{"1", "10", "2"}, 3}};
    int n = 0;
    for (const Case& c : cases) {
        smart_ptr<Dictionary> d = Dictionary::Open(W(dir / "gaps.cvf"), TString<char>("case") + TString<char>(n++), true);
        for (const char* k : c.keys) d->Set(k, 1);
        EXPECT_EQ(c.expected, SmsAdapterExtender::NextFreeEntry(*d)) << "case " << n;
    }
}

TEST_F(ExtenderTest, ImportRecordsEveryModemMessageOnce) {
    SmsHandle twoParts = Sms::Create(Part(L"Hello ", 7, 2, 1).At(PDU_MEMORY_DEVICE, 3),
                                     Decode(Part(L"Hello ", 7, 2, 1).At(PDU_MEMORY_DEVICE, 3)));
    PduHandle second = Part(L"world", 7, 2, 2).At(PDU_MEMORY_DEVICE, 4);
    twoParts->AddPdu(second, Decode(second));
    inner->messages = {twoParts, Received(L"on sim", PDU_MEMORY_SIM, 1)};

    Imported r = Import();
    EXPECT_EQ(Data::DATA_ADAPTER_OK, r.result);
    ASSERT_EQ(2u, r.list.size());
    EXPECT_EQ(1, IntAt("ME", "3"));
    EXPECT_EQ(1, IntAt("ME", "4"));
    EXPECT_EQ(2, IntAt("SM208011234567890", "1"));
    smart_ptr<Dictionary> entry = Entry("DT", "1");
    EXPECT_EQ("2008-05-13 12:04:09 Z", Text(entry, "dt"));
    EXPECT_EQ("Hello world", Text(entry, "tx"));
    EXPECT_EQ("", Text(entry, "rc"));
    int status = -1;
    entry->Get("st", status);
    EXPECT_EQ(0, status);

    // A second reading finds them and adds nothing.
    inner->messages = {Copy(twoParts), Received(L"on sim", PDU_MEMORY_SIM, 1)};
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Import().result);
    EXPECT_EQ(Set({"1", "2"}), Keys("DT"));
}

TEST_F(ExtenderTest, StatusMarkedInTheSystemSurvivesReadings) {
    SmsHandle message = Received(L"read me", PDU_MEMORY_SIM, 5);
    inner->messages = {message};
    ASSERT_EQ(Data::DATA_ADAPTER_OK, Import().result);

    SmsHandle read = Copy(message);
    read->SetStatus(PDU_RECEIVED_READ);
    // The modem store cannot update: the change is kept locally.
    EXPECT_EQ(Data::DATA_ADAPTER_OK, extender->Update({{message, read}}));

    inner->messages = {Received(L"read me", PDU_MEMORY_SIM, 5)};
    Imported r = Import();
    ASSERT_EQ(1u, r.list.size());
    EXPECT_EQ(PDU_RECEIVED_READ, r.list[0]->GetStatus());
}

// The poll and the read an arrival asks for both find a new message: the
// second finding may come between the user's opening it and the writing of
// the read mark. The mark stands, in memory and then in the store.
TEST_F(ExtenderTest, AMessageFoundAgainKeepsTheReadMarkNotYetWritten) {
    enum class Again { Announced, Created, Imported };
    for (Again again : {Again::Announced, Again::Created, Again::Imported}) {
        SCOPED_TRACE(static_cast<int>(again));
        const unsigned index = 5 + static_cast<unsigned>(again);
        SmsHandle message = Received(L"read me", PDU_MEMORY_SIM, index);
        extender->OnSmsReceived(message);
        ASSERT_EQ(PDU_RECEIVED_UNREAD, message->GetStatus());

        message->SetStatus(PDU_RECEIVED_READ);
        switch (again) {
            case Again::Announced: extender->OnSmsReceived(message); break;
            case Again::Created: extender->OnDataCreated(message); break;
            case Again::Imported:
                inner->messages = {message};
                ASSERT_EQ(Data::DATA_ADAPTER_OK, Import().result);
                break;
        }
        EXPECT_EQ(PDU_RECEIVED_READ, message->GetStatus());
        ASSERT_EQ(Data::DATA_ADAPTER_OK, extender->Update({{message, message}}));

        // Read afresh (a new session): the store gives the mark back.
        inner->messages = {Received(L"read me", PDU_MEMORY_SIM, index)};
        Imported r = Import();
        ASSERT_EQ(1u, r.list.size());
        EXPECT_EQ(PDU_RECEIVED_READ, r.list[0]->GetStatus());
    }

    // Marked on a copy, the message the copy stands for takes the record
    // when it is read again.
    SmsHandle message = Received(L"copy", PDU_MEMORY_SIM, 9);
    extender->OnSmsReceived(message);
    SmsHandle read = Copy(message);
    read->SetStatus(PDU_RECEIVED_READ);
    ASSERT_EQ(Data::DATA_ADAPTER_OK, extender->Update({{message, read}}));
    extender->OnDataCreated(message);
    EXPECT_EQ(PDU_RECEIVED_READ, message->GetStatus());
}

// A read mark the store could not take is kept and written with the next
// step that finds the store writable.
TEST_F(ExtenderTest, AReadMarkTheStoreCouldNotTakeIsWrittenLater) {
    SmsHandle message = Received(L"read me", PDU_MEMORY_SIM, 5);
    inner->messages = {message};
    ASSERT_EQ(Data::DATA_ADAPTER_OK, Import().result);
    SmsHandle read = Copy(message);
    read->SetStatus(PDU_RECEIVED_READ);
    {
        TestSupport::RefusingFile refused(Path());
        ASSERT_TRUE(refused.Refusing());
        EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_UPDATE_FAILED, extender->Update({{message, read}}));
    }
    inner->messages = {Received(L"read me", PDU_MEMORY_SIM, 5)};
    Imported r = Import();
    ASSERT_EQ(1u, r.list.size());
    EXPECT_EQ(PDU_RECEIVED_READ, r.list[0]->GetStatus());
}

TEST_F(ExtenderTest, NewMessageAtAReusedIndexKeepsItsOwnStatusAndDate) {
    SmsHandle old = Received(L"old one", PDU_MEMORY_SIM, 1, "80503141409080");
    inner->messages = {old};
    ASSERT_EQ(Data::DATA_ADAPTER_OK, Import().result);
    SmsHandle read = Copy(old);
    read->SetStatus(PDU_RECEIVED_READ);
    ASSERT_EQ(Data::DATA_ADAPTER_OK, extender->Update({{old, read}}));

    // Deleted on the modem behind our back; another message took slot 1.
    SmsHandle fresh = Received(L"new one", PDU_MEMORY_SIM, 1, "90010112000000");
    const TString<char> freshDate = [&] {
        TString<char> t;
        fresh->GetMessageDate()->GetIsoString(t, true);
        return t;
    }();
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "imported");
        SmsHandle message = Copy(fresh);
        if (announced) {
            extender->OnSmsReceived(message);
        } else {
            inner->messages = {message};
            ASSERT_EQ(Data::DATA_ADAPTER_OK, Import().result);
        }
        EXPECT_EQ(PDU_RECEIVED_UNREAD, message->GetStatus());
        TString<char> date;
        message->GetMessageDate()->GetIsoString(date, true);
        EXPECT_EQ(freshDate, date);
        ASSERT_EQ(Set({"1"}), Keys("DT"));
        EXPECT_EQ("new one", Text(Entry("DT", "1"), "tx"));
    }
}

TEST_F(ExtenderTest, CompleteReadingForgetsMessagesGoneFromTheModem) {
    SmsHandle stays = Received(L"stays", PDU_MEMORY_DEVICE, 2);
    SmsHandle goes = Received(L"goes", PDU_MEMORY_DEVICE, 5);
    inner->messages = {stays, goes};
    ASSERT_EQ(Data::DATA_ADAPTER_OK, Import().result);
    ASSERT_EQ(Set({"1", "2"}), Keys("DT"));

    // A partial reading cannot tell what is gone.
    inner->messages = {stays};
    inner->importResult = Data::DATA_ADAPTER_PARTIAL;
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, Import().result);
    EXPECT_EQ(Set({"2", "5"}), Keys("ME"));

    inner->importResult = Data::DATA_ADAPTER_OK;
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Import().result);
    EXPECT_EQ(Set({"2"}), Keys("ME"));
    EXPECT_EQ(Set({"1"}), Keys("DT"));
}

TEST_F(ExtenderTest, FailedInnerImportLeavesTheStoreAlone) {
    inner->importResult = Data::DATA_ADAPTER_COMMUNICATION;
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, Import().result);
    EXPECT_FALSE(TestSupport::ReadFile(Path()).size() > 0);
}

TEST_F(ExtenderTest, UnusableStoreFileReportsTheLocalStepFailed) {
    smart_ptr<SmsAdapterExtender> lost(new SmsAdapterExtender(inner.StaticCast<SmsAdapter>(), L"1", "2",
                                                             W(dir / "no/such/dir")));
    inner->messages = {Received(L"x", PDU_MEMORY_SIM, 1)};
    std::vector<SmsHandle> list;
    EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, lost->Import(list));
    inner->importResult = Data::DATA_ADAPTER_PARTIAL;
    EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, lost->Import(list));
}

// Each store step names itself and words the failure its own way, whatever
// code it shares with the others.
TEST_F(ExtenderTest, AStoreThatDoesNotOpenIsLoggedInTheStepsNameAndWording) {
    const std::string where = dir / "no/such/dir";
    smart_ptr<SmsAdapterExtender> lost(
        new SmsAdapterExtender(inner.StaticCast<SmsAdapter>(), L"1", "2", W(where)));
    const std::wstring path = lost->GetStorePath().c_str();
    const std::wstring reading = L"Unable to access dictionary file '" + path + L"' / 'SmsExt'";
    const std::wstring writing = L"Unable to open dictionary file : " + path;
    SmsAdapterExtender::SmsList list{Received(L"x", PDU_MEMORY_SIM, 1)};
    SmsAdapterExtender::SmsPairs pairs{{list.front(), Copy(list.front())}};
    const struct {
        const wchar_t* step;
        std::function<bool()> run;
        std::wstring line;
    } cases[] = {
        {L"GetExtendedData", [&] { return lost->GetExtendedData(list); }, reading},
        {L"SaveExtendedData", [&] { return lost->SaveExtendedData(list); }, reading},
        {L"UpdateExtendedData", [&] { return lost->UpdateExtendedData(pairs); }, writing},
        {L"ClearExtendedData", [&] { return lost->ClearExtendedData(list); }, writing},
    };
    for (const auto& c : cases) {
        TestSupport::ScopedCaptureLogger log;
        EXPECT_FALSE(c.run()) << c.step;
        const std::wstring text = log->Text().c_str();
        EXPECT_NE(std::wstring::npos, text.find(L" : " + std::wstring(c.step) + L" : " + c.line + L"\n"))
            << c.step << ": " << text;
        EXPECT_EQ(1u, log->Count(L" : " + std::wstring(c.step) + L" : ")) << c.step << ": " << text;
    }
}

TEST_F(ExtenderTest, SentOnlyMessagesLiveInTheStoreAndJoinEveryImport) {
    SmsHandle sent = Sms::Create(L"+331234", L"see you", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    SmsHandle failed = Sms::Create(L"+331234", L"lost?", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    // The batch fails on its last message; the first went out.
    inner->onExport = [](const std::vector<SmsHandle>& list) { list[0].Get()->SetStatus(PDU_STORED_SENT); };
    inner->exportResult = Data::DATA_ADAPTER_COMMUNICATION;
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, extender->Export({sent, failed}));

    smart_ptr<Dictionary> entry = Entry("NM", "1");
    ASSERT_TRUE(entry.IsValid());
    EXPECT_EQ("see you", Text(entry, "tx"));
    EXPECT_EQ("+331234", Text(entry, "rc"));
    int memory = -1, status = -1;
    EXPECT_TRUE(entry->Get("me", memory));
    EXPECT_TRUE(entry->Get("st", status));
    EXPECT_EQ(0, memory);
    EXPECT_EQ(3, status);
    // The one that did not go is kept too, unsent.
    EXPECT_EQ(Set({"1", "2"}), Keys("NM"));
    EXPECT_EQ("lost?", Text(Entry("NM", "2"), "tx"));
    status = -1;
    EXPECT_TRUE(Entry("NM", "2")->Get("st", status));
    EXPECT_EQ(2, status);

    inner->messages = {Received(L"modem", PDU_MEMORY_SIM, 1)};
    Imported r = Import();
    ASSERT_EQ(3u, r.list.size());
    EXPECT_EQ(L"modem", SmsTest::Text(r.list[0]));
    EXPECT_EQ(L"see you", SmsTest::Text(r.list[1]));
    EXPECT_EQ(PDU_STORED_SENT, r.list[1]->GetStatus());
    EXPECT_EQ(L"lost?", SmsTest::Text(r.list[2]));
    EXPECT_EQ(PDU_STORED_UNSENT, r.list[2]->GetStatus());

    // A stored message is recorded in its memory's map.
    SmsHandle stored = Sms::Create(L"+331234", L"draft", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    inner->exportResult = Data::DATA_ADAPTER_OK;
    inner->onExport = [](const std::vector<SmsHandle>& list) {
        list[0].Get()->GetAllPdu()[0]->SetMemory(PDU_MEMORY_DEVICE);
        list[0].Get()->GetAllPdu()[0]->SetId(9);
    };
    EXPECT_EQ(Data::DATA_ADAPTER_OK, extender->Export({stored}));
    const int number = IntAt("ME", "9");
    EXPECT_EQ("+331234", Text(Entry("DT", std::to_string(number)), "rc"));
}

// A full disk or a store folder taken away: what the modem sent is kept in
// memory and stored, once, as soon as the store can be written again.
TEST_F(ExtenderTest, ASentMessageTheStoreCouldNotTakeIsStoredOnceItCanBeWritten) {
    inner->onExport = [](const std::vector<SmsHandle>& list) {
        for (const SmsHandle& m : list) m.Get()->SetStatus(PDU_STORED_SENT);
    };
    SmsHandle sent = Sms::Create(L"+331234", L"see you", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    SmsHandle stored = Sms::Create(L"+331234", L"on the modem", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    {
        TestSupport::RefusingFile refused(Path());
        ASSERT_TRUE(refused.Refusing());
        EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, extender->Export({sent}));
        inner->onExport = [](const std::vector<SmsHandle>& list) {
            list[0].Get()->SetStatus(PDU_STORED_SENT);
            list[0].Get()->GetAllPdu()[0]->SetMemory(PDU_MEMORY_DEVICE);
            list[0].Get()->GetAllPdu()[0]->SetId(4);
        };
        EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, extender->Export({stored}));
        // Still not writable: a reading keeps them waiting.
        EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, Import().result);
    }
    inner->messages = {stored};
    for (int reading = 0; reading < 2; ++reading) {
        Imported r = Import();
        EXPECT_EQ(Data::DATA_ADAPTER_OK, r.result);
        EXPECT_EQ(Set({"1"}), Keys("NM")) << reading;
        EXPECT_EQ("see you", Text(Entry("NM", "1"), "tx"));
        EXPECT_EQ(Set({"4"}), Keys("ME")) << reading;
        ASSERT_EQ(2u, r.list.size()) << "the modem's message and the store's own, once each";
        EXPECT_EQ(L"see you", SmsTest::Text(r.list[1]));
        EXPECT_EQ(PDU_STORED_SENT, r.list[1]->GetStatus());
    }
}

// Whether the import lists this very message.
bool Lists(const Imported& r, const SmsHandle& message) {
    for (const SmsHandle& m : r.list)
        if (m.Get() == message.Get()) return true;
    return false;
}

// What the store could not take is written at the first chance, whichever
// comes first: a reading, an arriving message, the store's close; and when
// the store went first with its modem (unplugged, or taken for a flash), the
// modem's return or the program's end.
TEST_F(ExtenderTest, KeptMessagesAreWrittenAtTheFirstStepThatCanWrite) {
    const auto gone = [&] { extender = smart_ptr<SmsAdapterExtender>(); };
    const struct {
        const char* chance;
        std::function<void()> whileFull, take;
    } chances[] = {
        {"a reading", [] {}, [&] { Import(); }},
        {"an arriving message", [] {}, [&] { inner->SendSmsReceived(Received(L"arrived", PDU_MEMORY_SIM, 3)); }},
        {"the close", [] {}, gone},
        {"the modem's return", gone, [&] {
             extender = Make("208011234567890");
             Import();
         }},
        {"the program's end after the modem went", gone, [] { SmsAdapterExtender::WriteLeftovers(); }},
    };
    inner->onExport = [](const std::vector<SmsHandle>& list) {
        for (const SmsHandle& m : list) m.Get()->SetStatus(PDU_STORED_SENT);
    };
    for (const auto& c : chances) {
        SCOPED_TRACE(c.chance);
        SmsAdapterExtender::KeepLeftovers();
        extender = smart_ptr<SmsAdapterExtender>();
        unlink(Path().c_str());
        extender = Make("208011234567890");
        SmsHandle sent = Sms::Create(L"+331234", L"kept", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
        {
            TestSupport::RefusingFile refused(Path());
            ASSERT_TRUE(refused.Refusing());
            EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, extender->Export({sent}));
            // Shown while it waits.
            Imported r = Import();
            EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, r.result);
            EXPECT_TRUE(Lists(r, sent));
            c.whileFull();
        }
        c.take();
        EXPECT_EQ(Set({"1"}), Keys("NM"));
        EXPECT_EQ("kept", Text(Entry("NM", "1"), "tx"));
        // Written once: a later step adds nothing.
        extender = Make("208011234567890");
        Import();
        EXPECT_EQ(Set({"1"}), Keys("NM"));
    }
    SmsAdapterExtender::KeepLeftovers();
}

// A store that goes with its modem while its file cannot be written hands
// what it kept to that modem's next store, shown by its readings while the
// file still refuses; however often the modem goes and comes back, the
// messages are written once, into its own file and with its own SIM only.
TEST_F(ExtenderTest, KeptMessagesStayWithTheirModemAcrossItsLosses) {
    SmsAdapterExtender::KeepLeftovers();
    inner->onExport = [](const std::vector<SmsHandle>& list) {
        for (const SmsHandle& m : list) m.Get()->SetStatus(PDU_STORED_SENT);
    };
    const auto other = [&](const wchar_t* imei, const char* imsi) {
        return smart_ptr<SmsAdapterExtender>(new SmsAdapterExtender(inner.StaticCast<SmsAdapter>(), imei, imsi,
                                                                    W(dir.Path())));
    };
    const std::string otherPath = dir / "358000000000002.cvf";
    SmsHandle reply = Sms::Create(L"+331234", L"kept reply", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    {
        TestSupport::RefusingFile refused(Path());
        ASSERT_TRUE(refused.Refusing());
        EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, extender->Export({reply}));
        for (int loss = 0; loss < 3; ++loss) {
            SCOPED_TRACE(loss);
            TestSupport::ScopedCaptureLogger log;
            extender = smart_ptr<SmsAdapterExtender>();
            EXPECT_FALSE(log->Has(L"they are lost")) << log->Text().c_str();
            // Another modem, and this modem with another SIM, take nothing.
            for (smart_ptr<SmsAdapterExtender> stranger :
                 {other(L"358000000000002", "208011234567890"), Make("208019999999999")}) {
                Imported r;
                stranger->Import(r.list);
                EXPECT_FALSE(Lists(r, reply));
            }
            extender = Make("208011234567890");
            Imported r = Import();
            EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, r.result);
            EXPECT_TRUE(Lists(r, reply)) << "not shown after the modem came back";
        }
        extender = smart_ptr<SmsAdapterExtender>();
    }
    EXPECT_EQ(Set(), Keys("NM"));
    extender = Make("208011234567890");
    Imported r = Import();
    EXPECT_EQ(Data::DATA_ADAPTER_OK, r.result);
    ASSERT_EQ(1u, r.list.size());
    EXPECT_EQ(Set({"1"}), Keys("NM"));
    EXPECT_EQ("kept reply", Text(Entry("NM", "1"), "tx"));
    smart_ptr<Dictionary> otherTop = Dictionary::Open(W(otherPath), "SmsExt", false);
    smart_ptr<Dictionary> otherLocal = otherTop.IsValid() ? otherTop->Get("NM") : smart_ptr<Dictionary>();
    std::set<TString<char>> otherKeys;
    if (otherLocal.IsValid()) otherLocal->GetAllKeys(otherKeys);
    EXPECT_TRUE(otherKeys.empty()) << "written into another modem's store";
    // Nothing is left for the end.
    TestSupport::ScopedCaptureLogger log;
    SmsAdapterExtender::WriteLeftovers();
    EXPECT_FALSE(log->Has(L"were not saved")) << log->Text().c_str();
    SmsAdapterExtender::KeepLeftovers();
}

// Not even the close could write: the log says what was lost, and only then.
// A store gone with its modem leaves that to the program's end.
TEST_F(ExtenderTest, WhatTheCloseCannotWriteIsCountedInTheLog) {
    inner->onExport = [](const std::vector<SmsHandle>& list) {
        for (const SmsHandle& m : list) m.Get()->SetStatus(PDU_STORED_SENT);
    };
    TestSupport::RefusingFile refused(Path());
    ASSERT_TRUE(refused.Refusing());
    for (const wchar_t* text : {L"one", L"two"})
        extender->Export({Sms::Create(L"+331234", text, PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass)});
    const auto lost = L"2 SMS, 0 SMS changes and 0 SMS removals were not saved";
    SmsAdapterExtender::KeepLeftovers();
    {
        TestSupport::ScopedCaptureLogger log;
        extender = smart_ptr<SmsAdapterExtender>();
        EXPECT_FALSE(log->Has(lost)) << log->Text().c_str();
        SmsAdapterExtender::WriteLeftovers();
        EXPECT_TRUE(log->Has(lost)) << log->Text().c_str();
    }
    // Once the program ends, a store that goes says it itself.
    extender = Make("208011234567890");
    for (const wchar_t* text : {L"one", L"two"})
        extender->Export({Sms::Create(L"+331234", text, PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass)});
    TestSupport::ScopedCaptureLogger log;
    extender = smart_ptr<SmsAdapterExtender>();
    EXPECT_TRUE(log->Has(lost)) << log->Text().c_str();
    SmsAdapterExtender::KeepLeftovers();
}

// A program that ends without the modules' teardown (a job still runs on a
// lost port) runs the messages module's last write: what a store that went
// with its modem handed over is written, or, when its file still refuses,
// said to be lost. Once the module is released there is no such write left.
TEST_F(ExtenderTest, TheProgramsLastWriteWritesWhatWasHandedOverOrSaysItIsLost) {
    inner->onExport = [](const std::vector<SmsHandle>& list) {
        for (const SmsHandle& m : list) m.Get()->SetStatus(PDU_STORED_SENT);
    };
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "the file writable again" : "the file still refused");
        Messages::LibModule module;
        module.Initialize();
        extender = smart_ptr<SmsAdapterExtender>();
        unlink(Path().c_str());
        extender = Make("208011234567890");
        TestSupport::ScopedCaptureLogger log;
        {
            TestSupport::RefusingFile refused(Path());
            ASSERT_TRUE(refused.Refusing());
            extender->Export(
                {Sms::Create(L"+331234", L"kept", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass)});
            extender = smart_ptr<SmsAdapterExtender>();
            EXPECT_TRUE(log->Has(L"kept for the modem's return")) << log->Text().c_str();
            if (!writable) Toolkit::LastWrites::RunAll();
        }
        if (writable) Toolkit::LastWrites::RunAll();
        EXPECT_EQ(writable ? Set({"1"}) : Set(), Keys("NM"));
        EXPECT_EQ(!writable, log->Has(L"1 SMS, 0 SMS changes and 0 SMS removals were not saved"))
            << log->Text().c_str();
        module.Release();
        SmsAdapterExtender::KeepLeftovers();
    }
    // Released, the module leaves nothing to run.
    TestSupport::ScopedCaptureLogger log;
    Toolkit::LastWrites::RunAll();
    EXPECT_TRUE(log->Text().empty()) << log->Text().c_str();
}

// The program may end with a modem still there, its store never let go (the
// close's stop of discovery ran past its bound): its last write writes what
// that store keeps, or says it is lost; the store's going afterwards writes
// nothing twice and says nothing again.
TEST_F(ExtenderTest, TheProgramsLastWriteWritesWhatAnOpenStoreKeepsOrSaysItIsLost) {
    inner->onExport = [](const std::vector<SmsHandle>& list) {
        for (const SmsHandle& m : list) m.Get()->SetStatus(PDU_STORED_SENT);
    };
    const auto lost = L"1 SMS, 0 SMS changes and 0 SMS removals were not saved";
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "the file writable again" : "the file still refused");
        SmsAdapterExtender::KeepLeftovers();
        extender = smart_ptr<SmsAdapterExtender>();
        unlink(Path().c_str());
        extender = Make("208011234567890");
        TestSupport::ScopedCaptureLogger log;
        {
            TestSupport::RefusingFile refused(Path());
            ASSERT_TRUE(refused.Refusing());
            extender->Export(
                {Sms::Create(L"+331234", L"kept", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass)});
            if (!writable) SmsAdapterExtender::WriteLeftovers();
        }
        if (writable) SmsAdapterExtender::WriteLeftovers();
        EXPECT_EQ(writable ? Set({"1"}) : Set(), Keys("NM"));
        EXPECT_EQ(writable ? 0u : 1u, log->Count(lost)) << log->Text().c_str();
        extender = smart_ptr<SmsAdapterExtender>();
        EXPECT_EQ(writable ? Set({"1"}) : Set(), Keys("NM"));
        EXPECT_EQ(writable ? 0u : 1u, log->Count(L"were not saved")) << log->Text().c_str();
    }
    SmsAdapterExtender::KeepLeftovers();
}

// The last write while a step of the open store is under way, waiting for
// another connection's write with the kept message in hand: the last write
// does not wait for it past its bound and counts that message as lost; the
// step, let go, writes it once.
TEST_F(ExtenderTest, TheProgramsLastWriteDoesNotWaitForAStoreStepUnderWay) {
    inner->onExport = [](const std::vector<SmsHandle>& list) {
        for (const SmsHandle& m : list) m.Get()->SetStatus(PDU_STORED_SENT);
    };
    SmsAdapterExtender::KeepLeftovers();
    {
        TestSupport::RefusingFile refused(Path());
        ASSERT_TRUE(refused.Refusing());
        extender->Export({Sms::Create(L"+331234", L"kept", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass)});
    }
    smart_ptr<DB::Database> db(new DB::Database(W(Path())));
    DB::Request begin(db, "begin immediate;");
    ASSERT_EQ(DB::Request::c_done, begin.Execute());
    const unsigned long opens = Dictionary::OpenCount();
    std::atomic<bool> stepEnded{false};
    std::thread step([&] {
        extender->ArchivePending();
        stepEnded = true;
    });
    // The step holds the store from before it opens the file.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Dictionary::OpenCount() == opens && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        TestSupport::ScopedCaptureLogger log;
        SmsAdapterExtender::WriteLeftovers();
        EXPECT_FALSE(stepEnded.load()) << "the last write waited for the step";
        EXPECT_TRUE(log->Has(L"1 SMS, 0 SMS changes and 0 SMS removals were not saved")) << log->Text().c_str();
    }
    DB::Request rollback(db, "rollback;");
    rollback.Execute();
    step.join();
    EXPECT_EQ(Set({"1"}), Keys("NM"));
    SmsAdapterExtender::KeepLeftovers();
}

// A store step and the last write meet on the same kept messages, on two
// threads: each message is written once. (On a loaded machine the step may
// hold the store past the last write's bound, which then counts what it
// holds as lost: the program ends there.)
TEST_F(ExtenderTest, AStoreStepAndTheProgramsLastWriteWriteEachKeptMessageOnce) {
    inner->onExport = [](const std::vector<SmsHandle>& list) {
        for (const SmsHandle& m : list) m.Get()->SetStatus(PDU_STORED_SENT);
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        SmsAdapterExtender::KeepLeftovers();
        extender = smart_ptr<SmsAdapterExtender>();
        unlink(Path().c_str());
        extender = Make("208011234567890");
        {
            TestSupport::RefusingFile refused(Path());
            ASSERT_TRUE(refused.Refusing());
            for (const wchar_t* text : {L"one", L"two", L"three"})
                extender->Export(
                    {Sms::Create(L"+331234", text, PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass)});
        }
        TestSupport::ScopedCaptureLogger log;
        std::thread step([&] { extender->ArchivePending(); });
        SmsAdapterExtender::WriteLeftovers();
        step.join();
        EXPECT_EQ(Set({"1", "2", "3"}), Keys("NM"));
        EXPECT_FALSE(log->Has(L" 0 SMS, 0 SMS changes and 0 SMS removals")) << log->Text().c_str();
    }
    SmsAdapterExtender::KeepLeftovers();
}

class StoreErrors : public Data::IDataProgression<Sms> {
public:
    std::vector<std::pair<DataAdapterError, SmsHandle>> errors;
    void OnProgressError(DataAdapterError error, Data::DataProgressionState&, const SmsHandle& item) override {
        errors.emplace_back(error, item);
    }
};

// A send the modem refuses while the store cannot be written: the message is
// kept unsent like a sent one, and the listeners are told the store failed.
TEST_F(ExtenderTest, ARefusedSendTheStoreCouldNotTakeIsKeptAndTold) {
    smart_ptr<StoreErrors> errors(new StoreErrors);
    extender->AddListener(errors.StaticCast<Data::IDataProgression<Sms>>());
    inner->exportResult = Data::DATA_ADAPTER_FAILED;
    SmsHandle refusedMessage = Sms::Create(L"+331234", L"refused", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    {
        TestSupport::RefusingFile refused(Path());
        ASSERT_TRUE(refused.Refusing());
        EXPECT_EQ(Data::DATA_ADAPTER_FAILED, extender->Export({refusedMessage}));
        ASSERT_EQ(1u, errors->errors.size());
        EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, errors->errors[0].first);
        EXPECT_EQ(refusedMessage.Get(), errors->errors[0].second.Get());
    }
    // With space the refusal is recorded as before, and tells nothing.
    SmsHandle second = Sms::Create(L"+331234", L"refused too", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    EXPECT_EQ(Data::DATA_ADAPTER_FAILED, extender->Export({second}));
    EXPECT_EQ(1u, errors->errors.size());
    inner->messages.clear();
    Imported r = Import();
    ASSERT_EQ(2u, r.list.size());
    for (const SmsHandle& m : r.list) EXPECT_EQ(PDU_STORED_UNSENT, m->GetStatus());
    EXPECT_EQ(L"refused", SmsTest::Text(r.list[0]));
    EXPECT_EQ(L"refused too", SmsTest::Text(r.list[1]));
}

// Two failed copies of one text in one conversation: removing one removes
// that one only, from the store or from the kept ones, and says so.
TEST_F(ExtenderTest, RemovingALocalMessageTakesItsOwnRecordOnly) {
    smart_ptr<Recorder> recorder(new Recorder);
    smart_ptr<Data::IDataAsyncEvent<Sms>> changes = recorder.StaticCast<Data::IDataAsyncEvent<Sms>>();
    extender->AddListener(changes);
    std::vector<SmsHandle> removed;
    struct Removals : Data::IDataAsyncEvent<Sms> {
        std::vector<SmsHandle>* out;
        void OnDataRemoved(SmsHandle m) override { out->push_back(m); }
    };
    smart_ptr<Removals> removals(new Removals);
    removals->out = &removed;
    extender->AddListener(removals.StaticCast<Data::IDataAsyncEvent<Sms>>());
    inner->exportResult = Data::DATA_ADAPTER_COMMUNICATION;
    auto failedAt = [&](const std::string& stamp) {
        SmsHandle m = Sms::Create(L"+331234", L"again", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
        Toolkit::DateTime date;
        date.ParseIsoString(TString<char>(stamp.c_str()));
        m->SetMessageDate(date);
        EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, extender->Export({m}));
        return m;
    };
    SmsHandle older = failedAt("2026-12-01 10:00:00 Z");
    SmsHandle newer = failedAt("2026-12-02 10:00:00 Z");
    // One that went, with the same text, stays whatever happens.
    inner->exportResult = Data::DATA_ADAPTER_OK;
    inner->onExport = [](const std::vector<SmsHandle>& list) { list[0].Get()->SetStatus(PDU_STORED_SENT); };
    SmsHandle sent = Sms::Create(L"+331234", L"again", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    ASSERT_EQ(Data::DATA_ADAPTER_OK, extender->Export({sent}));
    ASSERT_EQ(Set({"1", "2", "3"}), Keys("NM"));

    // The copy read back from the store names the same record.
    inner->messages.clear();
    Imported r = Import();
    ASSERT_EQ(3u, r.list.size());
    EXPECT_TRUE(SmsAdapterExtender::SameLocalRecord(*r.list[1], *newer));
    EXPECT_FALSE(SmsAdapterExtender::SameLocalRecord(*r.list[0], *newer));
    extender->RemoveLocalMessage(r.list[1]);
    EXPECT_EQ(Set({"1", "3"}), Keys("NM"));
    ASSERT_EQ(1u, removed.size());
    EXPECT_EQ(r.list[1].Get(), removed[0].Get());
    // Gone already: nothing else goes.
    extender->RemoveLocalMessage(newer);
    EXPECT_EQ(Set({"1", "3"}), Keys("NM"));

    // A removal the store cannot take waits, and is done once it can write.
    {
        TestSupport::RefusingFile refused(Path());
        ASSERT_TRUE(refused.Refusing());
        extender->RemoveLocalMessage(older);
        EXPECT_FALSE(extender->ArchivePending());
    }
    EXPECT_TRUE(extender->ArchivePending());
    EXPECT_EQ(Set({"3"}), Keys("NM"));
    EXPECT_EQ("again", Text(Entry("NM", "3"), "tx"));

    // Kept, never stored: it leaves the kept ones and is never written.
    inner->exportResult = Data::DATA_ADAPTER_COMMUNICATION;
    {
        TestSupport::RefusingFile refused(Path());
        ASSERT_TRUE(refused.Refusing());
        SmsHandle kept = failedAt("2026-12-03 10:00:00 Z");
        EXPECT_TRUE(Lists(Import(), kept));
        extender->RemoveLocalMessage(kept);
        EXPECT_FALSE(Lists(Import(), kept));
    }
    EXPECT_TRUE(extender->ArchivePending());
    EXPECT_EQ(Set({"3"}), Keys("NM"));
}

TEST_F(ExtenderTest, ClearingForgetsModemAndLocalMessages) {
    SmsHandle modem = Received(L"bye", PDU_MEMORY_DEVICE, 7);
    inner->messages = {modem};
    ASSERT_EQ(Data::DATA_ADAPTER_OK, Import().result);

    // Two identical local entries: the first in key-text order goes.
    smart_ptr<Dictionary> local = Sub("NM");
    for (const char* key : {"2", "10"}) {
        smart_ptr<Dictionary> e = local->Set(key);
        e->Set("tx", "same");
        e->Set("rc", "+1");
        e->Set("me", 0);
        e->Set("st", 3);
    }
    local = smart_ptr<Dictionary>();
    SmsHandle same = Sms::Create(L"+1", L"same", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    same->SetStatus(PDU_STORED_SENT);

    EXPECT_EQ(Data::DATA_ADAPTER_OK, extender->Clear({modem, same}));
    EXPECT_EQ(Set(), Keys("ME"));
    EXPECT_EQ(Set(), Keys("DT"));
    EXPECT_EQ(Set({"2"}), Keys("NM"));

    // A message the store never knew: the modem's work stands, the local step fails.
    EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, extender->Clear({Received(L"?", PDU_MEMORY_DEVICE, 8)}));
}

TEST_F(ExtenderTest, ClearAllTwiceSucceedsAndKeepsOtherSims) {
    inner->messages = {Received(L"a", PDU_MEMORY_SIM, 1)};
    ASSERT_EQ(Data::DATA_ADAPTER_OK, Import().result);
    smart_ptr<SmsAdapterExtender> otherSim = Make("999");
    std::vector<SmsHandle> list;
    ASSERT_EQ(Data::DATA_ADAPTER_OK, otherSim->Import(list));
    otherSim = smart_ptr<SmsAdapterExtender>();

    EXPECT_EQ(Data::DATA_ADAPTER_OK, extender->Clear());
    EXPECT_EQ(Data::DATA_ADAPTER_OK, extender->Clear());
    EXPECT_FALSE(Sub("SM208011234567890").IsValid());
    EXPECT_FALSE(Sub("DT").IsValid());
    EXPECT_TRUE(Sub("SM999").IsValid());

    inner->clearResult = Data::DATA_ADAPTER_COMMUNICATION;
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, extender->Clear());
}

TEST_F(ExtenderTest, WithoutInnerStoreEveryOperationSaysSo) {
    smart_ptr<SmsAdapterExtender> empty(new SmsAdapterExtender(smart_ptr<SmsAdapter>(), L"1", "2", W(dir.Path())));
    std::vector<SmsHandle> list;
    unsigned long long used = 0, maximum = 0;
    EXPECT_EQ(Data::DATA_ADAPTER_NO_INNER_STORE, empty->Import(list));
    EXPECT_EQ(Data::DATA_ADAPTER_NO_INNER_STORE, empty->Export(list));
    EXPECT_EQ(Data::DATA_ADAPTER_NO_INNER_STORE, empty->Clear());
    EXPECT_EQ(Data::DATA_ADAPTER_NO_INNER_STORE, empty->Update({}));
    EXPECT_EQ(Data::DATA_ADAPTER_NO_INNER_STORE, empty->GetDataCount(used, maximum));
    EXPECT_EQ(Data::DATA_ADAPTER_NO_INNER_STORE, empty->GetDataCount(PDU_MEMORY_SIM, used, maximum));
    EXPECT_EQ(Data::DATA_ADAPTER_NO_INNER_STORE, empty->EnableReceivedSmsMonitoring(true));
    EXPECT_FALSE(empty->GetCaps().IsValid());
}

TEST_F(ExtenderTest, EventsReachListenersAfterTheStoreIsUpToDate) {
    smart_ptr<Recorder> recorder(new Recorder);
    extender->AddListener(recorder.StaticCast<Data::IDataAsyncEvent<Sms>>());
    extender->AddListener(recorder.StaticCast<SmsEvent>());
    bool knownWhenHeard = false;
    recorder->onCreated = [&] { knownWhenHeard = IntAt("SM208011234567890", "4") == 1; };

    inner->SendDataCreated(Received(L"created", PDU_MEMORY_SIM, 4));
    EXPECT_TRUE(knownWhenHeard);
    ASSERT_EQ(1u, recorder->created.size());

    // Nothing announced without a message; reports pass untouched.
    inner->SendSmsReceived(SmsHandle());
    extender->OnSmsReceived(SmsHandle());
    extender->OnDataCreated(SmsHandle());
    EXPECT_TRUE(recorder->received.empty());
    EXPECT_EQ(1u, recorder->created.size());
    inner->SendSmsReceived(Received(L"arrived", PDU_MEMORY_DEVICE, 1));
    EXPECT_EQ(1u, recorder->received.size());
    EXPECT_EQ(2, IntAt("ME", "1"));
    inner->SendSmsAckReceived(SmsAck::Create("00"));
    EXPECT_EQ(1, recorder->acks);

    inner->SendDataRemoved(recorder->created[0]);
    EXPECT_EQ(Set(), Keys("SM208011234567890"));
}

// Store steps of operations and of events run on different threads and
// meet on the same file; no step may fail for that.
TEST_F(ExtenderTest, StepsOnTwoThreadsAllSucceed) {
    inner->messages = {Received(L"one", PDU_MEMORY_SIM, 1), Received(L"two", PDU_MEMORY_DEVICE, 2)};
    std::atomic<int> failures{0};
    std::thread events([&] {
        for (unsigned i = 0; i < 20; ++i) {
            SmsHandle m = Received(L"ev" + std::to_wstring(i), PDU_MEMORY_DEVICE, 100 + i);
            inner->SendSmsReceived(m);
        }
    });
    for (int i = 0; i < 20; ++i) {
        Imported r = Import();
        if (r.result != Data::DATA_ADAPTER_PARTIAL && r.result != Data::DATA_ADAPTER_OK) ++failures;
    }
    events.join();
    EXPECT_EQ(0, failures.load());
    // Another extender on the same file (another connection) holds a write
    // while this one works: it waits instead of failing.
    smart_ptr<DB::Database> db(new DB::Database(W(Path())));
    DB::Request begin(db, "begin immediate;");
    ASSERT_EQ(DB::Request::c_done, begin.Execute());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        DB::Request commit(db, "commit;");
        commit.Execute();
    });
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Import().result);
    release.join();
}

class ProgressCounter : public Data::IDataProgression<Sms> {
public:
    int begins = 0;
    std::vector<Data::DataProgressionState> ends;
    void OnProgressBegin() override { ++begins; }
    void OnProgressEnd(Data::DataProgressionState state) override { ends.push_back(state); }
    void OnProgressSpinning(Data::DataProgressionState& state, const SmsHandle&) override {
        state = Data::DATA_PROGRESSION_CANCEL;
    }
};

TEST_F(ExtenderTest, InnerProgressAndCapsPassThrough) {
    smart_ptr<ProgressCounter> progress(new ProgressCounter);
    extender->AddListener(progress.StaticCast<Data::IDataProgression<Sms>>());
    inner->SendProgressBegin();
    inner->SendProgressEnd(Data::DATA_PROGRESSION_PARTIAL);
    EXPECT_EQ(1, progress->begins);
    EXPECT_EQ(std::vector<Data::DataProgressionState>({Data::DATA_PROGRESSION_PARTIAL}), progress->ends);
    // A listener of the extender cancels the inner store's work.
    Data::DataProgressionState state = Data::DATA_PROGRESSION_RUNNING;
    inner->SendProgressSpinning(state, SmsHandle());
    EXPECT_EQ(Data::DATA_PROGRESSION_CANCEL, state);
    EXPECT_TRUE(extender->GetCaps() == inner->GetCaps());

    // Once gone, the extender no longer listens to the inner store.
    extender = smart_ptr<SmsAdapterExtender>();
    inner->SendProgressBegin();
    EXPECT_EQ(1, progress->begins);
}

TEST(ExtenderStorePath, FileIsNamedByTheImeiInTheApplicationDataDirectory) {
    TestSupport::ScopedHome home;
    TestSupport::TempDir data("appdata");
    TestSupport::ScopedPaths paths;
    Toolkit::PathManager::GetInstance()->SetApplicationDataPath(W(data.Path()));
    smart_ptr<MemoryStore> inner(new MemoryStore);
    inner->messages = {Received(L"x", PDU_MEMORY_SIM, 1)};
    SmsAdapterExtender extender(inner.StaticCast<SmsAdapter>(), L"358000000000002", "1");
    EXPECT_EQ(W(data / "358000000000002.cvf"), extender.GetStorePath());
    std::vector<SmsHandle> list;
    EXPECT_EQ(Data::DATA_ADAPTER_OK, extender.Import(list));
    EXPECT_TRUE(Dictionary::Open(extender.GetStorePath(), "SmsExt", false).IsValid());
}

}  // namespace
