// Loading the SMS back-end for a device and the per-device cached stores.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ChannelFixture.h"
#include "handset/Device.h"
#include "SmsPdus.h"
#include "textmsg/PersistentSmsAdapters.h"
#include "textmsg/SmsAdapterExtender.h"
#include "toolkit/LibModule.h"

using namespace Messages;
using namespace HandsetTest;

namespace {

// The IMEI has fifteen digits, so it needs a 64-bit type. The same digits are expected in the
// store's file name in the first test below.
const unsigned long long kImei = 356938035643809ULL;

// Keeps the handles in the order they are announced, so a test can check how many messages were
// created and also that they are the very same objects.
class Changes : public Data::IDataAsyncEvent<Sms> {
public:
    void OnDataCreated(SmsHandle message) override { created.push_back(message); }
    std::vector<SmsHandle> created;
};

class PersistentTest : public ChannelFixture {
protected:
    // The plugin folder is set before the registry exists, so a store requested by a test is
    // looked up in the "memory" folder unless the test calls UsePlugins again.
    void SetUp() override {
        ChannelFixture::SetUp();
        UsePlugins("memory");
        PersistentSmsAdapters::CreateInstance();
    }
    // Undoes the set-up from the top down: the registry goes first, then the device, which keeps
    // the port, and the channel fixture last. Dropping the device after the fixture would leave it
    // holding a port the fixture is already tearing down.
    void TearDown() override {
        PersistentSmsAdapters::ReleaseInstance();
        m_device = Toolkit::smart_ptr<Devices::Device>();
        ChannelFixture::TearDown();
    }

    void UsePlugins(const std::string& folder) {
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(
            Wide(std::string(TEXTMSG_TEST_RESSOURCES) + "/" + folder));
    }

    // A device whose port offers `features`, as the device layer builds it.
    Toolkit::smart_ptr<Devices::Device> MakeDevice(Detection::Features features, unsigned long long imei = kImei) {
        SetPort(1, 1, features, 0, true);
        Toolkit::smart_ptr<Devices::Device> device(new Devices::Device(L"ACME", L"UM3G", imei, m_parameters));
        // EXPECT is used because an ASSERT macro returns without a value and so does not compile
        // in a function that returns the device.
        EXPECT_TRUE(device->Init(1));
        return device;
    }

    // Stores made by the loaded test back-end; -1 when it is not loaded.
    static int StoresMade() {
        std::string path = std::string(TEXTMSG_TEST_RESSOURCES) + "/memory/plugins/SmsAT.plugin";
        // RTLD_NOLOAD yields a handle only if the library is already mapped, so asking for the
        // count cannot load the back-end itself. A successful call still adds a reference, which
        // the dlclose below gives back.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return -1;
        auto made = reinterpret_cast<int (*)()>(dlsym(handle, "MemoryBackendStoresMade"));
        int n = made != nullptr ? made() : -1;
        dlclose(handle);
        return n;
    }

    static SmsHandle Message(const std::wstring& text, PduStatus status, unsigned index, unsigned total = 0,
                             unsigned sequence = 0) {
        // The reference is fixed at 7, so two calls with the same total and different sequences
        // give parts of one message.
        PduHandle pdu = SmsTest::Part(text, 7, total, sequence).At(PDU_MEMORY_SIM, index, status);
        SmsHandle sms = Sms::Create(pdu, SmsTest::Decode(pdu));
        sms->SetStatus(status);
        return sms;
    }

    Toolkit::smart_ptr<Devices::Device> m_device;
};

TEST_F(PersistentTest, TheBackEndIsLoadedForADeviceWithTheSmsFeature) {
    EXPECT_FALSE(SmsAdapter::CreateInstance(Toolkit::smart_ptr<Devices::Device>(), true).IsValid());
    m_device = MakeDevice(0x1000B);
    // The second argument chooses the wrapper: false gives the bare back-end adapter, true gives
    // one wrapped in an SmsAdapterExtender. The casts tell them apart.
    Toolkit::smart_ptr<SmsAdapter> plain = SmsAdapter::CreateInstance(m_device, false);
    ASSERT_TRUE(plain.IsValid());
    EXPECT_EQ(nullptr, dynamic_cast<SmsAdapterExtender*>(plain.Get()));
    Toolkit::smart_ptr<SmsAdapter> extended = SmsAdapter::CreateInstance(m_device, true);
    ASSERT_TRUE(extended.IsValid());
    auto* extender = dynamic_cast<SmsAdapterExtender*>(extended.Get());
    ASSERT_NE(nullptr, extender);
    EXPECT_NE(std::wstring::npos, extender->GetStorePath().find(L"356938035643809.cvf"));
}

TEST_F(PersistentTest, NoStoreWithoutTheFeatureOrTheBackEnd) {
    m_device = MakeDevice(0x10002);  // SIM phonebook only
    EXPECT_FALSE(SmsAdapter::CreateInstance(m_device, true).IsValid());
    EXPECT_EQ(-1, StoresMade());  // nothing was even opened
    // Asked twice on purpose: a failed first lookup must not leave an entry that the second one
    // would hand out.
    EXPECT_FALSE(PersistentSmsAdapters::GetInstance()->GetAdapter(m_device).IsValid());
    EXPECT_FALSE(PersistentSmsAdapters::GetInstance()->GetAdapter(m_device).IsValid());

    // This needs its own statement. In the next line MakeDevice runs before the assignment
    // releases the old device, so the port would still be held.
    m_device = Toolkit::smart_ptr<Devices::Device>();  // it keeps the port
    m_device = MakeDevice(0x1000B);
    // The device now has the feature, so the folder alone is what makes the next call fail.
    UsePlugins("empty");
    EXPECT_FALSE(SmsAdapter::CreateInstance(m_device, true).IsValid());
    EXPECT_FALSE(PersistentSmsAdapters::GetInstance()->GetAdapter(Toolkit::smart_ptr<Devices::Device>()).IsValid());
}

TEST_F(PersistentTest, OneStorePerDeviceUntilItIsLost) {
    m_device = MakeDevice(0x1000B);
    auto registry = PersistentSmsAdapters::GetInstance();
    auto first = registry->GetAdapter(m_device);
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first.Get(), registry->GetAdapter(m_device).Get());
    // Two lookups, one store made: the second call reused the first adapter.
    EXPECT_EQ(1, StoresMade());

    // A message sent while the device is there is kept in the local store.
    SmsHandle sent = Sms::Create(L"+3360000001", L"kept", PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    EXPECT_EQ(Data::DATA_ADAPTER_OK, first->Export({sent}));

    // Losing the device takes the back-end adapter out of the wrapper, but the wrapper lives on
    // while "first" holds it. That also keeps its address in use, so the pointer comparison with
    // "second" below is meaningful.
    first->OnDeviceLost(*m_device);
    EXPECT_FALSE(first->GetAdapter().IsValid());
    m_device = Toolkit::smart_ptr<Devices::Device>();  // it keeps the port
    Toolkit::smart_ptr<Devices::Device> again = MakeDevice(0x1000B);
    auto second = registry->GetAdapter(again);
    ASSERT_TRUE(second.IsValid());
    EXPECT_NE(first.Get(), second.Get());
    std::vector<SmsHandle> messages;
    EXPECT_EQ(Data::DATA_ADAPTER_OK, second->Import(messages));
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(L"kept", SmsTest::Text(messages[0]));
    // A message made from text starts as PDU_STORED_UNSENT, so this status shows that exporting it
    // through a live device marked it as sent.
    EXPECT_EQ(PDU_STORED_SENT, messages[0]->GetStatus());
}

TEST_F(PersistentTest, ArrivingMessagesAreCachedOnce) {
    m_device = MakeDevice(0x1000B);
    auto store = PersistentSmsAdapters::GetInstance()->GetAdapter(m_device);
    ASSERT_TRUE(store.IsValid());
    Toolkit::smart_ptr<Changes> changes(new Changes);
    store->AddListener(changes.StaticCast<Data::IDataAsyncEvent<Sms>>());
    std::vector<SmsHandle> messages;
    ASSERT_EQ(Data::DATA_ADAPTER_OK, store->Import(messages));

    SmsHandle single = Message(L"hello", PDU_RECEIVED_UNREAD, 1);
    // Messages are raised on the inner back-end adapter, as a device would do, and must travel
    // through the store to reach the listener.
    store->GetAdapter()->SendSmsReceived(single);
    store->GetAdapter()->SendSmsReceived(Message(L"hello", PDU_RECEIVED_UNREAD, 1));
    // The second part of a two-part message, after the first: the same message.
    SmsHandle part1 = Message(L"one ", PDU_RECEIVED_READ, 2, 2, 1);
    SmsHandle part2 = Message(L"two", PDU_RECEIVED_READ, 3, 2, 2);
    store->GetAdapter()->SendSmsReceived(part1);
    store->GetAdapter()->SendSmsReceived(part2);
    store->GetAdapter()->SendSmsReceived(SmsHandle());
    // Five sends give two events. The copy of "hello" with the same index, the second part and the
    // null handle add none.
    ASSERT_EQ(2u, changes->created.size());
    EXPECT_EQ(single.Get(), changes->created[0].Get());
    EXPECT_EQ(part1.Get(), changes->created[1].Get());
    ASSERT_EQ(Data::DATA_ADAPTER_OK, store->Import(messages));
    // The count is of messages, not parts: "hello" and the joined two-part message.
    EXPECT_EQ(2u, messages.size());
}

TEST_F(PersistentTest, AModelWithoutIndicationsStillHasAStore) {
    // The features match the other tests; the IMEI differs from kImei in its last digit only.
    m_device = MakeDevice(0x1000B, 356938035643801ULL);
    auto store = PersistentSmsAdapters::GetInstance()->GetAdapter(m_device);
    ASSERT_TRUE(store.IsValid());
    std::vector<SmsHandle> messages;
    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Import(messages));
    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Export({Message(L"out", PDU_STORED_UNSENT, 0)}));
}

TEST_F(PersistentTest, UnreadCount) {
    m_device = MakeDevice(0x1000B);
    auto store = PersistentSmsAdapters::GetInstance()->GetAdapter(m_device);
    ASSERT_TRUE(store.IsValid());
    std::vector<SmsHandle> messages;
    ASSERT_EQ(Data::DATA_ADAPTER_OK, store->Import(messages));
    const PduStatus statuses[] = {PDU_RECEIVED_UNREAD, PDU_RECEIVED_READ, PDU_RECEIVED_UNREAD, PDU_RECEIVED_READ,
                                  PDU_RECEIVED_READ};
    unsigned index = 1;
    for (PduStatus status : statuses) {
        // Index and text change on each pass so that no message is taken for a repeat of an
        // earlier one. All five must be counted: two unread and three read.
        store->OnSmsReceived(Message(L"m" + std::to_wstring(index), status, index));
        ++index;
    }
    EXPECT_EQ(2u, store->GetCountOfStatus(PDU_RECEIVED_UNREAD));
    EXPECT_EQ(3u, store->GetCountOfStatus(PDU_RECEIVED_READ));
}

TEST(SmsModule, TheModuleMakesTheRegistry) {
    // The library registered its module when it was mapped.
    Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance();
    ASSERT_NE(nullptr, manager);
    // This test does not use the fixture, so it clears the registry itself to start from a known
    // state.
    PersistentSmsAdapters::ReleaseInstance();
    EXPECT_FALSE(PersistentSmsAdapters::GetInstance().IsValid());
    {
        // The registry lives as long as this object: it is there inside the braces and gone after
        // them.
        Toolkit::LibModuleAutoInit modules(false);
        EXPECT_TRUE(PersistentSmsAdapters::GetInstance().IsValid());
    }
    EXPECT_FALSE(PersistentSmsAdapters::GetInstance().IsValid());
}

}  // namespace
