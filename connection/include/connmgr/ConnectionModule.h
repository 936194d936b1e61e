#pragma once

#include <atomic>

#include "connmgr/ConnectionEvent.h"
#include "connmgr/ConnectionJob.h"
#include "connmgr/ConnectionProfile.h"
#include "connmgr/ConnectionStatistic.h"
#include "toolkit/BackgroundOperation.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Devices {
class Device;
}

namespace Connection {

class ConnectionModule;

// Forwards the start and the end of the module's job to the module.
class ConnectOperationEvent : public Toolkit::BackgroundOperationHandler {
public:
    explicit ConnectOperationEvent(ConnectionModule* module) : m_module(module) {}
    void OnOperationStarted() override;
    void OnOperationEnded() override;

private:
    ConnectionModule* m_module;
};

// Connects one device: loads its back-end, queues the back-end's job, passes
// every status to the listeners (a few remapped into error results), samples
// the statistics while connected and stores one statistics row per
// connection that reached the connected state.
class ConnectionModule : public Toolkit::EventNotifier<ConnectionEvent> {
public:
    explicit ConnectionModule(Devices::Device& device);
    // Waits for a running connection to end.
    ~ConnectionModule() override;

    // 0 when the job was queued; 12 busy, 11 no profile, 9 no back-end, 10 the
    // device did not take the job, 16 the modem is being updated (queued, the
    // job would dial only once the flash had ended, long after the user asked).
    ConnectionStatus ConnectAsync(Toolkit::smart_ptr<ConnectionProfile> profile);
    // 0 once connected; else ConnectAsync's result, the job's final result,
    // or 8 when it ended disconnected.
    ConnectionStatus Connect(Toolkit::smart_ptr<ConnectionProfile> profile);
    // Asks the running job to stop and returns at once.
    void DisconnectAsync();
    // 0 when the job ended disconnected, 13 when nothing ran, else its last status.
    ConnectionStatus Disconnect();

    // The live record while connected, else an empty handle.
    Toolkit::smart_ptr<ConnectionStatistic> GetStats() const;
    ConnectionStatus GetLastStatus() const;

    Devices::Device& GetDevice() const { return m_device; }

    // By the job, for every status it reports.
    void UpdateStatus(ConnectionStatus status, bool& cancel);
    // Through the operation listener, on the device channel's worker.
    void OnOperationStarted();
    void OnOperationEnded();

private:
    void ClearOperationAndEvent();
    // Ends the live record and stores it; under the status mutex.
    void RegisterStatistic();

    Devices::Device& m_device;
    Toolkit::smart_ptr<ConnectionJob> m_job;
    Toolkit::smart_ptr<ConnectOperationEvent> m_operationListener;
    std::atomic<bool> m_statusSeen{false};
    mutable Toolkit::Mutex m_operationMutex;
    Toolkit::smart_ptr<ConnectionStatistic> m_statistic;
    unsigned long long m_received = 0;
    unsigned long long m_sent = 0;
    mutable Toolkit::Mutex m_statusMutex;
    bool m_monitoring = false;
    ConnectionStatus m_lastStatus = StatusDisconnected;
};

}  // namespace Connection
