#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "connmgr/ConnectionEvent.h"
#include "dialup/WvdialConfiguration.h"
#include "dialup/WvdialOutput.h"
#include "dialup/WvdialProcess.h"
#include "dialup/InterfaceCounters.h"

namespace Connection {
namespace Dialup {

// One dial-up connection through wvdial, from the configuration file to the
// end of the child: what the dial-up connection job runs once the serial
// port has been handed over. Statuses go out through `report`, which answers
// whether the connection is to stop (the job's UpdateStatus(status, true)).
class WvdialSession {
public:
    using Report = std::function<bool(ConnectionStatus)>;

    explicit WvdialSession(const TString<wchar_t>& configDirectory,
                           const WvdialProcess::Limits& limits = WvdialProcess::Limits(),
                           const InterfaceCounters& counters = InterfaceCounters());

    // Runs the whole connection and returns the last status reported.
    // Start-up failures (settings refused, file not written, wvdial not
    // started) report StatusModemInitError and return at once. Otherwise the
    // run ends with StatusDisconnected once the child has ended; a child that
    // outlives every signal ends the run with StatusError instead, never
    // "disconnected" while it still runs.
    ConnectionStatus Run(const DialSettings& settings, const Report& report);

    // From any thread: hang up (SIGINT to a running child) and ask the run to
    // stop; the run reports StatusDisconnecting at its next pass.
    void Cancel();
    bool IsCanceled() const;

    // Byte counters of this link's interface; 0 and 0 before pppd named it.
    bool GetStats(uint64_t& received, uint64_t& sent) const;

    std::string GetInterface() const;
    const WvdialProcess& GetProcess() const { return m_process; }

private:
    TString<wchar_t> m_directory;
    WvdialProcess m_process;
    InterfaceCounters m_counters;
    mutable std::mutex m_lock;   // the interface name and the cancel flag
    std::string m_interface;
    bool m_canceled = false;
};

}  // namespace Dialup
}  // namespace Connection
