/*
 * Reads the messages stored in the SIM and device memories into m_result. DoOperation first
 * selects each supported memory to learn how many parts it holds, then has
 * RetrievePDUFromActiveMemory read whichever memory is selected, by one listing or index by index.
 * The parts go to ExtractPduData, which joins them into messages and counts them in m_read against
 * m_total. A failed read sets m_unread, which turns an uncancelled run into a failure even if
 * messages were found.
 */
#include <algorithm>

#include "SmsAT.h"

namespace Messages {

// Results go straight into the caller's vector, which is emptied here and must outlive the job.
ATSmsImport::ATSmsImport(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters,
                         std::vector<SmsHandle>& messages)
    : ATSmsJob(adapter, parameters), m_result(messages), m_announce(false) {
    m_result.clear();
}

// With no caller waiting for a result, m_result refers to the job's own vector, and DoOperation
// announces its messages at the end.
ATSmsImport::ATSmsImport(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters)
    : ATSmsJob(adapter, parameters), m_result(m_own), m_announce(true) {}

void ATSmsImport::DoOperation() {
    m_state = Data::DATA_PROGRESSION_FAILED;
    m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
    SendProgressBegin();
    // Both handles come from the same command id but carry different memory names at the same
    // time, so each Fetch has to give a separate command. The validity test on device below also
    // covers sim.
    Command device = Fetch(Devices::SetSmsMemory);
    Command sim = Fetch(Devices::SetSmsMemory);
    Command single = Fetch(Devices::GetSinglePdu);
    Command all = Fetch(Devices::GetAllPdu);
    unsigned long long deviceUsed = 0, simUsed = 0;
    auto end = [this] {
        CodeFromState();
        SendProgressEnd(m_state);
        // After an indication in an unknown memory: what was read is announced;
        // the caches keep each message once.
        if (m_announce)
            for (const SmsHandle& message : m_result) SendSmsReceived(message);
    };
    if (!Open()) {
        SendProgressError(Data::DATA_ADAPTER_COMMUNICATION, m_state, SmsHandle());
        end();
        return;
    }
    if (!device.IsValid() || !single.IsValid() || !all.IsValid()) {
        Fail(Data::DATA_ADAPTER_MISSING_COMMAND);
        Close();
        end();
        return;
    }
    device->SetParam(OperationStrings::c_strMemory, MemoryName(PDU_MEMORY_DEVICE));
    sim->SetParam(OperationStrings::c_strMemory, MemoryName(PDU_MEMORY_SIM));
    auto select = [this](const Command& command, unsigned long long& used) {
        if (!Send(command) || !command->HasReply()) return false;
        used = 0;
        Number(command->GetReply(), OperationStrings::c_strUsed, used);
        return true;
    };
    // Unlike end, this announces nothing: it runs only when a memory could not be selected.
    auto selectFailed = [this] {
        m_state = Data::DATA_PROGRESSION_FAILED;
        m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
        CodeFromState();
        SendProgressEnd(m_state);
        Close();
    };
    const unsigned int deviceCapacity = SupportMemory(PDU_MEMORY_DEVICE);
    if (deviceCapacity != 0) {
        if (!select(device, deviceUsed)) return selectFailed();
        // m_total counts stored parts, not messages. With 12 on the device and 5 on the SIM it is
        // 17; reading 17 completes the run and reading 15 leaves it partial, provided m_unread is
        // not set.
        m_total += static_cast<unsigned int>(deviceUsed);
        m_caps->SetMemoryCount(PDU_MEMORY_DEVICE, deviceUsed, deviceCapacity);
    }
    const unsigned int simCapacity = SupportMemory(PDU_MEMORY_SIM);
    bool simSelected = false;
    if (simCapacity != 0) {
        if (!select(sim, simUsed)) return selectFailed();
        m_total += static_cast<unsigned int>(simUsed);
        simSelected = true;
        m_caps->SetMemoryCount(PDU_MEMORY_SIM, simUsed, simCapacity);
    }
    // The SIM was selected last and is still active, so it is read first without another
    // selection.
    if (simSelected && simUsed != 0)
        RetrievePDUFromActiveMemory(PDU_MEMORY_SIM, static_cast<unsigned int>(simUsed), simCapacity);
    if (deviceCapacity != 0 && !Cancelled() && m_read < m_total && deviceUsed != 0) {
        if (simSelected) {
            // The SIM is the active memory by now. Without selecting the device again, the reads
            // would return SIM parts labelled as device ones.
            device = Fetch(Devices::SetSmsMemory);
            device->SetParam(OperationStrings::c_strMemory, MemoryName(PDU_MEMORY_DEVICE));
            if (!select(device, deviceUsed)) return selectFailed();
        }
        if (deviceUsed != 0)
            RetrievePDUFromActiveMemory(PDU_MEMORY_DEVICE, static_cast<unsigned int>(deviceUsed), deviceCapacity);
    }
    // A memory not read whole is a failed reading, not a partial one: what
    // it lacks is unknown, and the caller must forget nothing for it.
    if (!Cancelled() && m_unread)
        m_state = Data::DATA_PROGRESSION_FAILED;
    else if (!Cancelled())
        m_state = m_read >= m_total ? Data::DATA_PROGRESSION_COMPLETED : Data::DATA_PROGRESSION_PARTIAL;
    Close();
    end();
}

void ATSmsImport::RetrievePDUFromActiveMemory(PduMemory memory, unsigned int used, unsigned int capacity) {
    m_state = Data::DATA_PROGRESSION_RUNNING;
    SendProgressSpinning(m_state, SmsHandle());
    if (Cancelled()) return;
    if (!m_parameters.GetMessagesSettings().UseSinglePduRetrieval()) {
        Command all = Fetch(Devices::GetAllPdu);
        std::vector<PduHandle> parts;
        // The memory's count is the listing's least: a row it lacks was lost on the way.
        if (!Send(all) || !Pairs(*all, memory, 0, used, static_cast<size_t>(-1), parts)) {
            m_unread = true;
            Fail(Data::DATA_ADAPTER_COMMUNICATION);
            return;
        }
        ExtractPduData(parts);
        return;
    }
    // Messages may lie at scattered indexes, so the scan covers the whole capacity but stops once
    // as many as used were found. With base 1, capacity 20 and 5 used, it tries 1 to 20 at most
    // and ends after the fifth hit.
    const unsigned int base = BaseIndex(memory);
    unsigned int found = 0;
    for (unsigned int index = base; index < base + capacity && found < used && !Cancelled(); ++index) {
        Command single = Fetch(Devices::GetSinglePdu);
        single->SetParam(OperationStrings::c_strId, Decimal(index));
        single->SetExpectedFinals(EmptyIndexAnswers());
        std::vector<PduHandle> parts;
        if (Send(single)) {
            // An OK alone: some modems answer an empty index so.
            if (!Pairs(*single, memory, index, 0, 1, parts)) {
                m_unread = true;
                Fail(Data::DATA_ADAPTER_COMMUNICATION);
            } else if (!parts.empty()) {
                ExtractPduData(parts);
                ++found;
            }
        } else if (m_protocol->GetLastError().GetError() == ComCore::ChannelFailure) {
            // Only a broken channel marks the memory as not read whole. After another refusal the
            // scan just goes on to the next index.
            m_unread = true;
            Fail(Data::DATA_ADAPTER_COMMUNICATION);
        }
    }
}

void ATSmsImport::ExtractPduData(const std::vector<PduHandle>& parts) {
    for (const PduHandle& part : parts) {
        if (Cancelled()) return;
        SmsHandle message = AddPdu(part);
        if (message.IsValid()) {
            // The parts of a long message can yield the same message object, so objects are
            // compared by pointer. Three parts giving one object add a single entry to m_result
            // but raise m_read by 3, in step with m_total.
            const bool seen = std::find_if(m_seen.begin(), m_seen.end(), [&](const SmsHandle& s) {
                                  return s.Get() == message.Get();
                              }) != m_seen.end();
            if (!seen) m_result.push_back(message);
            if (message->IsMultiPart() && !seen) m_seen.push_back(message);
        }
        // This state concerns the part just read; DoOperation sets the final one.
        m_state = Data::DATA_PROGRESSION_COMPLETED;
        ++m_read;
        SendProgress(0, m_total, m_read, m_state, message);
    }
}

}  // namespace Messages
