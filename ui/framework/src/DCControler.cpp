#include "skinui/DCControler.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "portscan/DiscoveryControl.h"
#include "skinui/IDashboard.h"
#include "skinui/SequenceManager.h"
#include "skinui/UIUtil.h"
#include "toolkit/Logger.h"

namespace UIKit {

const wxEventTypeTag<DeviceInitEvent> DCControler::EVT_DEVICE_INIT_PROGRESS(wxNewEventType());
const wxEventTypeTag<SequenceDoEventEvent> DCControler::EVT_SEQUENCE_DO_EVENT(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> DCControler::EVT_SEQUENCE_PREVIOUS_SEQUENCE(wxNewEventType());

UIKIT_SINGLETON_DEFINE(DCControler)

namespace {
const wchar_t* const kGlobal = L"*";

// The controls below the framework register for device events through
// these hooks.
void AddDeviceListener(wxEvtHandler* handler) {
    Toolkit::smart_ptr<DCControler> controler = DCControler::GetInstance();
    if (controler.IsValid()) controler->AddListener(handler);
}
void RemoveDeviceListener(wxEvtHandler* handler) {
    Toolkit::smart_ptr<DCControler> controler = DCControler::GetInstance();
    if (controler.IsValid()) controler->RemoveListener(handler);
}
[[maybe_unused]] const bool s_listenersInstalled =
    (DeviceEventListeners::Install(&AddDeviceListener, &RemoveDeviceListener), true);
}  // namespace

DCControler::DCControler() : m_dictionaryName("DCControler"), m_stopped(false, false) {
    Bind(EVT_SEQUENCE_DO_EVENT, &DCControler::OnSequenceDoEvent, this);
    Bind(EVT_SEQUENCE_PREVIOUS_SEQUENCE, &DCControler::OnSequencePrevious, this);
    AddListener(this);
}

DCControler::~DCControler() {
    RemoveListener(this);
    // Requests still queued for this handler go with it.
    DeletePendingEvents();
}

TString<wchar_t> DCControler::GetConfigurationFile() const {
    TString<wchar_t> path;
    Util::GetApplicationConfigurationFile(path);
    return path;
}

void DCControler::Start() {
    Toolkit::smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
    Toolkit::smart_ptr<DCControler> self = GetInstance();
    if (manager.IsValid() && self.IsValid()) {
        {
            // Devices that exist already (none in the program: discovery starts below).
            std::map<unsigned long long, Toolkit::smart_ptr<Devices::Device>> devices;
            manager->GetDevicesMap(devices);
            Toolkit::MutexLocker lock(m_selectionMutex);
            m_devices = devices;
        }
        manager->AddListener(self.StaticCast<Devices::DeviceEvent>());
        Toolkit::smart_ptr<Detection::DiscoveryControl> discovery = Detection::DiscoveryControl::GetInstance();
        if (discovery.IsValid()) {
            discovery->AddEventListener(manager.StaticCast<Detection::DiscoveryEvent>());
            discovery->Start(Detection::DiscoveryControl::c_nDashboard);
        }
        m_started = true;
    }
    DispatchDeviceEvent(EVT_DEVICE_INFO, 0);
}

void DCControler::Stop() { Stop(std::chrono::steady_clock::now() + std::chrono::milliseconds(int{c_nRetireWaitMs})); }

std::vector<std::string> DCControler::GetLeftRunning() const {
    Toolkit::MutexLocker lock(m_selectionMutex);
    return m_leftRunning;
}

void DCControler::Stop(std::chrono::steady_clock::time_point deadline) {
    m_stopped.Signal();
    // One bound for the whole stop: whatever job holds a lost port, the
    // program's close ends within it.
    const auto left = [&deadline] {
        const auto now = std::chrono::steady_clock::now();
        return now >= deadline ? std::chrono::milliseconds(0)
                               : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    };
    Toolkit::smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
    Toolkit::smart_ptr<Detection::DiscoveryControl> discovery = Detection::DiscoveryControl::GetInstance();
    bool discoveryStopped = true;
    if (discovery.IsValid() && discovery->IsStarted()) {
        // Stopping discovery joins its port checks, which may wait for a
        // held answer, and its thread, which hands the lost devices over as
        // their ports go (a device's end can wait there for its jobs). So it
        // stops on a thread of its own, waited for within the bound.
        m_discoveryStop.Start([discovery, manager]() mutable {
            discovery->Stop();
            if (manager.IsValid()) discovery->RemoveEventListener(manager.StaticCast<Detection::DiscoveryEvent>());
        });
        discoveryStopped = m_discoveryStop.JoinAllWithin(left());
    }
    // Stopped discovery withdraws the ports, which wakes a device waiting for
    // a code at once and has it withdraw its request; one that asks first is
    // told to give up. Stay listening until then, woken by it, or a little longer.
    m_codes.WaitNoneOutstanding(std::min(left(), std::chrono::milliseconds(int{c_nStopWaitMs})));
    const auto wide = [](const std::string& text) { return TString<wchar_t>(text.begin(), text.end()); };
    std::vector<std::string> leftRunning;
    // The ports' threads run the initialisations, whose waits the stop has
    // withdrawn (their jobs cancelled); the device layer's teardown joins
    // them, so they end within the bound too, or are named and left running.
    bool intakeStopped = true;
    if (manager.IsValid()) {
        std::vector<std::string> running;
        intakeStopped = manager->StopIntake(left(), running);
        for (const std::string& what : running) {
            leftRunning.push_back(what + " still runs");
            TK_LOG(1, L"DCControler::Stop: " << wide(what) << L" still runs; it is left running");
        }
    }
    // The lost ports' channels end on threads of their own, a job of a UI
    // plug-in (a firmware check or flash) still in hand: they are gone
    // before the plug-ins are unloaded. A job stuck on a lost port would hold
    // the close for good: past the bound it is named and left running.
    bool retired = true;
    if (manager.IsValid()) {
        std::vector<std::string> running;
        retired = manager->JoinRetired(left(), running);
        for (const std::string& job : running) {
            leftRunning.push_back(job + " still runs on a lost port");
            TK_LOG(1, L"DCControler::Stop: " << wide(job) << L" still runs on a lost port; its code stays loaded");
        }
    }
    if (!discoveryStopped) {
        // It waits on the modem: a port check whose answer is held, or a lost
        // device's hand-over waiting for its jobs (named above when their
        // channel still stops). Not joined here: the program ends without
        // the modules' teardown, which would join it.
        leftRunning.push_back("discovery still stops");
        TK_LOG(1, L"DCControler::Stop: discovery still stops (a port check or a lost device's hand-over "
                  L"waits on the modem); it is left running");
    }
    {
        Toolkit::MutexLocker lock(m_selectionMutex);
        m_leftRunning = leftRunning;
    }
    m_retired = retired && discoveryStopped && intakeStopped;
    // The device layer's listener list is locked while discovery's thread
    // delivers to it: a held hand-over keeps this controller listening.
    Toolkit::smart_ptr<DCControler> self = GetInstance();
    if (discoveryStopped && manager.IsValid() && self.IsValid())
        manager->RemoveListener(self.StaticCast<Devices::DeviceEvent>());
    m_started = false;
}

Toolkit::smart_ptr<Devices::Device> DCControler::GetSelectedDevice() const {
    Toolkit::MutexLocker lock(m_selectionMutex);
    return m_selected;
}

void DCControler::SetSelectedDevice(unsigned long long imei) {
    Toolkit::MutexLocker lock(m_selectionMutex);
    auto it = m_devices.find(imei);
    m_selected = it == m_devices.end() ? Toolkit::smart_ptr<Devices::Device>() : it->second;
}

bool DCControler::IsSelectedDevice(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_selectionMutex);
    return m_selected.IsValid() && m_selected->GetImei() == imei;
}

bool DCControler::CanDispatchDeviceEvent(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_selectionMutex);
    return !m_selected.IsValid() || m_selected->GetImei() == imei;
}

Toolkit::smart_ptr<Devices::Device> DCControler::GetDevice(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_selectionMutex);
    auto it = m_devices.find(imei);
    return it == m_devices.end() ? Toolkit::smart_ptr<Devices::Device>() : it->second;
}

void DCControler::GetDevices(std::map<unsigned long long, Toolkit::smart_ptr<Devices::Device>>& devices) const {
    devices.clear();
    Toolkit::MutexLocker lock(m_selectionMutex);
    devices = m_devices;
}

void DCControler::Register(Toolkit::smart_ptr<Devices::DeviceEvent> listener) {
    Toolkit::MutexLocker lock(m_listenersMutex);
    m_listeners.push_back(listener);
}

void DCControler::Unregister(Toolkit::smart_ptr<Devices::DeviceEvent> listener) {
    Toolkit::MutexLocker lock(m_listenersMutex);
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end()) m_listeners.erase(it);
}

template <class Fn>
void DCControler::ForEachListener(Fn&& fn) {
    // On a copy: a listener that waits must not hold Register or Unregister.
    std::vector<Toolkit::smart_ptr<Devices::DeviceEvent>> listeners;
    {
        Toolkit::MutexLocker lock(m_listenersMutex);
        listeners = m_listeners;
    }
    for (auto& listener : listeners) fn(*listener);
}

bool DCControler::DispatchDeviceEvent(wxEventType type, unsigned long long imei) {
    if (!CanDispatchDeviceEvent(imei)) return false;
    UIKit::DeviceEvent event(type, imei);
    DispatchEvent(event);
    return true;
}

void DCControler::PostSequenceEvent(int id, Toolkit::smart_ptr<IStateParameter> parameter) {
    SequenceDoEventEvent event(EVT_SEQUENCE_DO_EVENT, kGlobal, kGlobal, id, parameter);
    DispatchEvent(event);
}

void DCControler::OnDeviceFound(Devices::Device& device) {
    const unsigned long long imei = device.GetImei();
    {
        // Called by the device manager with its lock held: asking it is safe here.
        Toolkit::smart_ptr<Devices::Device> handle;
        Toolkit::smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
        if (manager.IsValid()) handle = manager->GetDevice(imei);
        Toolkit::MutexLocker lock(m_selectionMutex);
        if (handle.IsValid()) m_devices[imei] = handle;
    }
    SetSelectedDevice(imei);
    ForEachListener([&](Devices::DeviceEvent& l) { l.OnDeviceFound(device); });
    DispatchDeviceEvent(EVT_DEVICE_FOUND, imei);
    DispatchDeviceEvent(EVT_DEVICE_INFO, imei);
}

void DCControler::OnDeviceLost(Devices::Device& device) {
    const unsigned long long imei = device.GetImei();
    {
        Toolkit::MutexLocker lock(m_selectionMutex);
        m_devices.erase(imei);
        // Another modem that is still there stays the one the user works with.
        if (m_selected.IsValid() && m_selected->GetImei() == imei) m_selected = Toolkit::smart_ptr<Devices::Device>();
    }
    ForEachListener([&](Devices::DeviceEvent& l) { l.OnDeviceLost(device); });
    DispatchDeviceEvent(EVT_DEVICE_LOST, imei);
    DispatchDeviceEvent(EVT_DEVICE_INFO, imei);
}

void DCControler::OnDeviceUpdated(Devices::Device& device) {
    ForEachListener([&](Devices::DeviceEvent& l) { l.OnDeviceUpdated(device); });
    DispatchDeviceEvent(EVT_DEVICE_UPDATED, device.GetImei());
}

void DCControler::OnDeviceInformationUpdated(Devices::Device& device) {
    DispatchDeviceEvent(EVT_DEVICE_INFO, device.GetImei());
}

void DCControler::OnGhostDeviceFound(Devices::GhostDevice& ghost) {
    UIKit::DeviceEvent event(EVT_DEVICE_GHOST_FOUND, ghost.GetImei());
    DispatchEvent(event);
}

void DCControler::OnGhostDeviceLost(Devices::GhostDevice& ghost) {
    // Taken back before it is told: a SIM error screen that shows after the
    // event went out sees it so (IsSimErrorWithdrawn).
    WithdrawSimError(ghost.GetImei());
    UIKit::DeviceEvent event(EVT_DEVICE_GHOST_LOST, ghost.GetImei());
    DispatchEvent(event);
}

void DCControler::WithdrawSimError(unsigned long long imei) {
    Toolkit::MutexLocker lock(m_reportedMutex);
    if (std::find(m_reported.begin(), m_reported.end(), imei) == m_reported.end()) return;
    m_reported.remove(imei);
    m_withdrawn.insert(imei);
}

bool DCControler::IsSimErrorWithdrawn(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_reportedMutex);
    return m_withdrawn.count(imei) != 0;
}

void DCControler::OnPinCodeRequested(Devices::Device& device, Devices::SecurityCode code, unsigned int retries,
                                     TString<char>& pin, bool& previousFailed, bool& abort) {
    const unsigned long long imei = device.GetImei();
    TK_LOG(2, device.GetModel() << L" : pin " << static_cast<unsigned int>(code));
    WithdrawSimError(imei);
    {
        UIKit::DeviceEvent event(EVT_DEVICE_PIN_REQUESTED, imei);
        DispatchEvent(event);
    }
    if (m_stopped.Wait(0)) m_codes.OnCancelled(imei);
    if ((code & Devices::SecurityCodePinBit) != 0 && !m_stopped.Wait(0)) {
        SecurityCodeHandOff::Answer answer = m_codes.OnRequest(imei, SecurityCodeHandOff::Pin);
        if (answer.take) {
            pin = answer.code;
        } else if (answer.showScreen) {
            PostSequenceEvent(c_nPinCodeState,
                              Toolkit::smart_ptr<IStateParameter>(new SecurityCodeRequiredParameter(
                                  imei, device.GetParameters().GetBrandedFullName(), code, retries, previousFailed,
                                  device.IsCodeUnanswered())));
        }
    }
    abort = m_stopped.Wait(0);
}

void DCControler::OnPukCodeRequested(Devices::Device& device, Devices::SecurityCode code, unsigned int retries,
                                     TString<char>& puk, TString<char>& newPin, bool& previousFailed,
                                     bool& abort) {
    const unsigned long long imei = device.GetImei();
    TK_LOG(2, device.GetModel() << L" : puk " << static_cast<unsigned int>(code));
    WithdrawSimError(imei);
    {
        UIKit::DeviceEvent event(EVT_DEVICE_PUK_REQUESTED, imei);
        DispatchEvent(event);
    }
    if (m_stopped.Wait(0)) m_codes.OnCancelled(imei);
    if ((code & Devices::SecurityCodePukBit) != 0 && !m_stopped.Wait(0)) {
        SecurityCodeHandOff::Answer answer = m_codes.OnRequest(imei, SecurityCodeHandOff::Puk);
        if (answer.take) {
            puk = answer.code;
            newPin = answer.newPin;
        } else if (answer.showScreen) {
            PostSequenceEvent(c_nPukCodeState,
                              Toolkit::smart_ptr<IStateParameter>(new SecurityCodeRequiredParameter(
                                  imei, device.GetParameters().GetBrandedFullName(), code, retries, previousFailed,
                                  device.IsCodeUnanswered())));
        }
    }
    abort = m_stopped.Wait(0);
}

void DCControler::OnPinPukCodeRequestCancelled(Devices::Device& device) {
    const unsigned long long imei = device.GetImei();
    TK_LOG(2, device.GetModel() << L" : pin cancel");
    // Only a screen still waiting for the user is taken back: an answered one
    // (OK or Cancel) has gone back by itself.
    const bool shown = m_codes.IsAwaitingUser(imei);
    m_codes.OnCancelled(imei);
    UIKit::DeviceEvent event(EVT_DEVICE_PIN_PUK_CANCELLED, imei);
    DispatchEvent(event);
    if (shown) {
        wxCommandEvent previous(EVT_SEQUENCE_PREVIOUS_SEQUENCE, 0);
        DispatchEvent(previous);
    }
}

void DCControler::OnPortInitProgress(Devices::Device& device, unsigned short, Devices::InitializationStep step) {
    const unsigned long long imei = device.GetImei();
    {
        DeviceInitEvent event(EVT_DEVICE_INIT_PROGRESS, imei, step);
        DispatchEvent(event);
    }
    if (step != Devices::InitErrorSimPin && step != Devices::InitErrorSimBlocked) return;
    Toolkit::MutexLocker lock(m_reportedMutex);
    if (std::find(m_reported.begin(), m_reported.end(), imei) != m_reported.end()) return;
    PostSequenceEvent(c_nSimInitErrorState,
                      Toolkit::smart_ptr<IStateParameter>(new DeviceInitializationErrorParameter(
                          imei, device.GetParameters().GetBrandedFullName(), step)));
    m_reported.push_back(imei);
    m_withdrawn.erase(imei);
}

void DCControler::ProvidePINCode(unsigned long long imei, const TString<char>& pin) { m_codes.ProvidePin(imei, pin); }

void DCControler::ProvidePUKCode(unsigned long long imei, const TString<char>& puk, const TString<char>& newPin) {
    m_codes.ProvidePuk(imei, puk, newPin);
}

TString<char> DCControler::GetPINCode(unsigned long long imei) const { return m_codes.GetPin(imei); }

TString<char> DCControler::GetPUKCode(unsigned long long imei) const { return m_codes.GetPuk(imei); }

void DCControler::OnSequenceDoEvent(wxCommandEvent& event) {
    if (event.GetEventType() != EVT_SEQUENCE_DO_EVENT) return;
    SequenceDoEventEvent* request = dynamic_cast<SequenceDoEventEvent*>(&event);
    Toolkit::smart_ptr<SequenceManager> sequences = SequenceManager::GetInstance();
    if (request == nullptr || !sequences.IsValid()) return;
    // The screens these requests bring up are the device's (PIN, PUK, SIM error).
    DeviceRequestScope deviceRequest;
    sequences->DoEvent(request->GetSequence(), request->GetState(), request->GetId(), request->GetParameters());
}

void DCControler::OnSequencePrevious(wxCommandEvent& event) {
    if (event.GetEventType() != EVT_SEQUENCE_PREVIOUS_SEQUENCE) return;
    Toolkit::smart_ptr<SequenceManager> sequences = SequenceManager::GetInstance();
    if (sequences.IsValid()) sequences->PreviousSequence();
}

}  // namespace UIKit
