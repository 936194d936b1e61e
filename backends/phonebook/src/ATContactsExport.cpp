/*
 * Writes contacts into the phonebook, either as new entries at free indexes or over the entries
 * they replace. Both jobs select the storage and character set with SelectBookForWriting, check
 * the number of each contact, and hand the contact to WriteContact, which fills the command and
 * switches to UCS2 for a single entry when its texts need it. The export job searches for a free
 * index and reserves it before writing; the update job reuses the index of the stored contact. A
 * refused contact is reported and the loop goes on, whereas a character set that cannot be
 * restored ends the job. The end state depends on whether anything was written.
 */
#include "contactsat/ATContacts.h"

#include <set>

#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace Contacts {

using Toolkit::smart_ptr;

namespace {

// Whether a text can stand between the quotes of a command as it is: the GSM
// form of '@', '$', '_', accented letters, extension characters, a quote or a
// line break would end the parameter or the command. Such texts, and those
// with characters the GSM alphabet lacks, are written in UCS2.
bool FitsCommand(const TString<char>& text) {
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        // The cast matters where char is signed: a byte from 0x80 up would be negative, compare
        // below 0x20 and be refused. Through the cast such bytes pass.
        if (b < 0x20 || b == 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

// A missing contact or name gives an empty text, so callers have one case to test.
TString<wchar_t> FullName(const smart_ptr<Contact>& contact) {
    TString<wchar_t> name;
    if (contact.IsValid() && contact->GetName().IsValid()) contact->GetName()->GetFullName(name);
    return name;
}

// The position counts from 0. With a single number in the list, asking for position 1 gives a null
// pointer, which callers must test before use.
smart_ptr<Telephone> Number(const smart_ptr<Contact>& contact, size_t which) {
    if (!contact.IsValid() || !contact->GetTelephones().IsValid()) return smart_ptr<Telephone>();
    const auto& list = contact->GetTelephones()->GetList();
    if (list.size() <= which) return smart_ptr<Telephone>();
    auto it = list.begin();
    std::advance(it, which);
    return *it;
}

// Meant for a check that is neither OK nor EMPTY: whatever is not too long gets the wording about
// characters.
TString<wchar_t> RefusalText(DialStringCheck check, uint32_t maxLength) {
    if (check == DIAL_STRING_TOO_LONG)
        return L"its number has more than " + Toolkit::StringConvert::UStringFromUint32(maxLength) +
               L" digits, which the phonebook does not keep";
    return L"its number holds characters other than 0-9 + * # p w";
}

// Tests presence, not validity: the number may still be empty or malformed, which CheckDialString
// finds out. Callers rely on a true result when they use Number(contact, 0) without a null test.
bool HasNumberAndName(const smart_ptr<Contact>& contact) {
    smart_ptr<Telephone> first = Number(contact, 0);
    return first.IsValid() && !FullName(contact).empty();
}

}  // namespace

ATContactsExport::ATContactsExport(const std::vector<smart_ptr<Contact>>& contacts,
                                   const Devices::Parameters& parameters, DeviceContactAdapter& adapter,
                                   const ATContactsCaps& caps, bool isSim, bool bookComplete)
    : ATContactsOperation(parameters, adapter, caps, isSim), m_Contacts(contacts), m_BookComplete(bookComplete) {}

bool ATContactsExport::DialString(const TString<wchar_t>& number, uint32_t maxLength, TString<char>& out) {
    return CheckDialString(number, maxLength, out) == DIAL_STRING_OK;
}

// Checks and encodes everything first and fills the command last, so a refused contact leaves the
// command without its parameters. NO_NUMBER also covers a missing name, and BAD_NUMBER covers the
// second number too. NEEDS_UCS2 tells WriteContact that the same contact may work in the other
// character set.
ATContactsExport::PrepareResult ATContactsExport::PrepareWriteContactCommand(smart_ptr<ComCore::ATCommand> command,
                                                                             smart_ptr<Contact> contact,
                                                                             const TString<wchar_t>& id,
                                                                             bool useUCS2) {
    if (!HasNumberAndName(contact)) return NO_NUMBER;
    TString<char> tel;
    switch (CheckDialString(Number(contact, 0)->GetValue(), m_Caps.m_MaxNumberLength, tel)) {
        case DIAL_STRING_OK: break;
        case DIAL_STRING_EMPTY: return NO_NUMBER;
        default: return BAD_NUMBER;
    }
    // Shared by all texts of the entry: once one does not fit, the later ones cannot set it back
    // to true.
    bool fits = true;
    auto text = [&](const TString<wchar_t>& value, uint32_t limit) {
        TString<char> encoded = EncodeForDevice(value, limit, useUCS2);
        fits = fits && FitsCommand(encoded);
        // The GSM form would leave out what the alphabet lacks.
        if (!useUCS2 && m_adapter.GetMaximumSupportedLengthForData(value, 16) != 16) fits = false;
        return encoded;
    };
    const TString<char> name = text(FullName(contact), m_Caps.m_MaxNameLength);
    TString<char> ext;
    // The extra fields are told apart by their place, so an absent one still leaves its comma.
    // With no group, second number, second text or mail the result is ",,,,,,0". Dropping one
    // comma would move each later field into its neighbour's place.
    if (m_Caps.m_GroupLength != 0) {
        ext += ",";
        if (!contact->GetGroup().empty()) ext += "\"" + text(contact->GetGroup(), m_Caps.m_GroupLength) + "\"";
        ext += ",";
        smart_ptr<Telephone> second = Number(contact, 1);
        TString<char> tel2;
        const DialStringCheck check2 = second.IsValid()
                                           ? CheckDialString(second->GetValue(), m_Caps.m_MaxNumberLength, tel2)
                                           : DIAL_STRING_EMPTY;
        // A second number brings its own comma between number and type; the branch without one
        // adds that comma alone, so the count stays the same.
        if (check2 == DIAL_STRING_OK) {
            ext += "\"" + tel2 + "\"," + NumberType(tel2);
        } else if (check2 != DIAL_STRING_EMPTY) {
            // A malformed second number refuses the whole contact, rather than writing it with
            // that number silently left out. An empty one merely counts as absent.
            return BAD_NUMBER;
        } else {
            ext += ",";
        }
        ext += ",";
        if (m_Caps.m_SecondTextLength != 0 && !contact->GetNotes().empty())
            ext += "\"" + text(contact->GetNotes(), m_Caps.m_SecondTextLength) + "\"";
        ext += ",";
        smart_ptr<EMail> mail;
        if (contact->GetEMails().IsValid() && !contact->GetEMails()->GetList().empty())
            mail = contact->GetEMails()->GetList().front();
        if (m_Caps.m_EmailLength != 0 && mail.IsValid())
            ext += "\"" + text(mail->GetValue(), m_Caps.m_EmailLength) + "\"";
        ext += ",0";
    }
    // Tested after both numbers, so a contact with a bad number is refused without a needless
    // change of character set.
    if (!fits) return NEEDS_UCS2;
    command->SetParam("id", Toolkit::UTF8::ToUTF8(id));
    command->SetParam("name", name);
    command->SetParam("tel", tel);
    command->SetParam("type", NumberType(tel));
    command->SetParamList("ext", ext);
    // Nothing that reached this point can be refused; should a model's
    // command text place a parameter where it cannot stand, nothing is sent.
    return command->HasRejectedParam() ? BAD_NUMBER : PREPARED;
}

// Returns COMMUNICATION when the write itself failed on the line, and FAILED when the contact
// could not be prepared or UCS2 was refused; the callers count only the first as a write error.
// charsetLost is only ever set to true here, so the caller has to start it at false. The commands
// are used without a validity test, which relies on SelectBookForWriting having run first.
Data::DataAdapterError ATContactsExport::WriteContact(const smart_ptr<Contact>& contact, const TString<wchar_t>& id,
                                                      bool& charsetLost) {
    smart_ptr<ComCore::ATCommand> write = Command(Devices::CPBW_S);
    PrepareResult prepared = PrepareWriteContactCommand(write, contact, id, UseUCS2());
    if (prepared == PREPARED) return Send(*write) ? Data::DATA_ADAPTER_OK : Data::DATA_ADAPTER_COMMUNICATION;
    if (prepared != NEEDS_UCS2) return Data::DATA_ADAPTER_FAILED;

    // Its texts go as UCS2 for this one write, then the job's character set
    // comes back.
    smart_ptr<ComCore::ATCommand> toUcs2 = Command(Devices::CSCS_S);
    toUcs2->SetParam("encoding", Devices::ContactsSettings::c_strUCS2Encoding);
    // If the switch is refused, the job's character set is taken to be still in force, so nothing
    // is set back and later contacts can go on.
    if (!Send(*toUcs2)) {
        TK_LOG(0, L"Phonebook entry " << id
                                      << L" not written: its texts hold characters that only UCS2 can carry, "
                                         L"and the modem refused that character set");
        return Data::DATA_ADAPTER_FAILED;
    }
    // The contact is prepared again from its own texts, because the length limits are applied anew
    // in the UCS2 encoding.
    write = Command(Devices::CPBW_S);
    prepared = PrepareWriteContactCommand(write, contact, id, true);
    Data::DataAdapterError result = Data::DATA_ADAPTER_FAILED;
    if (prepared == PREPARED) result = Send(*write) ? Data::DATA_ADAPTER_OK : Data::DATA_ADAPTER_COMMUNICATION;
    smart_ptr<ComCore::ATCommand> back = Command(Devices::CSCS_S);
    back->SetParam("encoding", Encoding());
    // Independent of the write's result: the entry may be stored and the character set lost all
    // the same. The caller therefore deals with the result first and stops afterwards.
    if (!Send(*back)) charsetLost = true;
    return result;
}

// Has three outcomes. True means the index is free; false with readFailed unset means it is taken;
// false with readFailed set means nothing is known, and the caller must not write there.
bool ATContactsExport::IsIndexEmpty(uint32_t index, bool& readFailed) {
    // The answers by which a modem says an index holds no entry (27.007 "not
    // found", "invalid index"; numeric and verbose). Any other error shows
    // nothing, a busy SIM for one.
    static const std::set<TString<char>> c_noEntry{"+CME ERROR: 22", "+CME ERROR: not found", "+CME ERROR: 21",
                                                    "+CME ERROR: invalid index"};
    readFailed = false;
    smart_ptr<ComCore::ATCommand> read = Command(Devices::CPBR_Q);
    if (!read.IsValid()) {
        // Nothing to ask with: an index no whole reading showed free is not taken.
        readFailed = true;
        return false;
    }
    read->SetParam("index", Toolkit::StringConvert::StringFromUint32(index));
    read->SetExpectedFinals(c_noEntry);
    // A successful read without an entry line means an empty index.
    if (Send(*read)) return !read->HasReply();
    switch (m_Protocol->GetLastError().GetError()) {
        case ComCore::ErrorReply:
            // The final result is compared as a whole text: "+CME ERROR: 22" shows a free index,
            // while an error outside the set leaves the question open.
            if (c_noEntry.count(read->GetFinalResult()) != 0) return true;
            readFailed = true;
            return false;
        case ComCore::ReplyMismatch: return !read->HasReply();  // OK alone: empty; an odd line: taken
        // Other failures, such as a missing answer, say nothing about the index.
        default: readFailed = true; return false;
    }
}

// Must succeed before WriteContact is used. It proves that the select, character set and write
// commands exist, then sends the first two; the write command is looked up only for that proof.
bool ATContactsExport::SelectBookForWriting() {
    smart_ptr<ComCore::ATCommand> select = Command(Devices::CPBS_S);
    smart_ptr<ComCore::ATCommand> charset = Command(Devices::CSCS_S);
    if (!select.IsValid() || !charset.IsValid() || !Command(Devices::CPBW_S).IsValid()) {
        Fail(Data::DATA_ADAPTER_MISSING_COMMAND, smart_ptr<Contact>());
        return false;
    }
    SetMemory(*select);
    charset->SetParam("encoding", Encoding());
    return Send(*select) && Send(*charset);
}

void ATContactsExport::DoOperation() {
    if (!BeginOnOpenPort()) return;
    [&] {
        if (!SelectBookForWriting()) return;

        const unsigned int total = static_cast<unsigned int>(m_Contacts.size());
        unsigned int position = 0, written = 0, writeErrors = 0;
        bool failed = false;
        for (const smart_ptr<Contact>& contact : m_Contacts) {
            // The position is raised before it is passed, so the first of three contacts reports 1
            // of 3.
            if (!Progress(0, total, ++position, contact)) return;
            TString<char> tel;
            const DialStringCheck check = HasNumberAndName(contact)
                                              ? CheckDialString(Number(contact, 0)->GetValue(),
                                                                m_Caps.m_MaxNumberLength, tel)
                                              : DIAL_STRING_EMPTY;
            // A number that breaks the rules is logged and reported as an error; a contact with no
            // name or number is reported as failed progress. Either way the loop continues with
            // the next contact, and the result can no longer be complete.
            if (check != DIAL_STRING_OK) {
                failed = true;
                if (check != DIAL_STRING_EMPTY) {
                    // A number the SIM would refuse or cut never reaches the modem.
                    TK_LOG(0, L"Phonebook entry not written: " << RefusalText(check, m_Caps.m_MaxNumberLength));
                    m_state = Data::DATA_PROGRESSION_RUNNING;
                    SendProgressError(Data::DATA_ADAPTER_FAILED, m_state, contact);
                } else {
                    m_state = Data::DATA_PROGRESSION_FAILED;
                    SendProgress(0, total, position, m_state, contact);
                }
                // m_state was set just above, so it can equal CANCEL here only if the report call
                // changed it. The same test follows the other reports in this loop.
                if (m_state == Data::DATA_PROGRESSION_CANCEL) return;
                continue;
            }
            // The lowest free index; one the last reading did not cover is
            // asked first, so that no entry is ever written over.
            TString<wchar_t> id;
            bool readFailed = false;
            // The test against 0 stops the search when ++index wraps round after the highest
            // 32-bit value; without it the loop might not end.
            for (uint32_t index = m_Caps.m_MinIndex; index <= m_Caps.m_MaxIndex && index != 0; ++index) {
                const TString<wchar_t> text = Toolkit::StringConvert::UStringFromUint32(index);
                // AddId both tests and reserves. With 1 and 2 in use, it refuses them and takes 3.
                // If the modem then shows an entry at 3, the reservation stays, the search moves
                // to 4, and the next contact passes over 3 without asking again.
                if (!AddId(text)) continue;
                // With a complete earlier reading the used indexes are enough, and the modem is
                // not asked.
                if (!m_BookComplete && !IsIndexEmpty(index, readFailed)) {
                    if (!readFailed) continue;  // taken: stays in the used indexes
                    // Nothing is known about this index, so the reservation is undone and the next
                    // contact may ask about it again. The search stops here instead of trying
                    // higher indexes.
                    RemoveId(text);
                    break;
                }
                id = text;
                break;
            }
            // Only this contact is given up. It counts as a write error, so that a job in which
            // nothing gets written ends with a communication error.
            if (readFailed) {
                failed = true;
                ++writeErrors;
                m_state = Data::DATA_PROGRESSION_RUNNING;
                SendProgressError(Data::DATA_ADAPTER_COMMUNICATION, m_state, contact);
                if (m_state == Data::DATA_PROGRESSION_CANCEL) return;
                continue;
            }
            // No index was left in the range, so later contacts would fare no better. The break,
            // unlike a return, still passes through the computing of the end state below.
            if (id.empty()) {
                failed = true;
                m_error = Data::DATA_ADAPTER_MEMORY_FULL;
                m_state = Data::DATA_PROGRESSION_FAILED;
                SendProgressError(m_error, m_state, contact);
                break;
            }
            bool charsetLost = false;
            const Data::DataAdapterError result = WriteContact(contact, id, charsetLost);
            if (result == Data::DATA_ADAPTER_OK) {
                // The contact takes its index only after the modem accepted the write, so an id on
                // it stands for a stored entry.
                contact.Get()->SetId(id);
                ++written;
            } else {
                // The index is free again, and the contact holds none.
                RemoveId(id);
                contact.Get()->SetId(TString<wchar_t>());
                failed = true;
                if (result == Data::DATA_ADAPTER_COMMUNICATION) ++writeErrors;
                m_state = Data::DATA_PROGRESSION_RUNNING;
                SendProgressError(result, m_state, contact);
            }
            // Comes after the result has been recorded, so an entry that was written keeps its
            // index even though the job ends here.
            if (charsetLost) {
                // Later texts would be read in the wrong character set.
                Fail(Data::DATA_ADAPTER_COMMUNICATION, smart_ptr<Contact>());
                return;
            }
            if (m_state == Data::DATA_PROGRESSION_CANCEL) return;
        }
        // With three contacts, one written and two refused gives PARTIAL; none written gives
        // FAILED, unless the loop ended on a full memory, whose error is kept.
        m_state = failed ? Data::DATA_PROGRESSION_PARTIAL : Data::DATA_PROGRESSION_COMPLETED;
        if (failed && written == 0 && m_error != Data::DATA_ADAPTER_MEMORY_FULL) {
            // Nothing was written: no success of any kind. The modem's
            // failure, or the contacts refused before reaching it.
            m_state = Data::DATA_PROGRESSION_FAILED;
            // One communication failure is enough to name the modem as the cause; otherwise the
            // contacts themselves were refused.
            m_error = writeErrors != 0 ? Data::DATA_ADAPTER_COMMUNICATION : Data::DATA_ADAPTER_FAILED;
        }
    }();
    m_Protocol->Close();
    // A full memory keeps its own error code, instead of one derived from the state.
    if (m_error != Data::DATA_ADAPTER_MEMORY_FULL) StateToErrorCode();
    SendProgressEnd(m_state);
}

// ---------------------------------------------------------------------------

ATContactsUpdate::ATContactsUpdate(const Pairs& changes, const Devices::Parameters& parameters,
                                   DeviceContactAdapter& adapter, const ATContactsCaps& caps, bool isSim)
    : ATContactsExport(m_None, parameters, adapter, caps, isSim, true), m_Changes(changes) {}

// Works on pairs of stored and changed contact, with the inherited contact list left empty. No
// index is searched for or released: a failed rewrite leaves the index marked as used, since the
// old entry may still be there.
void ATContactsUpdate::DoOperation() {
    if (!BeginOnOpenPort()) return;
    [&] {
        if (!SelectBookForWriting()) return;

        const unsigned int total = static_cast<unsigned int>(m_Changes.size());
        unsigned int position = 0, written = 0, writeErrors = 0;
        bool failed = false;
        for (const auto& change : m_Changes) {
            const smart_ptr<Contact>& stored = change.first;
            const smart_ptr<Contact>& changed = change.second;
            if (!Progress(0, total, position++, changed)) return;
            // The entry is rewritten where the stored contact lives.
            const TString<wchar_t> id = stored.IsValid() ? stored->GetId() : TString<wchar_t>();
            TString<char> tel;
            // A stored contact without a usable index is treated like a contact without a number,
            // so nothing is sent and it is reported as failed progress.
            const DialStringCheck check = IsIndexText(id) && HasNumberAndName(changed)
                                              ? CheckDialString(Number(changed, 0)->GetValue(),
                                                                m_Caps.m_MaxNumberLength, tel)
                                              : DIAL_STRING_EMPTY;
            if (check != DIAL_STRING_OK) {
                failed = true;
                if (check != DIAL_STRING_EMPTY) {
                    TK_LOG(0, L"Phonebook entry " << id << L" not rewritten: "
                                                  << RefusalText(check, m_Caps.m_MaxNumberLength));
                    m_state = Data::DATA_PROGRESSION_RUNNING;
                    // Failures are reported with the stored contact, whereas the progress call
                    // above named the changed one.
                    SendProgressError(Data::DATA_ADAPTER_FAILED, m_state, stored);
                } else {
                    m_state = Data::DATA_PROGRESSION_FAILED;
                    // The position was already raised in the Progress call, so one is taken off to
                    // report the same contact at the same place.
                    SendProgress(0, total, position - 1, m_state, stored);
                }
                if (m_state == Data::DATA_PROGRESSION_CANCEL) return;
                continue;
            }
            bool charsetLost = false;
            const Data::DataAdapterError result = WriteContact(changed, id, charsetLost);
            if (result == Data::DATA_ADAPTER_OK) {
                // The changed contact now stands for the entry and takes over its index. After a
                // failure its id is left as it was.
                changed.Get()->SetId(id);
                ++written;
            } else {
                failed = true;
                if (result == Data::DATA_ADAPTER_COMMUNICATION) ++writeErrors;
                m_state = Data::DATA_PROGRESSION_RUNNING;
                SendProgressError(result, m_state, stored);
            }
            // As in the export, the remaining texts would go out in the wrong character set, so
            // the job stops.
            if (charsetLost) {
                Fail(Data::DATA_ADAPTER_COMMUNICATION, smart_ptr<Contact>());
                return;
            }
            if (m_state == Data::DATA_PROGRESSION_CANCEL) return;
        }
        m_state = failed ? Data::DATA_PROGRESSION_PARTIAL : Data::DATA_PROGRESSION_COMPLETED;
        // There is no exception for a full memory here, because a rewrite takes no new index.
        if (failed && written == 0) {
            m_state = Data::DATA_PROGRESSION_FAILED;
            m_error = writeErrors != 0 ? Data::DATA_ADAPTER_COMMUNICATION : Data::DATA_ADAPTER_FAILED;
        }
    }();
    m_Protocol->Close();
    StateToErrorCode();
    SendProgressEnd(m_state);
}

}  // namespace Contacts
