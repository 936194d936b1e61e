#pragma once

#include <cstdint>

#include "portscan/Port.h"
#include "toolkit/SmartPtr.h"

namespace Detection {

// Port found / port lost, by id; listeners read the record through a PortLocker.
class DiscoveryEvent {
public:
    virtual ~DiscoveryEvent() = default;
    virtual void OnPortFound(uint16_t id) = 0;
    virtual void OnPortLost(uint16_t id) = 0;
};

// How the discovery control talks to the subsystem's own workers.
class DiscoveryControlEvent {
public:
    virtual ~DiscoveryControlEvent() = default;
    virtual void OnDiscoveryRunning(bool /*running*/) {}
    virtual void RefreshNeeded() {}
};

// Decides whether a found port whose settings ask for it may be announced.
class DeviceReadyFilter {
public:
    static Toolkit::smart_ptr<DeviceReadyFilter> Create();
    virtual ~DeviceReadyFilter() = default;
    virtual bool IsDeviceReady(Toolkit::smart_ptr<Port> port);
};

// True when every bit of `own` is set in the start mask.
inline bool TakesPart(uint32_t own, uint32_t mask) { return (own & mask) == own; }

}  // namespace Detection
