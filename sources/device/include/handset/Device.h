#pragma once

#include <cstdint>
#include <map>

#include "handset/CommunicationChannel.h"
#include "handset/CommunicationJob.h"
#include "handset/Parameters.h"
#include "handset/ProtocolEvents.h"
#include "portscan/Port.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

// One modem: its identity, its model's configuration, the channels that run
// its jobs on its ports, and its unsolicited-event dispatcher.
class Device {
public:
    using Channels = std::map<uint8_t, Toolkit::smart_ptr<CommunicationChannel>>;

    Device(const TString<wchar_t>& manufacturer, const TString<wchar_t>& model, unsigned long long imei,
           Toolkit::smart_ptr<Parameters> parameters);
    // Stops every channel (each ends the running job's I/O first) and the dispatcher.
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Gives the port a slot: in the one channel of a model that is not
    // multiplexed, else in the channel of the port's multiplex group (made when
    // missing, sharing the queues of the first channel).
    void AddPortToCommunicationChannel(unsigned short port, Detection::Features features);
    // Removes the port's slot; a channel left without slots is destroyed.
    void RemovePortFromCommunicationChannel(unsigned short port);

    // Offers the job to the channels in multiplex-group order; false when none
    // has a port that covers it (or the job is empty).
    bool AddOperation(Toolkit::smart_ptr<CommunicationJob> job, bool priority);

    // The polling job runs while at least one handler is registered.
    void AddProtocolEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler);
    void RemoveProtocolEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler);

    unsigned long long GetImei() const { return m_imei; }
    const TString<wchar_t>& GetManufacturer() const;
    const TString<wchar_t>& GetModel() const;
    const Parameters& GetParameters() const { return *m_parameters; }
    // What the device's ports offer together.
    Detection::Features GetChannelFeatures() const;
    size_t GetChannelCount() const;
    Toolkit::smart_ptr<ProtocolEventsManager> GetEventsManager() const { return m_events; }
    Toolkit::smart_ptr<CommunicationJob> GetPollingJob() const;

private:
    unsigned long long m_imei;
    TString<wchar_t> m_manufacturer;
    TString<wchar_t> m_model;
    Toolkit::smart_ptr<Parameters> m_parameters;
    mutable Toolkit::Mutex m_mutex;
    Channels m_channels;
    Toolkit::smart_ptr<ProtocolEventsManager> m_events;
    Toolkit::smart_ptr<CommunicationJob> m_pollingJob;
    mutable Toolkit::Mutex m_pollingMutex;
};

}  // namespace Devices
