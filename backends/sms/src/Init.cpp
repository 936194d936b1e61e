/*
 * Holds three jobs: finding which memories the modem offers, counting their messages, and
 * switching new-message indications on or off. ATSmsInit selects each memory in turn and records
 * its capacity as supported; ATSmsCount consults SupportMemory before it queries one, so the
 * probing has to come first. ATSmsCount and the monitoring job open the port only once they know
 * that their command exists.
 */
#include <algorithm>
#include <cctype>

#include "SmsAT.h"
#include "toolkit/Thread.h"

namespace Messages {

namespace {

bool ContainsNoCase(const TString<char>& text, const TString<char>& part) {
    // std::search finds an empty pattern at once, so without this test a memory with no configured
    // name would pass as listed.
    if (part.empty()) return false;
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        // The casts are needed because std::toupper is undefined for negative char values.
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

}  // namespace

void ATSmsInit::DoOperation() {
    // The old list goes first, so a run that fails early leaves no memory marked as supported.
    ClearSupportedMemories();
    Command device = Fetch(Devices::SetSmsMemory);
    Command sim = Fetch(Devices::SetSmsMemory);
    Command ready = Fetch(Devices::CheckPhoneReady);
    Command memories = Fetch(Devices::GetSmsMemories);
    if (!Open()) {
        Fail(Data::DATA_ADAPTER_COMMUNICATION);
        CodeFromState();
        return;
    }
    if (!device.IsValid() || !memories.IsValid()) {
        Fail(Data::DATA_ADAPTER_MISSING_COMMAND);
        Close();
        return;
    }
    if (ready.IsValid()) {
        // The check only gives the modem time: if every try fails, the job goes on regardless.
        // With 3 tries there are up to three sends, each failed one followed by the wait; with 0
        // nothing is sent.
        const unsigned int tries = m_parameters.GetCheckDeviceReadyRetryCount();
        for (unsigned int i = 0; i < tries; ++i) {
            if (Send(ready)) break;
            Toolkit::Thread::Sleep(m_parameters.GetCheckDeviceReadyRetryWait());
            ready = Fetch(Devices::CheckPhoneReady);
        }
    }
    // The modem's list can only rule memories out. If it cannot be read, both are still probed
    // below.
    TString<char> names;
    if (Send(memories) && memories->HasReply() && memories->GetReply().GetParam(OperationStrings::c_strMemory, names)) {
        if (!ContainsNoCase(names, m_parameters.GetDeviceMemoryName())) device = Command();
        if (!ContainsNoCase(names, m_parameters.GetSimMemoryName())) sim = Command();
    }
    const struct {
        Command& command;
        PduMemory memory;
    } probes[] = {{device, PDU_MEMORY_DEVICE}, {sim, PDU_MEMORY_SIM}};
    for (const auto& probe : probes) {
        if (!probe.command.IsValid() || MemoryName(probe.memory).empty()) continue;
        probe.command->SetParam(OperationStrings::c_strMemory, MemoryName(probe.memory));
        if (!Send(probe.command) || !probe.command->HasReply()) continue;
        unsigned long long used = 0, max = 0;
        // A capacity is required for a memory to count as supported, while a missing used figure
        // is just taken as 0.
        if (!Number(probe.command->GetReply(), OperationStrings::c_strMax, max)) continue;
        Number(probe.command->GetReply(), OperationStrings::c_strUsed, used);
        // The cap keeps a large figure from wrapping: 4294967296 would otherwise become 0, which
        // the other jobs read as not supported.
        AddSupportedMemory(probe.memory, static_cast<unsigned int>(std::min<unsigned long long>(max, 0xFFFFFFFFu)));
        m_caps->SetMemoryCount(probe.memory, used, max);
    }
    // One usable memory is enough for success.
    if (!HasSupportedMemory())
        Fail(Data::DATA_ADAPTER_NOT_SUPPORTED);
    else
        m_state = Data::DATA_PROGRESSION_COMPLETED;
    Close();
    CodeFromState();
}

// The caller's variables are zeroed here and added to during the run, so they must outlive the
// job.
ATSmsCount::ATSmsCount(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters, SmsMemory memory,
                       unsigned long long& used, unsigned long long& maximum)
    : ATSmsJob(adapter, parameters), m_memory(memory), m_used(used), m_maximum(maximum) {
    m_used = 0;
    m_maximum = 0;
}

// Adds one memory to the totals: 5 of 20 on the SIM and 12 of 100 on the device give 17 of 120. A
// figure missing from the reply adds 0. The cached counts are updated only when both memories were
// asked for, that is with PDU_MEMORY_NONE.
bool ATSmsCount::RetrieveSmsCount(const Command& command, SmsMemory memory) {
    if (!Send(command) || !command->HasReply()) return false;
    unsigned long long used = 0, max = 0;
    Number(command->GetReply(), OperationStrings::c_strUsed, used);
    Number(command->GetReply(), OperationStrings::c_strMax, max);
    m_used += used;
    m_maximum += max;
    if (m_memory != PDU_MEMORY_NONE) m_caps->SetMemoryCount(memory, used, max);
    return true;
}

void ATSmsCount::DoOperation() {
    SendProgressBegin();
    Command command = Fetch(Devices::SetSmsMemory);
    if (!command.IsValid()) {
        m_errorCode = Data::DATA_ADAPTER_MISSING_COMMAND;
        SendProgressEnd(Data::DATA_PROGRESSION_FAILED);
        return;
    }
    if (!Open()) {
        m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
        SendProgressEnd(Data::DATA_PROGRESSION_FAILED);
        return;
    }
    bool success = true;
    if (SupportMemory(PDU_MEMORY_SIM) != 0 && (m_memory == PDU_MEMORY_SIM || m_memory == PDU_MEMORY_NONE)) {
        command->SetParam(OperationStrings::c_strMemory, MemoryName(PDU_MEMORY_SIM));
        success = RetrieveSmsCount(command, PDU_MEMORY_SIM);
        // Emptying the handle makes the device branch fetch a new command; if the SIM was skipped,
        // that branch uses the first one.
        command = Command();
    }
    if (SupportMemory(PDU_MEMORY_DEVICE) != 0 && (m_memory == PDU_MEMORY_DEVICE || m_memory == PDU_MEMORY_NONE)) {
        if (!command.IsValid()) command = Fetch(Devices::SetSmsMemory);
        command->SetParam(OperationStrings::c_strMemory, MemoryName(PDU_MEMORY_DEVICE));
        // The call stands before success so that the device is counted even when the SIM query
        // failed. The totals then hold what could be read, though the job ends as failed.
        success = RetrieveSmsCount(command, PDU_MEMORY_DEVICE) && success;
    }
    m_errorCode = success ? Data::DATA_ADAPTER_OK : Data::DATA_ADAPTER_COMMUNICATION;
    m_state = success ? Data::DATA_PROGRESSION_COMPLETED : Data::DATA_PROGRESSION_FAILED;
    Close();
    SendProgressEnd(m_state);
}

ATSmsEnableReceivedSmsMonitoring::ATSmsEnableReceivedSmsMonitoring(SmsDeviceAdapter& adapter,
                                                                   const Devices::Parameters& parameters, bool on)
    : ATSmsJob(adapter, parameters), m_on(on) {}

void ATSmsEnableReceivedSmsMonitoring::DoOperation() {
    Command command = Fetch(m_on ? Devices::EnableUnsolicitedSmsEvents : Devices::DisableUnsolicitedSmsEvents);
    if (!command.IsValid()) {
        m_errorCode = Data::DATA_ADAPTER_MISSING_COMMAND;
        return;
    }
    if (!Open()) {
        m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
        return;
    }
    m_errorCode = Send(command) ? Data::DATA_ADAPTER_OK : Data::DATA_ADAPTER_COMMUNICATION;
    Close();
}

}  // namespace Messages
