/*
 * Runs the modem exchanges for PIN, PUK and lock codes as jobs and offers callers methods that
 * wait for the result. PinCodeAdapter checks the arguments, builds a job and hands it to the
 * device through Run. The job's DoOperation opens the protocol, calls the Exchange of the concrete
 * class and closes the protocol again. Within an Exchange, Send and ReplyGroup are the shared
 * steps, and m_error carries the outcome, starting as PinCodeNotDone. The adapter builds no job
 * for a code of the wrong length or with anything but digits in it.
 */
#include "handset/PinCodes.h"

#include "handset/ATCmdSettings.h"
#include "handset/Device.h"
#include "handset/FacilityLock.h"
#include "SecurityCodes.h"
#include "toolkit/Logger.h"
#include "toolkit/RegExp.h"

namespace Devices {

namespace {

// Both limits are inclusive. With 4 and 8, "1234" passes while "123" and "12a4" do not.
bool IsDigits(const TString<char>& code, size_t least, size_t most) {
    if (code.size() < least || code.size() > most) return false;
    for (char c : code)
        if (c < '0' || c > '9') return false;
    return true;
}

// The +CPIN? texts in the order they are tried: the plain SIM PIN and PUK
// patterns are so general that every specific one goes first.
struct StatusPattern {
    ATCmdExtendedReply reply;
    SecurityCode code;
};
const StatusPattern c_statusPatterns[] = {
    {ExtRepSimReady, SimReady},       {ExtRepPhSimPin, PhSimPin},       {ExtRepPhFSimPin, PhFSimPin},
    {ExtRepPhFSimPuk, PhFSimPuk},     {ExtRepSimPin2, SimPin2},         {ExtRepSimPuk2, SimPuk2},
    {ExtRepPhNetPin, PhNetPin},       {ExtRepPhNetPuk, PhNetPuk},       {ExtRepPhNetSubPin, PhNetSubPin},
    {ExtRepPhNetSubPuk, PhNetSubPuk}, {ExtRepPhSpPin, PhSpPin},         {ExtRepPhSpPuk, PhSpPuk},
    {ExtRepPhCorpPin, PhCorpPin},     {ExtRepPhCorpPuk, PhCorpPuk},     {ExtRepSimPin, SimPin},
    {ExtRepSimPuk, SimPuk},           {ExtRepSimBlocked, SimBlocked}};

// Only the PUKs of the SIM itself count here. SetPinCode asks for both a PUK and a new PIN with
// these two.
bool IsPukKind(SecurityCode code) { return code == SimPuk || code == SimPuk2; }

// The personalisation codes are the lock codes of their facilities.
bool IsPersonalisation(SecurityCode code) { return code != SimPin && code != SimPin2 && !IsPukKind(code); }

}  // namespace

bool IsPinCodeText(const TString<char>& code) { return IsDigits(code, 4, 8); }
bool IsPukCodeText(const TString<char>& code) { return IsDigits(code, 8, 8); }
bool IsLockCodeText(const TString<char>& code) { return IsDigits(code, 4, 16); }

PinCodeOperation::PinCodeOperation(const Parameters& parameters)
    : ATCommunicationJob(parameters.GetCommunicationSettings(), 0),
      m_error(PinCodeNotDone),
      m_parameters(parameters) {}

PinCodeOperation::~PinCodeOperation() = default;

void PinCodeOperation::DoOperation() {
    Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
    // If opening fails, Exchange is not called and no command of this job is sent.
    if (!protocol.IsValid() || !protocol->Open()) {
        m_error = FailureWithoutRefusal();
        return;
    }
    // An Exchange may return early at any point, because its result travels in m_error; Close
    // still follows.
    Exchange(*protocol, m_parameters.GetAtCmdSettings());
    protocol->Close();
}

// Sets m_error on success as well as on failure. An Exchange that goes on to read the reply must
// therefore set the error again if a group it needs is missing.
bool PinCodeOperation::Send(ComCore::ATProtocol& protocol, ComCore::ATCommand& command) {
    bool sent = protocol.SendCommand(command);
    if (sent) {
        m_error = PinCodeOk;
        return true;
    }
    const ComCore::CommunicationErrorCode error = protocol.GetLastError().GetError();
    // These two errors count as a refusal by the device; for any other, FailureWithoutRefusal
    // chooses the code.
    const bool refused = error == ComCore::ErrorReply || error == ComCore::InvalidParameter;
    m_error = refused ? PinCodeDeviceError : FailureWithoutRefusal();
    return false;
}

// False covers both a command without a reply and a reply without the group. HasReply has to be
// asked before GetReply.
bool PinCodeOperation::ReplyGroup(const ComCore::ATCommand& command, const char* name, TString<char>& value) {
    return command.HasReply() && command.GetReply().GetParam(name, value);
}

GetPinStatus::GetPinStatus(const Parameters& parameters, SecurityCode& code)
    : PinCodeOperation(parameters), m_code(code) {}

void GetPinStatus::Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) {
    Toolkit::smart_ptr<ComCore::ATCommand> command = commands.GetCommand(CPIN_Q);
    if (!command.IsValid()) {
        m_error = PinCodeCommandMissing;
        return;
    }
    TString<char> result;
    // Either failure ends as PinCodeDeviceError, replacing the finer code that Send may have set.
    if (!Send(protocol, *command) || !ReplyGroup(*command, "result", result)) {
        m_error = PinCodeDeviceError;
        return;
    }
    for (const StatusPattern& p : c_statusPatterns) {
        Toolkit::smart_ptr<Toolkit::RegExp> pattern = commands.GetExtendedReplyPattern(p.reply);
        bool matched = false;
        try {
            // A reply for which the model has no pattern is passed over and the search goes on; a
            // malformed pattern ends it.
            matched = pattern.IsValid() && pattern->IsMatch(result);
        } catch (Toolkit::smart_ptr<Toolkit::RegExpException>& e) {
            // A later, looser pattern must not decide in its place.
            TK_LOG(0, L"SIM status not read, malformed pattern " << static_cast<unsigned int>(p.reply)
                                                                 << L" in the device database: " << e->message());
            m_error = PinCodeDeviceError;
            return;
        }
        if (matched) {
            // The code is written only on a match, so after an error it holds no new status.
            m_code = p.code;
            m_error = PinCodeOk;
            return;
        }
    }
    // The device did answer here, but with a text that none of the patterns recognises.
    m_error = PinCodeDeviceError;
}

GetRetryCount::GetRetryCount(const Parameters& parameters, PinRetryCount& counts)
    : PinCodeOperation(parameters), m_counts(counts) {}

void GetRetryCount::Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) {
    // Inside this class the plain name means the class itself, so the command needs the enum's
    // name in front.
    Toolkit::smart_ptr<ComCore::ATCommand> command = commands.GetCommand(ATCmdId::GetRetryCount);
    if (!command.IsValid()) {
        // A model without this command gives PinCodeNotDone, where the other exchanges here give
        // PinCodeCommandMissing.
        m_error = PinCodeNotDone;
        return;
    }
    if (!Send(protocol, *command)) return;
    TString<char> pin, pin2, puk, puk2;
    // All four groups are read before any count is stored, so the counts are either replaced
    // together or left as they were.
    if (!ReplyGroup(*command, "pin", pin) || !ReplyGroup(*command, "pin2", pin2) ||
        !ReplyGroup(*command, "puk", puk) || !ReplyGroup(*command, "puk2", puk2)) {
        m_error = PinCodeDeviceError;
        return;
    }
    m_counts.pin = pin.ToUint32();
    m_counts.pin2 = pin2.ToUint32();
    m_counts.puk = puk.ToUint32();
    m_counts.puk2 = puk2.ToUint32();
}

SetPinCode::SetPinCode(const Parameters& parameters, SecurityCode code, const TString<char>& pin,
                       const TString<char>& puk)
    : PinCodeOperation(parameters), m_pin(pin), m_puk(puk), m_code(code) {
    m_noAnswerApart = true;
}

void SetPinCode::Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) {
    Toolkit::smart_ptr<ComCore::ATCommand> command;
    // The cases are the kinds that IsEnterableCode accepts, so a new kind has to be added in both
    // places. A kind without a case leaves the command empty and ends as PinCodeCommandMissing.
    switch (m_code) {
        case SimPin:
        case SimPin2: command = commands.GetCommand(CPIN_S); break;
        case SimPuk:
        case SimPuk2: command = commands.GetCommand(SetPUKStatus); break;
        case PhSimPin: command = commands.GetCommand(SetPhSimStatus); break;
        case PhNetPin: command = commands.GetCommand(SetPhNetStatus); break;
        case PhNetSubPin: command = commands.GetCommand(SetPhNetSubStatus); break;
        case PhSpPin: command = commands.GetCommand(SetPhSpStatus); break;
        case PhCorpPin: command = commands.GetCommand(SetPhCorpStatus); break;
        case PhFSimPin: command = commands.GetCommand(SetPhFSimStatus); break;
        default: break;
    }
    if (!command.IsValid()) {
        m_error = PinCodeCommandMissing;
        return;
    }
    // For a PUK kind, m_pin is the new PIN and m_puk the code that unblocks the SIM. For the other
    // kinds m_puk may be empty.
    command->SetSecretParam("pin", m_pin);
    command->SetSecretParam("puk", m_puk);
    Send(protocol, *command);
}

ChangePinCode::ChangePinCode(const Parameters& parameters, const TString<char>& oldCode,
                             const TString<char>& newCode, SecurityCode code)
    : PinCodeOperation(parameters), m_old(oldCode), m_new(newCode), m_code(code) {
    m_noAnswerApart = true;
}

void ChangePinCode::Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) {
    Toolkit::smart_ptr<ComCore::ATCommand> command = commands.GetCommand(ATCmdId::ChangePinCode);
    if (!command.IsValid()) {
        m_error = PinCodeCommandMissing;
        return;
    }
    // "SC" and "P2" are the standard facility names for the SIM PIN and PIN2. Other kinds would
    // leave the parameter unset, but the adapter turns them away first.
    if (m_code == SimPin) command->SetParam("cat", "SC");
    if (m_code == SimPin2) command->SetParam("cat", "P2");
    command->SetSecretParam("old", m_old);
    command->SetSecretParam("new", m_new);
    Send(protocol, *command);
}

EnablePinCodeRequest::EnablePinCodeRequest(const Parameters& parameters, const TString<char>& pin, bool enable)
    : PinCodeOperation(parameters), m_pin(pin), m_enable(enable) {
    m_noAnswerApart = true;
}

void EnablePinCodeRequest::Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) {
    Toolkit::smart_ptr<ComCore::ATCommand> command = commands.GetCommand(EnablePinCode);
    if (!command.IsValid()) {
        m_error = PinCodeCommandMissing;
        return;
    }
    command->SetParam("enable", m_enable ? "1" : "0");
    command->SetSecretParam("pin", m_pin);
    Send(protocol, *command);
}

PinCodeRequestEnabled::PinCodeRequestEnabled(const Parameters& parameters) : PinCodeOperation(parameters) {}

void PinCodeRequestEnabled::Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) {
    Toolkit::smart_ptr<ComCore::ATCommand> command = commands.GetCommand(CheckPinCodeRequest);
    if (!command.IsValid()) {
        m_error = PinCodeCommandMissing;
        return;
    }
    if (!Send(protocol, *command)) return;
    TString<char> mode;
    if (!ReplyGroup(*command, "mode", mode)) {
        m_error = PinCodeDeviceError;
        return;
    }
    // Any mode other than "1" reads as disabled. This is the only assignment in the exchange, so
    // after an error the flag keeps its starting value.
    m_enabled = mode == "1";
}

// False means that the job was not accepted or that the wait failed. Callers then return
// PinCodeNotDone without reading the job.
bool PinCodeAdapter::Run(const Toolkit::smart_ptr<PinCodeOperation>& job) {
    if (!m_device.AddOperation(job.StaticCast<CommunicationJob>(), true)) return false;
    // While the device initialises, the waiting goes through the device instead of the job, and
    // this wait can itself report failure.
    if (m_wait == Wait::WhileInitialising) return m_device.WaitForJob(job.StaticCast<CommunicationJob>());
    job->Wait();
    return true;
}

PinCodeError PinCodeAdapter::GetStatus(SecurityCode& code) {
    Toolkit::smart_ptr<PinCodeOperation> job(new GetPinStatus(m_device.GetParameters(), code));
    return Run(job) ? job->GetErrorCode() : PinCodeNotDone;
}

PinCodeError PinCodeAdapter::GetRetryCount(PinRetryCount& counts) {
    // The command identifier of the same name hides the class in this namespace, so the word class
    // is needed to reach it; ChangePinCode below has the same need.
    Toolkit::smart_ptr<PinCodeOperation> job(new class Devices::GetRetryCount(m_device.GetParameters(), counts));
    return Run(job) ? job->GetErrorCode() : PinCodeNotDone;
}

PinCodeError PinCodeAdapter::SetPinCode(SecurityCode code, const TString<char>& pin, const TString<char>& puk) {
    // Must come before the length checks: IsPersonalisation is true for everything but the four
    // SIM codes, even for SimReady.
    if (pin.empty() || !IsEnterableCode(code)) return PinCodeInvalidArgument;
    if (IsPukKind(code)) {
        // Unblocking needs both codes: a new PIN of 4 to 8 digits and a PUK of exactly 8.
        if (!IsPinCodeText(pin) || !IsPukCodeText(puk)) return PinCodeInvalidArgument;
    } else {
        // Lock codes may be longer than PINs: the nine digits "123456789" are accepted for
        // PhNetPin and refused for SimPin. A PUK is optional for these kinds but must be well
        // formed if given.
        bool entered = IsPersonalisation(code) ? IsLockCodeText(pin) : IsPinCodeText(pin);
        if (!entered || (!puk.empty() && !IsPukCodeText(puk))) return PinCodeInvalidArgument;
    }
    Toolkit::smart_ptr<PinCodeOperation> job(new Devices::SetPinCode(m_device.GetParameters(), code, pin, puk));
    const PinCodeError result = Run(job) ? job->GetErrorCode() : PinCodeNotDone;
    // Updated after each attempt that passed the argument checks, so any result other than
    // PinCodeNoAnswer clears the mark. An invalid argument leaves it alone.
    m_device.SetCodeUnanswered(result == PinCodeNoAnswer);
    return result;
}

PinCodeError PinCodeAdapter::ChangePinCode(const TString<char>& oldCode, const TString<char>& newCode,
                                           SecurityCode code) {
    // The order of the checks decides which error the caller sees: "12" changed to "12" gives
    // PinCodeSameCode, although neither is a valid PIN.
    if (oldCode.empty() || newCode.empty()) return PinCodeInvalidArgument;
    if (oldCode == newCode) return PinCodeSameCode;
    if (code != SimPin && code != SimPin2) return PinCodeNotDone;
    if (!IsPinCodeText(oldCode) || !IsPinCodeText(newCode)) return PinCodeInvalidArgument;
    Toolkit::smart_ptr<PinCodeOperation> job(
        new class Devices::ChangePinCode(m_device.GetParameters(), oldCode, newCode, code));
    return Run(job) ? job->GetErrorCode() : PinCodeNotDone;
}

PinCodeError PinCodeAdapter::IsPinRequestEnabled(bool& enabled) {
    Toolkit::smart_ptr<PinCodeRequestEnabled> job(new PinCodeRequestEnabled(m_device.GetParameters()));
    if (!Run(job.StaticCast<PinCodeOperation>())) return PinCodeNotDone;
    // Set whenever the job has run, even if it ended in an error, so the caller must look at the
    // returned code before using the flag.
    enabled = job->IsRequestEnabled();
    return job->GetErrorCode();
}

PinCodeError PinCodeAdapter::EnablePinRequest(const TString<char>& pin, bool enable) {
    if (!IsPinCodeText(pin)) return PinCodeInvalidArgument;
    Toolkit::smart_ptr<PinCodeOperation> job(new EnablePinCodeRequest(m_device.GetParameters(), pin, enable));
    return Run(job) ? job->GetErrorCode() : PinCodeNotDone;
}

// Only the code is checked here. A facility outside the command table is found later, in the job,
// and comes back as PinCodeCommandMissing.
PinCodeError PinCodeAdapter::SetFacilityLock(FacilityLockCode facility, const TString<char>& code) {
    if (!IsLockCodeText(code)) return PinCodeInvalidArgument;
    Toolkit::smart_ptr<PinCodeOperation> job(new FacilityLockRequest(m_device.GetParameters(), code, facility));
    return Run(job) ? job->GetErrorCode() : PinCodeNotDone;
}

PinCodeError PinCodeAdapter::QueryFacilityLockCapacities(std::map<TString<char>, bool>& locks) {
    Toolkit::smart_ptr<FacilityLockCapacities> job(new FacilityLockCapacities(m_device.GetParameters()));
    if (!Run(job.StaticCast<PinCodeOperation>())) return PinCodeNotDone;
    // Replaces the caller's map as a whole. The job adds entries only after the list command has
    // succeeded, so a failed query brings none.
    locks = job->GetFacilityLockCodes();
    return job->GetErrorCode();
}

}  // namespace Devices
