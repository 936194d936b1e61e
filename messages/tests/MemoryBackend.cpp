// A test back-end: an SMS store that keeps its messages in memory.
#include <atomic>

#include "handset/Device.h"
#include "textmsg/SmsAdapter.h"

namespace {

// Goes up with each store made and is not reset here, so a test that counts loadings compares two
// readings.
std::atomic<int> s_made{0};

// Answers each request at once from m_messages, which keeps the order of export. It takes no lock
// of its own.
class MemoryBackend : public Messages::SmsAdapter {
public:
    // A device whose IMEI ends in 1 stands for a model without new-message
    // indications.
    explicit MemoryBackend(bool indications) : m_indications(indications) {}

protected:
    Data::DataAdapterError InitializeAdapter() override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoImport(Records& records) override {
        // The list is copied but the messages are shared: the caller gets handles to the same
        // objects, which DoClear can later recognise.
        records = m_messages;
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoExport(const Records& records) override {
        for (const auto& message : records) {
            if (!message.IsValid()) continue;
            // The status changes on the caller's own object, which the list then shares. Empty
            // handles are passed over and the rest still stored.
            message.Get()->SetStatus(Messages::PDU_STORED_SENT);
            m_messages.push_back(message);
        }
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoClear() override {
        m_messages.clear();
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoClear(const Records& records) override {
        for (const auto& message : records) {
            for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
                // Messages are matched by object, not by content, so one rebuilt from the same PDU
                // is not found and is passed over without an error.
                if (it->Get() == message.Get()) {
                    m_messages.erase(it);
                    // The erase makes the iterator invalid, so the search stops here. One record
                    // given removes at most one entry.
                    break;
                }
            }
        }
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoUpdate(const UpdateList&) override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    Data::DataAdapterError DoGetDataCount(unsigned long long& count, unsigned long long& capacity) override {
        count = m_messages.size();
        // A fixed figure to report; DoExport does not look at it.
        capacity = 100;
        return Data::DATA_ADAPTER_OK;
    }
    // The memory asked for is ignored: the answer covers the whole list.
    Data::DataAdapterError DoGetDataCount(Messages::SmsMemory, unsigned long long& used,
                                          unsigned long long& maximum) override {
        return DoGetDataCount(used, maximum);
    }
    // Switching on and switching off get the same answer.
    Data::DataAdapterError DoEnableReceivedSmsMonitoring(bool) override {
        return m_indications ? Data::DATA_ADAPTER_OK : Data::DATA_ADAPTER_NOT_SUPPORTED;
    }

private:
    bool m_indications;
    Records m_messages;
};

}  // namespace

// C linkage keeps the name plain, so that a loader can look it up as text. An IMEI ending in 9
// gives 9 != 1 and a store with indications.
extern "C" bool GetSmsAdapter(Toolkit::smart_ptr<Messages::SmsAdapter>& adapter, Devices::Device& device) {
    ++s_made;
    adapter = Toolkit::smart_ptr<Messages::SmsAdapter>(new MemoryBackend(device.GetImei() % 10 != 1));
    return true;
}

// How many stores this library made, for the tests that count loadings.
extern "C" int MemoryBackendStoresMade() { return s_made; }
