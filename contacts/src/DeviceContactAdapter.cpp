#include "phonebook/DeviceContactAdapter.h"

#include "handset/Device.h"
#include "toolkit/Thread.h"

namespace Contacts {

namespace {
const unsigned int c_jobPollMs = 250;
const unsigned int c_destructorPollMs = 100;
}  // namespace

DeviceContactAdapter::DeviceContactAdapter(Devices::Device& device)
    : m_device(device),
      m_text(device.GetParameters().GetContactsSettings().GetCharactersToReplace(),
             device.GetParameters().GetContactsSettings().GetReplacementCharacters()) {}

DeviceContactAdapter::~DeviceContactAdapter() {
    m_lock.Lock(Toolkit::INFINITE_TIMEOUT);
    while (m_liveJobs != 0) {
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
    if (m_liveJobs != 0) --m_liveJobs;
}

uint32_t DeviceContactAdapter::GetLiveOperationCount() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_liveJobs;
}

Data::DataAdapterError DeviceContactAdapter::ExecuteOperation(Toolkit::smart_ptr<DeviceContactAdapterOperation> job) {
    if (!job.IsValid()) return Data::DATA_ADAPTER_NOT_SUPPORTED;
    if (!m_device.AddOperation(job.StaticCast<Devices::CommunicationJob>(), true))
        return Data::DATA_ADAPTER_NOT_SUPPORTED;
    OperationCreated();
    job.SetCustomAction(new OperationDeletedNotifier(*this));
    // A device that loses the job's port drops it unrun: once this handle is
    // the job's last, nothing will ever signal its end.
    while (!job->Wait(c_jobPollMs)) {
        if (job.UseCount() == 1 && !job->HasOperationEnded()) return Data::DATA_ADAPTER_COMMUNICATION;
    }
    return job->GetErrorCode();
}

DeviceContactAdapterOperation::DeviceContactAdapterOperation(DeviceContactAdapter& adapter)
    : Devices::CommunicationJob(0), m_adapter(adapter) {}

DeviceContactAdapterOperation::~DeviceContactAdapterOperation() = default;

}  // namespace Contacts
