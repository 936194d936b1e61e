/*
 * Runs contact jobs on a device for callers that wait for the result, and keeps the state shared
 * between them: the ids in use, the first-import flag and the count of live jobs, guarded by
 * m_lock. ExecuteOperation queues a job, counts it and blocks until the job ends or is dropped.
 * The destructor blocks until the count is back to zero, so each counted job must be matched by
 * one OperationDeleted. Text conversion is passed on to m_text, which is set up from the device's
 * replacement settings.
 */
#include "phonebook/DeviceContactAdapter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "handset/Device.h"
#include "toolkit/Thread.h"

namespace Contacts {

namespace {
// Upper bound of one wait in ExecuteOperation. A normal end wakes the waiter sooner; the timeout
// is there to notice a job that went away silently.
const unsigned int c_jobPollMs = 250;
const unsigned int c_destructorPollMs = 100;

// Wakes the caller as soon as its job has ended (the job's own ended event is
// only looked at every 200 ms).
class EndWaiter : public Toolkit::BackgroundOperationHandler {
public:
    void OnOperationEnded() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Stays set, so an end that comes before WaitFor is called is not lost: the predicate
            // is already true and WaitFor returns at once.
            m_ended = true;
        }
        m_wake.notify_all();
    }
    bool WaitFor(unsigned int ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers spurious wakeups. The result is the flag itself, so false
        // means that ms passed without an end.
        return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_ended; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ended = false;
};
}  // namespace

DeviceContactAdapter::DeviceContactAdapter(Devices::Device& device)
    : m_device(device),
      m_text(device.GetParameters().GetContactsSettings().GetCharactersToReplace(),
             device.GetParameters().GetContactsSettings().GetReplacementCharacters()) {}

DeviceContactAdapter::~DeviceContactAdapter() {
    m_lock.Lock(Toolkit::INFINITE_TIMEOUT);
    while (m_liveJobs != 0) {
        // The lock is given up during the sleep, as OperationDeleted needs it to bring the count
        // down; holding it here would make the wait endless.
        m_lock.Unlock();
        Toolkit::Thread::Sleep(c_destructorPollMs);
        m_lock.Lock(Toolkit::INFINITE_TIMEOUT);
    }
    m_lock.Unlock();
}

TString<char> DeviceContactAdapter::EncodeForDevice(const TString<wchar_t>& text, unsigned int maxLength,
                                                    bool useUCS2) const {
    return m_text.Encode(text, maxLength, useUCS2);
}

TString<wchar_t> DeviceContactAdapter::DecodeFromDevice(const TString<char>& text, bool useUCS2) const {
    return m_text.Decode(text, useUCS2);
}

unsigned int DeviceContactAdapter::GetMaximumSupportedLengthForData(const TString<wchar_t>& text,
                                                                   unsigned int maxLength) const {
    return m_text.GetMaximumSupportedLength(text, maxLength);
}

void DeviceContactAdapter::SetFirstImportDone() {
    Toolkit::MutexLocker lock(m_lock);
    m_firstImportDone = true;
}

bool DeviceContactAdapter::IsFirstImportDone() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_firstImportDone;
}

bool DeviceContactAdapter::AddId(const TString<wchar_t>& id) {
    Toolkit::MutexLocker lock(m_lock);
    // Test and insertion happen under one lock, so of two threads adding the same id just one gets
    // true. Calling IsIdUsed first and AddId later leaves a gap between the two.
    return m_ids.insert(id).second;
}

void DeviceContactAdapter::RemoveId(const TString<wchar_t>& id) {
    Toolkit::MutexLocker lock(m_lock);
    m_ids.erase(id);
}

bool DeviceContactAdapter::IsIdUsed(const TString<wchar_t>& id) const {
    Toolkit::MutexLocker lock(m_lock);
    return m_ids.count(id) != 0;
}

void DeviceContactAdapter::ResetIds() {
    Toolkit::MutexLocker lock(m_lock);
    m_ids.clear();
}

void DeviceContactAdapter::OperationCreated() {
    Toolkit::MutexLocker lock(m_lock);
    ++m_liveJobs;
}

void DeviceContactAdapter::OperationDeleted() {
    Toolkit::MutexLocker lock(m_lock);
    // The count is unsigned: a decrement at zero would wrap to 4294967295 and keep the destructor
    // waiting.
    if (m_liveJobs != 0) --m_liveJobs;
}

uint32_t DeviceContactAdapter::GetLiveOperationCount() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_liveJobs;
}

Data::DataAdapterError DeviceContactAdapter::ExecuteOperation(Toolkit::smart_ptr<DeviceContactAdapterOperation> job) {
    if (!job.IsValid()) return Data::DATA_ADAPTER_NOT_SUPPORTED;
    Toolkit::smart_ptr<EndWaiter> waiter(new EndWaiter);
    const Toolkit::smart_ptr<Toolkit::BackgroundOperationHandler> handler =
        waiter.StaticCast<Toolkit::BackgroundOperationHandler>();
    // Added before the job is queued, since the job may end before AddOperation has returned.
    job->AddListener(handler);
    if (!m_device.AddOperation(job.StaticCast<Devices::CommunicationJob>(), true)) {
        job->RemoveListener(handler);
        return Data::DATA_ADAPTER_NOT_SUPPORTED;
    }
    // Counted before the notifier is attached. OperationDeleted ignores a zero count, so a
    // decrement arriving ahead of this increment would be lost and the count would stay one too
    // high.
    OperationCreated();
    job.SetCustomAction(new OperationDeletedNotifier(*this));
    // A device that loses the job's port drops it unrun: once this handle is
    // the job's last, nothing will ever signal its end. Its own code is still
    // the one it started with, a failure: never taken as done.
    while (!waiter->WaitFor(c_jobPollMs) && !job->HasOperationEnded()) {
        if (job.UseCount() == 1 && !job->HasOperationEnded()) break;
    }
    job->RemoveListener(handler);
    return job->GetErrorCode();
}

DeviceContactAdapterOperation::DeviceContactAdapterOperation(DeviceContactAdapter& adapter)
    : Devices::CommunicationJob(0), m_adapter(adapter) {}

DeviceContactAdapterOperation::~DeviceContactAdapterOperation() = default;

}  // namespace Contacts
