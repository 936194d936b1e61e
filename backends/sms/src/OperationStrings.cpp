/*
 * Supplies what the SMS jobs share: access to the modem's commands and port, the mapping from
 * progress states to error codes, and the parsing of replies. A job typically gets a command with
 * Fetch, fills its parameters, passes it to Send between Open and Close, and reads the reply with
 * Number or Pairs. m_state and m_errorCode carry the outcome, and Fail and CodeFromState keep the
 * two in agreement.
 */
#include "SmsAT.h"
#include "handset/Listing.h"
#include "toolkit/Logger.h"

namespace Messages {

const TString<char> OperationStrings::c_strMemory = "mem";
const TString<char> OperationStrings::c_strMax = "max";
const TString<char> OperationStrings::c_strUsed = "used";
const TString<char> OperationStrings::c_strId = "id";
const TString<char> OperationStrings::c_strStatus = "status";
const TString<char> OperationStrings::c_strData = "data";
const TString<char> OperationStrings::c_strLength = "len";

// Each job creates its own protocol object and registers it with the base class. The parameters
// are kept by reference and must outlive the job.
ATSmsJob::ATSmsJob(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters, unsigned int period)
    : SmsDeviceAdapterOperation(adapter, period),
      m_protocol(new ComCore::ATProtocol(parameters.GetCommunicationSettings().GetATProtocolConfiguration())),
      m_parameters(parameters) {
    SetProtocol(m_protocol.StaticCast<ComCore::IProtocol>());
}

ATSmsJob::Command ATSmsJob::Fetch(Devices::ATCmdId id) const { return m_parameters.GetAtCmdSettings().GetCommand(id); }

const std::set<TString<char>>& ATSmsJob::EmptyIndexAnswers() {
    static const std::set<TString<char>> answers{"+CMS ERROR: 321", "+CMS ERROR: invalid memory index"};
    return answers;
}

// A null command counts as a failed send, so callers may pass on the result of Fetch unchecked.
bool ATSmsJob::Send(const Command& command) { return command.IsValid() && m_protocol->SendCommand(*command.Get()); }

bool ATSmsJob::Open() { return m_protocol->Open(); }

void ATSmsJob::Close() { m_protocol->Close(); }

const TString<char>& ATSmsJob::MemoryName(PduMemory memory) const {
    return memory == PDU_MEMORY_SIM ? m_parameters.GetSimMemoryName() : m_parameters.GetDeviceMemoryName();
}

unsigned int ATSmsJob::BaseIndex(PduMemory memory) const {
    const Devices::MessagesSettings& settings = m_parameters.GetMessagesSettings();
    return memory == PDU_MEMORY_SIM ? settings.GetBaseIndexForSimMemory() : settings.GetBaseIndexForDeviceMemory();
}

void ATSmsJob::CodeFromState() {
    switch (m_state) {
        case Data::DATA_PROGRESSION_COMPLETED: m_errorCode = Data::DATA_ADAPTER_OK; break;
        case Data::DATA_PROGRESSION_PARTIAL: m_errorCode = Data::DATA_ADAPTER_PARTIAL; break;
        case Data::DATA_PROGRESSION_CANCEL: m_errorCode = Data::DATA_ADAPTER_CANCELLED; break;
        // A failed or still running state keeps the code set earlier, so a specific failure is not
        // replaced by a general one.
        default: break;
    }
}

void ATSmsJob::EndDeletion(unsigned int deleted, unsigned int total) {
    if (Cancelled()) {
        m_errorCode = Data::DATA_ADAPTER_CANCELLED;
    } else if (deleted >= total) {
        m_state = Data::DATA_PROGRESSION_COMPLETED;
        m_errorCode = Data::DATA_ADAPTER_OK;
    } else if (deleted != 0) {
        m_state = Data::DATA_PROGRESSION_PARTIAL;
        m_errorCode = Data::DATA_ADAPTER_PARTIAL;
    } else {
        m_state = Data::DATA_PROGRESSION_FAILED;
        m_errorCode = Data::DATA_ADAPTER_FAILED;
    }
    SendProgressEnd(m_state);
}

// This reports the failure but neither closes the port nor ends the progress; the caller still has
// to do both.
void ATSmsJob::Fail(Data::DataAdapterError code, const SmsHandle& message) {
    m_errorCode = code;
    m_state = Data::DATA_PROGRESSION_FAILED;
    SendProgressError(code, m_state, message);
}

// Only plain digits are accepted, so "12" gives 12 while "-1" and " 5" are refused. On failure
// value is untouched, and callers rely on this by setting a default beforehand.
bool ATSmsJob::Number(const ComCore::ATReply& reply, const TString<char>& group, unsigned long long& value) {
    TString<char> text;
    if (!reply.GetParam(group, text) || text.empty()) return false;
    unsigned long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned long long next = n * 10 + static_cast<unsigned>(c - '0');
        if (next < n) return false;
        n = next;
    }
    value = n;
    return true;
}

TString<char> ATSmsJob::Decimal(unsigned long long value) { return TString<char>(std::to_string(value)); }

bool ATSmsJob::Pairs(const ComCore::ATCommand& command, PduMemory memory, unsigned int index, size_t fewest,
                     size_t most, std::vector<PduHandle>& parts) {
    Devices::Listing listing(OperationStrings::c_strStatus, OperationStrings::c_strData);
    // The listing is checked as a whole before anything is added to parts, so a refused answer
    // leaves the vector as it was.
    if (!listing.Read(command, fewest, most)) {
        TK_LOG(1, L"SMS listing not taken, it is broken: " << listing.GetFault());
        return false;
    }
    for (const Devices::Listing::Row& row : listing.GetRows()) {
        unsigned long long status = PDU_STATUS_NONE;
        Number(*row.header, OperationStrings::c_strStatus, status);
        // A header's own id wins over index: a row with id 7 in a full listing becomes 7, while a
        // single read at index 7 whose header has no id keeps 7.
        unsigned long long id = index;
        Number(*row.header, OperationStrings::c_strId, id);
        TString<char> data;
        row.data->GetParam(OperationStrings::c_strData, data);
        // A status above PDU_STATUS_NONE is stored as PDU_STATUS_NONE, so a number beyond the
        // known range is never cast to the enum.
        parts.push_back(Pdu::Create(memory, static_cast<unsigned int>(id), data,
                                    status > PDU_STATUS_NONE ? PDU_STATUS_NONE : static_cast<PduStatus>(status)));
    }
    return true;
}

}  // namespace Messages
