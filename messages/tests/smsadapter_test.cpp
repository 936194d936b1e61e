/*
 * Exercises the SMS side of a data adapter through a fake store: the tests call the public
 * operations, and the fake's overrides show what gets through to them. Initialisation results are
 * queued in the fake, so a test decides which call fails and how. Memory counts come from the
 * capabilities object, which the test fills in beforehand. A recording listener shows who was told
 * of an arrival and how often.
 */
#include <gtest/gtest.h>

#include <deque>

#include "SmsPdus.h"
#include "textmsg/SmsAdapter.h"

using namespace Messages;
using namespace SmsTest;

namespace {

// A store whose memories hold fixed counts.
class CountingStore : public SmsAdapter {
public:
    // Handed out one per initialisation, front first. Once the queue is empty, initialisation
    // succeeds.
    std::deque<Data::DataAdapterError> initResults;
    bool monitoring = false;
    int countCalls = 0;

protected:
    Data::DataAdapterError InitializeAdapter() override {
        if (initResults.empty()) return Data::DATA_ADAPTER_OK;
        Data::DataAdapterError r = initResults.front();
        initResults.pop_front();
        return r;
    }
    Data::DataAdapterError DoGetDataCount(SmsMemory memory, unsigned long long& used,
                                          unsigned long long& maximum) override {
        // Counted so that a test can show a failed initialisation stops the call before it gets
        // here.
        ++countCalls;
        used = 0;
        maximum = 0;
        for (SmsMemory m : {PDU_MEMORY_SIM, PDU_MEMORY_DEVICE}) {
            // PDU_MEMORY_NONE selects both memories, so 3 of 20 and 5 of 100 add up to 8 of 120.
            if (memory != PDU_MEMORY_NONE && memory != m) continue;
            unsigned long long u = 0, x = 0;
            GetCaps()->GetMemoryCount(m, u, x);
            used += u;
            maximum += x;
        }
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoEnableReceivedSmsMonitoring(bool enable) override {
        monitoring = enable;
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoImport(Records&) override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoExport(const Records&) override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoClear() override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoClear(const Records&) override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoUpdate(const UpdateList&) override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoGetDataCount(unsigned long long& count, unsigned long long& capacity) override {
        count = 1;
        capacity = 2;
        return Data::DATA_ADAPTER_OK;
    }
};

class Listener : public SmsEvent {
public:
    void OnSmsReceived(Toolkit::smart_ptr<Sms> sms) override { received.push_back(Text(sms)); }
    void OnSmsAckReceived(Toolkit::smart_ptr<SmsAck> ack) override { acks.push_back(ack->GetRecipient()); }
    std::vector<TString<wchar_t>> received;
    std::vector<TString<wchar_t>> acks;
};

}  // namespace

TEST(SmsAdapter, CountsPerMemoryAndOverAll) {
    CountingStore store;
    store.GetCaps()->SetMemoryCount(PDU_MEMORY_SIM, 3, 20);
    store.GetCaps()->SetMemoryCount(PDU_MEMORY_DEVICE, 5, 100);
    struct Case {
        SmsMemory memory;
        unsigned long long used, maximum;
    } cases[] = {{PDU_MEMORY_NONE, 8, 120}, {PDU_MEMORY_SIM, 3, 20}, {PDU_MEMORY_DEVICE, 5, 100}};
    for (const Case& c : cases) {
        // Start from a value no case expects, so that an output left unwritten fails the
        // comparison.
        unsigned long long used = 77, maximum = 77;
        EXPECT_EQ(store.GetDataCount(c.memory, used, maximum), Data::DATA_ADAPTER_OK);
        EXPECT_EQ(used, c.used) << c.memory;
        EXPECT_EQ(maximum, c.maximum) << c.memory;
    }
    // The record count of every store stays reachable beside it.
    unsigned long long count = 0, capacity = 0;
    EXPECT_EQ(store.GetDataCount(count, capacity), Data::DATA_ADAPTER_OK);
    EXPECT_EQ(count, 1u);
    // Both calls must give the same capabilities, because counts set through one call are read
    // through another.
    EXPECT_TRUE(store.GetCaps() == store.GetCaps());
}

TEST(SmsAdapter, OwnOperationsInitialiseFirst) {
    CountingStore store;
    store.initResults = {Data::DATA_ADAPTER_COMMUNICATION, Data::DATA_ADAPTER_NOT_SUPPORTED,
                         Data::DATA_ADAPTER_NOT_INITIALIZED};
    unsigned long long used = 0, maximum = 0;
    // Each call uses up one queued result. The communication error comes back as the general
    // failure, while the next two results come back unchanged. The fourth call finds the queue
    // empty and succeeds.
    EXPECT_EQ(store.GetDataCount(PDU_MEMORY_SIM, used, maximum), Data::DATA_ADAPTER_FAILED);
    EXPECT_EQ(store.EnableReceivedSmsMonitoring(true), Data::DATA_ADAPTER_NOT_SUPPORTED);
    EXPECT_EQ(store.EnableReceivedSmsMonitoring(true), Data::DATA_ADAPTER_NOT_INITIALIZED);
    EXPECT_EQ(store.countCalls, 0);
    EXPECT_FALSE(store.monitoring);
    EXPECT_EQ(store.EnableReceivedSmsMonitoring(true), Data::DATA_ADAPTER_OK);
    EXPECT_TRUE(store.monitoring);
}

TEST(SmsAdapter, ArrivalsReachEachListenerOnceAndEmptyOnesNone) {
    CountingStore store;
    Toolkit::smart_ptr<Listener> listener(new Listener);
    Toolkit::smart_ptr<SmsEvent> asEvent = listener.StaticCast<SmsEvent>();
    store.AddListener(asEvent);
    // A second registration of the same listener must not double the delivery: one "Hi" is
    // expected below.
    store.AddListener(asEvent);
    PduHandle pdu = Part(L"Hi", 0, 0, 0).At(PDU_MEMORY_SIM, 1);
    store.SendSmsReceived(Sms::Create(pdu, Decode(pdu)));
    // An empty handle has to be dropped before the listeners are called, since this listener uses
    // what it gets without a check.
    store.SendSmsReceived(SmsHandle());
    store.SendSmsAckReceived(SmsAck::Create("00062A0B916407281553F8805031414090808050314150008000"));
    store.SendSmsAckReceived(Toolkit::smart_ptr<SmsAck>());
    EXPECT_EQ(listener->received, (std::vector<TString<wchar_t>>{L"Hi"}));
    EXPECT_EQ(listener->acks, (std::vector<TString<wchar_t>>{L"+46708251358"}));
    store.RemoveListener(asEvent);
    store.SendSmsReceived(Sms::Create(pdu, Decode(pdu)));
    // Still the one text from before the removal.
    EXPECT_EQ(listener->received.size(), 1u);
}
