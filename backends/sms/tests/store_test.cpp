// The per-device cached store over the local message store and the real AT
// back-end, on the simulated modem: what survives a restart and a replug.
#include "SmsAtFixture.h"

#include <algorithm>

#include "textmsg/PersistentSmsAdapters.h"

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

}  // namespace
