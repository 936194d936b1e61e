/*
 * Reads the one message that m_memory and m_index point to and hands it to the listeners as
 * received. It checks commands and memory before opening the port, then selects the memory, reads
 * the index, and passes the parsed part through AddPdu. The outcome is left in m_errorCode alone,
 * without progress events.
 */
#include "SmsAT.h"
#include "toolkit/Logger.h"

namespace Messages {

void ATSmsImportReceived::DoOperation() {
    // A read that fails announces nothing: the listeners would get no message.
    Command select = Fetch(Devices::SetSmsMemory);
    Command read = Fetch(Devices::GetSinglePdu);
    if (!select.IsValid() || !read.IsValid()) {
        m_errorCode = Data::DATA_ADAPTER_MISSING_COMMAND;
        TK_LOG(1, L"New SMS not read: the model lacks the commands");
        return;
    }
    if (SupportMemory(m_memory) == 0) {
        m_errorCode = Data::DATA_ADAPTER_NOT_SUPPORTED;
        TK_LOG(1, L"New SMS not read: memory " << static_cast<unsigned int>(m_memory) << L" is not supported");
        return;
    }
    if (!Open()) {
        m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
        TK_LOG(1, L"New SMS not read: the port did not open");
        return;
    }
    // The memory must be selected before the read, since an index has meaning only within the
    // active memory.
    select->SetParam(OperationStrings::c_strMemory, MemoryName(m_memory));
    read->SetParam(OperationStrings::c_strId, Decimal(m_index));
    if (!Send(select) || !Send(read)) {
        m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
        TK_LOG(1, L"New SMS not read at index " << m_index);
        Close();
        return;
    }
    std::vector<PduHandle> parts;
    // No row is accepted as well as one: an empty index then announces nothing and still ends as
    // OK.
    if (!Pairs(*read, m_memory, m_index, 0, 1, parts)) {
        m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
        TK_LOG(1, L"New SMS not read at index " << m_index << L": its answer is broken");
        Close();
        return;
    }
    for (const PduHandle& part : parts) SendSmsReceived(AddPdu(part));
    m_errorCode = Data::DATA_ADAPTER_OK;
    Close();
}

}  // namespace Messages
