#pragma once

#include <cstdint>

#include "portscan/Decorator.h"
#include "portscan/DiscoveryEvents.h"
#include "portscan/HostNotification.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/Thread.h"

namespace Detection {

// The thread that keeps the port table in step with the ports that exist.
// Its worker thread is made anew at every start, so discovery can be stopped
// and started again in one process.
class Discovery : public DiscoveryControlEvent,
                  public HostOSNotificationListenerEvent,
                  public Toolkit::EventNotifier<DiscoveryEvent> {
public:
    static void CreateInstance();
    static Toolkit::smart_ptr<Discovery> GetInstance();
    static void ReleaseInstance();

    Discovery();
    ~Discovery() override;

    void OnDiscoveryRunning(bool running) override;
    void RefreshNeeded() override;
    void NeedRescan() override;

    void Decorate(Toolkit::smart_ptr<Port> port);
    bool DoDeviceReadyFilter(Toolkit::smart_ptr<Port> port);

    // One scan, as the thread runs it; public for the thread's tests.
    void Scan();
    // The thread's body: scans on request until discovery stops.
    int DoWork();

private:
    class Worker;

    void RequestRescan();
    bool IsRunningFlag();
    void NotifyFound(uint16_t id);
    void NotifyLost(uint16_t id);

    Toolkit::smart_ptr<HostOSNotificationListener> m_listener;
    Toolkit::Mutex m_rescanLock;
    bool m_rescan = false;
    Toolkit::Mutex m_runLock;
    Toolkit::Mutex m_runningLock;
    bool m_running = false;
    Toolkit::smart_ptr<Worker> m_worker;
    Toolkit::smart_ptr<IDecorator> m_decorator;
    bool m_decoratorFailed = false;
    Toolkit::smart_ptr<DeviceReadyFilter> m_filter;

    static Toolkit::smart_ptr<Discovery>* s_pInstance;
};

}  // namespace Detection
