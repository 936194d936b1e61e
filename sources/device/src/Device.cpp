#include "handset/Device.h"

#include <chrono>
#include <memory>
#include <typeinfo>

#include "handset/DeviceInitializers.h"
#include "handset/DeviceManager.h"
#include "toolkit/Assert.h"
#include "toolkit/ClassName.h"
#include "toolkit/Logger.h"
#include "toolkit/Thread.h"

namespace Devices {

namespace {

// Device events go through the manager, which delivers them with none of the
// device's lock held (DeviceManager::DeliverFor); with no manager there is no
// listener.
template <class Fn>
void Send(Fn&& fn) {
    Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
    if (manager.IsValid()) fn(*manager);
}

}  // namespace

Device::Device(const TString<wchar_t>& manufacturer, const TString<wchar_t>& model, unsigned long long imei,
               Toolkit::smart_ptr<Parameters> parameters)
    : m_imei(imei), m_manufacturer(manufacturer), m_model(model), m_parameters(parameters) {
    TK_LOG(2, L"Building new device (1) " << m_manufacturer << L" : " << m_model << L" : " << m_imei << L" : "
                                          << 0ULL << L" : " << 0u);
    m_infoMutex = new Toolkit::Mutex();
    m_operator = new Operator();
    m_events = new ProtocolEventsManager();
    m_initializers.push_back(Toolkit::smart_ptr<DeviceInitializer>(new PinCodeInitializer()));
    m_initializers.push_back(Toolkit::smart_ptr<DeviceInitializer>(new DeviceStuffInitializer()));
}

Device::~Device() {
    {
        // Not held past the end: the job's last release calls back into the device.
        Toolkit::smart_ptr<DeviceInfoPlugin> info = InformationJob();
        if (info.IsValid()) info->CancelOperation();
    }
    {
        Toolkit::MutexLocker lock(m_pollingMutex);
        if (m_pollingJob.IsValid()) m_pollingJob->CancelOperation();
    }
    // The events thread calls handlers of the jobs let go below (the
    // information job's refresh trigger among them): it ends first. The
    // manager itself stays until the end, as the jobs remove their handlers.
    m_events->Stop();
    // Each channel stops after its running job; the last one ends what is left queued.
    Channels channels;
    {
        Toolkit::MutexLocker lock(m_mutex);
        channels.swap(m_channels);
    }
    while (!channels.empty()) channels.erase(std::prev(channels.end()));
    m_retired.clear();
    m_infoJob = Toolkit::smart_ptr<DeviceInfoPlugin>();
    m_events = Toolkit::smart_ptr<ProtocolEventsManager>();
}

TString<wchar_t> Device::GetManufacturer() const {
    Toolkit::MutexLocker lock(m_mutex);
    return m_manufacturer;
}

TString<wchar_t> Device::GetModel() const {
    Toolkit::MutexLocker lock(m_mutex);
    return m_model;
}

void Device::AddPortToCommunicationChannel(unsigned short port, Detection::Features features) {
    Toolkit::MutexLocker lock(m_mutex);
    if (!m_parameters->IsMultiplex()) {
        if (m_channels.empty()) m_channels[0] = new CommunicationChannel(*m_parameters, m_events);
        m_channels.begin()->second->CreateSlot(port, features);
        return;
    }
    uint8_t group = 0;
    {
        Detection::PortLocker locker(port, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> record = locker.GetPort();
        if (!record.IsValid()) {
            TK_LOG(0, L"Unable to access data for port : " << static_cast<unsigned int>(port));
            return;
        }
        group = record->info.multiplexgroup;
    }
    auto it = m_channels.find(group);
    if (it == m_channels.end()) {
        Toolkit::smart_ptr<CommunicationChannel> channel;
        if (m_channels.empty())
            channel = new CommunicationChannel(*m_parameters, m_events);
        else
            channel = new CommunicationChannel(*m_parameters, *m_channels.begin()->second, m_events);
        it = m_channels.emplace(group, channel).first;
    }
    it->second->CreateSlot(port, features);
}

Toolkit::smart_ptr<CommunicationChannel> Device::DetachPort(unsigned short port) {
    Toolkit::MutexLocker lock(m_mutex);
    Toolkit::smart_ptr<CommunicationChannel> emptied;
    for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
        if (!it->second->RemoveSlot(port)) continue;
        if (!it->second->HasSlots()) {
            emptied = it->second;
            m_channels.erase(it);
        }
        break;
    }
    return emptied;
}

void Device::RemovePortFromCommunicationChannel(unsigned short port) {
    Toolkit::smart_ptr<CommunicationChannel> emptied = DetachPort(port);
    // Destroyed outside the device mutex: the channel waits for its running
    // job, which may need the device.
    emptied = Toolkit::smart_ptr<CommunicationChannel>();
}

void Device::SetInitializers(const std::vector<Toolkit::smart_ptr<DeviceInitializer>>& initializers) {
    Toolkit::MutexLocker lock(m_mutex);
    m_initializers = initializers;
}

void Device::SetStep(unsigned short port, InitializationStep step) {
    m_step = step;
    Send([&](DeviceManager& m) { m.SendDeviceEventPortInitProgress(*this, port, step); });
}

bool Device::AddPort(unsigned short port) {
    TK_LOG(2, L"Adding port " << static_cast<unsigned int>(port) << L" to device " << m_imei);
    // What to announce is noted under the lock and sent once it is let go, in
    // the order the events happened: listeners call back into the device.
    bool portAdded = false, completed = false, updated = false;
    {
        Toolkit::MutexLocker lock(m_mutex);
        bool changed = false;
        if (m_ports.find(port) == m_ports.end()) {
            if (!Init(port)) return false;
            m_ports.insert(port);
            portAdded = m_ports.size() > 1;
            completed = m_ports.size() >= m_parameters->GetMinNumberOfPorts();
            changed = true;
        }
        {
            Detection::PortLocker locker(port, Toolkit::INFINITE_TIMEOUT);
            Toolkit::smart_ptr<Detection::Port> record = locker.GetPort();
            Toolkit::ASSERT(record.IsValid());
            if (record.IsValid()) {
                // Only serial ports name the modem reliably; others fill in a blank.
                bool serial = Detection::PortManager::IsPortInRange(port, Detection::PortManager::ComPortsRange);
                // A blank is no name: taking it would wipe the modem's and
                // announce a change at every check of the port.
                const TString<wchar_t>& manufacturer = record->info.manufacturer;
                const TString<wchar_t>& model = record->info.model;
                if (!manufacturer.empty() && m_manufacturer != manufacturer && (m_manufacturer.empty() || serial)) {
                    m_manufacturer = manufacturer;
                    changed = true;
                }
                if (!model.empty() && m_model != model && (m_model.empty() || serial)) {
                    m_model = model;
                    changed = true;
                }
            }
        }
        updated = changed && m_ports.size() > 1;
    }
    if (portAdded) Send([&](DeviceManager& m) { m.SendDeviceEventPortAdded(*this, port); });
    if (completed) Send([&](DeviceManager& m) { m.SendDeviceEventDeviceInitCompleted(*this); });
    if (updated) Send([&](DeviceManager& m) { m.SendDeviceEventDeviceUpdated(*this); });
    return true;
}

bool Device::Init(unsigned short port) {
    Toolkit::MutexLocker lock(m_mutex);
    SetStep(port, InitStart);
    Detection::Features features = 0;
    {
        Detection::PortLocker locker(port, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> record = locker.GetPort();
        if (record.IsValid()) features = record->info.features & m_parameters->GetFeatures();
        m_initPortPresent = record.IsValid() && record->status.present;
    }
    m_initPort = port;
    {
        // A withdrawal that came first stays: the initialisation ends at once.
        std::lock_guard<std::mutex> wait(m_waitMutex);
        m_initAborted = m_withdrawn;
    }
    m_initialising = true;
    struct Done {
        Device& device;
        ~Done() {
            device.m_initialising = false;
            device.m_initPort = -1;
        }
    } done{*this};
    AddPortToCommunicationChannel(port, features);
    // Each progress event lets the device's lock go while it is delivered: the
    // walk goes over its own copy of the list.
    const std::vector<Toolkit::smart_ptr<DeviceInitializer>> initializers = m_initializers;
    for (auto initializer : initializers) {
        Detection::Features needed = initializer->GetFeatures();
        if ((m_features & needed) == needed) continue;
        if ((features & needed) != needed) continue;
        bool initialised = false;
        if (!m_initAborted) {
            SetStep(port, initializer->GetStep());
            initialised = initializer->Initialize(*this);
        }
        if (m_initAborted) {
            TK_LOG(1, L"Port " << static_cast<unsigned int>(port) << L" went while it was initialised");
            Toolkit::smart_ptr<CommunicationChannel> emptied = DetachPort(port);
            if (emptied.IsValid()) m_retired.push_back(emptied);
            return false;
        }
        if (!initialised && initializer->MustSucceeded()) {
            TK_LOG(0, L"Device initialization failed for port " << static_cast<unsigned int>(port));
            // Destroyed by whoever holds no lock its running job may need.
            Toolkit::smart_ptr<CommunicationChannel> emptied = DetachPort(port);
            if (emptied.IsValid()) m_retired.push_back(emptied);
            SetStep(port, initializer->GetErrorStep());
            return false;
        }
    }
    Toolkit::smart_ptr<DeviceInfoPlugin> info = InformationJob();
    if (info.IsValid() && !m_infoJobQueued) m_infoJobQueued = AddOperation(info.StaticCast<CommunicationJob>(), false);
    m_features |= features;
    SetStep(port, InitDone);
    return true;
}

Device::Unlocked::Unlocked(const Device& device)
    : m_device(device.m_mutex), m_manager(DeviceManager::GetInstance()) {
    if (m_manager.IsValid()) m_managerLock.reset(new Toolkit::MutexReleaser(m_manager->GetLock()));
}

// The manager's lock comes back first (m_managerLock goes before m_device).
Device::Unlocked::~Unlocked() = default;

bool Device::WaitForCode(unsigned ms) {
    const int port = m_initPort.load();
    {
        // The port's entry is never held across an initializer (the manager
        // works on a copy of the record).
        Unlocked unlocked(*this);
        std::unique_lock<std::mutex> lock(m_waitMutex);
        m_waitWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_initAborted.load(); });
    }
    if (m_initAborted || port < 0) return false;
    if (m_initPortPresent) {
        // Discovery marks a port absent before it announces the loss.
        Detection::PortLocker locker(static_cast<uint16_t>(port), Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> record = locker.GetPort();
        if (!record.IsValid() || !record->status.present) m_initAborted = true;
    }
    return !m_initAborted;
}

namespace {

// Wakes a device's initialisation waiting for the job it listens to.
class JobEndWake : public Toolkit::BackgroundOperationHandler {
public:
    JobEndWake(std::mutex& mutex, std::condition_variable& wake) : m_mutex(mutex), m_wake(wake) {}
    void OnOperationEnded() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wake.notify_all();
    }

private:
    std::mutex& m_mutex;
    std::condition_variable& m_wake;
};

}  // namespace

bool Device::WaitForJob(Toolkit::smart_ptr<CommunicationJob> job) {
    Toolkit::smart_ptr<Toolkit::BackgroundOperationHandler> wake(new JobEndWake(m_waitMutex, m_waitWake));
    job->AddListener(wake);
    {
        Unlocked unlocked(*this);
        std::unique_lock<std::mutex> lock(m_waitMutex);
        m_initWait = Toolkit::ClassName(typeid(*job));
        // The end is signalled before it is announced: one that came before
        // the listener was added is seen here.
        m_waitWake.wait(lock, [&] { return job->HasOperationEnded() || m_initAborted.load(); });
        m_initWait.clear();
    }
    job->RemoveListener(wake);
    const bool ended = job->HasOperationEnded();
    // Withdrawn first: the job goes with its port, as the jobs of a lost
    // port's channel do, rather than hold the port (and the program's close)
    // until the modem answers.
    if (!ended) CancelJob(job);
    return ended && !m_initAborted;
}

void Device::CancelJob(Toolkit::smart_ptr<CommunicationJob> job) {
    Toolkit::MutexLocker lock(m_mutex);
    for (auto& entry : m_channels) entry.second->CancelJob(job);
}

std::string Device::GetInitialisationWait() const {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    return m_initWait;
}

void Device::AbortInitialisation(unsigned short port) {
    if (!m_initialising || m_initPort.load() != static_cast<int>(port)) return;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_initAborted = true;
    }
    m_waitWake.notify_all();
}

void Device::AbortInitialisation() {
    if (!m_initialising) return;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_initAborted = true;
    }
    m_waitWake.notify_all();
}

void Device::Withdraw() {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_withdrawn = true;
        m_initAborted = true;
    }
    m_waitWake.notify_all();
}

bool Device::RemovePort(unsigned short port) {
    std::vector<Toolkit::smart_ptr<CommunicationChannel>> retired;
    bool removed = RemovePort(port, retired);
    // The device mutex is free here: the channel may wait for its running job.
    retired.clear();
    return removed;
}

bool Device::RemovePort(unsigned short port, std::vector<Toolkit::smart_ptr<CommunicationChannel>>& retired) {
    TK_LOG(2, L"Removing port " << static_cast<unsigned int>(port) << L" from device " << m_imei);
    {
        Toolkit::MutexLocker lock(m_mutex);
        if (m_ports.erase(port) == 0) return false;
        Toolkit::smart_ptr<CommunicationChannel> emptied = DetachPort(port);
        if (emptied.IsValid()) retired.push_back(emptied);
        Detection::Features features = 0;
        for (const auto& entry : m_channels) features |= entry.second->GetFeatures();
        m_features = features;
    }
    // Announced once the device is whole again and its lock is free.
    Send([&](DeviceManager& m) { m.SendDeviceEventPortLost(*this, port); });
    Send([&](DeviceManager& m) { m.SendDeviceEventDeviceUpdated(*this); });
    return true;
}

bool Device::HasPort() const {
    Toolkit::MutexLocker lock(m_mutex);
    return !m_ports.empty();
}

std::set<unsigned short> Device::GetPorts() const {
    Toolkit::MutexLocker lock(m_mutex);
    return m_ports;
}

void Device::ReleaseRetiredChannels() {
    std::vector<Toolkit::smart_ptr<CommunicationChannel>> retired;
    {
        Toolkit::MutexLocker lock(m_mutex);
        retired.swap(m_retired);
    }
}

void Device::SetImsi(unsigned long long imsi) { m_imsi = imsi; }

void Device::SetCgmr(const TString<wchar_t>& revision) {
    Toolkit::MutexLocker lock(m_mutex);
    m_cgmr = revision;
}

void Device::SetInformationJob(Toolkit::smart_ptr<DeviceInfoPlugin> job) {
    Toolkit::MutexLocker lock(m_mutex);
    Toolkit::smart_ptr<DeviceInfoPlugin> replaced = InformationJob();
    if (replaced.Get() == job.Get()) return;
    // The one it replaces may still be queued: it gathers no more.
    if (replaced.IsValid()) replaced->CancelOperation();
    {
        Toolkit::MutexLocker info(*m_infoMutex);
        m_infoJob = job;
    }
    m_infoJobQueued = false;
}

Toolkit::smart_ptr<DeviceInfoPlugin> Device::InformationJob() const {
    Toolkit::MutexLocker lock(*m_infoMutex);
    return m_infoJob;
}

// Without the device's lock: listeners read it while the device layer
// delivers their events, and it sends some while it holds that lock.
unsigned long long Device::GetImsi() const { return m_imsi; }

TString<wchar_t> Device::GetCgmr() const {
    Toolkit::MutexLocker lock(m_mutex);
    return m_cgmr;
}

// These two are read without the device's lock, like the IMSI.
Detection::Features Device::GetFeatures() const { return m_features; }

InitializationStep Device::GetInitializationStatus() const { return m_step; }

void Device::UpdateDeviceInformation() {
    Toolkit::smart_ptr<DeviceInfoPlugin> job = InformationJob();
    if (!job.IsValid()) return;
    bool changed = false;
    {
        Toolkit::MutexLocker lock(*m_infoMutex);
        auto copy = [&changed](auto& field, const auto& value) {
            if (field == value) return;
            field = value;
            changed = true;
        };
        copy(m_batteryLevel, job->GetBatteryLevel());
        copy(m_signalLevel, job->GetSignalLevel());
        copy(m_roaming, job->IsRoaming());
        copy(m_chargerConnected, job->IsChargerConnected());
        Toolkit::smart_ptr<Operator> op = job->GetOperator();
        if (op.IsValid() && (!m_operator.IsValid() || *m_operator != *op)) {
            m_operator = op;
            changed = true;
        }
        copy(m_networkType, job->GetNetworkType());
        copy(m_networkMode, job->GetNetworkMode());
        copy(m_networkSelectionMode, job->GetNetworkSelectionMode());
    }
    if (changed) Send([&](DeviceManager& m) { m.SendDeviceEventDeviceInformationUpdated(*this); });
}

void Device::AskForInformationRefresh() {
    Toolkit::smart_ptr<DeviceInfoPlugin> job = InformationJob();
    if (job.IsValid()) job->ResetLastOperationDate();
}

int32_t Device::GetBatteryLevel() const {
    Toolkit::MutexLocker lock(*m_infoMutex);
    return m_batteryLevel;
}

bool Device::IsChargerConnected() const {
    Toolkit::MutexLocker lock(*m_infoMutex);
    return m_chargerConnected;
}

int32_t Device::GetSignalLevel() const {
    Toolkit::MutexLocker lock(*m_infoMutex);
    return m_signalLevel;
}

bool Device::IsRoaming() const {
    Toolkit::MutexLocker lock(*m_infoMutex);
    return m_roaming;
}

Toolkit::smart_ptr<Operator> Device::GetOperator() const {
    Toolkit::MutexLocker lock(*m_infoMutex);
    return m_operator;
}

NetworkType Device::GetNetworkType() const {
    Toolkit::MutexLocker lock(*m_infoMutex);
    return m_networkType;
}

NetworkMode Device::GetNetworkMode() const {
    Toolkit::MutexLocker lock(*m_infoMutex);
    return m_networkMode;
}

NetworkSelectionMode Device::GetNetworkSelectionMode() const {
    Toolkit::MutexLocker lock(*m_infoMutex);
    return m_networkSelectionMode;
}

bool Device::AddOperation(Toolkit::smart_ptr<CommunicationJob> job, bool priority) {
    if (!job.IsValid()) return false;
    Toolkit::MutexLocker lock(m_mutex);
    for (auto& entry : m_channels) {
        if (entry.second->AddOperation(job, priority)) return true;
    }
    return false;
}

bool Device::AddUpdateOperation(Toolkit::smart_ptr<CommunicationJob> job) {
    Toolkit::MutexLocker lock(m_mutex);
    m_beingUpdated = true;
    if (AddOperation(job, true)) return true;
    m_beingUpdated = false;
    return false;
}

void Device::EndUpdate() { m_beingUpdated = false; }

bool Device::AddOperationUnlessUpdating(Toolkit::smart_ptr<CommunicationJob> job, bool priority, bool& updating) {
    Toolkit::MutexLocker lock(m_mutex);
    updating = m_beingUpdated.load();
    return !updating && AddOperation(job, priority);
}

void Device::AddProtocolEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler) {
    m_events->AddEventHandler(handler);
    Toolkit::MutexLocker lock(m_pollingMutex);
    if (m_events->GetHandlersCount() != 1) return;
    if (m_pollingJob.IsValid()) m_pollingJob->CancelOperation();
    m_pollingJob = new ATPooler(*m_parameters);
    AddOperation(m_pollingJob, false);
}

void Device::RemoveProtocolEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler) {
    m_events->RemoveEventHandler(handler);
    Toolkit::MutexLocker lock(m_pollingMutex);
    if (m_events->GetHandlersCount() != 0 || !m_pollingJob.IsValid()) return;
    m_pollingJob->CancelOperation();
    m_pollingJob = Toolkit::smart_ptr<CommunicationJob>();
}

Detection::Features Device::GetChannelFeatures() const {
    Toolkit::MutexLocker lock(m_mutex);
    Detection::Features features = 0;
    for (const auto& entry : m_channels) features |= entry.second->GetFeatures();
    return features;
}

size_t Device::GetChannelCount() const {
    Toolkit::MutexLocker lock(m_mutex);
    return m_channels.size();
}

Toolkit::smart_ptr<CommunicationJob> Device::GetPollingJob() const {
    Toolkit::MutexLocker lock(m_pollingMutex);
    return m_pollingJob;
}

}  // namespace Devices
