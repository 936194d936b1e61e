#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include <wx/event.h>

#include "atcore/ATProtocol.h"
#include "atcore/DialupProtocol.h"
#include "handset/CommunicationJob.h"
#include "handset/Device.h"
#include "handset/DeviceEvent.h"
#include "skinui/DCControler.h"
#include "skinui/EventDispatcher.h"
#include "skinui/UISingleton.h"
#include "toolkit/DynamicLibrary.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {
class Device;
}

namespace UIFirmwareUpgrade {

// Carries the chosen firmware file (available) or nothing (not available, end).
class FirmwareEvent : public wxCommandEvent {
public:
    FirmwareEvent(wxEventType type, const TString<char>& data) : wxCommandEvent(type, 0), m_data(data) {}
    const TString<char>& GetData() const { return m_data; }
    wxEvent* Clone() const override { return new FirmwareEvent(*this); }

private:
    TString<char> m_data;
};

class FirmwareErrorEvent : public wxCommandEvent {
public:
    FirmwareErrorEvent(wxEventType type, int code) : wxCommandEvent(type, 0), m_code(code) {}
    int GetErrorCode() const { return m_code; }
    wxEvent* Clone() const override { return new FirmwareErrorEvent(*this); }

private:
    int m_code;
};

// The flasher library's file name in the plug-ins folder, and its full path.
extern const wchar_t* const c_flasherLibrary;
TString<wchar_t> FlasherLibraryPath();

// Asks the modem for its firmware version and the flasher library which
// shipped file applies.
class CheckFirmwareAvailableOperation : public Devices::CommunicationJob {
public:
    static const Detection::Features c_features = 0x200;
    explicit CheckFirmwareAvailableOperation(const Devices::Device& device);
    ~CheckFirmwareAvailableOperation() override;

    void DoOperation() override;
    Detection::Features GetFeatures() const override { return c_features; }

private:
    Toolkit::smart_ptr<ComCore::ATProtocol> m_Protocol;
};

// Hands the port over to the flasher library for the whole flashing.
class UpdaterOperation : public Devices::CommunicationJob {
public:
    explicit UpdaterOperation(const Devices::Device& device, const TString<char>& firmwareFile);
    ~UpdaterOperation() override;

    void DoOperation() override;
    Detection::Features GetFeatures() const override { return CheckFirmwareAvailableOperation::c_features; }
    // On the GUI thread while the flashing runs.
    void GetProgress(int& phase, int& percent);

private:
    TString<char> m_FirmwareFile;
    Toolkit::smart_ptr<ComCore::ATProtocol> m_Protocol;
    Toolkit::smart_ptr<ComCore::DialupProtocol> m_DialupProtocol;
    Toolkit::smart_ptr<Toolkit::DynamicLibrary> m_Library;
    // A library that did not load is reported once, not at every poll.
    std::atomic<bool> m_loadFailureReported{false};
};

class FirmwareControler : public UIKit::EventDispatcher, public Devices::DeviceEvent {
public:
    static const wxEventTypeTag<FirmwareEvent> EVT_FIRMWARE_PROGRESS_END;
    static const wxEventTypeTag<FirmwareErrorEvent> EVT_FIRMWARE_PROGRESS_ERROR;
    static const wxEventTypeTag<FirmwareEvent> EVT_FIRMWARE_AVAILABLE;
    static const wxEventTypeTag<FirmwareEvent> EVT_FIRMWARE_NOAVAILABLE;
    // The plug-in's own error code: a job the device did not accept, a
    // library that did not load, a port that was not handed over.
    static const int c_nPluginError = 100;

    UIKIT_SINGLETON_DECLARE(FirmwareControler)

public:
    FirmwareControler();
    ~FirmwareControler() override;

    // How long Stop waits for a flashing in progress: as long as the
    // program's close waits for a lost port's job.
    static constexpr unsigned c_nStopWaitMs = UIKit::DCControler::c_nRetireWaitMs;

    void Start() override;
    // Stops listening; waits for a flashing in progress, which must not be
    // cut short by the program closing, up to c_nStopWaitMs: a flashing
    // held longer is logged and left to end by itself.
    void Stop() override;

    void OnDeviceFound(Devices::Device& device) override;
    void OnDeviceLost(Devices::Device& device) override;
    void OnDeviceUpdated(Devices::Device& device) override;

    void AsyncCheckFirmware(Toolkit::smart_ptr<Devices::Device> device);
    void CheckFirmware(Toolkit::smart_ptr<Devices::Device> device);
    void UpdateFirmware(Toolkit::smart_ptr<Devices::Device> device, const TString<char>& firmwareFile);
    void GetProgress(int& phase, int& percent);
    // True from the queuing of an update job until it has ended.
    bool IsUpdating() const { return m_updating; }

    bool IsSynchroOK(unsigned long long imei) const;
    void SetSynchroOK(unsigned long long imei, bool ok);

    void SendFirmwareAvailable(const TString<char>& file);
    void SendNoFirmwareAvailable();
    void SendProgressEnd();
    void SendProgressError(int code);

private:
    Toolkit::smart_ptr<Devices::Device> FindDevice(Devices::Device& device);

    mutable std::mutex m_mutex;   // the handles and the map
    Toolkit::smart_ptr<CheckFirmwareAvailableOperation> m_CheckOperation;
    Toolkit::smart_ptr<UpdaterOperation> m_UpdateOperation;
    std::map<unsigned long long, bool> m_Synchro;
    std::atomic<bool> m_updating{false};
    bool m_started = false;
};

}  // namespace UIFirmwareUpgrade
