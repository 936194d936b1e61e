#include "handset/DeviceInitializers.h"

#include "handset/ATCmdSettings.h"
#include "handset/BackEnd.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "toolkit/Thread.h"
#include "toolkit/UTF8.h"
#include "SecurityCodes.h"

namespace Devices {

namespace {

uint32_t* CounterFor(PinRetryCount& record, SecurityCode kind) {
    switch (kind) {
        case SimPin:
            return &record.pin;
        case SimPin2:
            return &record.pin2;
        case SimPuk:
            return &record.puk;
        case SimPuk2:
            return &record.puk2;
        default:
            return nullptr;
    }
}

bool IsSettled(SecurityCode kind) { return kind == SimReady || kind == SimBlocked; }

void SendCancelled(Device& device) {
    Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
    if (manager.IsValid()) manager->SendDeviceEventPinPukCodeRequestCancelled(device);
}

// Queues `job` with priority and waits for it; false when no channel took it
// or the initialisation was withdrawn meanwhile.
bool RunOnce(Device& device, const Toolkit::smart_ptr<CommunicationJob>& job) {
    if (!device.AddOperation(job, true)) return false;
    return device.WaitForJob(job);
}

// Runs `call`, which waits for the modem inside, with the device layer's locks
// let go: a channel worker delivering an event needs them to finish the job
// that `call` waits for.
template <class Call>
auto Unlocked(Device& device, Call&& call) {
    Device::Unlocked unlocked(device);
    return call();
}

}  // namespace

PinCodeInitializer::PinCodeInitializer()
    : DeviceInitializer(ATCommunicationJob::c_atFeature, InitSimPin, InitErrorSimPin, true), m_retries(3) {}

void PinCodeInitializer::Ask(Device& device, SecurityCode kind, unsigned attempts, TString<char>& pin,
                             TString<char>& puk, bool& previousRefused, bool& cancel) {
    Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
    if (!manager.IsValid()) return;
    if (kind & SecurityCodePinBit)
        manager->SendDeviceEventPinCodeRequested(device, kind, attempts, pin, previousRefused, cancel);
    else if (kind & SecurityCodePukBit)
        manager->SendDeviceEventPukCodeRequested(device, kind, attempts, puk, pin, previousRefused, cancel);
}

bool PinCodeInitializer::Initialize(Device& device) {
    // Each run reports its own failure: a step left from an earlier run would
    // make a later cancel read as "blocked" or "SIM lost".
    m_errorStep = InitErrorSimPin;
    // Its waits end with the initialisation: a port lost (or a close) while
    // the modem holds an answer ends the run at once.
    PinCodeAdapter adapter(device, PinCodeAdapter::Wait::WhileInitialising);
    SecurityCode kind = SimReady;
    m_retries = PinRetryCount(3);
    bool previousRefused = false;
    unsigned passes = 0;
    while (passes < 5) {
        PinCodeError status = Unlocked(device, [&] { return adapter.GetStatus(kind); });
        if (status == PinCodeNotDone) break;
        if (status == PinCodeDeviceError) {
            // A modem in flight mode may refuse the SIM status.
            Unlocked(device, [&] {
                Toolkit::smart_ptr<NetworkManager> network = NetworkManager::Create(device);
                if (network.IsValid()) network->SetMode(NetworkModeFull);
                return true;
            });
            ++passes;
            continue;
        }
        if (status != PinCodeOk) {
            ++passes;
            continue;
        }
        if (kind == SimReady) break;
        if (kind == SimBlocked) {
            m_errorStep = InitErrorSimBlocked;
            return false;
        }

        Unlocked(device, [&] { return adapter.GetRetryCount(m_retries); });
        if (device.WasInitialisationAborted()) return false;
        unsigned attempts = 0xFFFFFFFFu;
        if (uint32_t* counter = CounterFor(m_retries, kind)) {
            // A modem that reports no counters shows 3, 2, 1 on successive passes.
            attempts = *counter;
            if (*counter > 0) --*counter;
        }
        TString<char> pin, puk;
        bool cancel = false;
        while (pin.empty() && !IsSettled(kind)) {
            Ask(device, kind, attempts, pin, puk, previousRefused, cancel);
            if (cancel) return false;
            if (!pin.empty()) break;
            // The user is typing: no lock of the device layer is held meanwhile.
            if (!device.WaitForCode(c_requestPeriodMs) ||
                Unlocked(device, [&] { return adapter.GetStatus(kind); }) != PinCodeOk) {
                SendCancelled(device);
                m_errorStep = InitErrorSimLost;
                return false;
            }
        }
        if (IsSettled(kind)) {
            // Answered elsewhere (or blocked meanwhile): the next pass looks again.
            SendCancelled(device);
            continue;
        }
        previousRefused = false;
        PinCodeError entered = Unlocked(device, [&] { return adapter.SetPinCode(kind, pin, puk); });
        if (entered == PinCodeNoAnswer) {
            // Not refused, so no attempt was spent: ask again (the request
            // tells the user why), but not for ever.
            if (uint32_t* counter = CounterFor(m_retries, kind)) *counter = attempts;
            ++passes;
            continue;
        }
        if (entered == PinCodeDeviceError || (entered == PinCodeInvalidArgument && IsEnterableCode(kind))) {
            // Refused by the modem, or malformed and never sent: ask again.
            previousRefused = true;
            continue;
        }
        if (entered != PinCodeOk) break;
    }
    if (device.WasInitialisationAborted()) return false;

    Toolkit::smart_ptr<IMSIRetrievalOperation> imsi(new IMSIRetrievalOperation(device.GetParameters()));
    if (RunOnce(device, imsi.StaticCast<CommunicationJob>())) device.SetImsi(imsi->GetImsi());
    return device.GetImsi() != 0;
}

DeviceStuffInitializer::DeviceStuffInitializer()
    : DeviceInitializer(ATCommunicationJob::c_atFeature, InitDeviceInfo, InitErrorSimLost, false) {}

bool DeviceStuffInitializer::Initialize(Device& device) {
    {
        DeviceInfoPluginLoader loader(device);
        const std::vector<Toolkit::smart_ptr<DeviceInfoPlugin>>& plugins = loader.GetPlugins();
        device.SetInformationJob(plugins.empty() ? Toolkit::smart_ptr<DeviceInfoPlugin>() : plugins.front());
    }
    device.SetNetworkManager(Unlocked(device, [&] { return NetworkManager::Create(device); }));
    Toolkit::smart_ptr<CGMRRetrievalOperation> cgmr(new CGMRRetrievalOperation(device.GetParameters()));
    if (RunOnce(device, cgmr.StaticCast<CommunicationJob>())) device.SetCgmr(cgmr->GetCgmr());
    return true;
}

IMSIRetrievalOperation::IMSIRetrievalOperation(const Parameters& parameters)
    : ATCommunicationJob(parameters.GetCommunicationSettings(), c_atFeature, 0), m_parameters(parameters) {}

void IMSIRetrievalOperation::DoOperation() {
    Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
    if (!protocol.IsValid() || !protocol->Open()) return;
    Toolkit::smart_ptr<ComCore::ATCommand> command = m_parameters.GetAtCmdSettings().GetCommand(CIMI);
    for (int attempt = 0; command.IsValid() && attempt < 3 && m_imsi == 0 && !IsOperationCanceled(); ++attempt) {
        if (protocol->SendCommand(*command)) {
            TString<char> result;
            if (command->HasReply() && command->GetReply().GetParam("result", result)) {
                unsigned long long value = 0;
                Toolkit::StringConvert::ToUint64(result, value);
                m_imsi = value;
            }
            break;
        }
        Toolkit::Thread::Sleep(500);
    }
    protocol->Close();
}

CGMRRetrievalOperation::CGMRRetrievalOperation(const Parameters& parameters)
    : ATCommunicationJob(parameters.GetCommunicationSettings(), c_atFeature, 0), m_parameters(parameters) {}

void CGMRRetrievalOperation::DoOperation() {
    Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
    if (!protocol.IsValid() || !protocol->Open()) return;
    Toolkit::smart_ptr<ComCore::ATCommand> command = m_parameters.GetAtCmdSettings().GetCommand(CGMR);
    m_cgmr.clear();
    // Asked again when it fails: an answer that came with a notice the port
    // was not known to send is not guessed at, and the port learns it.
    for (int attempt = 0; command.IsValid() && attempt < 3 && !IsOperationCanceled(); ++attempt) {
        if (protocol->SendCommand(*command)) {
            TString<char> result;
            if (command->HasReply() && command->GetReply().GetParam("result", result))
                m_cgmr = Toolkit::UTF8::ToUNICODE(result);
            break;
        }
        if (protocol->GetLastError().GetError() == ComCore::ErrorReply) break;  // refused: asking again changes nothing
        Toolkit::Thread::Sleep(500);
    }
    protocol->Close();
}

}  // namespace Devices
