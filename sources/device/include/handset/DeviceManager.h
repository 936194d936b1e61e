#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "handset/Device.h"
#include "handset/DeviceEvent.h"
#include "portscan/DiscoveryEvents.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/LingeringThreads.h"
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
//
// Threads. Discovery calls OnPortFound inside its own listener notifications,
// so a found port is taken up on a thread of its own (one per port at a time,
// TakePort): a device's initialisation waits for AT jobs and for the user's
// code, and discovery must go on meanwhile (a lost port, a stop). OnPortLost
// runs on discovery's thread; each event goes out on the thread that caused
// it (a port's thread, discovery's, a channel worker's).
//
// Locks, in the order they are taken:
//   1. the manager lock (m_lock): the maps and sets below, event delivery;
//   2. the intake lock (m_intakeMutex): the port threads' records and the
//      ports initialising, a leaf under the manager lock (taken alone by
//      OnPortFound and StopIntake);
//   3. a device's lock (Device::GetLock), never held while its events are
//      delivered (DeliverFor lets it go);
//   4. a port's entry (Detection::PortLocker), held only to copy or compare
//      a record;
//   5. the listener list's lock, while the listeners run.
// Waits: a device's initialisation waits for its jobs and for the user's code
// (Device::WaitForJob, WaitForCode, Device::Unlocked) with none of these held
// (the manager lock and the device's lock are let go, whatever the depth);
// OnPortLost withdraws such a wait (Device::AbortInitialisation) and waits
// for nothing; StopIntake withdraws them all (Device::Withdraw) under the
// intake lock alone, so that a thread holding the manager lock (an event's
// listener that waits) cannot hold the close. No lock is held while a port's
// thread is joined (StopIntake, ReleaseInstance).
// A lost port's channel may still run a job that takes its time to end (a
// dial-up connection hanging up): it is stopped on a thread of its own, which
// holds its device meanwhile, so that the losses after it (and the device's
// own loss) are announced at once. The retiring threads' lock is a leaf.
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

    // Waits until the channels and devices of lost ports have been retired.
    // A retired channel may still hold its last job, whose code can live in a
    // plug-in: called before such plug-ins are unloaded. No lock held.
    void JoinRetired() { m_retiring.JoinAll(); }
    // As JoinRetired, for at most `bound`: a job that ignores its cancellation
    // (stuck on a lost port) must not hold the program's close for good. Past
    // the bound the retirements still running are let go (never joined: the
    // process is ending), `running` names their jobs, and false is returned.
    bool JoinRetired(std::chrono::milliseconds bound, std::vector<std::string>& running);
    // Whether a retirement is still stopping its channels or devices (let go ones included).
    bool IsRetiring();
    // Stops taking ports up: the initialisations under way are withdrawn
    // (their jobs cancelled) and no new one begins; then waits for the ports'
    // threads to end, for at most `bound`. Past it `running` names what they
    // still run (an initialisation and the job it waits for) and false is
    // returned: those threads are joined only by ReleaseInstance, which a
    // program closing within its bound must then not reach. No lock held.
    bool StopIntake(std::chrono::milliseconds bound, std::vector<std::string>& running);

    Toolkit::smart_ptr<Device> GetDevice(unsigned long long imei);
    void GetDevicesMap(DevicesMap& devices);
    size_t GetGhostCount();
    Toolkit::smart_ptr<GhostDevice> GetGhost(unsigned long long imei);
    std::set<unsigned short> GetWaitingPorts();

    // The manager's lock, for a device's initialisation that lets it go while
    // it waits (Device::Unlocked); nothing else takes it from outside.
    const Toolkit::Mutex& GetLock() const { return m_lock; }
    // Ports that arrived while their device was initialising another port.
    std::set<unsigned short> GetPortsParkedWhileInitialising();

    // Hands the port to its thread and returns.
    void OnPortFound(uint16_t port) override;
    // Takes up a found port on the calling thread: what the port's thread runs.
    void TakePort(uint16_t port);
    // A device left without an AT port is lost with the ports it has left
    // (they wait for the modem's AT ports to come back as a new device).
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
    // `losses`: how many times the port was lost before it was announced.
    void TakePort(uint16_t port, uint64_t losses);
    void RunIntake(unsigned short port);
    // Ends every port's thread: their initialisations are withdrawn, no new one starts.
    void StopIntake();
    bool IsIntakeStopped();
    // device->AddPort(port), the port noted as initialising meanwhile (for
    // StopIntake's names). The caller holds the manager lock.
    bool InitialisePort(Toolkit::smart_ptr<Device> device, unsigned short port);

    // One port's thread: it takes the port up again while it was announced
    // again meanwhile.
    struct Intake {
        std::thread thread;
        uint64_t losses = 0;  // of the last announcement
        bool again = false;
        bool done = false;
    };
    // Stops lost ports' channels, then lets their devices go; joined by
    // ReleaseInstance and the destructor (all), and by each new loss (the done ones).
    void RetireLater(std::vector<Toolkit::smart_ptr<CommunicationChannel>> channels,
                     std::vector<Toolkit::smart_ptr<Device>> devices);
    Toolkit::LingeringThreads m_retiring;
    // What each retirement is stopping now (the class of the job its channel
    // runs), by retirement; held by the retiring threads too, which may outlive
    // the manager once let go. Its mutex is a leaf, as the retiring threads' lock.
    struct RetiringJobs {
        std::mutex mutex;
        uint64_t next = 0;
        std::map<uint64_t, std::string> running;
    };
    std::shared_ptr<RetiringJobs> m_retiringJobs{std::make_shared<RetiringJobs>()};

    std::mutex m_intakeMutex;
    std::condition_variable m_intakeEnded;  // a port's thread is done
    std::map<unsigned short, Intake> m_intake;
    // The ports whose initialisation runs now, with their device (InitialisePort).
    std::map<unsigned short, Toolkit::smart_ptr<Device>> m_portsInitialising;
    std::map<unsigned short, uint64_t> m_losses;
    bool m_intakeStopped = false;

    DevicesMap m_devices;
    std::map<unsigned long long, Toolkit::smart_ptr<GhostDevice>> m_ghosts;
    std::set<unsigned short> m_waiting;
    std::set<unsigned short> m_parkedWhileInitialising;
    // A ghost device was made: discovery is asked to look again once the
    // manager lock is let go (never under it: discovery calls in under its own).
    bool m_refreshWanted = false;
    // New devices running the initializers of their first port, by IMEI.
    std::map<unsigned long long, Toolkit::smart_ptr<Device>> m_initialising;
    std::map<unsigned short, Toolkit::smart_ptr<Device>> m_ports;
    Toolkit::Mutex m_lock;
    InitializersFactory m_initializers;

    static Toolkit::smart_ptr<DeviceManager>* s_pInstance;
};

}  // namespace Devices
