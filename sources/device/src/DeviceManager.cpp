#include "handset/DeviceManager.h"

#include "toolkit/InstanceSlot.h"

#include <cwctype>
#include <string>
#include <utility>

#include "handset/DriverManager.h"
#include "portscan/DiscoveryControl.h"
#include "sqlwrap/DatabaseException.h"
#include "toolkit/Logger.h"
#include "toolkit/Thread.h"
#include "toolkit/UTF8.h"

namespace Devices {

namespace {

// Parent paths of one modem's interfaces, compared without regard to case. An
// unknown (empty) path ties a port to nothing.
bool SameParent(const TString<wchar_t>& a, const TString<wchar_t>& b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    }
    return true;
}

unsigned int Id(unsigned short port) { return port; }

}  // namespace

GhostDevice::GhostDevice(unsigned long long imei, const TString<wchar_t>& name, unsigned short port,
                         InitializationStep step)
    : m_imei(imei), m_name(name), m_ports{port}, m_step(step) {}

void GhostDevice::AddPort(unsigned short port) {
    Toolkit::MutexLocker lock(m_mutex);
    m_ports.insert(port);
}

void GhostDevice::RemovePort(unsigned short port) {
    Toolkit::MutexLocker lock(m_mutex);
    m_ports.erase(port);
}

bool GhostDevice::HasPort() const {
    Toolkit::MutexLocker lock(m_mutex);
    return !m_ports.empty();
}

Toolkit::smart_ptr<DeviceManager>* DeviceManager::s_pInstance = nullptr;

void DeviceManager::CreateInstance() {
    if (!Toolkit::IsInstalled(s_pInstance))
        Toolkit::InstallInstance(s_pInstance, new Toolkit::smart_ptr<DeviceManager>(new DeviceManager()));
}

Toolkit::smart_ptr<DeviceManager> DeviceManager::GetInstance() { return Toolkit::CopyInstance(s_pInstance); }

void DeviceManager::ReleaseInstance() {
    Toolkit::smart_ptr<DeviceManager> manager = Toolkit::CopyInstance(s_pInstance);
    if (!manager.IsValid()) return;
    // The ports' threads use the instance: they end while it is whole.
    manager->StopIntake();
    manager->m_retiring.JoinAll();
    DevicesMap devices;
    std::map<unsigned short, Toolkit::smart_ptr<Device>> ports;
    {
        Toolkit::MutexLocker lock(manager->m_lock);
        devices.swap(manager->m_devices);
        ports.swap(manager->m_ports);
    }
    // Devices no one else holds stop their channels here, with no lock held
    // (their last events still find the manager).
    devices.clear();
    ports.clear();
    delete Toolkit::TakeInstance(s_pInstance);
}

DeviceManager::DeviceManager() = default;
DeviceManager::~DeviceManager() {
    StopIntake();
    m_retiring.JoinAll();
}

void DeviceManager::SetInitializersFactory(InitializersFactory factory) {
    Toolkit::MutexLocker lock(m_lock);
    m_initializers = std::move(factory);
}

Toolkit::smart_ptr<Device> DeviceManager::GetDevice(unsigned long long imei) {
    Toolkit::MutexLocker lock(m_lock);
    auto it = m_devices.find(imei);
    return it == m_devices.end() ? Toolkit::smart_ptr<Device>() : it->second;
}

void DeviceManager::GetDevicesMap(DevicesMap& devices) {
    devices.clear();
    Toolkit::MutexLocker lock(m_lock);
    devices = m_devices;
}

size_t DeviceManager::GetGhostCount() {
    Toolkit::MutexLocker lock(m_lock);
    return m_ghosts.size();
}

Toolkit::smart_ptr<GhostDevice> DeviceManager::GetGhost(unsigned long long imei) {
    Toolkit::MutexLocker lock(m_lock);
    auto it = m_ghosts.find(imei);
    return it == m_ghosts.end() ? Toolkit::smart_ptr<GhostDevice>() : it->second;
}

std::set<unsigned short> DeviceManager::GetWaitingPorts() {
    Toolkit::MutexLocker lock(m_lock);
    return m_waiting;
}

std::set<unsigned short> DeviceManager::GetPortsParkedWhileInitialising() {
    Toolkit::MutexLocker lock(m_lock);
    return m_parkedWhileInitialising;
}

void DeviceManager::OnPortFound(uint16_t port) {
    std::lock_guard<std::mutex> lock(m_intakeMutex);
    if (m_intakeStopped) return;
    Intake& intake = m_intake[port];
    intake.losses = m_losses[port];
    if (intake.thread.joinable() && !intake.done) {
        intake.again = true;
        return;
    }
    // A thread that is done has returned from RunIntake: joined at once.
    if (intake.thread.joinable()) intake.thread.join();
    intake.again = false;
    intake.done = false;
    intake.thread = std::thread(&DeviceManager::RunIntake, this, port);
}

void DeviceManager::RunIntake(unsigned short port) {
    Toolkit::Thread::SetCurrentName("port intake");
    uint64_t losses = 0;
    {
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        losses = m_intake[port].losses;
    }
    for (;;) {
        TakePort(port, losses);
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        Intake& intake = m_intake[port];
        if (!intake.again || m_intakeStopped) {
            intake.done = true;
            m_intakeEnded.notify_all();
            return;
        }
        intake.again = false;
        losses = intake.losses;
    }
}

bool DeviceManager::InitialisePort(Toolkit::smart_ptr<Device> device, unsigned short port) {
    bool stopped = false;
    {
        // Noted under the flag's lock: StopIntake withdraws it, or it sees the flag.
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        stopped = m_intakeStopped;
        m_portsInitialising[port] = device;
    }
    if (stopped) device->Withdraw();
    const bool added = device->AddPort(port);
    std::lock_guard<std::mutex> lock(m_intakeMutex);
    m_portsInitialising.erase(port);
    return added;
}

void DeviceManager::StopIntake() {
    std::vector<std::string> running;
    StopIntake(std::chrono::milliseconds::max(), running);
}

bool DeviceManager::StopIntake(std::chrono::milliseconds bound, std::vector<std::string>& running) {
    running.clear();
    std::map<unsigned short, Toolkit::smart_ptr<Device>> withdrawn;
    {
        // Not under the manager lock, which a thread delivering an event may
        // hold for long: the initialisations noted before the flag are
        // withdrawn here, a later one withdraws itself (InitialisePort).
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        m_intakeStopped = true;
        withdrawn = m_portsInitialising;
    }
    for (auto& entry : withdrawn) entry.second->Withdraw();
    const bool forever = bound == std::chrono::milliseconds::max();
    const auto deadline = forever ? std::chrono::steady_clock::time_point::max()
                                  : std::chrono::steady_clock::now() + bound;
    // A port's thread that is done has returned from RunIntake, or is about
    // to; the calling thread may be one (the last handle went there).
    const auto ended = [](const Intake& intake) {
        return !intake.thread.joinable() || intake.done || intake.thread.get_id() == std::this_thread::get_id();
    };
    std::map<unsigned short, Intake> finished;
    std::map<unsigned short, Toolkit::smart_ptr<Device>> initialising;
    {
        std::unique_lock<std::mutex> lock(m_intakeMutex);
        const auto allEnded = [&] {
            for (const auto& entry : m_intake)
                if (!ended(entry.second)) return false;
            return true;
        };
        if (forever)
            m_intakeEnded.wait(lock, allEnded);
        else
            m_intakeEnded.wait_until(lock, deadline, allEnded);
        for (auto it = m_intake.begin(); it != m_intake.end();) {
            if (!ended(it->second)) {
                running.push_back("the intake of port " + std::to_string(it->first));
                ++it;
                continue;
            }
            finished.insert(std::move(*it));
            it = m_intake.erase(it);
        }
        if (!running.empty()) initialising = m_portsInitialising;
    }
    for (auto& entry : finished) {
        if (!entry.second.thread.joinable()) continue;
        // The last handle may go on a port's thread: that one is let go.
        if (entry.second.thread.get_id() == std::this_thread::get_id())
            entry.second.thread.detach();
        else
            entry.second.thread.join();
    }
    if (running.empty()) return true;
    // What a port's thread still runs, said by the initialisations under way
    // (one thread may run another port's, parked behind it).
    if (!initialising.empty()) running.clear();
    for (auto& entry : initialising) {
        std::string name = "the initialisation of port " + std::to_string(entry.first);
        const std::string wait = entry.second->GetInitialisationWait();
        running.push_back(wait.empty() ? name : name + " (" + wait + ")");
    }
    return false;
}

bool DeviceManager::IsIntakeStopped() {
    std::lock_guard<std::mutex> lock(m_intakeMutex);
    return m_intakeStopped;
}

void DeviceManager::TakePort(uint16_t port) {
    uint64_t losses = 0;
    {
        std::lock_guard<std::mutex> lock(m_intakeMutex);
        losses = m_losses[port];
    }
    TakePort(port, losses);
}

void DeviceManager::TakePort(uint16_t port, uint64_t losses) {
    // Devices touched here keep the channels their ports left, and a device
    // that failed its first port is dropped, only once every lock is free:
    // a channel waits for its running job, which may send an event.
    std::vector<Toolkit::smart_ptr<Device>> touched;
    bool refresh = false;
    {
        Toolkit::MutexLocker lock(m_lock);
        bool lost = false;
        {
            // OnPortLost counts under the manager lock: a loss after the
            // announcement and before this point is seen here.
            std::lock_guard<std::mutex> intake(m_intakeMutex);
            lost = m_losses[port] != losses;
        }
        if (!lost) {
            HandlePort(port, touched);
            RetryParkedPorts(touched);
        }
        refresh = std::exchange(m_refreshWanted, false);
    }
    if (refresh) {
        Toolkit::smart_ptr<Detection::DiscoveryControl> control = Detection::DiscoveryControl::GetInstance();
        if (control.IsValid()) control->Refresh();
    }
    for (auto& device : touched) device->ReleaseRetiredChannels();
}

void DeviceManager::HandlePort(unsigned short port, std::vector<Toolkit::smart_ptr<Device>>& touched) {
    // Stopping: no initialisation begins that nothing would withdraw.
    if (IsIntakeStopped()) return;
    // Work on a copy of the record: holding this port's entry while
    // another port's entry is taken would order the two locks one way
    // here and the other way for the next port.
    Detection::Port record;
    {
        Detection::PortLocker locker(port, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> entry = locker.GetPort();
        if (!entry.IsValid()) return;
        record = *entry;
    }
    if (record.info.imei == 0) {
        HandleAnonymousPort(port, record.status.parentPath, touched);
    } else if (IsInitialising(record.info.imei)) {
        TK_LOG(2, L"Port " << Id(port) << L" waits for its device's initialisation");
        m_parkedWhileInitialising.insert(port);
    } else {
        HandleIdentifiedPort(port, record, touched);
    }
}

bool DeviceManager::IsInitialising(unsigned long long imei) {
    if (m_initialising.count(imei) != 0) return true;
    auto known = m_devices.find(imei);
    return known != m_devices.end() && known->second->IsInitialising();
}

void DeviceManager::RetryParkedPorts(std::vector<Toolkit::smart_ptr<Device>>& touched) {
    // Each pass takes up the ports whose device is free again; a port may
    // park again behind a device it starts initialising.
    bool progress = true;
    while (progress) {
        progress = false;
        for (unsigned short parked : std::set<unsigned short>(m_parkedWhileInitialising)) {
            unsigned long long imei = 0;
            TString<wchar_t> parent;
            {
                Detection::PortLocker locker(parked, Toolkit::INFINITE_TIMEOUT);
                Toolkit::smart_ptr<Detection::Port> entry = locker.GetPort();
                if (!entry.IsValid()) {
                    m_parkedWhileInitialising.erase(parked);
                    continue;
                }
                imei = entry->info.imei;
                parent = entry->status.parentPath;
            }
            bool busy = imei != 0 ? IsInitialising(imei) : false;
            if (imei == 0) {
                for (auto& entry : m_ports) {
                    if (!entry.second->IsInitialising()) continue;
                    Detection::PortLocker locker(entry.first, Toolkit::INFINITE_TIMEOUT);
                    Toolkit::smart_ptr<Detection::Port> owned = locker.GetPort();
                    if (owned.IsValid() && SameParent(owned->status.parentPath, parent)) busy = true;
                }
            }
            if (busy) continue;
            m_parkedWhileInitialising.erase(parked);
            HandlePort(parked, touched);
            progress = true;
            break;
        }
    }
}

void DeviceManager::HandleIdentifiedPort(unsigned short port, const Detection::Port& record,
                                         std::vector<Toolkit::smart_ptr<Device>>& touched) {
    const unsigned long long imei = record.info.imei;
    auto known = m_devices.find(imei);
    if (known != m_devices.end()) {
        Toolkit::smart_ptr<Device> device = known->second;
        touched.push_back(device);
        TK_LOG(2, L"Adding port " << Id(port) << L" to device " << device->GetManufacturer() << L" "
                                  << device->GetModel());
        if (InitialisePort(device, port)) {
            if (m_devices.find(imei) == m_devices.end() || m_devices[imei] != device) {
                // The device went while this port initialised (its locks were let go).
                return;
            }
            RemoveGhostPort(port, imei);
            m_ports[port] = device;
        } else {
            TK_LOG(1, L"Unable to add port " << Id(port) << L" to device " << device->GetManufacturer() << L" "
                                             << device->GetModel());
        }
        return;
    }
    try {
        TK_LOG(2, L"Creating device " << record.info.manufacturer << L" " << record.info.model);
        Toolkit::smart_ptr<DriverManager> drivers = DriverManager::GetInstance();
        if (!drivers.IsValid()) return;
        Toolkit::smart_ptr<Parameters> parameters = drivers->Find(record.info.manufacturer, record.info.model);
        if (!parameters.IsValid()) return;
        Toolkit::smart_ptr<Device> device(new Device(record.info.manufacturer, record.info.model, imei, parameters));
        touched.push_back(device);
        if (m_initializers) device->SetInitializers(m_initializers(*device));
        m_initialising[imei] = device;
        bool added = InitialisePort(device, port);
        m_initialising.erase(imei);
        if (!added && device->WasInitialisationAborted()) {
            // The port went while the user was asked for a code: nothing to keep.
            TK_LOG(1, L"Port " << Id(port) << L" lost during its initialisation");
            return;
        }
        if (!added) {
            TK_LOG(1, L"Unable to create device " << record.info.manufacturer << L" " << record.info.model << L" "
                                                  << Id(port));
            auto ghost = m_ghosts.find(imei);
            if (ghost != m_ghosts.end()) {
                ghost->second->AddPort(port);
            } else {
                Toolkit::smart_ptr<GhostDevice> fresh(
                    new GhostDevice(imei, parameters->GetBrandedFullName(), port, device->GetInitializationStatus()));
                m_ghosts[imei] = fresh;
                SendDeviceEventGhostDeviceFound(*fresh);
            }
            // Asked once the manager lock is let go (TakePort): discovery
            // calls this manager under its own locks.
            m_refreshWanted = true;
            return;
        }
        RemoveGhostPort(port, imei);
        m_devices[imei] = device;
        SendDeviceEventDeviceFound(*device);
        m_ports[port] = device;
        // Parked ports of the same modem join the new device.
        std::vector<unsigned short> taken;
        for (unsigned short parked : m_waiting) {
            {
                // Released before AddPort, which takes the device lock and
                // then the port's entry.
                Detection::PortLocker locker(parked, Toolkit::INFINITE_TIMEOUT);
                Toolkit::smart_ptr<Detection::Port> other = locker.GetPort();
                if (!other.IsValid() || !SameParent(other->status.parentPath, record.status.parentPath)) continue;
            }
            if (InitialisePort(device, parked)) {
                m_ports[parked] = device;
                taken.push_back(parked);
            } else {
                TK_LOG(1, L"Unable to add port " << Id(parked) << L" to device " << device->GetManufacturer() << L" "
                                                 << device->GetModel());
            }
        }
        for (unsigned short parked : taken) m_waiting.erase(parked);
    } catch (Toolkit::smart_ptr<DB::DatabaseException>& e) {
        TString<wchar_t> message = Toolkit::UTF8::ToUNICODE(e->message());
        TK_LOG(0, L"Unable to read the device database: " << message);
        Deliver([&](DeviceEvent& listener) { listener.OnError(DeviceDatabaseUnreadable, message); });
    }
}

void DeviceManager::HandleAnonymousPort(unsigned short port, const TString<wchar_t>& parentPath,
                                        std::vector<Toolkit::smart_ptr<Device>>& touched) {
    for (auto& entry : m_ports) {
        Toolkit::smart_ptr<Device> device = entry.second;
        {
            Detection::PortLocker locker(entry.first, Toolkit::INFINITE_TIMEOUT);
            Toolkit::smart_ptr<Detection::Port> owned = locker.GetPort();
            if (!owned.IsValid() || !SameParent(owned->status.parentPath, parentPath)) continue;
        }
        if (device->IsInitialising()) {
            // Its locks are let go while it waits for a code: join once it is done.
            m_parkedWhileInitialising.insert(port);
            return;
        }
        touched.push_back(device);
        if (InitialisePort(device, port)) {
            m_ports[port] = device;
            return;
        }
    }
    m_waiting.insert(port);
}

void DeviceManager::OnPortLost(uint16_t port) {
    TK_LOG(2, L"DeviceManager::OnPortLost(" << Id(port) << L")");
    std::vector<Toolkit::smart_ptr<CommunicationChannel>> retired;
    std::vector<Toolkit::smart_ptr<Device>> lost;
    std::vector<Toolkit::smart_ptr<GhostDevice>> lostGhosts;
    // Devices whose channels retire: kept until those have stopped.
    std::vector<Toolkit::smart_ptr<Device>> holders;
    {
        Toolkit::MutexLocker lock(m_lock);
        {
            std::lock_guard<std::mutex> intake(m_intakeMutex);
            ++m_losses[port];
            // A pending second announcement is of a port that is gone.
            auto it = m_intake.find(port);
            if (it != m_intake.end()) it->second.again = false;
        }
        // A device waiting for a code on this port ends its initialisation
        // when it takes its locks back.
        for (auto& entry : m_initialising) entry.second->AbortInitialisation(port);
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            Toolkit::smart_ptr<Device> device = it->second;
            device->AbortInitialisation(port);
            const size_t retiredBefore = retired.size();
            const bool had = device->RemovePort(port, retired);
            if (had && device->HasPort() && !device->IsInitialising() &&
                (device->GetChannelFeatures() & ATCommunicationJob::c_atFeature) == 0) {
                // Nothing left to talk to the modem through: its other ports
                // (a network interface) wait for its AT ports to come back.
                TK_LOG(1, L"Device " << device->GetImei() << L" has no AT port left");
                for (unsigned short other : device->GetPorts()) {
                    device->RemovePort(other, retired);
                    m_ports.erase(other);
                    m_waiting.insert(other);
                }
            }
            if (retired.size() != retiredBefore) holders.push_back(device);
            if (device->HasPort()) {
                ++it;
                continue;
            }
            device->AbortInitialisation();
            SendDeviceEventDeviceLost(*device);
            lost.push_back(device);
            it = m_devices.erase(it);
        }
        for (auto it = m_ghosts.begin(); it != m_ghosts.end();) {
            it->second->RemovePort(port);
            if (it->second->HasPort()) {
                ++it;
                continue;
            }
            SendDeviceEventGhostDeviceLost(*it->second);
            lostGhosts.push_back(it->second);
            it = m_ghosts.erase(it);
        }
        m_ports.erase(port);
        m_waiting.erase(port);
        m_parkedWhileInitialising.erase(port);
    }
    // Channels stop, and lost devices go, with no lock held: a running job may
    // still be sending an event under the manager lock. A channel waits for
    // its running job, so that waits elsewhere than on this thread.
    if (retired.empty()) {
        lost.clear();
        return;
    }
    RetireLater(std::move(retired), std::move(holders));
    lost.clear();
}

void DeviceManager::RetireLater(std::vector<Toolkit::smart_ptr<CommunicationChannel>> channels,
                                std::vector<Toolkit::smart_ptr<Device>> devices) {
    std::shared_ptr<RetiringJobs> jobs = m_retiringJobs;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(jobs->mutex);
        id = ++jobs->next;
    }
    m_retiring.Start([channels = std::move(channels), devices = std::move(devices), jobs, id]() mutable {
        // A channel stops once its running job has ended: that job is the one
        // a stuck retirement waits for.
        for (Toolkit::smart_ptr<CommunicationChannel>& channel : channels) {
            std::string name = channel->RunningJobName();
            {
                std::lock_guard<std::mutex> lock(jobs->mutex);
                jobs->running[id] = name.empty() ? "a channel with no job" : name;
            }
            channel = Toolkit::smart_ptr<CommunicationChannel>();
        }
        channels.clear();
        {
            std::lock_guard<std::mutex> lock(jobs->mutex);
            jobs->running[id] = "the lost devices";
        }
        devices.clear();
        std::lock_guard<std::mutex> lock(jobs->mutex);
        jobs->running.erase(id);
    });
}

bool DeviceManager::IsRetiring() {
    std::lock_guard<std::mutex> lock(m_retiringJobs->mutex);
    return !m_retiringJobs->running.empty();
}

bool DeviceManager::JoinRetired(std::chrono::milliseconds bound, std::vector<std::string>& running) {
    running.clear();
    if (m_retiring.JoinAllWithin(bound)) return true;
    {
        std::lock_guard<std::mutex> lock(m_retiringJobs->mutex);
        for (const auto& entry : m_retiringJobs->running) running.push_back(entry.second);
    }
    m_retiring.LetGo();
    return false;
}

void DeviceManager::RemoveGhostPort(unsigned short port, unsigned long long imei) {
    auto it = m_ghosts.find(imei);
    if (it == m_ghosts.end()) return;
    it->second->RemovePort(port);
    if (it->second->HasPort()) return;
    Toolkit::smart_ptr<GhostDevice> ghost = it->second;
    SendDeviceEventGhostDeviceLost(*ghost);
    m_ghosts.erase(it);
}

void DeviceManager::SendDeviceEventDeviceFound(Device& device) {
    DeliverFor(device, [&](DeviceEvent& l) { l.OnDeviceFound(device); });
}
void DeviceManager::SendDeviceEventDeviceLost(Device& device) {
    DeliverFor(device, [&](DeviceEvent& l) { l.OnDeviceLost(device); });
}
void DeviceManager::SendDeviceEventDeviceUpdated(Device& device) {
    DeliverFor(device, [&](DeviceEvent& l) { l.OnDeviceUpdated(device); });
}
void DeviceManager::SendDeviceEventPortAdded(Device& device, unsigned short port) {
    DeliverFor(device, [&](DeviceEvent& l) { l.OnPortAdded(device, port); });
}
void DeviceManager::SendDeviceEventPortLost(Device& device, unsigned short port) {
    DeliverFor(device, [&](DeviceEvent& l) { l.OnPortLost(device, port); });
}
void DeviceManager::SendDeviceEventPortInitProgress(Device& device, unsigned short port, InitializationStep step) {
    DeliverFor(device, [&](DeviceEvent& l) { l.OnPortInitProgress(device, port, step); });
}
void DeviceManager::SendDeviceEventDeviceInitCompleted(Device& device) {
    DeliverFor(device, [&](DeviceEvent& l) { l.OnDeviceInitCompleted(device); });
}
void DeviceManager::SendDeviceEventPinCodeRequested(Device& device, SecurityCode code, unsigned int attempts,
                                                    TString<char>& pin, bool& previousRefused, bool& cancel) {
    DeliverFor(device,
               [&](DeviceEvent& l) { l.OnPinCodeRequested(device, code, attempts, pin, previousRefused, cancel); });
}
void DeviceManager::SendDeviceEventPukCodeRequested(Device& device, SecurityCode code, unsigned int attempts,
                                                    TString<char>& puk, TString<char>& pin, bool& previousRefused,
                                                    bool& cancel) {
    DeliverFor(device, [&](DeviceEvent& l) {
        l.OnPukCodeRequested(device, code, attempts, puk, pin, previousRefused, cancel);
    });
}
void DeviceManager::SendDeviceEventPinPukCodeRequestCancelled(Device& device) {
    DeliverFor(device, [&](DeviceEvent& l) { l.OnPinPukCodeRequestCancelled(device); });
}
void DeviceManager::SendDeviceEventDeviceInformationUpdated(Device& device) {
    DeliverFor(device, [&](DeviceEvent& l) { l.OnDeviceInformationUpdated(device); });
}
void DeviceManager::SendDeviceEventGhostDeviceFound(GhostDevice& ghost) {
    Deliver([&](DeviceEvent& l) { l.OnGhostDeviceFound(ghost); });
}
void DeviceManager::SendDeviceEventGhostDeviceLost(GhostDevice& ghost) {
    Deliver([&](DeviceEvent& l) { l.OnGhostDeviceLost(ghost); });
}

}  // namespace Devices
