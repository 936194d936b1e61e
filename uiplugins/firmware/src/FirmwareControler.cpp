/*
 * Checks whether a shipped firmware file fits a connected modem and flashes a chosen one, through
 * functions looked up by name in a flasher library loaded at run time. The controller hears of
 * devices, queues a job on the device, and the job does the port work. Jobs report back through
 * the controller singleton, which turns each outcome into an event for its listeners. One mutex
 * guards the latest job handles and the per-IMEI marks; it is held only for short reads and
 * writes, not while waiting for a job or dispatching an event.
 */
#include "FirmwareControler.h"

#include <vector>

#include "atcore/ATCommand.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "handset/Parameters.h"
#include "handset/Settings.h"
#include "modemflasher/ModemFlasher.h"
#include "skinui/DCControler.h"
#include "toolkit/Files.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace UIFirmwareUpgrade {

const wchar_t* const c_flasherLibrary = L"modemflasher.plugin";

TString<wchar_t> FlasherLibraryPath() {
    TString<wchar_t> path;
    Toolkit::PathManager::AppendPath(path, Toolkit::PathManager::GetInstance()->GetApplicationPluginsPath(),
                                     c_flasherLibrary);
    return path;
}

namespace {

// Builds a new protocol object on each call, from the device's own AT settings, so a check job and
// an update job do not share one.
Toolkit::smart_ptr<ComCore::ATProtocol> MakeProtocol(const Devices::Device& device) {
    return Toolkit::smart_ptr<ComCore::ATProtocol>(
        new ComCore::ATProtocol(device.GetParameters().GetCommunicationSettings().GetATProtocolConfiguration()));
}

// Jobs hold no pointer to the controller and look it up at the moment of reporting. If the
// singleton is not there, the outcome is dropped.
void NoFirmware() {
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    if (controler.IsValid()) controler->SendNoFirmwareAvailable();
}

void ProgressError(int code) {
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    if (controler.IsValid()) controler->SendProgressError(code);
}

}  // namespace

// ---------------------------------------------------------------------------
// The check job

CheckFirmwareAvailableOperation::CheckFirmwareAvailableOperation(const Devices::Device& device)
    : CommunicationJob(0), m_Protocol(MakeProtocol(device)) {
    SetProtocol(m_Protocol.StaticCast<ComCore::IProtocol>());
}

CheckFirmwareAvailableOperation::~CheckFirmwareAvailableOperation() = default;

// Each path ends in one report, either a file or "no firmware". Listeners therefore cannot tell a
// port that did not open from a modem with nothing to install; only the log shows the difference.
void CheckFirmwareAvailableOperation::DoOperation() {
    if (!m_Protocol->Open()) {
        TK_LOG(0, L"DoOperation: Unable to open ATProtocol");
        NoFirmware();
        return;
    }
    ComCore::ATCommand command("AT%IFWR", "", 0, 0, true, true, true, false);
    if (!m_Protocol->SendCommand(command)) {
        TK_LOG(0, L"DoOperation: Error during send AT%IFWR");
        m_Protocol->Close();
        NoFirmware();
        return;
    }
    // Joins the reply lines into one text, each ended by CR LF: replies A and B become
    // "A\r\nB\r\n".
    TString<char> version;
    for (const auto& reply : command.GetReplies()) {
        version += reply->GetReply();
        version += "\r\n";
    }

    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    TString<wchar_t> folder;
    Toolkit::PathManager::AppendPath(folder, paths->GetApplicationRessourcesPath(), L"firmwares");
    // The trailing separator is needed because the folder text is put directly in front of each
    // entry further down.
    folder += paths->GetPathSeparator();
    std::vector<TString<wchar_t>> entries;
    if (!Toolkit::PathManager::DirExists(folder) ||
        Toolkit::Directory::EnumFilePaths(entries, folder, L"*.*") <= 0 || entries.empty()) {
        m_Protocol->Close();
        NoFirmware();
        return;
    }
    // Builds one semicolon-separated list for the library: folder "F/" with entries "a" and "b"
    // gives "F/a;F/b".
    TString<char> files;
    const TString<char> folderText = Toolkit::UTF8::ToUTF8(folder);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) files += ";";
        files += folderText;
        files += Toolkit::UTF8::ToUTF8(entries[i]);
    }
    // The modem has nothing more to answer, so the port is given back before the library is
    // loaded; the choice works on the two strings alone.
    m_Protocol->Close();

    TString<char> chosen;
    {
        Toolkit::DynamicLibrary library(FlasherLibraryPath());
        auto check = reinterpret_cast<CheckFirmwareVersionFn>(library.GetSymbol(L"CheckFirmwareVersion"));
        if (check != nullptr) {
            // A null answer counts as "nothing applies".
            const char* text = check(version.c_str(), files.c_str());
            // Copied while the library object still exists, since the returned text may live in
            // the library's own memory.
            if (text != nullptr) chosen = text;
        }
    }
    if (chosen.empty()) {
        NoFirmware();
        return;
    }
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    if (controler.IsValid()) controler->SendFirmwareAvailable(chosen);
}

// ---------------------------------------------------------------------------
// The update job

UpdaterOperation::UpdaterOperation(const Devices::Device& device, const TString<char>& firmwareFile)
    : CommunicationJob(0),
      m_FirmwareFile(firmwareFile),
      m_Protocol(MakeProtocol(device)),
      m_DialupProtocol(new ComCore::DialupProtocol()),
      m_Library(new Toolkit::DynamicLibrary(FlasherLibraryPath())) {
    SetProtocol(m_Protocol.StaticCast<ComCore::IProtocol>());
    // The parent link has to be set before DoOperation opens the dialup side, because it ties that
    // side to this job's AT protocol.
    m_DialupProtocol->SetParent(m_Protocol.StaticCast<ComCore::IProtocol>());
}

UpdaterOperation::~UpdaterOperation() = default;

void UpdaterOperation::DoOperation() {
    if (!m_Library->IsLoaded()) {
        // exchange returns the previous value, so whichever of DoOperation and GetProgress gets
        // here first reports the failure and the other stays silent, even when they run on
        // different threads.
        if (!m_loadFailureReported.exchange(true)) {
            TK_LOG(0, L"DoOperation: Unable to Load firmware.plugin");
            ProgressError(FirmwareControler::c_nPluginError);
        }
        return;
    }
    // Closing the job's AT side gives back the channel's open of the port:
    // the serial device is closed for the flasher to open by its path.
    if (!m_DialupProtocol->Open()) {
        TK_LOG(0, L"DoOperation: Unable to open DialupProtocol Firmware Updater");
        ProgressError(FirmwareControler::c_nPluginError);
        return;
    }
    // Stays 0 when the library has no Updater function, which ends in the error branch below with
    // code 0.
    int result = 0;
    auto updater = reinterpret_cast<UpdaterFn>(m_Library->GetSymbol(L"Updater"));
    if (updater != nullptr) {
        Toolkit::smart_ptr<Devices::CommunicationSlot> slot = GetCommunicationSlot();
        TString<char> port = slot.IsValid() ? Toolkit::UTF8::ToUTF8(slot->path) : TString<char>();
        result = updater(m_FirmwareFile.c_str(), port.c_str(), 0, 0, 0, 0, 0, 0, 0);
    }
    // The port is given back before the outcome is sent, so listeners hear of the end only after
    // the close.
    m_DialupProtocol->Close();
    // Only 1 means success. Any other result goes out unchanged as the error code: a return of 7
    // reaches listeners as error 7.
    if (result == 1) {
        Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
        if (controler.IsValid()) controler->SendProgressEnd();
    } else {
        ProgressError(result);
    }
}

// Leaves both arguments untouched when the library is not loaded or has no Progress function, so
// the caller must set them beforehand.
void UpdaterOperation::GetProgress(int& phase, int& percent) {
    if (!m_Library->IsLoaded()) {
        if (!m_loadFailureReported.exchange(true)) {
            TK_LOG(0, L"GetProgress: Unable to Load firmware.plugin");
            ProgressError(FirmwareControler::c_nPluginError);
        }
        return;
    }
    auto progress = reinterpret_cast<ProgressFn>(m_Library->GetSymbol(L"Progress"));
    if (progress != nullptr) progress(&phase, &percent);
}

// ---------------------------------------------------------------------------
// The controller

const wxEventTypeTag<FirmwareEvent> FirmwareControler::EVT_FIRMWARE_PROGRESS_END(wxNewEventType());
const wxEventTypeTag<FirmwareErrorEvent> FirmwareControler::EVT_FIRMWARE_PROGRESS_ERROR(wxNewEventType());
const wxEventTypeTag<FirmwareEvent> FirmwareControler::EVT_FIRMWARE_AVAILABLE(wxNewEventType());
const wxEventTypeTag<FirmwareEvent> FirmwareControler::EVT_FIRMWARE_NOAVAILABLE(wxNewEventType());

UIKIT_SINGLETON_DEFINE(FirmwareControler)

FirmwareControler::FirmwareControler() = default;

FirmwareControler::~FirmwareControler() = default;

void FirmwareControler::Start() {
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    Toolkit::smart_ptr<FirmwareControler> self = GetInstance();
    // Registration needs a shared pointer, which comes from the singleton; an object that is not
    // the singleton does not register. m_started then stays false and Stop skips the
    // unregistering.
    if (!dc.IsValid() || self.Get() != this) return;
    dc->Register(self.StaticCast<Devices::DeviceEvent>());
    m_started = true;
}

void FirmwareControler::Stop() {
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    Toolkit::smart_ptr<FirmwareControler> self = GetInstance();
    // Done before the wait below, so that device events do not queue new checks while the program
    // is closing.
    if (m_started && dc.IsValid() && self.Get() == this) dc->Unregister(self.StaticCast<Devices::DeviceEvent>());
    m_started = false;
    Toolkit::smart_ptr<UpdaterOperation> update;
    {
        // The handle is copied and the lock released before waiting. Holding it would block
        // GetProgress and the IMEI marks for the whole wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        update = m_UpdateOperation;
    }
    // The handle is kept after an update has ended, so m_updating is what tells a running flash
    // from a finished one.
    if (update.IsValid() && m_updating) {
        TK_LOG(1, L"firmware: waiting for the flashing in progress to end");
        if (!update->Wait(c_nStopWaitMs))
            TK_LOG(1, L"firmware: UpdaterOperation still runs after " << c_nStopWaitMs << L" ms; not waited for");
    }
}

// Turns the reference given to a callback into a shared pointer, by looking the IMEI up in the
// device manager. The result can be invalid, which AsyncCheckFirmware accepts and ignores.
Toolkit::smart_ptr<Devices::Device> FirmwareControler::FindDevice(Devices::Device& device) {
    Toolkit::smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
    if (manager.IsValid()) return manager->GetDevice(device.GetImei());
    return Toolkit::smart_ptr<Devices::Device>();
}

void FirmwareControler::OnDeviceFound(Devices::Device& device) { AsyncCheckFirmware(FindDevice(device)); }

void FirmwareControler::OnDeviceUpdated(Devices::Device& device) { AsyncCheckFirmware(FindDevice(device)); }

void FirmwareControler::OnDeviceLost(Devices::Device& device) {
    // Clearing the mark lets the same device be checked again when it comes back. The event that
    // follows withdraws an offer made while it was connected.
    SetSynchroOK(device.GetImei(), false);
    SendNoFirmwareAvailable();
}

// Queues at most one automatic check per connection. For IMEI 1, the first event queues a job and
// sets the mark, later updates return at once, and a loss clears the mark.
void FirmwareControler::AsyncCheckFirmware(Toolkit::smart_ptr<Devices::Device> device) {
    if (!device.IsValid() || IsSynchroOK(device->GetImei())) return;
    Toolkit::smart_ptr<CheckFirmwareAvailableOperation> job(new CheckFirmwareAvailableOperation(*device));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_CheckOperation = job;
    }
    // The mark is set only if the device took the job, so a refused one is tried again at the next
    // event. It records the queuing, not the result: a check that fails later is not repeated
    // until the device is lost. SetSynchroOK locks the mutex itself, so it must be called outside
    // the block above.
    if (device->AddOperation(job.StaticCast<Devices::CommunicationJob>(), true)) SetSynchroOK(device->GetImei(), true);
}

// The check on request: it ignores the IMEI mark and does not set it, and it blocks the caller
// until the job has ended. A refused job is reported as an error, not as "no firmware".
void FirmwareControler::CheckFirmware(Toolkit::smart_ptr<Devices::Device> device) {
    if (!device.IsValid()) return;
    Toolkit::smart_ptr<CheckFirmwareAvailableOperation> job(new CheckFirmwareAvailableOperation(*device));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_CheckOperation = job;
    }
    if (device->AddOperation(job.StaticCast<Devices::CommunicationJob>(), true))
        job->Wait();
    else
        SendProgressError(c_nPluginError);
}

// Blocks until the flashing has ended. Success or failure of the flash itself is reported by the
// job; this method sends events only for an invalid device or a refused job.
void FirmwareControler::UpdateFirmware(Toolkit::smart_ptr<Devices::Device> device, const TString<char>& firmwareFile) {
    if (!device.IsValid()) {
        SendProgressError(c_nPluginError);
        return;
    }
    Toolkit::smart_ptr<UpdaterOperation> job(new UpdaterOperation(*device, firmwareFile));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_UpdateOperation = job;
    }
    // Set before the job is queued, so that the job cannot already be running while IsUpdating
    // still says false.
    m_updating = true;
    // The device counts as being updated from the queuing to the end: a
    // connection asked for meanwhile is refused, not queued behind the flash.
    if (device->AddUpdateOperation(job.StaticCast<Devices::CommunicationJob>())) {
        job->Wait();
        // Pairs with an accepted AddUpdateOperation only, and must follow the wait, since it ends
        // the device's updating state.
        device->EndUpdate();
    } else {
        SendProgressError(c_nPluginError);
    }
    m_updating = false;
}

void FirmwareControler::GetProgress(int& phase, int& percent) {
    Toolkit::smart_ptr<UpdaterOperation> job;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The copy keeps the job alive during the call even if a new update replaces the handle.
        // Before the first update there is no job, and both arguments keep their values.
        job = m_UpdateOperation;
    }
    if (job.IsValid()) job->GetProgress(phase, percent);
}

bool FirmwareControler::IsSynchroOK(unsigned long long imei) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Uses find rather than the index operator, so asking about an unknown IMEI gives false
    // without adding an entry.
    auto it = m_Synchro.find(imei);
    return it != m_Synchro.end() && it->second;
}

void FirmwareControler::SetSynchroOK(unsigned long long imei, bool ok) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_Synchro[imei] = ok;
}

void FirmwareControler::SendFirmwareAvailable(const TString<char>& file) {
    FirmwareEvent event(EVT_FIRMWARE_AVAILABLE, file);
    DispatchEvent(event);
}

void FirmwareControler::SendNoFirmwareAvailable() {
    FirmwareEvent event(EVT_FIRMWARE_NOAVAILABLE, TString<char>());
    DispatchEvent(event);
}

void FirmwareControler::SendProgressEnd() {
    FirmwareEvent event(EVT_FIRMWARE_PROGRESS_END, TString<char>());
    DispatchEvent(event);
}

// Within this code the value is either c_nPluginError or what the library's Updater returned.
void FirmwareControler::SendProgressError(int code) {
    FirmwareErrorEvent event(EVT_FIRMWARE_PROGRESS_ERROR, code);
    DispatchEvent(event);
}

}  // namespace UIFirmwareUpgrade
