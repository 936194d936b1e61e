#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <wx/event.h>

#include "handset/DeviceEvent.h"
#include "skinui/ControlIds.h"
#include "skinui/DeviceEvents.h"
#include "skinui/EventDispatcher.h"
#include "skinui/SecurityCodeHandOff.h"
#include "skinui/StateParameters.h"
#include "skinui/UISingleton.h"
#include "toolkit/EventObject.h"
#include "toolkit/LingeringThreads.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {
class Device;
class GhostDevice;
}  // namespace Devices

namespace UIKit {

// One step of a device's initialisation.
class DeviceInitEvent : public DeviceEvent {
public:
    DeviceInitEvent(wxEventType type, unsigned long long imei, Devices::InitializationStep step)
        : DeviceEvent(type, imei), m_step(step) {}
    Devices::InitializationStep GetStep() const { return m_step; }
    wxEvent* Clone() const override { return new DeviceInitEvent(*this); }

private:
    Devices::InitializationStep m_step;
};

// A request for the screen flow, run on the GUI thread.
class SequenceDoEventEvent : public wxCommandEvent {
public:
    SequenceDoEventEvent(wxEventType type, const TString<wchar_t>& sequence, const TString<wchar_t>& state, int id,
                         Toolkit::smart_ptr<IStateParameter> parameter)
        : wxCommandEvent(type, 0), m_sequence(sequence), m_state(state), m_id(id), m_parameter(parameter) {}
    const TString<wchar_t>& GetSequence() const { return m_sequence; }
    const TString<wchar_t>& GetState() const { return m_state; }
    int GetId() const { return m_id; }
    Toolkit::smart_ptr<IStateParameter> GetParameters() const { return m_parameter; }
    wxEvent* Clone() const override { return new SequenceDoEventEvent(*this); }

private:
    TString<wchar_t> m_sequence;
    TString<wchar_t> m_state;
    int m_id;
    Toolkit::smart_ptr<IStateParameter> m_parameter;
};

// The UI's side of the device layer: follows the selected device, turns each
// device callback into an event posted to the registered windows (handled on
// the GUI thread), and carries PIN and PUK requests to the screens.
class DCControler : public wxEvtHandler,
                    public EventDispatcher,
                    public Devices::DeviceEvent,
                    public DeviceEventTypes {
public:
    static const wxEventTypeTag<DeviceInitEvent> EVT_DEVICE_INIT_PROGRESS;
    static const wxEventTypeTag<SequenceDoEventEvent> EVT_SEQUENCE_DO_EVENT;
    static const wxEventTypeTag<wxCommandEvent> EVT_SEQUENCE_PREVIOUS_SEQUENCE;

    // Screen-flow ids of the requests it makes.
    static const int c_nPinCodeState = ID_PINCODE_STATE;
    static const int c_nPukCodeState = ID_PUKCODE_STATE;
    static const int c_nSimInitErrorState = ID_SIMINITERROR_STATE;
    // How long Stop waits for pending PIN or PUK requests to be given up.
    static const int c_nStopWaitMs = 3000;
    // How long the close waits, in all, from the user's act: for discovery to
    // stop, the ports' initialisations to end and the lost ports' channels to
    // end their jobs.
    static const int c_nRetireWaitMs = 5000;

    UIKIT_SINGLETON_DECLARE(DCControler)

public:
    DCControler();
    ~DCControler() override;

    // Listens to the device layer and starts discovery; Stop undoes it and
    // gives up every PIN or PUK request in progress.
    void Start() override;
    // Stop within c_nRetireWaitMs from now.
    void Stop() override;
    // Stop within `deadline`: the close's one bound, counted from the user's
    // act (the close button, a stop signal).
    void Stop(std::chrono::steady_clock::time_point deadline);
    // False after a Stop that left a lost port's job running (it ignored its
    // cancellation, or its answer is held past the bound), a port's
    // initialisation, or discovery's thread waiting for one: the code it
    // runs, a UI plug-in's maybe, must stay loaded, and the modules' teardown,
    // which would join it, must not run.
    bool AreLostPortsRetired() const { return m_retired; }
    // What the last Stop left running, one phrase each ("UpdaterOperation
    // still runs on a lost port"); empty when AreLostPortsRetired.
    std::vector<std::string> GetLeftRunning() const;

    Toolkit::smart_ptr<Devices::Device> GetSelectedDevice() const;
    void SetSelectedDevice(unsigned long long imei);
    bool IsSelectedDevice(unsigned long long imei) const;
    bool CanDispatchDeviceEvent(unsigned long long imei) const;
    // The devices reported found and not yet lost. Never waits for the
    // device layer, which may hold its lock while a PIN is being entered.
    Toolkit::smart_ptr<Devices::Device> GetDevice(unsigned long long imei) const;
    void GetDevices(std::map<unsigned long long, Toolkit::smart_ptr<Devices::Device>>& devices) const;

    // Plug-in controllers that want the device layer's own callbacks.
    void Register(Toolkit::smart_ptr<Devices::DeviceEvent> listener);
    void Unregister(Toolkit::smart_ptr<Devices::DeviceEvent> listener);

    bool DispatchDeviceEvent(wxEventType type, unsigned long long imei);

    // Whether the SIM error last reported for this modem was taken back: its
    // ghost went, or it asked for a code again. Taken back before those
    // events go out, so that a screen that starts listening and then asks
    // misses neither.
    bool IsSimErrorWithdrawn(unsigned long long imei) const;

    // The codes entered on the screens (GUI thread). They answer only an
    // outstanding request of that device; they are kept in memory only.
    void ProvidePINCode(unsigned long long imei, const TString<char>& pin);
    void ProvidePUKCode(unsigned long long imei, const TString<char>& puk, const TString<char>& newPin);
    TString<char> GetPINCode(unsigned long long imei) const;
    TString<char> GetPUKCode(unsigned long long imei) const;

    // "configuration.cvf" of the application data path, read when asked so
    // that a data path set on the command line is followed.
    TString<wchar_t> GetConfigurationFile() const;
    const TString<char>& GetDictionaryName() const { return m_dictionaryName; }

    // Device-layer callbacks, on the device layer's threads.
    void OnDeviceFound(Devices::Device& device) override;
    void OnDeviceLost(Devices::Device& device) override;
    void OnDeviceUpdated(Devices::Device& device) override;
    void OnDeviceInformationUpdated(Devices::Device& device) override;
    void OnPinCodeRequested(Devices::Device& device, Devices::SecurityCode code, unsigned int retries,
                            TString<char>& pin, bool& previousFailed, bool& abort) override;
    void OnPukCodeRequested(Devices::Device& device, Devices::SecurityCode code, unsigned int retries,
                            TString<char>& puk, TString<char>& newPin, bool& previousFailed, bool& abort) override;
    void OnPinPukCodeRequestCancelled(Devices::Device& device) override;
    void OnGhostDeviceFound(Devices::GhostDevice& ghost) override;
    void OnGhostDeviceLost(Devices::GhostDevice& ghost) override;
    void OnPortInitProgress(Devices::Device& device, unsigned short port, Devices::InitializationStep step) override;

private:
    void OnSequenceDoEvent(wxCommandEvent& event);
    void OnSequencePrevious(wxCommandEvent& event);
    template <class Fn>
    void ForEachListener(Fn&& fn);
    void PostSequenceEvent(int id, Toolkit::smart_ptr<IStateParameter> parameter);
    void WithdrawSimError(unsigned long long imei);

    TString<char> m_dictionaryName;
    std::vector<Toolkit::smart_ptr<Devices::DeviceEvent>> m_listeners;
    std::list<unsigned long long> m_reported;
    // Reported, then taken back (WithdrawSimError) until reported again.
    std::set<unsigned long long> m_withdrawn;
    mutable Toolkit::Mutex m_reportedMutex;
    Toolkit::smart_ptr<Devices::Device> m_selected;
    std::map<unsigned long long, Toolkit::smart_ptr<Devices::Device>> m_devices;
    mutable Toolkit::Mutex m_selectionMutex;
    Toolkit::Mutex m_listenersMutex;
    Toolkit::EventObject m_stopped;
    bool m_started = false;
    std::atomic<bool> m_retired{true};
    std::vector<std::string> m_leftRunning;  // under m_selectionMutex
    // Discovery stopping; one that outlasts Stop's bound is joined once done
    // by a later Stop, or by the destructor.
    Toolkit::LingeringThreads m_discoveryStop;
    SecurityCodeHandOff m_codes;
};

}  // namespace UIKit
