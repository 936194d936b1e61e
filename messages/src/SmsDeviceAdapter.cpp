#include "textmsg/SmsDeviceAdapter.h"

#include <chrono>

#include "handset/Device.h"
#include "textmsg/SmsDeviceAdapterOperation.h"

namespace Messages {

namespace {

// Wakes the caller as soon as its job ends (the job's own ended event is
// looked at only every 200 ms).
class EndWaiter : public Toolkit::BackgroundOperationHandler {
public:
    void OnOperationEnded() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    bool WaitFor(unsigned ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_ended; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
};

}  // namespace

void OperationDeletedNotifier::AfterRelease() { m_adapter.OperationDeleted(); }

SmsDeviceAdapter::SmsDeviceAdapter(Devices::Device& device) : m_device(device) {}

SmsDeviceAdapter::~SmsDeviceAdapter() {
    // Sleeps until the channels have released every operation of this store;
    // they do so when a job has run and when they drop it unrun.
    std::unique_lock<std::mutex> lock(m_liveLock);
    m_liveChanged.wait(lock, [this] { return m_live == 0; });
}

void SmsDeviceAdapter::AddSupportedMemory(PduMemory memory, unsigned int capacity) {
    Toolkit::MutexLocker lock(m_lock);
    m_memories[memory] = capacity;
}

unsigned int SmsDeviceAdapter::SupportMemory(PduMemory memory) const {
    Toolkit::MutexLocker lock(m_lock);
    if (memory == PDU_MEMORY_NONE) {
        unsigned int total = 0;
        for (const auto& entry : m_memories) total += entry.second;
        return total;
    }
    auto it = m_memories.find(memory);
    return it == m_memories.end() ? 0 : it->second;
}

bool SmsDeviceAdapter::HasSupportedMemory() const {
    Toolkit::MutexLocker lock(m_lock);
    return !m_memories.empty();
}

void SmsDeviceAdapter::ClearSupportedMemories() {
    Toolkit::MutexLocker lock(m_lock);
    m_memories.clear();
}

void SmsDeviceAdapter::TrackOperation(Toolkit::smart_ptr<SmsDeviceAdapterOperation>& operation) {
    OperationCreated();
    operation.SetCustomAction(new OperationDeletedNotifier(*this));
}

Data::DataAdapterError SmsDeviceAdapter::ExecuteOperation(Toolkit::smart_ptr<SmsDeviceAdapterOperation> operation) {
    if (!operation.IsValid()) return Data::DATA_ADAPTER_NOT_SUPPORTED;
    // Counted before it is queued: the channel may run and release it at once.
    TrackOperation(operation);
    Toolkit::smart_ptr<Devices::CommunicationJob> job = operation.StaticCast<Devices::CommunicationJob>();
    Toolkit::smart_ptr<EndWaiter> waiter(new EndWaiter);
    Toolkit::smart_ptr<Toolkit::BackgroundOperationHandler> handler =
        waiter.StaticCast<Toolkit::BackgroundOperationHandler>();
    operation->AddListener(handler);
    Data::DataAdapterError code = Data::DATA_ADAPTER_NOT_SUPPORTED;
    if (m_device.AddOperation(job, true)) {
        // A job that the device drops unrun (cancelled while queued) never
        // signals its end: its waiter stops then with the code it still has,
        // 0x10000003.
        bool dropped = false;
        while (!waiter->WaitFor(c_dropCheckMs) && !operation->HasOperationEnded()) {
            if ((dropped = operation->IsOperationCanceled())) break;
        }
        code = dropped ? Data::DATA_ADAPTER_COMMUNICATION : operation->GetErrorCode();
    }
    operation->RemoveListener(handler);
    return code;
}

void SmsDeviceAdapter::OperationCreated() {
    std::lock_guard<std::mutex> lock(m_liveLock);
    ++m_live;
}

void SmsDeviceAdapter::OperationDeleted() {
    std::lock_guard<std::mutex> lock(m_liveLock);
    if (m_live > 0) --m_live;
    m_liveChanged.notify_all();
}

unsigned int SmsDeviceAdapter::GetLiveOperations() const {
    std::lock_guard<std::mutex> lock(m_liveLock);
    return m_live;
}

}  // namespace Messages
