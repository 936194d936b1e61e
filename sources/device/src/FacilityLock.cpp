/*
 * Sends facility lock commands to the modem and asks it which locks are active. Both jobs supply
 * the Exchange step that PinCodeOperation::DoOperation calls between opening and closing the
 * protocol, and both report through m_error. The setting job maps its facility to a command and
 * sends the code with it. The query job first reads the facilities the device lists, then checks
 * those it knows one at a time and keeps the answers in m_locks.
 */
#include "handset/FacilityLock.h"

#include "handset/ATCmdSettings.h"
#include "toolkit/Logger.h"

namespace Devices {

namespace {

// The table is indexed by the distance from FacilityCntrl, so its order must follow the enum:
// FacilityCntrl + 3 gives SetSimCardStatus. Out of range, id is left unset and must not be read.
bool FacilityCommand(FacilityLockCode facility, ATCmdId& id) {
    static const ATCmdId c_commands[] = {
        SetCNTRLStatus, SetPhSimStatus,  SetPhFSimStatus,  SetSimCardStatus, SetBAOCStatus,  SetBOICStatus,
        SetBOICHCStatus, SetBAICStatus,  SetBICRoamStatus, SetNTStatus,      SetNMStatus,    SetNSStatus,
        SetNAStatus,     SetABStatus,    SetAGStatus,      SetACStatus,      SetFDStatus,    SetPhNetStatus,
        SetPhNetSubStatus, SetPhSpStatus, SetPhCorpStatus};
    if (facility < FacilityCntrl || facility > FacilityPhCorp) return false;
    id = c_commands[facility - FacilityCntrl];
    return true;
}

// One line per facility checked, under the name of the job's run.
void LogLockState(const char* name, bool active) {
    ::Toolkit::ILogger::GetLogger() << ::Toolkit::SetSeverity(2) << static_cast<::Toolkit::LogSeverity>(2)
                                    << ::Toolkit::ILogger::c_strLogToken1 << ::Toolkit::GetTickCount()
                                    << ::Toolkit::ILogger::c_strLogToken2 << static_cast<int>(__LINE__)
                                    << ::Toolkit::ILogger::c_strLogToken2 << "DoOperation"
                                    << ::Toolkit::ILogger::c_strLogToken2 << L"lock code : " << name << L" -> "
                                    << (active ? 1 : 0) << ::Toolkit::ILogger::c_strLogToken3;
}

}  // namespace

FacilityLockRequest::FacilityLockRequest(const Parameters& parameters, const TString<char>& code,
                                         FacilityLockCode facility)
    : PinCodeOperation(parameters), m_facility(facility), m_code(code) {}

void FacilityLockRequest::Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) {
    ATCmdId id;
    Toolkit::smart_ptr<ComCore::ATCommand> command;
    // A facility without a table entry and a model without the command both leave this pointer
    // empty, so one check below covers the two.
    if (FacilityCommand(m_facility, id)) command = commands.GetCommand(id);
    if (!command.IsValid()) {
        m_error = PinCodeCommandMissing;
        return;
    }
    command->SetSecretParam("pin", m_code);
    Send(protocol, *command);
}

FacilityLockCapacities::FacilityLockCapacities(const Parameters& parameters) : PinCodeOperation(parameters) {}

void FacilityLockCapacities::Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) {
    Toolkit::smart_ptr<ComCore::ATCommand> list = commands.GetCommand(RequestFacilityLockCapacities);
    if (!list.IsValid()) {
        m_error = PinCodeCommandMissing;
        return;
    }
    if (!Send(protocol, *list)) return;
    TString<char> text;
    ReplyGroup(*list, "result", text);
    // A name the device does not list gets no entry in m_locks, which is not the same as an entry
    // of false.
    for (const char* name : {"PS", "PN", "PU", "PP", "PC"}) {
        if (text.find(name) == TString<char>::npos) continue;
        Toolkit::smart_ptr<ComCore::ATCommand> check = commands.GetCommand(CheckFacilityLockRequest);
        if (!check.IsValid()) continue;
        TString<char> mode;
        // A lock counts as active only if the whole chain succeeds and the mode is exactly "1"; a
        // refused check is recorded as false. SendCommand is called directly, so m_error does not
        // change here.
        bool active = check->SetParam("fac", name) && protocol.SendCommand(*check) &&
                      ReplyGroup(*check, "mode", mode) && mode == "1";
        LogLockState(name, active);
        m_locks[name] = active;
    }
    m_error = PinCodeOk;
}

}  // namespace Devices
