/*
 * Drives a SIM phonebook over AT commands. The adapter turns each kind of request into one job,
 * passes it to ExecuteOperation and returns the resulting error. InitializeAdapter fills m_Caps,
 * which the later jobs take as their limits, and DoImport sets the flags that later writes depend
 * on. The jobs share a frame that picks SIM or device settings, creates the protocol and keeps
 * m_state and m_error in step with what listeners are told. The limits job at the end selects the
 * storage, asks for its ranges and closes the port whichever way the work ends.
 */
#include "contactsat/ATContacts.h"

#include <algorithm>

#include "handset/Device.h"
#include "toolkit/Logger.h"
#include "toolkit/Thread.h"

namespace Contacts {

using Toolkit::smart_ptr;

namespace {
const Detection::Features c_atFeature = 0x10000;
}

// The length check comes first: five digits reach at most 99999, so the sum fits 32 bits, and
// "70000" then fails against c_maxIndex. Leading zeros pass, so "007" and "7" are both accepted
// although they differ as text.
bool IsIndexText(const TString<wchar_t>& id) {
    if (id.empty() || id.size() > 5) return false;
    uint32_t value = 0;
    for (wchar_t c : id) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    return value <= c_maxIndex;
}

// ---------------------------------------------------------------------------
// The adapter.

DeviceSimContactsAdapter::DeviceSimContactsAdapter(Devices::Device& device) : DeviceContactAdapter(device) {}

DeviceSimContactsAdapter::~DeviceSimContactsAdapter() = default;

// The job writes into a local copy, so a failed start leaves m_Caps as it was. Whatever error the
// job ends with, the caller sees DATA_ADAPTER_NOT_INITIALIZED.
Data::DataAdapterError DeviceSimContactsAdapter::InitializeAdapter() {
    const Devices::Parameters& parameters = GetDevice().GetParameters();
    ATContactsCaps limits = m_Caps;
    smart_ptr<DeviceContactAdapterOperation> job(new ATContactsInit(parameters, *this, limits, true));
    if (ExecuteOperation(job) != Data::DATA_ADAPTER_OK) return Data::DATA_ADAPTER_NOT_INITIALIZED;
    // The job refers to the local limits, so its handle is let go as soon as the result is known.
    job = smart_ptr<DeviceContactAdapterOperation>();
    m_Caps = limits;
    smart_ptr<ContactsCaps> caps(new ContactsCaps());
    caps->SetCapability(CAPS_FIRST_INDEX, m_Caps.m_MinIndex);
    caps->SetCapability(CAPS_LAST_INDEX, m_Caps.m_MaxIndex);
    caps->SetCapability(CAPS_FULL_NAME, m_Caps.m_MaxNameLength);
    caps->SetCapability(EXTCAPS_TELEPHONES, CAPSTYPE_MAIN, m_Caps.m_MaxNumberLength);
    // m_SecondTextLength decides whether there is a second number, not how long it may be: with 12
    // there and a number length of 20, the second number gets 20 and the notes get 12.
    caps->SetCapability(EXTCAPS_TELEPHONES, CAPSTYPE_SECOND_NUMBER,
                        m_Caps.m_SecondTextLength != 0 ? m_Caps.m_MaxNumberLength : 0);
    caps->SetCapability(CAPS_NOTES, m_Caps.m_SecondTextLength);
    caps->SetCapability(CAPS_GROUP, m_Caps.m_GroupLength);
    caps->SetCapability(EXTCAPS_EMAILS, CAPSTYPE_MAIN, m_Caps.m_EmailLength);
    SetCaps(caps);
    return Data::DATA_ADAPTER_OK;
}

Data::DataAdapterError DeviceSimContactsAdapter::DoImport(Records& records) {
    // Set before the job runs, so even a failed import opens the way for later writes. What the
    // import achieved is kept apart in m_bookComplete, where a partial reading counts as
    // incomplete.
    SetFirstImportDone();
    smart_ptr<DeviceContactAdapterOperation> job(
        new ATContactsImport(records, GetDevice().GetParameters(), *this, m_Caps, true));
    const Data::DataAdapterError result = ExecuteOperation(job);
    m_bookComplete = result == Data::DATA_ADAPTER_OK;
    return result;
}

// m_bookComplete goes along because it decides how a free index is found: after a complete reading
// the lowest one is written unasked, otherwise the modem is asked about the index first.
Data::DataAdapterError DeviceSimContactsAdapter::DoExport(const Records& records) {
    if (!IsFirstImportDone()) return Data::DATA_ADAPTER_NOT_IMPORTED;
    smart_ptr<DeviceContactAdapterOperation> job(
        new ATContactsExport(records, GetDevice().GetParameters(), *this, m_Caps, true, m_bookComplete));
    return ExecuteOperation(job);
}

Data::DataAdapterError DeviceSimContactsAdapter::DoUpdate(const UpdateList& pairs) {
    if (!IsFirstImportDone()) return Data::DATA_ADAPTER_NOT_IMPORTED;
    smart_ptr<DeviceContactAdapterOperation> job(
        new ATContactsUpdate(pairs, GetDevice().GetParameters(), *this, m_Caps, true));
    return ExecuteOperation(job);
}

Data::DataAdapterError DeviceSimContactsAdapter::DoClear(const Records& records) {
    if (!IsFirstImportDone()) return Data::DATA_ADAPTER_NOT_IMPORTED;
    smart_ptr<DeviceContactAdapterOperation> job(
        new ATContactsClearList(records, GetDevice().GetParameters(), *this, m_Caps, true));
    return ExecuteOperation(job);
}

// Needs no earlier import, unlike the clearing of listed contacts, because the job reads the range
// itself and deletes what it finds.
Data::DataAdapterError DeviceSimContactsAdapter::DoClear() {
    smart_ptr<DeviceContactAdapterOperation> job(
        new ATContactsClearAll(GetDevice().GetParameters(), *this, m_Caps, true));
    return ExecuteOperation(job);
}

Data::DataAdapterError DeviceSimContactsAdapter::DoGetDataCount(unsigned long long& used, unsigned long long& total) {
    smart_ptr<DeviceContactAdapterOperation> job(
        new ATContactsCount(used, total, GetDevice().GetParameters(), *this, m_Caps, true));
    return ExecuteOperation(job);
}

// ---------------------------------------------------------------------------
// The frame of the jobs.

ATContactsOperation::ATContactsOperation(const Devices::Parameters& parameters, DeviceContactAdapter& adapter,
                                         const ATContactsCaps& caps, bool isSim)
    : DeviceContactAdapterOperation(adapter),
      m_Parameters(parameters),
      m_Caps(caps),
      m_Protocol(new ComCore::ATProtocol(parameters.GetCommunicationSettings().GetATProtocolConfiguration())),
      m_IsSim(isSim) {
    // The base gets the same object under its general interface, so both handles act on one
    // connection.
    SetProtocol(m_Protocol.StaticCast<ComCore::IProtocol>());
}

ATContactsOperation::~ATContactsOperation() = default;

// ExecuteOperation refuses a job when no port of the device offers this mask. The tests use
// 0x10002 for a SIM job, which a port with 0x1000B covers.
Detection::Features ATContactsOperation::GetFeatures() const {
    return c_atFeature | (m_IsSim ? ContactAdapter::c_simBookFeature : ContactAdapter::c_deviceBookFeature);
}

smart_ptr<ComCore::ATCommand> ATContactsOperation::Command(Devices::ATCmdId id) const {
    return m_Parameters.GetAtCmdSettings().GetCommand(id);
}

// The storage name comes from the model's settings: the sample model gives SM for the SIM, so the
// selection goes out as AT+CPBS="SM".
bool ATContactsOperation::SetMemory(ComCore::ATCommand& command) const {
    return command.SetParam("mem", m_IsSim ? m_Parameters.GetSimMemoryName() : m_Parameters.GetDeviceMemoryName());
}

const TString<char>& ATContactsOperation::Encoding() const {
    const Devices::ContactsSettings& settings = m_Parameters.GetContactsSettings();
    return m_IsSim ? settings.GetSimContactsEncoding() : settings.GetDeviceContactsEncoding();
}

bool ATContactsOperation::UseUCS2() const {
    const Devices::ContactsSettings& settings = m_Parameters.GetContactsSettings();
    return m_IsSim ? settings.UseUCS2EncodingForSim() : settings.UseUCS2EncodingForDevice();
}

// Looks at the error left by the latest exchange, so ask before another command can replace it.
// ChannelFailure alone counts.
bool ATContactsOperation::LastSendTimedOut() const {
    return m_Protocol->GetLastError().GetError() == ComCore::ChannelFailure;
}

// A failed or still running state falls through to the default, which keeps the specific code that
// Fail stored.
void ATContactsOperation::StateToErrorCode() {
    switch (m_state) {
        case Data::DATA_PROGRESSION_COMPLETED: m_error = Data::DATA_ADAPTER_OK; break;
        case Data::DATA_PROGRESSION_PARTIAL: m_error = Data::DATA_ADAPTER_PARTIAL; break;
        case Data::DATA_PROGRESSION_CANCEL: m_error = Data::DATA_ADAPTER_CANCELLED; break;
        default: break;
    }
}

// The listener may change m_state through the call, and a false result tells the job to stop. Any
// state held before is overwritten with the running one.
bool ATContactsOperation::Progress(unsigned int first, unsigned int last, unsigned int position,
                                   const smart_ptr<Contact>& contact) {
    m_state = Data::DATA_PROGRESSION_RUNNING;
    SendProgress(first, last, position, m_state, contact);
    return m_state != Data::DATA_PROGRESSION_CANCEL;
}

// Records and reports the failure but does not end the job; the caller has to return by itself. An
// empty contact handle means that no single entry is to blame.
void ATContactsOperation::Fail(Data::DataAdapterError code, const smart_ptr<Contact>& contact) {
    m_state = Data::DATA_PROGRESSION_FAILED;
    m_error = code;
    SendProgressError(code, m_state, contact);
}

// On false, the begin, error and end messages have all been sent and the caller just returns. On
// true, the port is open and the end message is still owed.
bool ATContactsOperation::BeginOnOpenPort() {
    SendProgressBegin();
    if (m_Protocol->Open()) return true;
    Fail(Data::DATA_ADAPTER_COMMUNICATION, smart_ptr<Contact>());
    SendProgressEnd(m_state);
    return false;
}

// ---------------------------------------------------------------------------
// The limits.

ATContactsInit::ATContactsInit(const Devices::Parameters& parameters, DeviceContactAdapter& adapter,
                               ATContactsCaps& caps, bool isSim)
    : ATContactsOperation(parameters, adapter, caps, isSim), m_Limits(caps) {}

void ATContactsInit::DoOperation() {
    smart_ptr<ComCore::ATCommand> select = Command(Devices::CPBS_S);
    smart_ptr<ComCore::ATCommand> limits = Command(Devices::CPBR_L);
    if (!m_Protocol->Open()) {
        m_error = Data::DATA_ADAPTER_COMMUNICATION;
        return;
    }
    // The lambda lets each failure return early while Close below still runs.
    [&] {
        if (!select.IsValid() || !limits.IsValid()) {
            Fail(Data::DATA_ADAPTER_MISSING_COMMAND, smart_ptr<Contact>());
            return;
        }
        SetMemory(*select);
        // A configured count of 0 still gives one try. With 3 tries, two refusals are survived and
        // a third ends the job; the wait follows each refusal, the last one included.
        unsigned int attempts = m_Parameters.GetCheckDeviceReadyRetryCount();
        if (attempts == 0) attempts = 1;
        bool selected = false;
        while (attempts > 0 && !selected) {
            selected = Send(*select);
            if (selected) break;
            --attempts;
            Toolkit::Thread::Sleep(m_Parameters.GetCheckDeviceReadyRetryWait());
        }
        if (!selected) {
            Fail(Data::DATA_ADAPTER_NOT_INITIALIZED, smart_ptr<Contact>());
            return;
        }
        // The order fixes the meaning of values below: 0 and 1 are the range, 2 the number length,
        // 3 the name length. A reply lacking one of them fails the job.
        const char* required[] = {"minindex", "maxindex", "maxnumlen", "maxnamelen"};
        TString<char> values[4];
        bool complete = Send(*limits) && limits->HasReply();
        for (int i = 0; complete && i < 4; ++i) complete = limits->GetReply().GetParam(required[i], values[i]);
        if (!complete) {
            Fail(Data::DATA_ADAPTER_COMMUNICATION, smart_ptr<Contact>());
            return;
        }
        // Nineteen digits reach at most 9999999999999999999, which fits 64 bits. Longer texts
        // become the maximum without being converted.
        auto wide = [](const TString<char>& digits) {
            return digits.size() > 19 ? UINT64_MAX : static_cast<uint64_t>(digits.ToUint64());
        };
        const uint64_t first = wide(values[0]), last = wide(values[1]);
        // Clamped before the cast, since 4294967296 would otherwise wrap to 0 and pass for a small
        // index.
        m_Limits.m_MinIndex = static_cast<uint32_t>(std::min<uint64_t>(first, UINT32_MAX));
        m_Limits.m_MaxIndex = static_cast<uint32_t>(std::min<uint64_t>(last, UINT32_MAX));
        // Phonebook indexes fit 16 bits; a wider claim would have a reading
        // one index at a time run for ever.
        if (last > c_maxIndex) {
            TK_LOG(1, L"Phonebook range " << values[0] << L"-" << values[1] << L" claimed; kept to "
                                          << c_maxIndex);
            m_Limits.m_MaxIndex = c_maxIndex;
        }
        // Must follow the cap: a range of 70000-80000 has its end cut to 65535, which leaves no
        // index to use.
        if (first > m_Limits.m_MaxIndex) {
            Fail(Data::DATA_ADAPTER_COMMUNICATION, smart_ptr<Contact>());
            return;
        }
        m_Limits.m_MaxNumberLength = values[2].ToUint32();
        m_Limits.m_MaxNameLength = values[3].ToUint32();
        // A length the modem does not name becomes 0, which InitializeAdapter passes on as a field
        // the storage does not have.
        const char* optional[] = {"glength", "slength", "elength"};
        uint32_t* fields[] = {&m_Limits.m_GroupLength, &m_Limits.m_SecondTextLength, &m_Limits.m_EmailLength};
        for (int i = 0; i < 3; ++i) {
            TString<char> value;
            *fields[i] = limits->GetReply().GetParam(optional[i], value) ? value.ToUint32() : 0;
        }
        m_state = Data::DATA_PROGRESSION_COMPLETED;
    }();
    m_Protocol->Close();
    // After a failure the state differs, so the code stored by Fail stays.
    if (m_state == Data::DATA_PROGRESSION_COMPLETED) m_error = Data::DATA_ADAPTER_OK;
}

}  // namespace Contacts
