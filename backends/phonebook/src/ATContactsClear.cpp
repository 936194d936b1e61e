/*
 * Deletes phonebook entries and reads how full the storage is, in three jobs built on
 * ATContactsOperation. Each job begins with BeginOnOpenPort and works inside a lambda, so an early
 * return still reaches the shared ending: close the port, turn the state into an error code, send
 * the closing report. One job deletes a given list of contacts; another asks the modem which
 * entries exist and deletes them through the same RemoveContact. The storage has to be selected
 * first, because the delete command is given an index and no storage. Indexes whose deletion
 * succeeded are dropped from the used ones with RemoveId.
 */
#include "contactsat/ATContacts.h"

#include "handset/Listing.h"
#include "toolkit/UTF8.h"

namespace Contacts {

using Toolkit::smart_ptr;

ATContactsClearList::ATContactsClearList(const std::vector<smart_ptr<Contact>>& contacts,
                                         const Devices::Parameters& parameters, DeviceContactAdapter& adapter,
                                         const ATContactsCaps& caps, bool isSim)
    : ATContactsOperation(parameters, adapter, caps, isSim), m_Contacts(contacts) {}

// Returns true only when the modem took the deletion. A null contact, or one whose id is no index
// text, is turned away before a command is built, so nothing is sent for it.
bool ATContactsClearList::RemoveContact(smart_ptr<Contact> contact) {
    if (!contact.IsValid() || !IsIndexText(contact->GetId())) return false;
    smart_ptr<ComCore::ATCommand> remove = Command(Devices::DeletePhonebookEntry);
    if (!remove.IsValid()) return false;
    remove->SetParam("id", Toolkit::UTF8::ToUTF8(contact->GetId()));
    return Send(*remove);
}

void ATContactsClearList::DoOperation() {
    if (!BeginOnOpenPort()) return;
    [&] {
        smart_ptr<ComCore::ATCommand> select = Command(Devices::CPBS_S);
        // The delete command is looked up here just to see that the model has one. Without it the
        // job stops before anything is sent, instead of failing once per contact.
        if (!select.IsValid() || !Command(Devices::DeletePhonebookEntry).IsValid()) {
            Fail(Data::DATA_ADAPTER_MISSING_COMMAND, smart_ptr<Contact>());
            return;
        }
        SetMemory(*select);
        if (!Send(*select)) return;
        const unsigned int total = static_cast<unsigned int>(m_Contacts.size());
        unsigned int position = 0;
        bool failed = false;
        for (const smart_ptr<Contact>& contact : m_Contacts) {
            // The position is passed before it is raised: three contacts report 0, 1 and 2 of 3.
            if (!Progress(0, total, position++, contact)) return;
            // The index is released only after a successful deletion. After a failure the entry
            // may still be there, so its index stays marked as used, and the loop goes on to the
            // next contact.
            if (RemoveContact(contact))
                RemoveId(contact->GetId());
            else
                failed = true;
        }
        m_state = failed ? Data::DATA_PROGRESSION_PARTIAL : Data::DATA_PROGRESSION_COMPLETED;
    }();
    m_Protocol->Close();
    StateToErrorCode();
    SendProgressEnd(m_state);
}

// ---------------------------------------------------------------------------

ATContactsClearAll::ATContactsClearAll(const Devices::Parameters& parameters, DeviceContactAdapter& adapter,
                                       const ATContactsCaps& caps, bool isSim)
    : ATContactsClearList(m_None, parameters, adapter, caps, isSim) {
    // Set in advance, because the missing-command return in DoOperation sets no error of its own.
    m_error = Data::DATA_ADAPTER_FAILED;
}

void ATContactsClearAll::DoOperation() {
    if (!BeginOnOpenPort()) return;
    [&] {
        smart_ptr<ComCore::ATCommand> select = Command(Devices::CPBS_S);
        smart_ptr<ComCore::ATCommand> range = Command(Devices::CPBR_S);
        if (!select.IsValid() || !range.IsValid() || !Command(Devices::DeletePhonebookEntry).IsValid()) return;
        SetMemory(*select);
        if (!Send(*select)) return;
        // The count first: an empty book answers its range read with an error
        // on some modems, or with no line, and has nothing to delete.
        smart_ptr<ComCore::ATCommand> count = Command(Devices::CPBS_Q);
        TString<char> used;
        // True only with a count text that is not empty, so "no count" and "count of 0" stay
        // apart: the second ends the job at once, the first goes on to the range read.
        const bool counted = count.IsValid() && Send(*count) && count->HasReply() &&
                             count->GetReply().GetParam("count", used) && !used.empty();
        if (counted && used.ToUint32() == 0) {
            m_state = Data::DATA_PROGRESSION_COMPLETED;
            return;
        }
        range->SetParam("minindex", Toolkit::StringConvert::StringFromUint32(m_Caps.m_MinIndex));
        range->SetParam("maxindex", Toolkit::StringConvert::StringFromUint32(m_Caps.m_MaxIndex));
        if (!Send(*range)) {
            const ComCore::CommunicationErrorCode error = m_Protocol->GetLastError().GetError();
            // Without a count, an error or mismatch that brought no line is taken as an empty
            // book. With a count above 0 the same answer is a failure, since entries are known to
            // exist.
            if (!counted && !range->HasReply() && (error == ComCore::ErrorReply || error == ComCore::ReplyMismatch)) {
                m_state = Data::DATA_PROGRESSION_COMPLETED;  // uncounted, and no entry answered
                return;
            }
            Fail(Data::DATA_ADAPTER_COMMUNICATION, smart_ptr<Contact>());
            return;
        }
        // A listing short of the count leaves entries it lost undeleted.
        Devices::Listing listing("id", TString<char>());
        // A broken or short listing does not stop the job. The lines that did arrive are still
        // deleted, and the end state becomes partial. Without a count the least number of lines is
        // 0.
        bool failed = !listing.Read(*range, counted ? used.ToUint32() : 0);
        unsigned int position = 0;
        for (const auto& line : range->GetReplies()) {
            TString<char> name, tel, id;
            smart_ptr<Contact> contact;
            const bool hasId = line->GetParam("id", id) && !id.empty();
            // A line lacking its name, number or index is not deleted and makes the result
            // partial.
            if (line->GetParam("name", name) && line->GetParam("tel", tel) && hasId) {
                contact = Contact::Create();
                contact->GetName()->SetFullName(name);
                contact->GetTelephones()->Add(Telephone::Create(tel));
                contact->SetId(Toolkit::UTF8::ToUNICODE(id));
                if (RemoveContact(contact))
                    RemoveId(contact->GetId());
                else
                    failed = true;
            } else {
                failed = true;
            }
            // The position counts reply lines, not indexes: entries at 5 and 9 report 1 and 2. The
            // contact is null for a line that was not deleted for lack of a field.
            if (!Progress(m_Caps.m_MinIndex, m_Caps.m_MaxIndex, ++position, contact)) return;
        }
        m_state = failed ? Data::DATA_PROGRESSION_PARTIAL : Data::DATA_PROGRESSION_COMPLETED;
    }();
    m_Protocol->Close();
    StateToErrorCode();
    SendProgressEnd(m_state);
}

// ---------------------------------------------------------------------------

ATContactsCount::ATContactsCount(unsigned long long& used, unsigned long long& total,
                                 const Devices::Parameters& parameters, DeviceContactAdapter& adapter,
                                 const ATContactsCaps& caps, bool isSim)
    : ATContactsOperation(parameters, adapter, caps, isSim), m_Used(used), m_Total(total) {}

void ATContactsCount::DoOperation() {
    if (!BeginOnOpenPort()) return;
    [&] {
        smart_ptr<ComCore::ATCommand> select = Command(Devices::CPBS_S);
        smart_ptr<ComCore::ATCommand> query = Command(Devices::CPBS_Q);
        if (!select.IsValid() || !query.IsValid()) {
            Fail(Data::DATA_ADAPTER_MISSING_COMMAND, smart_ptr<Contact>());
            return;
        }
        SetMemory(*select);
        if (!Send(*select) || !Send(*query)) return;
        // A reply without both numbers leaves the caller's values alone.
        TString<char> used, max;
        if (!query->HasReply() || !query->GetReply().GetParam("count", used) ||
            !query->GetReply().GetParam("max", max) || used.empty() || max.empty())
            return;
        // Both values are written together, after both texts were found, so the caller does not
        // get a new count beside an old size.
        m_Used = used.ToUint64();
        m_Total = max.ToUint64();
        m_state = Data::DATA_PROGRESSION_COMPLETED;
    }();
    m_Protocol->Close();
    StateToErrorCode();
    SendProgressEnd(m_state);
}

}  // namespace Contacts
