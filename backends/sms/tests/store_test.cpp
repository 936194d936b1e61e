// The per-device cached store over the local message store and the real AT
// back-end, on the simulated modem: what survives a restart and a replug.
#include "SmsAtFixture.h"

#include <csignal>
#include <sys/resource.h>

#include <algorithm>
#include <set>

#include "settings/Dictionary.h"
#include "textmsg/PersistentSmsAdapters.h"
#include "toolkit/PathManager.h"

using namespace SmsAtTest;
using namespace Messages;
using SmsTest::Part;
using SmsTest::Text;

namespace {

class SmsStore : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_store = Toolkit::smart_ptr<SmsAdapter>();  // the registry makes its own
        PersistentSmsAdapters::CreateInstance();
    }
    void TearDown() override {
        PersistentSmsAdapters::ReleaseInstance();
        Fixture::TearDown();
    }

    Toolkit::smart_ptr<PersistentSmsAdapter> Store() {
        return PersistentSmsAdapters::GetInstance()->GetAdapter(m_device);
    }

    // The application ends and starts again: a new registry and a new device
    // (the test holds no store of the old one, which would keep its port).
    void Restart() {
        PersistentSmsAdapters::ReleaseInstance();
        m_device = Toolkit::smart_ptr<Devices::Device>();
        m_device = new Devices::Device(L"ACME", L"UM3G", 356938035643809ULL, m_parameters);
        ASSERT_TRUE(m_device->Init(1));
        PersistentSmsAdapters::CreateInstance();
    }

    std::vector<std::wstring> ImportedTexts(Toolkit::smart_ptr<PersistentSmsAdapter> store,
                                            std::vector<SmsHandle>* out = nullptr) {
        std::vector<SmsHandle> messages;
        EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Import(messages));
        std::vector<std::wstring> texts;
        for (const SmsHandle& m : messages) texts.push_back(Text(m));
        std::sort(texts.begin(), texts.end());
        if (out) *out = messages;
        return texts;
    }

    // The keys of the local store's index map of the SIM memory.
    std::set<std::string> SimIndexKeys() {
        TString<wchar_t> path;
        Toolkit::PathManager::AppendPath(path, Toolkit::PathManager::GetInstance()->GetApplicationDataPath(),
                                         L"356938035643809.cvf");
        Toolkit::smart_ptr<Preferences::Dictionary> top = Preferences::Dictionary::Open(path, "SmsExt", false);
        std::set<std::string> out;
        std::set<TString<char>> names;
        if (!top.IsValid() || !top->GetAllKeys(names)) return out;
        for (const TString<char>& name : names) {
            if (name.rfind("SM", 0) != 0) continue;
            std::set<TString<char>> keys;
            Toolkit::smart_ptr<Preferences::Dictionary> map = top->Get(name);
            if (map.IsValid() && map->GetAllKeys(keys)) out.insert(keys.begin(), keys.end());
        }
        return out;
    }

    // How many message records the local store holds.
    size_t DataEntries() {
        TString<wchar_t> path;
        Toolkit::PathManager::AppendPath(path, Toolkit::PathManager::GetInstance()->GetApplicationDataPath(),
                                         L"356938035643809.cvf");
        Toolkit::smart_ptr<Preferences::Dictionary> top = Preferences::Dictionary::Open(path, "SmsExt", false);
        Toolkit::smart_ptr<Preferences::Dictionary> data = top.IsValid() ? top->Get("DT") : top;
        std::set<TString<char>> keys;
        if (data.IsValid()) data->GetAllKeys(keys);
        return keys.size();
    }

    static SmsHandle Outgoing(const std::wstring& text, SmsMemory memory) {
        return Sms::Create(L"+33611223344", text, memory, false, Encoding::MessageClass::NoClass);
    }

    static SmsHandle Find(const std::vector<SmsHandle>& messages, const std::wstring& text) {
        for (const SmsHandle& m : messages)
            if (Text(m) == text) return m;
        return SmsHandle();
    }
};

TEST_F(SmsStore, TheLocalStoreKeepsWhatTheModemDoesNot) {
    m_sim->StoreSmsPdu("SM", 3, 0, Part(L"two", 5, 2, 2).Hex());
    m_sim->StoreSmsPdu("SM", 1, 0, Part(L"one ", 5, 2, 1).Hex());
    m_sim->StoreSmsPdu("ME", 2, 0, Part(L"device", 0, 0, 0).Hex());
    auto store = Store();
    ASSERT_TRUE(store.IsValid());
    std::vector<SmsHandle> messages;
    EXPECT_EQ((std::vector<std::wstring>{L"device", L"one two"}), ImportedTexts(store, &messages));
    EXPECT_EQ(2u, store->GetCountOfStatus(PDU_RECEIVED_UNREAD));

    // Read on the computer: a local change the modem does not take.
    SmsHandle device = Find(messages, L"device");
    ASSERT_TRUE(device.IsValid());
    Data::IDataAdapter<Sms>::UpdateList pairs{{device, device}};
    device->SetStatus(PDU_RECEIVED_READ);
    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Update(pairs));
    // Sent without storing on the modem: only the local store keeps it.
    SmsHandle sent = Sms::Create(L"+33611223344", L"sent", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Export({sent}));

    store = Toolkit::smart_ptr<PersistentSmsAdapter>();
    Restart();
    store = Store();
    ASSERT_TRUE(store.IsValid());
    EXPECT_EQ((std::vector<std::wstring>{L"device", L"one two", L"sent"}), ImportedTexts(store, &messages));
    EXPECT_EQ(PDU_RECEIVED_READ, Find(messages, L"device")->GetStatus());
    EXPECT_EQ(PDU_STORED_SENT, Find(messages, L"sent")->GetStatus());
    EXPECT_EQ(1u, store->GetCountOfStatus(PDU_RECEIVED_UNREAD));

    // Unplugged and plugged again: a new store, the same messages.
    store->OnDeviceLost(*m_device);
    store = Toolkit::smart_ptr<PersistentSmsAdapter>();
    Restart();
    auto again = Store();
    ASSERT_TRUE(again.IsValid());
    EXPECT_EQ((std::vector<std::wstring>{L"device", L"one two", L"sent"}), ImportedTexts(again));
}

TEST_F(SmsStore, APartialDeletionForgetsOnlyWhatWasDeleted) {
    m_sim->StoreSmsPdu("SM", 1, 1, Part(L"stays", 0, 0, 0).Hex());
    m_sim->StoreSmsPdu("SM", 2, 1, Part(L"goes", 0, 0, 0).Hex());
    auto store = Store();
    ASSERT_TRUE(store.IsValid());
    std::vector<SmsHandle> messages;
    ImportedTexts(store, &messages);
    SmsHandle local = Sms::Create(L"+33611223344", L"local", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    ASSERT_EQ(Data::DATA_ADAPTER_OK, store->Export({local}));
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGD=1$", "final": "+CMS ERROR: 500", "times": 1}])"));
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL,
              store->Clear({Find(messages, L"stays"), Find(messages, L"goes"), local}));
    store = Toolkit::smart_ptr<PersistentSmsAdapter>();
    Restart();
    EXPECT_EQ((std::vector<std::wstring>{L"stays"}), ImportedTexts(Store()));

    // Everything, twice: the second time there is nothing left to fail on.
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store()->Clear());
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store()->Clear());
    Restart();
    EXPECT_TRUE(ImportedTexts(Store()).empty());
}

TEST_F(SmsStore, AnArrivingMessageReachesTheCacheOnce) {
    auto store = Store();
    ASSERT_TRUE(store.IsValid());
    Toolkit::smart_ptr<Recorder> changes(new Recorder);
    store->AddListener(changes.StaticCast<Data::IDataAsyncEvent<Sms>>());
    EXPECT_TRUE(ImportedTexts(store).empty());  // the first operation switches indications on
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33600000007", "hello"), 0);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return changes->Count(changes->created) == 1; }));
    EXPECT_EQ(L"hello", Text(changes->created[0]));
    EXPECT_EQ((std::vector<std::wstring>{L"hello"}), ImportedTexts(store));
    EXPECT_EQ(1u, changes->Count(changes->created));
}

// A read the modem fails for a while (SIM busy) is no empty index: the
// message stays, and so do its local status and date.
TEST_F(SmsStore, APollReadErrorKeepsTheMessageAndItsRecord) {
    Capacities(3, 0);
    m_sim->StoreSmsPdu("SM", 1, 0, Part(L"unread", 0, 0, 0).Hex());
    auto store = Store();
    ASSERT_TRUE(store.IsValid());
    Toolkit::smart_ptr<Recorder> changes(new Recorder);
    store->AddListener(changes.StaticCast<Data::IDataAsyncEvent<Sms>>());
    EXPECT_EQ((std::vector<std::wstring>{L"unread"}), ImportedTexts(store));
    ASSERT_EQ(1u, store->GetCountOfStatus(PDU_RECEIVED_UNREAD));
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGR=1$", "final": "+CMS ERROR: 314", "times": 1}])"));
    ASSERT_EQ(Data::DATA_ADAPTER_OK, store->BeginAsyncProcess());
    // The failed read, then a good one of the same index.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Received("AT+CMGR=1") >= 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->TerminateAsyncProcess());
    EXPECT_EQ(0u, changes->Count(changes->removed));
    EXPECT_EQ(1u, store->GetCountOfStatus(PDU_RECEIVED_UNREAD));
    store->RemoveListener(changes.StaticCast<Data::IDataAsyncEvent<Sms>>());
    store = Toolkit::smart_ptr<PersistentSmsAdapter>();
    Restart();
    store = Store();
    EXPECT_EQ((std::vector<std::wstring>{L"unread"}), ImportedTexts(store));
    EXPECT_EQ(1u, store->GetCountOfStatus(PDU_RECEIVED_UNREAD));  // the modem's own status is read by now
}

// A reading whose listing breaks prunes no record: the read mark of a
// message the listing lost is still there once a whole listing shows it.
TEST_F(SmsStore, ABrokenListingPrunesNoRecord) {
    Capacities(10, 0);
    const std::string one = Part(L"one", 0, 0, 0).Hex(), two = Part(L"two", 0, 0, 0).Hex();
    m_sim->StoreSmsPdu("SM", 1, 0, one);
    m_sim->StoreSmsPdu("SM", 2, 0, two);
    auto store = Store();
    ASSERT_TRUE(store.IsValid());
    std::vector<SmsHandle> messages;
    ASSERT_EQ((std::vector<std::wstring>{L"one", L"two"}), ImportedTexts(store, &messages));
    SmsHandle read = Find(messages, L"two");
    read->SetStatus(PDU_RECEIVED_READ);
    Data::IDataAdapter<Sms>::UpdateList pairs{{read, read}};
    ASSERT_EQ(Data::DATA_ADAPTER_OK, store->Update(pairs));
    const std::set<std::string> keys = SimIndexKeys();
    ASSERT_EQ(2u, keys.size());
    const size_t entries = DataEntries();

    store = Toolkit::smart_ptr<PersistentSmsAdapter>();
    Restart();
    // Message 2's PDU line ends in a space: its header is left without it.
    const std::string head = "+CMGL: 1,0,," + std::to_string(one.size() / 2 - 1);
    const std::string head2 = "+CMGL: 2,0,," + std::to_string(two.size() / 2 - 1);
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGL=4$", "reply": [")" + head + R"(", ")" + one + R"(", ")" +
                                head2 + R"(", ")" + two + R"( "], "times": 1}])"));
    store = Store();
    std::vector<SmsHandle> broken;
    EXPECT_NE(0u, store->Import(broken) & Data::DATA_ADAPTER_FAILURE_BIT);
    EXPECT_EQ(keys, SimIndexKeys());
    EXPECT_EQ(entries, DataEntries());

    store = Toolkit::smart_ptr<PersistentSmsAdapter>();
    Restart();
    store = Store();
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"two"}), ImportedTexts(store, &messages));
    EXPECT_EQ(PDU_RECEIVED_READ, Find(messages, L"two")->GetStatus());
    EXPECT_EQ(1u, store->GetCountOfStatus(PDU_RECEIVED_UNREAD));
}

// Clearing everything when the modem keeps a message: the local records of
// what is still on the modem stay.
TEST_F(SmsStore, APartialClearAllKeepsTheRecordsOfWhatStays) {
    Capacities(10, 0);
    m_sim->StoreSmsPdu("SM", 5, 0, Part(L"stays", 0, 0, 0).Hex());
    m_sim->StoreSmsPdu("SM", 10, 0, Part(L"goes", 0, 0, 0).Hex());
    auto store = Store();
    ASSERT_TRUE(store.IsValid());
    std::vector<SmsHandle> messages;
    ImportedTexts(store, &messages);
    SmsHandle stays = Find(messages, L"stays");
    ASSERT_TRUE(stays.IsValid());
    stays->SetStatus(PDU_RECEIVED_READ);
    Data::IDataAdapter<Sms>::UpdateList pairs{{stays, stays}};
    ASSERT_EQ(Data::DATA_ADAPTER_OK, store->Update(pairs));
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGD=5$", "final": "+CMS ERROR: 500", "times": 1}])"));
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, store->Clear());
    store = Toolkit::smart_ptr<PersistentSmsAdapter>();
    Restart();
    store = Store();
    EXPECT_EQ((std::vector<std::wstring>{L"stays"}), ImportedTexts(store, &messages));
    EXPECT_EQ(PDU_RECEIVED_READ, Find(messages, L"stays")->GetStatus());
}

// Part 2 of a message stored on the SIM cannot be written: part 1 went out
// already. The store records no index for the part that is not on the
// modem, and a retry sends only what was not sent.
TEST_F(SmsStore, AHalfSentMessageIsRetriedFromItsFirstUnsentPart) {
    Capacities(10, 0);
    auto store = Store();
    ASSERT_TRUE(store.IsValid());
    EXPECT_TRUE(ImportedTexts(store).empty());
    const std::wstring text(200, L'h');  // two parts in the GSM alphabet
    SmsHandle half = Outgoing(text, PDU_MEMORY_SIM);
    SmsHandle whole = Outgoing(L"whole", PDU_MEMORY_SIM);
    ASSERT_EQ(2u, half->GetPartsNumber());
    const unsigned int first = half->GetAllPdu()[0]->GetContent()->GetPduSize();
    const unsigned int second = half->GetAllPdu()[1]->GetContent()->GetPduSize();
    ASSERT_NE(first, second);
    ASSERT_TRUE(m_sim->AddRules("[{\"match\": \"^AT\\\\+CMGW=" + std::to_string(second) +
                                "$\", \"final\": \"+CMS ERROR: 322\", \"times\": 1}]"));
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, store->Export({half, whole}));
    EXPECT_EQ(PDU_STORED_UNSENT, half->GetStatus());
    ASSERT_EQ(2u, m_sim->Sent().size());
    EXPECT_EQ(0u, SimIndexKeys().count("0")) << "an index recorded for a part the modem never stored";

    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Export({half}));
    EXPECT_EQ(PDU_STORED_SENT, half->GetStatus());
    std::vector<TestSupport::ModemSim::SentSms> sent = m_sim->Sent();
    ASSERT_EQ(3u, sent.size()) << "a part sent twice";
    EXPECT_EQ(1, sent[0].sequence);
    EXPECT_EQ(2, sent[2].sequence);
    EXPECT_EQ(sent[0].reference, sent[2].reference);
    EXPECT_EQ(std::string(200, 'h'), sent[0].text + sent[2].text);
    EXPECT_EQ(0u, SimIndexKeys().count("0"));

    store = Toolkit::smart_ptr<PersistentSmsAdapter>();
    Restart();
    std::vector<SmsHandle> messages;
    ImportedTexts(Store(), &messages);
    ASSERT_TRUE(Find(messages, text).IsValid());
    EXPECT_EQ(PDU_STORED_SENT, Find(messages, text)->GetStatus());
}

// While it lives, no file of this process can grow: writes fail as on a full
// disk (EFBIG rather than ENOSPC, the same failure for the store).
class NoRoomToWrite {
public:
    NoRoomToWrite() {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_old;
        none.rlim_cur = 0;
        m_active = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~NoRoomToWrite() { End(); }
    void End() {
        if (!m_active) return;
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
        m_active = false;
    }
    bool Active() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_active = false;
};

// Messages that arrive while the data folder is full are recorded by the
// next reading once the store can be written again, even a reading served
// from the cache.
TEST_F(SmsStore, MessagesArrivingOnAFullDiskAreRecordedByTheNextReading) {
    auto store = Store();
    ASSERT_TRUE(store.IsValid());
    Toolkit::smart_ptr<Recorder> changes(new Recorder);
    store->AddListener(changes.StaticCast<Data::IDataAsyncEvent<Sms>>());
    EXPECT_TRUE(ImportedTexts(store).empty());  // indications on, the store file made
    ASSERT_EQ(0u, DataEntries());
    {
        NoRoomToWrite full;
        ASSERT_TRUE(full.Active());
        for (const char* text : {"one", "two", "three"}) ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33600000007", text), 0);
        ASSERT_TRUE(TestSupport::WaitFor([&] { return changes->Count(changes->created) == 3; },
                                         std::chrono::seconds(60)));
        full.End();
        ASSERT_EQ(0u, DataEntries()) << "the store was written while the disk was full";
    }
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"three", L"two"}), ImportedTexts(store));
    EXPECT_EQ(3u, DataEntries());
    store->RemoveListener(changes.StaticCast<Data::IDataAsyncEvent<Sms>>());
}

// A batch that sends nothing still keeps its messages, marked unsent.
TEST_F(SmsStore, AFailedSendIsKeptUnsent) {
    auto store = Store();
    ASSERT_TRUE(store.IsValid());
    EXPECT_TRUE(ImportedTexts(store).empty());
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGS=", "final": "+CMS ERROR: 500"}, )"
                                R"({"match": "^AT\\+CMGW=", "final": "+CMS ERROR: 322"}])"));
    SmsHandle direct = Outgoing(L"direct", PDU_MEMORY_NONE);
    SmsHandle onSim = Outgoing(L"on the SIM", PDU_MEMORY_SIM);
    EXPECT_TRUE(Data::DataFailed(store->Export({direct, onSim})));
    EXPECT_TRUE(m_sim->Sent().empty());
    store = Toolkit::smart_ptr<PersistentSmsAdapter>();
    Restart();
    std::vector<SmsHandle> messages;
    EXPECT_EQ((std::vector<std::wstring>{L"direct", L"on the SIM"}), ImportedTexts(Store(), &messages));
    for (const SmsHandle& message : messages) EXPECT_EQ(PDU_STORED_UNSENT, message->GetStatus());
}

}  // namespace
