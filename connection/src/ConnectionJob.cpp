#include "connmgr/ConnectionJob.h"

#include "connmgr/ConnectionModule.h"
#include "handset/Device.h"

namespace Connection {

ConnectionJob::ConnectionJob(ConnectionModule& module, Toolkit::smart_ptr<ConnectionProfile> profile)
    : Devices::CommunicationJob(0),
      m_profile(profile),
      m_parameters(&module.GetDevice().GetParameters()),
      m_module(&module) {}

ConnectionJob::~ConnectionJob() = default;

void ConnectionJob::Cancel() {
    Toolkit::MutexLocker lock(m_cancelMutex);
    m_cancelled = true;
}

bool ConnectionJob::UpdateStatus(ConnectionStatus status, bool notify) {
    {
        Toolkit::MutexLocker lock(m_statusMutex);
        m_status = status;
    }
    // Held while the listeners run: a Cancel from another thread waits for them.
    Toolkit::MutexLocker lock(m_cancelMutex);
    if (!notify) return false;
    // The device's channel cancels the job when its port goes away.
    if (IsOperationCanceled()) m_cancelled = true;
    m_module->UpdateStatus(status, m_cancelled);
    return m_cancelled;
}

ConnectionStatus ConnectionJob::GetStatus() const {
    Toolkit::MutexLocker lock(m_statusMutex);
    return m_status;
}

bool ConnectionJob::IsCanceled() const {
    Toolkit::MutexLocker lock(m_cancelMutex);
    return m_cancelled || IsOperationCanceled();
}

Devices::Device& ConnectionJob::GetDevice() const { return m_module->GetDevice(); }

}  // namespace Connection
