#include "handset/Device.h"

#include "toolkit/Logger.h"

namespace Devices {

Device::Device(const TString<wchar_t>& manufacturer, const TString<wchar_t>& model, unsigned long long imei,
               Toolkit::smart_ptr<Parameters> parameters)
    : m_imei(imei), m_manufacturer(manufacturer), m_model(model), m_parameters(parameters) {
    TK_LOG(2, L"Building new device (1) " << m_manufacturer << L" : " << m_model << L" : " << m_imei << L" : "
                                          << 0ULL << L" : " << 0u);
    m_events = new ProtocolEventsManager();
}

Device::~Device() {
    {
        Toolkit::MutexLocker lock(m_pollingMutex);
        if (m_pollingJob.IsValid()) m_pollingJob->CancelOperation();
    }
    // Each channel stops after its running job; the last one ends what is left queued.
    Channels channels;
    {
        Toolkit::MutexLocker lock(m_mutex);
        channels.swap(m_channels);
    }
    while (!channels.empty()) channels.erase(std::prev(channels.end()));
    m_events = Toolkit::smart_ptr<ProtocolEventsManager>();
}

const TString<wchar_t>& Device::GetManufacturer() const {
    Toolkit::MutexLocker lock(m_mutex);
    return m_manufacturer;
}

const TString<wchar_t>& Device::GetModel() const {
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

void Device::RemovePortFromCommunicationChannel(unsigned short port) {
    Toolkit::smart_ptr<CommunicationChannel> emptied;
    {
        Toolkit::MutexLocker lock(m_mutex);
        for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
            if (!it->second->RemoveSlot(port)) continue;
            if (!it->second->HasSlots()) {
                emptied = it->second;
                m_channels.erase(it);
            }
            break;
        }
    }
    // Destroyed outside the device mutex: the channel waits for its running
    // job, which may need the device.
    emptied = Toolkit::smart_ptr<CommunicationChannel>();
}

bool Device::AddOperation(Toolkit::smart_ptr<CommunicationJob> job, bool priority) {
    if (!job.IsValid()) return false;
    Toolkit::MutexLocker lock(m_mutex);
    for (auto& entry : m_channels) {
        if (entry.second->AddOperation(job, priority)) return true;
    }
    return false;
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
