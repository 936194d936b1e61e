#pragma once

#include "atcore/DialupProtocol.h"
#include "connmgr/ConnectionJob.h"
#include "dialup/WvdialSession.h"

namespace Connection {

// The dial-up back-end's job: hands the modem port over to wvdial and pppd
// for the whole connection and reports their progress.
class ConnectOperation : public ConnectionJob {
public:
    ConnectOperation(ConnectionModule& module, Toolkit::smart_ptr<ConnectionProfile> profile);
    ~ConnectOperation() override;

    void DoOperation() override;
    // The dial-up capability of a port.
    Detection::Features GetFeatures() const override { return 1; }
    // Hangs up a running wvdial, then sets the cancel flag.
    void Cancel() override;
    // Counters of this link's own interface; 0 and 0 before it exists.
    void GetStats(unsigned long long& received, unsigned long long& sent) override;

private:
    Toolkit::smart_ptr<ComCore::DialupProtocol> m_dialupProtocol;
    Dialup::WvdialSession m_session;
};

}  // namespace Connection
