/*
 * Deletes stored messages from the SIM and device memories, either a given list or everything.
 * Both jobs check that the model has the commands, open the connection, select a memory, delete by
 * index, close and report how many went out of how many. A delete command carries only an index,
 * so the right memory must be selected before it. The first job counts messages whose delete
 * commands succeeded; the second trusts only the memory's own count before and after.
 */
#include "SmsAT.h"

namespace Messages {

ATSmsClear::ATSmsClear(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters,
                       const std::vector<SmsHandle>& messages)
    : ATSmsJob(adapter, parameters), m_messages(messages), m_total(static_cast<unsigned int>(messages.size())) {}

void ATSmsClear::DoOperation() {
    SendProgressBegin();
    // Checked before anything is opened, so that DeleteSms can fetch the same commands without
    // testing them again.
    if (!Fetch(Devices::SetSmsMemory).IsValid() || !Fetch(Devices::DeletePdu).IsValid()) {
        m_errorCode = Data::DATA_ADAPTER_MISSING_COMMAND;
        SendProgressEnd(Data::DATA_PROGRESSION_FAILED);
        return;
    }
    // Sorted by memory so that each one is selected only once. Null messages and those in neither
    // memory leave the total: of five messages with one null, the progress runs to 4.
    std::vector<SmsHandle> simList, deviceList;
    for (const SmsHandle& message : m_messages) {
        if (message.IsValid() && message->GetMemory() == PDU_MEMORY_SIM)
            simList.push_back(message);
        else if (message.IsValid() && message->GetMemory() == PDU_MEMORY_DEVICE)
            deviceList.push_back(message);
        else
            --m_total;
    }
    if (!Open()) {
        m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
        SendProgressEnd(Data::DATA_PROGRESSION_FAILED);
        return;
    }
    // A capacity of 0 means the memory is not available. Its messages are then skipped but stay in
    // the total, so the final report shows them as not done.
    if (SupportMemory(PDU_MEMORY_DEVICE) != 0 && !deviceList.empty()) DeleteSms(PDU_MEMORY_DEVICE, deviceList);
    if (!Cancelled() && SupportMemory(PDU_MEMORY_SIM) != 0 && !simList.empty()) DeleteSms(PDU_MEMORY_SIM, simList);
    // DeleteSms returns here after a failure or a cancel too, so the connection is closed on those
    // paths as well.
    Close();
    EndDeletion(m_done, m_total);
}

void ATSmsClear::DeleteSms(PduMemory memory, const std::vector<SmsHandle>& messages) {
    Command select = Fetch(Devices::SetSmsMemory);
    select->SetParam(OperationStrings::c_strMemory, MemoryName(memory));
    if (!Send(select)) {
        Fail(Data::DATA_ADAPTER_COMMUNICATION);
        return;
    }
    for (const SmsHandle& message : messages) {
        if (Cancelled()) return;
        bool good = true;
        // A message counts as deleted only when no part was refused. After a refusal the remaining
        // parts are still tried, and a cancel between two parts leaves the message partly deleted.
        for (const PduHandle& part : message->GetAllPdu()) {
            if (Cancelled()) return;
            if (!part.IsValid()) continue;
            Command remove = Fetch(Devices::DeletePdu);
            remove->SetParam(OperationStrings::c_strId, Decimal(part->GetId()));
            if (!Send(remove)) {
                Fail(Data::DATA_ADAPTER_COMMUNICATION, message);
                good = false;
            }
        }
        if (!Cancelled() && good) {
            m_state = Data::DATA_PROGRESSION_COMPLETED;
            ++m_done;
            SendProgress(0, m_total, m_done, m_state, message);
        }
    }
}

// Works in the order: count the device, empty the SIM, empty the device. Counting the device first
// puts both memories into the total before anything is deleted.
void ATSmsClearAll::DoOperation() {
    SendProgressBegin();
    Command device = Fetch(Devices::SetSmsMemory);
    Command sim = Fetch(Devices::SetSmsMemory);
    if (!device.IsValid() || !Fetch(Devices::DeletePdu).IsValid()) {
        m_errorCode = Data::DATA_ADAPTER_MISSING_COMMAND;
        SendProgressEnd(Data::DATA_PROGRESSION_FAILED);
        return;
    }
    if (!Open()) {
        m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
        SendProgressEnd(Data::DATA_PROGRESSION_FAILED);
        return;
    }
    unsigned long long deviceUsed = 0, simUsed = 0;
    const unsigned int deviceCapacity = SupportMemory(PDU_MEMORY_DEVICE);
    if (deviceCapacity != 0) {
        device->SetParam(OperationStrings::c_strMemory, MemoryName(PDU_MEMORY_DEVICE));
        // A failure here is tolerated: deviceUsed stays 0, which skips the device further down,
        // and the SIM is still emptied.
        if (Send(device) && device->HasReply() && Number(device->GetReply(), OperationStrings::c_strUsed, deviceUsed))
            m_total += static_cast<unsigned int>(deviceUsed);
    }
    // Shared exit for a failed selection once the connection is open: it must be closed before the
    // end is reported.
    auto failed = [this] {
        m_state = Data::DATA_PROGRESSION_FAILED;
        m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
        Close();
        SendProgressEnd(m_state);
    };
    const unsigned int simCapacity = SupportMemory(PDU_MEMORY_SIM);
    bool simSelected = false;
    if (simCapacity != 0) {
        sim->SetParam(OperationStrings::c_strMemory, MemoryName(PDU_MEMORY_SIM));
        if (!Send(sim)) return failed();
        simSelected = true;
        if (sim->HasReply() && Number(sim->GetReply(), OperationStrings::c_strUsed, simUsed))
            m_total += static_cast<unsigned int>(simUsed);
        DeleteAll(PDU_MEMORY_SIM, static_cast<unsigned int>(simUsed), simCapacity);
    }
    if (deviceCapacity != 0 && !Cancelled() && m_deleted < m_total && deviceUsed != 0) {
        // Selecting the SIM moved the modem away from the device memory. Without a new selection
        // the device's indexes would be deleted from the SIM. The count is read afresh too, while
        // the total keeps the first one.
        if (simSelected) {
            device = Fetch(Devices::SetSmsMemory);
            device->SetParam(OperationStrings::c_strMemory, MemoryName(PDU_MEMORY_DEVICE));
            if (!Send(device)) return failed();
            if (device->HasReply()) Number(device->GetReply(), OperationStrings::c_strUsed, deviceUsed);
        }
        DeleteAll(PDU_MEMORY_DEVICE, static_cast<unsigned int>(deviceUsed), deviceCapacity);
    }
    Close();
    EndDeletion(m_deleted, m_total);
}

// The caller must have selected the memory already; `used` is the count from that selection and
// the base for the result.
void ATSmsClearAll::DeleteAll(PduMemory memory, unsigned int used, unsigned int capacity) {
    if (used == 0) return;
    // Many modems answer OK for an empty index, so successes say nothing about
    // what was deleted: the listed indexes are deleted, then the memory's
    // count tells what really went.
    std::vector<unsigned int> indexes;
    Command all = Fetch(Devices::GetAllPdu);
    std::vector<PduHandle> parts;
    if (Send(all) && Pairs(*all, memory, 0, used, static_cast<size_t>(-1), parts)) {
        for (const PduHandle& part : parts) indexes.push_back(part->GetId());
    } else {
        // No listing, or one that lost rows: every index of the memory is tried.
        const unsigned int base = BaseIndex(memory);
        // With base 1 and capacity 50 this tries indexes 1 to 50.
        for (unsigned int index = base; index < base + capacity; ++index) indexes.push_back(index);
    }
    for (unsigned int index : indexes) {
        // Leaves the loop, not the method, so that what was deleted before a cancel is still
        // counted below.
        if (Cancelled()) break;
        Command remove = Fetch(Devices::DeletePdu);
        remove->SetParam(OperationStrings::c_strId, Decimal(index));
        remove->SetExpectedFinals(EmptyIndexAnswers());
        Send(remove);  // a refusal shows in the count below
    }
    Command select = Fetch(Devices::SetSmsMemory);
    select->SetParam(OperationStrings::c_strMemory, MemoryName(memory));
    // Starts at `used`, so if the count cannot be read nothing is claimed as deleted.
    unsigned long long left = used;
    if (Send(select) && select->HasReply()) Number(select->GetReply(), OperationStrings::c_strUsed, left);
    // 50 used and 3 left adds 47. The test keeps the unsigned subtraction from wrapping when the
    // memory now holds more than before, as when new messages arrived meanwhile.
    if (left < used) m_deleted += used - static_cast<unsigned int>(left);
}

}  // namespace Messages
