#pragma once

#include "atcore/Protocol.h"

namespace ComCore {

enum NdisConnectedState : uint32_t { NdisStateConnected = 2, NdisStateDisconnected = 3 };

// The state and byte counters of the modem's network interface, read through
// the NDIS-style transport below it.
class NdisProtocol : public IProtocol {
public:
    NdisProtocol() = default;

    void Initialize(const TString<wchar_t>& interfaceName) { m_interfaceName = interfaceName; }
    const TString<wchar_t>& GetInterfaceName() const { return m_interfaceName; }

    bool GetConnectedState(NdisConnectedState& state);
    bool GetStats(unsigned long long& received, unsigned long long& sent);

private:
    TString<wchar_t> m_interfaceName;
};

}  // namespace ComCore
