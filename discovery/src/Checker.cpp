/*
 * Runs one probe inside an open and close of the transport, and picks the checker for a protocol
 * from the loaded prototypes.
 */
#include "portscan/DiscoveryControl.h"
#include "portscan/DiscoveryPluginManager.h"
#include "portscan/Plugin.h"

namespace Detection {

// An empty transport or a failed open counts as a failed probe, and Close is then not called.
bool IChecker::Check(Toolkit::smart_ptr<ComCore::ITransport> transport, bool quick) {
    if (!transport.IsValid() || !transport->Open()) return false;
    bool ok = quick ? DoQuickCheck(transport) : DoCheck(transport);
    transport->Close();
    return ok;
}

Toolkit::smart_ptr<IChecker> IChecker::CreateInstance(PortProtocol protocol) {
    DiscoveryControl::Configuration mask = DiscoveryControl::GetInstance()->GetConfiguration();
    Toolkit::smart_ptr<DiscoveryPluginManager> manager = DiscoveryPluginManager::GetInstance();
    for (const auto& prototype : manager->GetCheckers()) {
        // The AT checker's bit is 0x10000: under c_nLauncher (0xFFFF) the AND gives 0 and it is
        // passed over, under c_nDashboard it takes part.
        if (prototype->GetProtocol() == protocol && TakesPart(prototype->GetConfiguration(), mask))
            return prototype->Create();
    }
    return Toolkit::smart_ptr<IChecker>();
}

}  // namespace Detection
