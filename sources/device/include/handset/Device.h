#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "handset/CommunicationChannel.h"
#include "handset/CommunicationJob.h"
#include "handset/BackEnd.h"
#include "handset/DeviceEvent.h"
#include "handset/DeviceInitializer.h"
#include "handset/NetworkTypes.h"
#include "handset/Operator.h"
#include "handset/Parameters.h"
#include "handset/ProtocolEvents.h"
#include "portscan/Port.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

class DeviceInfoPlugin;
class DeviceManager;
class NetworkManager;

// One modem: its identity, its model's configuration, the channels that run
// its jobs on its ports, and its unsolicited-event dispatcher.
class Device {
public:
    using Channels = std::map<uint8_t, Toolkit::smart_ptr<CommunicationChannel>>;

    Device(const TString<wchar_t>& manufacturer, const TString<wchar_t>& model, unsigned long long imei,
           Toolkit::smart_ptr<Parameters> parameters);
    // Stops the dispatcher, whose handlers call into the jobs, then every
    // channel (each ends the running job's I/O first), then lets the jobs go.
    // The dispatcher's stop waits for a handler's call: the caller holds no
    // lock a handler takes.
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Initialises the port on the device and takes it in; false when its
    // initialisation failed. Events go through the device manager, never with
    // the device's lock held.
    bool AddPort(unsigned short port);
    // False when the device does not have the port.
    bool RemovePort(unsigned short port);
    // As above, but an emptied channel is handed to `retired` instead of being
    // destroyed: the caller destroys it once it holds no lock a job may need.
    bool RemovePort(unsigned short port, std::vector<Toolkit::smart_ptr<CommunicationChannel>>& retired);
    bool HasPort() const;
    // Destroys the channels that AddPort's failures left behind.
    void ReleaseRetiredChannels();
    bool Init(unsigned short port);

    // By an initializer waiting for the user (a PIN or PUK code): waits `ms`
    // with none of the device layer's locks held (the device manager's and
    // this device's), takes them back in their order, and says whether the
    // port being initialised is still there and the initialisation still
    // wanted (false once the port was lost or the device dropped).
    bool WaitForCode(unsigned ms);
    // By an initializer that queued `job`: waits for its end with none of the
    // device layer's locks held, as above; false when the initialisation was
    // withdrawn first: the job is then cancelled (never run if it had not
    // started, its port's reads and writes ended if it had), its result unread.
    bool WaitForJob(Toolkit::smart_ptr<CommunicationJob> job);
    // The class of the job the initialisation waits for now (WaitForJob);
    // empty when it waits for none.
    std::string GetInitialisationWait() const;
    // For an initializer's call that waits for the modem inside (a security
    // code operation, a back-end's set-up): the device layer's locks, the
    // manager's and this device's, are let go for the scope and taken back
    // at its end in their order. Only the initialising thread uses it.
    class Unlocked {
    public:
        explicit Unlocked(const Device& device);
        ~Unlocked();
        Unlocked(const Unlocked&) = delete;
        Unlocked& operator=(const Unlocked&) = delete;

    private:
        // Innermost first, so that they come back outermost first.
        Toolkit::MutexReleaser m_device;
        Toolkit::smart_ptr<DeviceManager> m_manager;
        std::unique_ptr<Toolkit::MutexReleaser> m_managerLock;
    };
    // True while AddPort runs the initializers on a port.
    bool IsInitialising() const { return m_initialising.load(); }
    // By the device manager when the port being initialised (or, with no
    // port, the device itself) is lost: the initialisation ends at its next wait.
    void AbortInitialisation(unsigned short port);
    void AbortInitialisation();
    // By the device manager as it stops taking ports up (the program's close):
    // the initialisation under way ends at its next wait, and any later one
    // at once. Needs none of the device layer's locks.
    void Withdraw();
    // Whether the last initialisation ended because its port or device went.
    bool WasInitialisationAborted() const { return m_initAborted.load(); }

    // Replaces the initializers run for each added port (by default the PIN
    // initializer, then the back-end and firmware one).
    void SetInitializers(const std::vector<Toolkit::smart_ptr<DeviceInitializer>>& initializers);

    // Gives the port a slot: in the one channel of a model that is not
    // multiplexed, else in the channel of the port's multiplex group (made when
    // missing, sharing the queues of the first channel).
    void AddPortToCommunicationChannel(unsigned short port, Detection::Features features);
    // Removes the port's slot; a channel left without slots is destroyed.
    void RemovePortFromCommunicationChannel(unsigned short port);

    // Offers the job to the channels in multiplex-group order; false when none
    // has a port that covers it (or the job is empty).
    bool AddOperation(Toolkit::smart_ptr<CommunicationJob> job, bool priority);
    // A firmware update: queues its job with priority and counts the modem as
    // being updated until EndUpdate; false, nothing marked, when no channel
    // took the job.
    bool AddUpdateOperation(Toolkit::smart_ptr<CommunicationJob> job);
    void EndUpdate();
    bool IsBeingUpdated() const { return m_beingUpdated.load(); }
    // As AddOperation, but refused while the modem is being updated
    // (`updating` then says so): a job queued behind the flash would wait for
    // all of it and then run on a modem that changed under it. The test and
    // the queuing are one step against AddUpdateOperation.
    bool AddOperationUnlessUpdating(Toolkit::smart_ptr<CommunicationJob> job, bool priority, bool& updating);

    // The polling job runs while at least one handler is registered.
    void AddProtocolEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler);
    void RemoveProtocolEventHandler(Toolkit::smart_ptr<ProtocolUnsolicitedReplyEventHandler> handler);

    // By the information job on its worker: copies what changed and says so.
    void UpdateDeviceInformation();
    // The information job runs at its next turn.
    void AskForInformationRefresh();

    unsigned long long GetImei() const { return m_imei; }
    unsigned long long GetImsi() const;
    // Copies: other threads set them while the device is in use.
    TString<wchar_t> GetCgmr() const;
    Detection::Features GetFeatures() const;
    InitializationStep GetInitializationStatus() const;
    std::set<unsigned short> GetPorts() const;
    Toolkit::smart_ptr<NetworkManager> GetNetworkManager() const { return m_networkManager; }
    int32_t GetBatteryLevel() const;
    bool IsChargerConnected() const;
    int32_t GetSignalLevel() const;
    bool IsRoaming() const;
    Toolkit::smart_ptr<Operator> GetOperator() const;
    NetworkType GetNetworkType() const;
    NetworkMode GetNetworkMode() const;
    NetworkSelectionMode GetNetworkSelectionMode() const;

    // Written by the initializers alone.
    void SetImsi(unsigned long long imsi);
    void SetCgmr(const TString<wchar_t>& revision);
    // Whether the last code entered on this device got no answer from the
    // modem (as opposed to a refusal): the next request for a code says so.
    void SetCodeUnanswered(bool unanswered) { m_codeUnanswered = unanswered; }
    bool IsCodeUnanswered() const { return m_codeUnanswered; }
    void SetInformationJob(Toolkit::smart_ptr<DeviceInfoPlugin> job);
    void SetNetworkManager(Toolkit::smart_ptr<NetworkManager> manager) { m_networkManager = manager; }

    // The device's lock, for the device manager, which lets it go while it
    // delivers this device's events; nothing else takes it from outside.
    const Toolkit::Mutex& GetLock() const { return m_mutex; }

    TString<wchar_t> GetManufacturer() const;
    TString<wchar_t> GetModel() const;
    const Parameters& GetParameters() const { return *m_parameters; }
    // What the device's ports offer together.
    Detection::Features GetChannelFeatures() const;
    size_t GetChannelCount() const;
    Toolkit::smart_ptr<ProtocolEventsManager> GetEventsManager() const { return m_events; }
    Toolkit::smart_ptr<CommunicationJob> GetPollingJob() const;

private:
    void SetStep(unsigned short port, InitializationStep step);
    Toolkit::smart_ptr<CommunicationChannel> DetachPort(unsigned short port);
    Toolkit::smart_ptr<DeviceInfoPlugin> InformationJob() const;
    // Cancels `job` on the channel that holds it (CommunicationChannel::CancelJob).
    void CancelJob(Toolkit::smart_ptr<CommunicationJob> job);

    unsigned long long m_imei;
    std::atomic<unsigned long long> m_imsi{0};
    TString<wchar_t> m_manufacturer;
    TString<wchar_t> m_model;
    TString<wchar_t> m_cgmr;
    std::atomic<Detection::Features> m_features{0};
    Toolkit::smart_ptr<Parameters> m_parameters;
    mutable Toolkit::Mutex m_mutex;
    std::set<unsigned short> m_ports;
    Channels m_channels;
    std::vector<Toolkit::smart_ptr<CommunicationChannel>> m_retired;
    std::vector<Toolkit::smart_ptr<DeviceInitializer>> m_initializers;
    std::atomic<InitializationStep> m_step{InitStart};
    std::atomic<bool> m_codeUnanswered{false};
    std::atomic<bool> m_beingUpdated{false};  // set and tested for a queuing under m_mutex
    Toolkit::smart_ptr<ProtocolEventsManager> m_events;
    Toolkit::smart_ptr<CommunicationJob> m_pollingJob;
    mutable Toolkit::Mutex m_pollingMutex;
    // Set and copied under m_infoMutex, which is taken after m_mutex and never
    // held while anything else is waited for.
    Toolkit::smart_ptr<DeviceInfoPlugin> m_infoJob;
    int32_t m_batteryLevel = 0;
    bool m_chargerConnected = false;
    int32_t m_signalLevel = 0;
    bool m_roaming = false;
    Toolkit::smart_ptr<Operator> m_operator;
    NetworkType m_networkType = static_cast<NetworkType>(0);
    NetworkMode m_networkMode = static_cast<NetworkMode>(0);
    NetworkSelectionMode m_networkSelectionMode = static_cast<NetworkSelectionMode>(0);
    bool m_infoJobQueued = false;
    Toolkit::smart_ptr<Toolkit::Mutex> m_infoMutex;
    Toolkit::smart_ptr<NetworkManager> m_networkManager;
    std::atomic<bool> m_initialising{false};
    std::atomic<bool> m_initAborted{false};
    std::atomic<int> m_initPort{-1};
    // Wakes the initialisation's waits (for the user, for a job) when it is
    // withdrawn or the job ends; a leaf lock, taken with nothing else held
    // but the job's listener list when its end is announced.
    mutable std::mutex m_waitMutex;
    std::condition_variable m_waitWake;
    std::string m_initWait;  // under m_waitMutex: GetInitialisationWait
    bool m_withdrawn = false;  // under m_waitMutex: Withdraw
    bool m_initPortPresent = false;  // the port's entry said present when the initialisation began
};

}  // namespace Devices
