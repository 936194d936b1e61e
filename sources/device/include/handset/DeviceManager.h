#pragma once

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "handset/Device.h"
#include "handset/DeviceEvent.h"
#include "portscan/DiscoveryEvents.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

// A modem whose device failed to initialise on the ports it holds.
class GhostDevice {
public:
    GhostDevice(unsigned long long imei, const TString<wchar_t>& name, unsigned short port, InitializationStep step);
    void AddPort(unsigned short port);
    void RemovePort(unsigned short port);
    bool HasPort() const;
    unsigned long long GetImei() const { return m_imei; }
    const TString<wchar_t>& GetName() const { return m_name; }
    InitializationStep GetStep() const { return m_step; }

private:
    unsigned long long m_imei;
    TString<wchar_t> m_name;
    mutable Toolkit::Mutex m_mutex;
    std::set<unsigned short> m_ports;
    InitializationStep m_step;
};

// Turns discovered ports into devices and is the one notifier of device events.
// Every event is delivered under the manager lock, then the listener list's
// lock, and never under the lock of the device it is about.
class DeviceManager : public Detection::DiscoveryEvent, public Toolkit::EventNotifier<DeviceEvent> {
public:
    using DevicesMap = std::map<unsigned long long, Toolkit::smart_ptr<Device>>;

    static void CreateInstance();
    // Empty outside CreateInstance..ReleaseInstance.
    static Toolkit::smart_ptr<DeviceManager> GetInstance();
    // Clears the device and port maps, then drops the singleton's handle.
    static void ReleaseInstance();

    // What each new device runs on its added ports.
    using InitializersFactory = std::function<std::vector<Toolkit::smart_ptr<DeviceInitializer>>(Device&)>;

    DeviceManager();
    ~DeviceManager() override;

    void SetInitializersFactory(InitializersFactory factory);

    Toolkit::smart_ptr<Device> GetDevice(unsigned long long imei);
    void GetDevicesMap(DevicesMap& devices);
    size_t GetGhostCount();
    Toolkit::smart_ptr<GhostDevice> GetGhost(unsigned long long imei);
    std::set<unsigned short> GetWaitingPorts();

    // The manager's lock, for a device that lets it go while it waits for
    // the user (Device::WaitForCode); nothing else takes it from outside.
    const Toolkit::Mutex& GetLock() const { return m_lock; }
    // Ports that arrived while their device was initialising another port.
    std::set<unsigned short> GetPortsParkedWhileInitialising();

    void OnPortFound(uint16_t port) override;
    void OnPortLost(uint16_t port) override;
    // The caller holds the manager lock.
    void RemoveGhostPort(unsigned short port, unsigned long long imei);

    void SendDeviceEventDeviceFound(Device& device);
    void SendDeviceEventDeviceLost(Device& device);
    void SendDeviceEventDeviceUpdated(Device& device);
    void SendDeviceEventPortAdded(Device& device, unsigned short port);
    void SendDeviceEventPortLost(Device& device, unsigned short port);
    void SendDeviceEventPortInitProgress(Device& device, unsigned short port, InitializationStep step);
    void SendDeviceEventDeviceInitCompleted(Device& device);
    void SendDeviceEventPinCodeRequested(Device& device, SecurityCode code, unsigned int attempts, TString<char>& pin,
                                         bool& previousRefused, bool& cancel);
    void SendDeviceEventPukCodeRequested(Device& device, SecurityCode code, unsigned int attempts,
                                         TString<char>& puk, TString<char>& pin, bool& previousRefused,
                                         bool& cancel);
    void SendDeviceEventPinPukCodeRequestCancelled(Device& device);
    void SendDeviceEventDeviceInformationUpdated(Device& device);
    void SendDeviceEventGhostDeviceFound(GhostDevice& ghost);
    void SendDeviceEventGhostDeviceLost(GhostDevice& ghost);

private:
    template <class Fn>
    void Deliver(Fn&& fn) {
        Toolkit::MutexLocker lock(m_lock);
        Notify([&fn](Toolkit::smart_ptr<DeviceEvent>& listener) { fn(*listener); });
    }
    // A device's event goes out with every hold the calling thread has on
    // that device's lock let go, and taken back once all listeners ran (under
    // the manager lock when the caller holds it, the documented order):
    // listeners call back into the device, or end work whose thread is
    // waiting for it, and the device's lock must not sit in between.
    template <class Fn>
    void DeliverFor(Device& device, Fn&& fn) {
        Toolkit::MutexReleaser released(device.GetLock());
        Deliver(std::forward<Fn>(fn));
    }
    // The port's device, new or existing; true when the port joined it.
    void HandleIdentifiedPort(unsigned short port, const Detection::Port& record,
                              std::vector<Toolkit::smart_ptr<Device>>& touched);
    void HandleAnonymousPort(unsigned short port, const TString<wchar_t>& parentPath,
                             std::vector<Toolkit::smart_ptr<Device>>& touched);
    void HandlePort(unsigned short port, std::vector<Toolkit::smart_ptr<Device>>& touched);
    // Whether a device of this modem is running its initializers (its locks
    // are let go while it waits for a code): a port of it found meanwhile waits.
    bool IsInitialising(unsigned long long imei);
    // Ports parked while their device initialised, taken up once it is done.
    void RetryParkedPorts(std::vector<Toolkit::smart_ptr<Device>>& touched);

    DevicesMap m_devices;
    std::map<unsigned long long, Toolkit::smart_ptr<GhostDevice>> m_ghosts;
    std::set<unsigned short> m_waiting;
    std::set<unsigned short> m_parkedWhileInitialising;
    // New devices running the initializers of their first port, by IMEI.
    std::map<unsigned long long, Toolkit::smart_ptr<Device>> m_initialising;
    std::map<unsigned short, Toolkit::smart_ptr<Device>> m_ports;
    Toolkit::Mutex m_lock;
    InitializersFactory m_initializers;

    static Toolkit::smart_ptr<DeviceManager>* s_pInstance;
};

}  // namespace Devices
