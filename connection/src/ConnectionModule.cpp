#include "connmgr/ConnectionModule.h"

#include <chrono>
#include <thread>

#include "connmgr/ConnectionStatisticsManager.h"
#include "handset/Device.h"
#include "toolkit/DateTime.h"
#include "toolkit/Logger.h"

namespace Connection {

namespace {

constexpr auto c_pollPeriod = std::chrono::milliseconds(200);

// A status that ends an attempt, as Connect waits for it.
bool IsFinal(ConnectionStatus status) { return status > StatusConfirmationRequired; }

}  // namespace

void ConnectOperationEvent::OnOperationStarted() { m_module->OnOperationStarted(); }

void ConnectOperationEvent::OnOperationEnded() { m_module->OnOperationEnded(); }

ConnectionModule::ConnectionModule(Devices::Device& device) : m_device(device) {}

ConnectionModule::~ConnectionModule() {
    Disconnect();
    Toolkit::MutexLocker lock(m_operationMutex);
    ClearOperationAndEvent();
}

void ConnectionModule::ClearOperationAndEvent() {
    if (!m_job.IsValid() || !m_operationListener.IsValid()) return;
    m_job->RemoveListener(m_operationListener.StaticCast<Toolkit::BackgroundOperationHandler>());
    Toolkit::smart_ptr<ConnectionJob> job;
    {
        Toolkit::MutexLocker lock(m_statusMutex);
        job.swap(m_job);
        m_statistic = Toolkit::smart_ptr<ConnectionStatistic>();
        m_monitoring = false;
    }
    m_operationListener = Toolkit::smart_ptr<ConnectOperationEvent>();
    // The job (and with its last handle its back-end library) goes outside the
    // status mutex.
    job = Toolkit::smart_ptr<ConnectionJob>();
}

ConnectionStatus ConnectionModule::ConnectAsync(Toolkit::smart_ptr<ConnectionProfile> profile) {
    Toolkit::MutexLocker lock(m_operationMutex);
    if (m_job.IsValid() && !m_job->HasOperationEnded()) return StatusBusy;
    ClearOperationAndEvent();
    if (!profile.IsValid()) return StatusAuthenticationError;

    Toolkit::smart_ptr<ConnectionJob> job;
    {
        ConnectionPluginParameters parameters(*this, profile);
        ConnectionPluginLoader loader(m_device, parameters);
        if (loader.GetPlugins().empty()) return StatusModemInitError;
        job = loader.GetPlugins().front();
    }
    Toolkit::smart_ptr<ConnectOperationEvent> listener(new ConnectOperationEvent(this));
    job->AddListener(listener.StaticCast<Toolkit::BackgroundOperationHandler>());
    Toolkit::smart_ptr<ConnectionStatistic> statistic(new ConnectionStatistic(
        m_device.GetImei(), m_device.GetModel(), m_device.GetImsi(), profile->GetName(), !profile->ReadOnly(),
        static_cast<uint32_t>(m_device.GetNetworkType()), m_device.IsRoaming(), 0, 0, 0, 0, 0,
        Toolkit::DateTime()));
    {
        Toolkit::MutexLocker status(m_statusMutex);
        m_job = job;
        m_statistic = statistic;
    }
    m_operationListener = listener;

    bool updating = false;
    if (!m_device.AddOperationUnlessUpdating(job.StaticCast<Devices::CommunicationJob>(), true, updating)) {
        ClearOperationAndEvent();
        return updating ? StatusModemUpdating : StatusDialError;
    }
    return StatusStarting;
}

ConnectionStatus ConnectionModule::Connect(Toolkit::smart_ptr<ConnectionProfile> profile) {
    Toolkit::MutexLocker lock(m_operationMutex);
    const ConnectionStatus queued = ConnectAsync(profile);
    if (queued != StatusStarting) return queued;

    ConnectionStatus status = m_job->GetStatus();
    while (status != StatusConnected && status != StatusDisconnected && !IsFinal(status)) {
        // A job that ended without a word (no port could be prepared for it)
        // would leave its status at 0 for ever; the listeners were told 8.
        if (m_job->HasOperationEnded()) {
            status = m_job->GetStatus();
            if (status == StatusConnected || status == StatusDisconnected || IsFinal(status)) break;
            status = StatusError;
            break;
        }
        std::this_thread::sleep_for(c_pollPeriod);
        status = m_job->GetStatus();
    }
    if (IsFinal(status)) {
        // The back-end still winds down (it stops its program, reports 6);
        // it keeps a pointer to this module until it has ended.
        m_job->Wait();
        ClearOperationAndEvent();
        return status;
    }
    if (status == StatusConnected) return StatusStarting;
    {
        Toolkit::MutexLocker statusLock(m_statusMutex);
        m_statistic = Toolkit::smart_ptr<ConnectionStatistic>();
    }
    // Its 6 was the job's last word, but the back-end may still wind down
    // (its dialler exits): the attempt reported over must be over, or the
    // caller's next attempt is refused as busy.
    m_job->Wait();
    return StatusError;
}

void ConnectionModule::DisconnectAsync() {
    Toolkit::MutexLocker lock(m_operationMutex);
    if (m_job.IsValid()) m_job->Cancel();
}

ConnectionStatus ConnectionModule::Disconnect() {
    Toolkit::MutexLocker lock(m_operationMutex);
    if (!m_job.IsValid() || m_job->HasOperationEnded()) return StatusTerminated;
    DisconnectAsync();
    ConnectionStatus status = m_job->GetStatus();
    while (!m_job->HasOperationEnded()) {
        std::this_thread::sleep_for(c_pollPeriod);
        status = m_job->GetStatus();
    }
    status = m_job->GetStatus();
    ClearOperationAndEvent();
    return status == StatusDisconnected ? StatusStarting : status;
}

Toolkit::smart_ptr<ConnectionStatistic> ConnectionModule::GetStats() const {
    Toolkit::MutexLocker lock(m_statusMutex);
    return m_monitoring ? m_statistic : Toolkit::smart_ptr<ConnectionStatistic>();
}

ConnectionStatus ConnectionModule::GetLastStatus() const {
    Toolkit::MutexLocker lock(m_statusMutex);
    return m_lastStatus;
}

void ConnectionModule::OnOperationStarted() { m_statusSeen = false; }

void ConnectionModule::OnOperationEnded() {
    if (!m_statusSeen) {
        bool ignored = false;
        UpdateStatus(StatusError, ignored);
    }
    // A connected run that ended without a last 6 or an error result still
    // leaves its one row, and the next run starts monitoring afresh.
    Toolkit::MutexLocker lock(m_statusMutex);
    if (m_monitoring && m_statistic.IsValid()) RegisterStatistic();
    m_monitoring = false;
}

void ConnectionModule::RegisterStatistic() {
    m_statistic->EndMonitoring();
    // A store that fails changes nothing of the connection.
    Toolkit::smart_ptr<ConnectionStatisticsManager> store = ConnectionStatisticsManager::GetInstance();
    if (store.IsValid()) store->RegisterStatistic(*m_statistic);
}

void ConnectionModule::UpdateStatus(ConnectionStatus status, bool& cancel) {
    {
        Toolkit::MutexLocker lock(m_statusMutex);
        m_statusSeen = true;
        // A back-end that gives up while initialising, dialling or
        // authenticating says only "disconnected"; what it was doing tells
        // why. `cancel` is the reporting job's own flag.
        if (status == StatusDisconnected && m_job.IsValid() && !cancel) {
            switch (m_lastStatus) {
                case StatusModemInitializing: status = StatusModemInitError; break;
                case StatusDialing: status = StatusDialError; break;
                case StatusNegotiating: status = StatusAuthenticationError; break;
                default: break;
            }
        }
        if (status != m_lastStatus) TK_LOG(2, L"Connection status : " << static_cast<unsigned>(status));
        m_lastStatus = status;
        if (status == StatusConnected && m_statistic.IsValid()) {
            if (m_monitoring) {
                m_job->GetStats(m_received, m_sent);
                m_statistic->Update(m_received, m_sent);
            } else {
                m_monitoring = true;
                m_statistic->BeginMonitoring();
            }
        }
        // The call's row is in the history before anyone hears that it
        // ended: a listener that reads the history then finds it there.
        if (status == StatusDisconnected || IsFinal(status)) {
            if (m_monitoring && m_statistic.IsValid()) RegisterStatistic();
            m_monitoring = false;
        }
    }
    Notify([&](Toolkit::smart_ptr<ConnectionEvent>& listener) { listener->OnConnectionProgress(status, cancel); });
}

}  // namespace Connection
