/*
 * Runs a worker thread that scans for devices, keeps each port's status up to date and tells
 * listeners about ports found and lost. OnDiscoveryRunning starts and stops the thread; refreshes
 * and host notifications only set a rescan flag, which DoWork picks up to call Scan. Port data is
 * changed under a PortLocker, and listeners are called after that lock is released. The running
 * flag and the rescan flag each have their own lock.
 */
#include "portscan/Discovery.h"

#include <exception>

#include "portscan/DiscoveryControl.h"
#include "portscan/DiscoveryPluginManager.h"
#include "sqlwrap/DatabaseException.h"
#include "toolkit/BenchKnobs.h"
#include "toolkit/Inotify.h"
#include "toolkit/InstanceSlot.h"
#include "toolkit/Logger.h"

namespace Detection {

Toolkit::smart_ptr<Discovery>* Discovery::s_pInstance = nullptr;

class Discovery::Worker : public Toolkit::Thread {
public:
    explicit Worker(Discovery* owner) : m_owner(owner) {}
    // Waits for the thread to finish, since DoWork uses the owner through a raw pointer.
    ~Worker() override { Wait(); }

protected:
    int DoWork() override { return m_owner->DoWork(); }

private:
    Discovery* m_owner;
};

void Discovery::CreateInstance() {
    if (!Toolkit::IsInstalled(s_pInstance))
        Toolkit::InstallInstance(s_pInstance, new Toolkit::smart_ptr<Discovery>(new Discovery));
}

Toolkit::smart_ptr<Discovery> Discovery::GetInstance() { return Toolkit::CopyInstance(s_pInstance); }

void Discovery::ReleaseInstance() {
    delete Toolkit::TakeInstance(s_pInstance);
}

Discovery::Discovery() = default;

Discovery::~Discovery() {
    OnDiscoveryRunning(false);
    m_filter = Toolkit::smart_ptr<DeviceReadyFilter>();
    m_decorator = Toolkit::smart_ptr<IDecorator>();
    m_listener = Toolkit::smart_ptr<HostOSNotificationListener>();
}

// The flag is set before the thread starts, or DoWork would see false and leave at once. On
// stopping, it is cleared before Wait, which relies on the loop noticing it.
void Discovery::OnDiscoveryRunning(bool running) {
    {
        Toolkit::MutexLocker lock(m_runningLock);
        m_running = running;
    }
    // Serialises starting and stopping, and is held during Wait. The flag needs its separate lock
    // because the worker reads it while finishing; sharing this one would deadlock.
    Toolkit::MutexLocker lock(m_runLock);
    if (running) {
        if (!m_worker.IsValid()) {
            m_worker = new Worker(this);
            if (!m_worker->Run()) TK_LOG(0, L"Unable to start the discovery thread");
        }
        RequestRescan();
    } else if (m_worker.IsValid()) {
        m_worker->Wait();
        m_worker = Toolkit::smart_ptr<Worker>();
    }
}

void Discovery::RefreshNeeded() { RequestRescan(); }

void Discovery::NeedRescan() {
    TK_LOG(2, L"HostNotification::NeedRescan");
    RequestRescan();
}

// Requests merge: several made before the worker next looks lead to a single scan.
void Discovery::RequestRescan() {
    Toolkit::MutexLocker lock(m_rescanLock);
    m_rescan = true;
}

bool Discovery::IsRunningFlag() {
    Toolkit::MutexLocker lock(m_runningLock);
    return m_running;
}

// Thread body: subscribes to host notifications, scans on request until stopped, then reports the
// remaining ports as lost and unsubscribes.
int Discovery::DoWork() {
    Toolkit::smart_ptr<HostOSNotificationListenerEvent> self =
        GetInstance().StaticCast<HostOSNotificationListenerEvent>();
    try {
        m_listener = HostOSNotificationListener::CreateInstance();
        m_listener->AddListener(self);
        m_listener->Run();
    } catch (const Toolkit::InotifyException& e) {
        // Without notifications discovery still scans at start and on Refresh.
        TK_LOG(0, L"Host notifications unavailable, scanning on request only : " << e.GetMessage() << L" ("
                                                                                << e.GetErrorNumber() << L")");
        m_listener = Toolkit::smart_ptr<HostOSNotificationListener>();
    }

    for (;;) {
        if (!IsRunningFlag()) {
            // Leaves a request pending, so that a later run begins with a scan.
            RequestRescan();
            break;
        }
        bool scan = false;
        {
            // The flag is cleared before scanning, not after, so a request that arrives during a
            // scan causes another one instead of being lost.
            Toolkit::MutexLocker lock(m_rescanLock);
            scan = m_rescan;
            m_rescan = false;
        }
        if (scan)
            Scan();
        else
            Toolkit::Thread::Sleep(Toolkit::BenchPollMs(100));
    }

    // Every port announced found is matched by a lost one, so listeners that
    // built state on it (devices, started programs) can release it.
    for (uint16_t id = 0; id < PortManager::c_nPortCount; ++id) {
        // Noted under the port lock but announced after it is released, so a listener can lock the
        // same port.
        bool lost = false;
        {
            PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
            Toolkit::smart_ptr<Port> port = locker.GetPort();
            if (port.IsValid() && port->status.present) {
                port->status.present = false;
                lost = true;
            }
        }
        if (lost) {
            TK_LOG(2, L" > port lost : " << id);
            NotifyLost(id);
        }
    }

    if (m_listener.IsValid()) {
        m_listener->RemoveListener(self);
        m_listener = Toolkit::smart_ptr<HostOSNotificationListener>();
    }
    return 0;
}

// Works by mark and sweep: clears every "seen" mark, lets the discoverers set it again, then
// reports as lost the present ports that nobody marked.
void Discovery::Scan() {
    for (uint16_t id = 0; id < PortManager::c_nPortCount; ++id) {
        PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Port> port = locker.GetPort();
        if (port.IsValid()) port->status.seen = false;
    }

    DiscoveryControl::Configuration mask = DiscoveryControl::GetInstance()->GetConfiguration();
    PortStatus scratch;
    for (Toolkit::smart_ptr<IDiscoverer> discoverer : DiscoveryPluginManager::GetInstance()->GetDiscoverers()) {
        // A discoverer that is masked out, or whose Begin fails, marks nothing, so its ports are
        // reported lost at the end of this scan.
        if (!TakesPart(discoverer->GetConfiguration(), mask)) continue;
        if (!discoverer->Begin()) {
            TK_LOG(1, L"Unable to start discoverer " << discoverer->GetConfiguration());
            continue;
        }
        unsigned short id = 0;
        while (discoverer->FindNext(&id, &scratch)) {
            TK_LOG(2, L"  > port found : " << id << L" - " << scratch.instancePath << L" - " << scratch.devicePath
                                           << L" - " << scratch.extraText1);
            bool announce = false;
            {
                PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
                Toolkit::smart_ptr<Port> port = locker.GetPort();
                if (!port.IsValid()) {
                    TK_LOG(1, L"Unable to get port data for port " << id);
                } else if (port->status.present && port->status.instancePath == scratch.instancePath) {
                    // The same device is still on this port, so its status and decoration are
                    // kept. It is announced again only if its settings ask for a recheck.
                    port->status.seen = true;
                    announce = port->info.forcerecheck;
                } else {
                    // A new device, or a different one on this port. The copy overwrites the whole
                    // status, so the id and both flags must be set after it, and Decorate needs
                    // the new instance path.
                    port->status = scratch;
                    port->id = id;
                    port->status.present = true;
                    port->status.seen = true;
                    Decorate(port);
                    if (!DoDeviceReadyFilter(port)) {
                        TK_LOG(1, L"Port not ready : " << id);
                        // Clearing "present" makes the next scan treat the device as new and test
                        // it again, and keeps it from being reported lost without having been
                        // found.
                        port->status.present = false;
                    } else {
                        announce = true;
                    }
                }
            }
            if (announce) NotifyFound(id);
        }
        discoverer->End();
    }

    for (uint16_t id = 0; id < PortManager::c_nPortCount; ++id) {
        bool lost = false;
        {
            PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
            Toolkit::smart_ptr<Port> port = locker.GetPort();
            if (port.IsValid() && port->status.present && !port->status.seen) {
                port->status.present = false;
                lost = true;
            }
        }
        if (lost) {
            TK_LOG(2, L" > port lost : " << id);
            NotifyLost(id);
        }
    }
}

void Discovery::Decorate(Toolkit::smart_ptr<Port> port) {
    bool decorated = false;
    // A missing or damaged device database must not end the thread: the port
    // is then simply left undecorated (never checked) and logged.
    try {
        // Created at the first use and kept, so that the database isn't reopened for each port.
        if (!m_decorator.IsValid()) m_decorator = IDecorator::GetInstance();
        decorated = m_decorator->Decorate(port->status.instancePath, port->info);
    } catch (const Toolkit::smart_ptr<DB::DatabaseException>& e) {
        TK_LOG(0, L"Device database unusable : " << (e.IsValid() ? e->message() : TString<char>()));
        // Dropped after a failure, so the next port to be decorated opens the database afresh.
        m_decorator = Toolkit::smart_ptr<IDecorator>();
    } catch (const std::exception& e) {
        TK_LOG(0, L"Device database unusable : " << e.what());
        m_decorator = Toolkit::smart_ptr<IDecorator>();
    }
    // The info may still hold a previous device's settings; zero features marks it as undecorated.
    if (!decorated) port->info.features = 0;
}

bool Discovery::DoDeviceReadyFilter(Toolkit::smart_ptr<Port> port) {
    // Undecorated ports pass as ready, because their waitallready value may be stale. The filter
    // is created only once a port needs it.
    if (port->info.features == 0 || !port->info.waitallready) return true;
    if (!m_filter.IsValid()) m_filter = DeviceReadyFilter::Create();
    return m_filter->IsDeviceReady(port);
}

void Discovery::NotifyFound(uint16_t id) {
    Notify([id](Toolkit::smart_ptr<DiscoveryEvent>& l) { l->OnPortFound(id); });
}

void Discovery::NotifyLost(uint16_t id) {
    Notify([id](Toolkit::smart_ptr<DiscoveryEvent>& l) { l->OnPortLost(id); });
}

}  // namespace Detection
