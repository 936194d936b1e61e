/*
 * Stores contacts in one local file: a count first, then the contacts one after the other. The
 * adapter serializes itself as that header, so m_count has to be set before the export writes it
 * and is filled by the import before its loop. Both directions report each record through the
 * progress calls and stop when a listener cancels. Clearing, updating and counting are answered as
 * not supported.
 */
#include "phonebook/FSContactAdapter.h"

namespace Contacts {

using Data::DataAdapterError;
using Toolkit::StreamFailed;

FSContactAdapter::FSContactAdapter(const TString<wchar_t>& path) : m_path(path) {}

FSContactAdapter::~FSContactAdapter() = default;

uint32_t FSContactAdapter::Serialize(Toolkit::IStream& stream) const {
    return StreamFailed(stream.Write(m_count)) ? CONTACT_WRITE_FAILED : CONTACT_STREAM_OK;
}

uint32_t FSContactAdapter::Deserialize(Toolkit::IStream& stream) {
    // Read into a local, so a failed read leaves m_count as it was.
    unsigned int count = 0;
    if (StreamFailed(stream.Read(count))) return CONTACT_READ_FAILED;
    m_count = count;
    return CONTACT_STREAM_OK;
}

DataAdapterError FSContactAdapter::InitializeAdapter() { return Data::DATA_ADAPTER_OK; }

DataAdapterError FSContactAdapter::DoExport(const Records& records) {
    Toolkit::FSOutputSerializer file(m_path);
    m_count = static_cast<unsigned int>(records.size());
    // A failure here returns before SendProgressBegin; from that call on, each path reaches
    // SendProgressEnd, which keeps the two paired.
    if (StreamFailed(file.Serialize(*this))) return Data::DATA_ADAPTER_COMMUNICATION;
    SendProgressBegin();
    Data::DataProgressionState state = Data::DATA_PROGRESSION_COMPLETED;
    unsigned int position = 1;
    bool missed = false;
    for (const Record& contact : records) {
        // Set anew for each record. A cancel can reach the test below only through the progress
        // calls, which are handed this variable.
        state = Data::DATA_PROGRESSION_RUNNING;
        if (!contact.IsValid() || StreamFailed(file.Serialize(*contact))) {
            SendProgressError(Data::DATA_ADAPTER_COMMUNICATION, state, contact);
            missed = true;
        } else {
            // position moves on for written records only: if the second of three fails, listeners
            // see 1 and 2 of 3.
            SendProgress(0, m_count, position++, state, contact);
        }
        if (state == Data::DATA_PROGRESSION_CANCEL) break;
    }
    // Cancel outranks missed records. The result is settled before state is handed to
    // SendProgressEnd, so nothing done there can change it.
    const DataAdapterError result = state == Data::DATA_PROGRESSION_CANCEL ? Data::DATA_ADAPTER_CANCELLED
                                    : missed                               ? Data::DATA_ADAPTER_PARTIAL
                                                                           : Data::DATA_ADAPTER_OK;
    SendProgressEnd(state);
    return result;
}

DataAdapterError FSContactAdapter::DoImport(Records& records) {
    // Emptied first, so a file that cannot be read leaves no old records with the caller.
    records.clear();
    Toolkit::FSInputSerializer file(m_path);
    if (StreamFailed(file.Deserialize(*this))) return Data::DATA_ADAPTER_COMMUNICATION;
    SendProgressBegin();
    Data::DataProgressionState state = Data::DATA_PROGRESSION_COMPLETED;
    bool missed = false;
    for (unsigned int i = 0; i != m_count; ++i) {
        Record contact = Contact::Create();
        state = Data::DATA_PROGRESSION_RUNNING;
        if (StreamFailed(file.Deserialize(*contact))) {
            SendProgressError(Data::DATA_ADAPTER_COMMUNICATION, state, contact);
            missed = true;
            // The stream is out of step after a failed read: what follows
            // cannot be read as contacts, and the count may be anything.
            break;
        }
        SendProgress(0, m_count, i + 1, state, contact);
        // Added before the cancel test, so the contact at which the user cancels is kept. With a
        // count of 5 and a failure at the third, two records come back with DATA_ADAPTER_PARTIAL.
        records.push_back(contact);
        if (state == Data::DATA_PROGRESSION_CANCEL) break;
    }
    const DataAdapterError result = state == Data::DATA_PROGRESSION_CANCEL ? Data::DATA_ADAPTER_CANCELLED
                                    : missed                               ? Data::DATA_ADAPTER_PARTIAL
                                                                           : Data::DATA_ADAPTER_OK;
    SendProgressEnd(state);
    return result;
}

DataAdapterError FSContactAdapter::DoClear() { return Data::DATA_ADAPTER_NOT_SUPPORTED; }

DataAdapterError FSContactAdapter::DoClear(const Records&) { return Data::DATA_ADAPTER_NOT_SUPPORTED; }

DataAdapterError FSContactAdapter::DoUpdate(const UpdateList&) { return Data::DATA_ADAPTER_NOT_SUPPORTED; }

DataAdapterError FSContactAdapter::DoGetDataCount(unsigned long long& count, unsigned long long& capacity) {
    // Zeroed in spite of the error, so a caller that ignores the result does not read unset
    // values.
    count = 0;
    capacity = 0;
    return Data::DATA_ADAPTER_NOT_SUPPORTED;
}

}  // namespace Contacts
