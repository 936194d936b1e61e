#pragma once

#include <atomic>
#include <mutex>

#include "atcore/NdisProtocol.h"
#include "connmgr/ConnectionJob.h"
#include "handset/ProtocolEvents.h"

namespace Connection {

class ConnectOperation;

// Hands the model's connection-status reports to the running operation, on
// the device's event thread. Detached by the operation before it goes, so a
// report that arrives late finds nobody.
class NdisConnectionStatusEventHelper : public Devices::OwnedEventHandler<ConnectOperation> {
public:
    NdisConnectionStatusEventHelper(const TString<char>& token, ConnectOperation& operation);

protected:
    void Handle(const ComCore::UnsolicitedReply& reply, ConnectOperation& operation) override;
};

// The NDIS-style back-end's job: activates the packet data context with the
// model's AT commands (on another channel's AT port) and follows the
// connection through the modem's status reports and the network interface.
class ConnectOperation : public ConnectionJob {
public:
    // How long a start or stop job, and the wait for the modem to report the
    // disconnection, may take.
    static constexpr unsigned c_jobLimitMs = 60000;
    static constexpr unsigned c_disconnectLimitMs = 30000;

    ConnectOperation(ConnectionModule& module, Toolkit::smart_ptr<ConnectionProfile> profile);
    ~ConnectOperation() override;

    void DoOperation() override;
    // The NDIS port, which also needs the lowest feature bit.
    Detection::Features GetFeatures() const override { return 0x100001; }
    // 0 and 0 unless connected.
    void GetStats(unsigned long long& received, unsigned long long& sent) override;

    // One status report of the modem.
    void DoEvent(const ComCore::UnsolicitedReply& reply);
    // Reports 6 when the interface is down or cannot be read any more.
    void UpdateConnectionState();

private:
    void End();
    // Reports `status` again unless the modem's report changed it meanwhile
    // (a stale re-report would undo a newer status); true asks to stop.
    bool Rereport(ConnectionStatus status);
    // A status of its own, in turn with the re-reports.
    void Report(ConnectionStatus status);

    Toolkit::smart_ptr<NdisConnectionStatusEventHelper> m_statusHandler;
    Toolkit::smart_ptr<ComCore::NdisProtocol> m_ndisProtocol;
    // The interface is read from the job's thread and, through the module's
    // sampling of a reported status, from the device's event thread.
    std::mutex m_ndisMutex;
    // Orders the reports of the job's thread and of the event thread.
    std::recursive_mutex m_reportMutex;
    // The modem said the activation failed: no context to wait for.
    std::atomic<bool> m_activationFailed{false};
};

}  // namespace Connection
