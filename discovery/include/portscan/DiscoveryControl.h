#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "portscan/DiscoveryEvents.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Detection {

// The public entry point of port discovery: start with a mask, listen, refresh, stop.
class DiscoveryControl : public Toolkit::EventNotifier<DiscoveryEvent>,
                         public Toolkit::EventNotifier<DiscoveryControlEvent>,
                         public DiscoveryEvent {
public:
    // A discoverer or checker takes part when all its bits are in the start mask.
    using Configuration = uint32_t;
    static const Configuration c_nModemPorts = 0x1;
    static const Configuration c_nComPorts = 0x2;
    static const Configuration c_nNetworkInterfaces = 0x10;
    static const Configuration c_nATChecker = 0x10000;
    static const Configuration c_nDashboard = 0xFFFFFFFF;
    static const Configuration c_nLauncher = 0xFFFF;

    static void CreateInstance();
    static Toolkit::smart_ptr<DiscoveryControl> GetInstance();
    static void ReleaseInstance();

    DiscoveryControl();
    ~DiscoveryControl() override;

    void Start(Configuration configuration);
    void Stop();
    void Refresh();
    bool IsStarted() const;
    Configuration GetConfiguration() const;

    void AddEventListener(const Toolkit::smart_ptr<DiscoveryEvent>& listener);
    void RemoveEventListener(const Toolkit::smart_ptr<DiscoveryEvent>& listener);

    void OnPortFound(uint16_t id) override;
    void OnPortLost(uint16_t id) override;

private:
    using Applications = Toolkit::EventNotifier<DiscoveryEvent>;
    using Controls = Toolkit::EventNotifier<DiscoveryControlEvent>;

    // The discovery thread and the port checking, in this order.
    void NotifyRunning(bool running);
    class TransitionEnd;
    void EndTransition();

    Configuration m_configuration = 0;
    mutable Toolkit::Mutex m_configurationLock;

    // Start and Stop each run as one transition: a Start waits out a Stop in
    // progress (else the Stop would unwire what the Start just wired), and a
    // Stop waits out a Start in progress.
    std::mutex m_transitionLock;
    std::condition_variable m_transitionEnded;
    bool m_inTransition = false;

    static Toolkit::smart_ptr<DiscoveryControl>* s_pInstance;
};

}  // namespace Detection
