/*
 * Reads the phonebook into a list of contacts and marks the index of each entry it recognises as
 * used. The job selects storage and character set, asks for the number of entries, then reads
 * either the whole range at once or one index after another, as the settings say. Lines whose
 * texts look broken in the GSM alphabet are read again in UCS2, and the reading with more sound
 * lines is kept. Extract turns a line into a contact and reserves its index even when the texts
 * are unusable, so that a later write does not take that place.
 */
#include "contactsat/ATContacts.h"

#include <algorithm>
#include <cctype>

#include "handset/Listing.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace Contacts {

using Toolkit::smart_ptr;

namespace {

// Whether a reply line's quoted strings are whole: each closing quote is
// followed by a comma or the line's end. A GSM text holding a quote or a line
// break breaks it, and its fields can no longer be told apart.
bool QuotesWellFormed(const TString<char>& line) {
    // In 1,"12",129,"a"b" the quote after a closes the text but is followed by b, so the line is
    // refused. The quotes round 12 pass, the second being followed by a comma.
    bool inside = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '"') continue;
        if (inside && i + 1 < line.size() && line[i + 1] != ',') return false;
        inside = !inside;
    }
    // A text still open at the end, as a line break inside it would leave, is refused too.
    return !inside;
}

// UCS2 text as the modem sends it: four hexadecimal digits a character.
bool IsUcs2Text(const TString<char>& text) {
    // "00410042" is two whole characters, while "004" is a cut one. An empty text passes.
    if (text.size() % 4 != 0) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Lines of a listing that read as entries in the given character set.
size_t SoundLines(const ComCore::ATCommand::Replies& lines, bool ucs2) {
    size_t sound = 0;
    for (const auto& line : lines) {
        // Matching and reading are done on a copy, so the stored line stays as it came.
        ComCore::ATReply reply = *line;
        TString<char> name;
        // Lines that match no entry or have no name count in neither character set, so two
        // readings of the same book can be compared by this number.
        if (!reply.IsReplyMatching() || !reply.GetParam("name", name)) continue;
        if (ucs2 ? IsUcs2Text(name) : QuotesWellFormed(reply.GetReply())) ++sound;
    }
    return sound;
}

}  // namespace

ATContactsImport::ATContactsImport(std::vector<smart_ptr<Contact>>& contacts, const Devices::Parameters& parameters,
                                   DeviceContactAdapter& adapter, const ATContactsCaps& caps, bool isSim)
    : ATContactsOperation(parameters, adapter, caps, isSim), m_Contacts(contacts) {}

// Decodes in the job's own character set and drops the reason for a null result.
smart_ptr<Contact> ATContactsImport::Extract(const ComCore::ATReply& reply) {
    bool bad = false;
    return Extract(reply, UseUCS2(), bad);
}

// Decides whether a line deserves a second reading. The quote test is skipped for UCS2, where the
// texts are hexadecimal digits and cannot hold a quote.
bool ATContactsImport::IsSuspect(const ComCore::ATReply& line, bool ucs2) {
    ComCore::ATReply matched = line;
    return !matched.IsReplyMatching() || (!ucs2 && !QuotesWellFormed(line.GetReply()));
}

// A null result has two meanings, told apart by bad. It stays true for a line that is no entry,
// has an index out of range or has broken texts; it is false for a readable line that lacks its
// name, number or index. The character set must be the one the line was read in, not necessarily
// the job's.
smart_ptr<Contact> ATContactsImport::Extract(const ComCore::ATReply& line, bool ucs2, bool& bad) {
    bad = true;
    ComCore::ATReply reply = line;
    if (!reply.IsReplyMatching()) {
        TK_LOG(1, L"Phonebook reply line skipped, not an entry: " << reply.GetReply());
        return smart_ptr<Contact>();
    }
    TString<char> name, tel, id;
    // An empty name is accepted, unlike an empty number or index.
    const bool hasName = reply.GetParam("name", name);
    // An empty number or index is no entry a contact can come from.
    const bool hasTel = reply.GetParam("tel", tel) && !tel.empty();
    const bool hasId = reply.GetParam("id", id) && !id.empty();
    const TString<wchar_t> index = Toolkit::UTF8::ToUNICODE(id);
    // Tested before AddId, so an index outside the range does not get among the used ones.
    if (hasId && !IsIndexText(index)) {
        TK_LOG(1, L"Phonebook reply line skipped, its index is out of range: " << reply.GetReply());
        return smart_ptr<Contact>();
    }
    // Whatever else the line lacks, its index is taken: a new entry must never
    // be written over it.
    if (hasId) AddId(index);
    // Comes after AddId on purpose: the texts are lost, but the entry still occupies its place.
    if (!ucs2 && !QuotesWellFormed(reply.GetReply())) {
        TK_LOG(1, L"Phonebook entry " << index << L" skipped, its texts cannot be told apart");
        return smart_ptr<Contact>();
    }
    bad = false;
    if (!hasName || !hasTel || !hasId) return smart_ptr<Contact>();

    TString<char> group, tel2, text, mail;
    const bool hasGroup = reply.GetParam("group", group) && !group.empty();
    const bool hasTel2 = reply.GetParam("tel2", tel2) && !tel2.empty();
    const bool hasText = reply.GetParam("text", text) && !text.empty();
    const bool hasMail = reply.GetParam("mail", mail) && !mail.empty();
    // One damaged text drops the whole entry, before any contact is built from it. Empty optional
    // texts count as absent and are not tested.
    if (ucs2 && (!IsUcs2Text(name) || (hasGroup && !IsUcs2Text(group)) || (hasText && !IsUcs2Text(text)) ||
                 (hasMail && !IsUcs2Text(mail)))) {
        // Half a character cut off is no name to show or to write back.
        bad = true;
        TK_LOG(1, L"Phonebook entry " << index << L" skipped, a text is not whole UCS2: " << reply.GetReply());
        return smart_ptr<Contact>();
    }
    smart_ptr<Contact> contact = Contact::Create();
    contact->GetName()->SetFullName(DecodeFromDevice(name, ucs2));
    contact->GetTelephones()->Add(Telephone::Create(tel));
    contact->SetId(index);
    if (hasGroup) contact->SetGroup(DecodeFromDevice(group, ucs2));
    // The numbers are plain digits in both character sets, so they do not go through
    // DecodeFromDevice as the texts do.
    if (hasTel2)
        contact->GetTelephones()->Add(Telephone::Create(Telephone::c_secondNumber, Toolkit::UTF8::ToUNICODE(tel2)));
    if (hasText) contact->SetNotes(DecodeFromDevice(text, ucs2));
    if (hasMail) contact->GetEMails()->Add(EMail::Create(DecodeFromDevice(mail, ucs2)));
    return contact;
}

// False means either that the model has no such command or that the modem refused it; in both
// cases the caller must assume the character set is unchanged.
bool ATContactsImport::SwitchCharset(const TString<char>& encoding) {
    smart_ptr<ComCore::ATCommand> charset = Command(Devices::CSCS_S);
    if (!charset.IsValid()) return false;
    charset->SetParam("encoding", encoding);
    return Send(*charset);
}

void ATContactsImport::DoOperation() {
    SendProgressBegin();
    // Cleared before the port is opened, so a failed job does not leave the contacts of an earlier
    // one in the caller's list.
    m_Contacts.clear();
    if (!m_Protocol->Open()) {
        m_error = Data::DATA_ADAPTER_COMMUNICATION;
    } else {
        // The returns inside only set the error or state. Closing the port and reporting the error
        // happen once, after the lambda.
        [&] {
            smart_ptr<ComCore::ATCommand> select = Command(Devices::CPBS_S);
            smart_ptr<ComCore::ATCommand> charset = Command(Devices::CSCS_S);
            smart_ptr<ComCore::ATCommand> count = Command(Devices::CPBS_Q);
            if (!select.IsValid() || !charset.IsValid() || !count.IsValid()) {
                m_error = Data::DATA_ADAPTER_MISSING_COMMAND;
                return;
            }
            SetMemory(*select);
            charset->SetParam("encoding", Encoding());
            if (!Send(*select) || !Send(*charset)) {
                m_error = Data::DATA_ADAPTER_COMMUNICATION;
                return;
            }
            TString<char> countText;
            // The count is required here: the listing is checked against it, and the reading by
            // single index uses it to know when to stop.
            if (!Send(*count) || !count->HasReply() || !count->GetReply().GetParam("count", countText)) {
                m_error = Data::DATA_ADAPTER_COMMUNICATION;
                return;
            }
            unsigned int expected = countText.ToUint32();
            unsigned int read = 0;
            // An empty book is finished at once, without a range read that a modem may answer with
            // an error.
            if (expected == 0) {
                m_state = Data::DATA_PROGRESSION_COMPLETED;
                return;
            }
            const bool ucs2 = UseUCS2();
            if (!m_Parameters.GetContactsSettings().UseSingleContactRetrieval()) {
                smart_ptr<ComCore::ATCommand> range = Command(Devices::CPBR_S);
                if (!range.IsValid()) {
                    m_error = Data::DATA_ADAPTER_MISSING_COMMAND;
                    return;
                }
                // Lines that match no entry are looked at one by one below.
                auto readRange = [&](smart_ptr<ComCore::ATCommand>& command) {
                    // A new command for each reading keeps the replies of the first apart from
                    // those of the second, as both are needed for the comparison.
                    command = Command(Devices::CPBR_S);
                    command->SetParam("minindex", Toolkit::StringConvert::StringFromUint32(m_Caps.m_MinIndex));
                    command->SetParam("maxindex", Toolkit::StringConvert::StringFromUint32(m_Caps.m_MaxIndex));
                    // A mismatch still counts as answered, because the usable lines that came with
                    // it are kept in the command.
                    return Send(*command) || m_Protocol->GetLastError().GetError() == ComCore::ReplyMismatch;
                };
                bool answered = readRange(range);
                bool decodeUcs2 = ucs2;
                // Refused, or read to its end and still not taken (a text's
                // line break leaves a line that is none of the rows).
                bool suspect = !answered && (m_Protocol->GetLastError().GetError() == ComCore::ErrorReply ||
                                             !range->GetFinalResult().empty());
                // One doubtful line is enough to read the whole range again.
                for (const auto& line : range->GetReplies()) suspect = suspect || IsSuspect(*line, ucs2);
                if (!ucs2 && suspect) {
                    // A GSM text with a quote or a line break cannot be read
                    // back whole; its UCS2 form can.
                    smart_ptr<ComCore::ATCommand> again;
                    if (SwitchCharset(Devices::ContactsSettings::c_strUCS2Encoding)) {
                        // The reading that lost less is kept.
                        if (readRange(again) &&
                            (!answered || SoundLines(again->GetReplies(), true) >
                                              SoundLines(range->GetReplies(), false))) {
                            // The second reading wins at once if the first was not answered,
                            // otherwise only with more sound lines. With 8 sound lines in GSM and
                            // 10 in UCS2 it is taken; with equal numbers the first stays.
                            range = again;
                            answered = true;
                            // Follows the reading that was kept. Extract would misread UCS2 digits
                            // as GSM text if it went by the job's character set.
                            decodeUcs2 = true;
                        }
                        // Done whichever reading was kept. A failure is only logged, as the lines
                        // to be decoded are already here.
                        if (!SwitchCharset(Encoding()))
                            TK_LOG(1, L"Phonebook character set not set back to " << Encoding());
                    }
                }
                if (!answered) {
                    m_error = Data::DATA_ADAPTER_COMMUNICATION;
                    return;
                }
                // The storage's count is the listing's least: an entry it
                // lacks was lost on the way, and its index would pass for free.
                Devices::Listing listing("id", TString<char>());
                // A listing that is broken or shorter than the count is refused as a whole, before
                // any contact is taken from it.
                if (!listing.Read(*range, expected)) {
                    TK_LOG(1, L"Phonebook listing not taken, it is broken: " << listing.GetFault());
                    m_error = Data::DATA_ADAPTER_COMMUNICATION;
                    return;
                }
                // From here on the lines received are the measure. If the storage counted 10 and
                // 12 lines came, 12 contacts are expected, and 11 usable ones fall short.
                expected = static_cast<unsigned int>(range->GetReplies().size());
                for (const auto& line : range->GetReplies()) {
                    bool bad = false;
                    smart_ptr<Contact> contact = Extract(*line, decodeUcs2, bad);
                    if (contact.IsValid()) {
                        m_Contacts.push_back(contact);
                        ++read;
                    }
                    // Progress follows the contacts made, so a skipped line repeats the last
                    // position with a null contact.
                    if (!Progress(0, expected, read, contact)) return;
                }
            } else {
                smart_ptr<ComCore::ATCommand> single = Command(Devices::CPBR_Q);
                if (!single.IsValid()) {
                    m_error = Data::DATA_ADAPTER_MISSING_COMMAND;
                    return;
                }
                // The storage holds no more places than its size: a modem
                // claiming a wider range is read no further.
                uint32_t last = m_Caps.m_MaxIndex;
                TString<char> size;
                // Starting at index 1 with a size of 250, the last index is 1 + 250 - 1 = 250,
                // even if the range claims 500. The sum is made in 64 bits so that it cannot wrap,
                // and a missing or zero size leaves the range as it is.
                if (count->GetReply().GetParam("max", size) && size.ToUint32() != 0)
                    last = static_cast<uint32_t>(
                        std::min<uint64_t>(last, uint64_t(m_Caps.m_MinIndex) + size.ToUint32() - 1));
                // Returns true when there is a line to look at. False with timedOut unset is an
                // empty index; with it set, the modem gave no answer in time.
                auto readIndex = [&](uint32_t index, smart_ptr<ComCore::ATCommand>& entry, bool& timedOut) {
                    entry = Command(Devices::CPBR_Q);
                    entry->SetParam("index", Toolkit::StringConvert::StringFromUint32(index));
                    timedOut = false;
                    if (Send(*entry)) return entry->HasReply();
                    timedOut = LastSendTimedOut();
                    // An error reply is an empty index; an odd line is looked at.
                    return m_Protocol->GetLastError().GetError() == ComCore::ReplyMismatch && entry->HasReply();
                };
                unsigned int found = 0;  // indexes that answered with a line
                // Stops as soon as as many indexes have answered as the storage counted: with
                // entries at 1, 4 and 7 and a count of 3, index 8 is not asked. It counts found,
                // not read, so that an unusable entry does not make the search run on to the end.
                for (uint32_t index = m_Caps.m_MinIndex; found < expected && index <= last; ++index) {
                    smart_ptr<ComCore::ATCommand> entry;
                    bool timedOut = false;
                    if (!readIndex(index, entry, timedOut)) {
                        // A timeout must not pass for an empty index, or entries would go missing
                        // unnoticed. The job fails, and contacts read so far stay in the list.
                        if (timedOut) {
                            m_state = Data::DATA_PROGRESSION_FAILED;
                            m_error = Data::DATA_ADAPTER_COMMUNICATION;
                            return;
                        }
                        continue;  // an empty index
                    }
                    ++found;
                    bool decodeUcs2 = ucs2;
                    // Only this one index is read again. The switch comes last in the condition,
                    // so sound lines cost no change of character set.
                    if (!ucs2 && IsSuspect(*entry->GetReplies().front(), false) &&
                        SwitchCharset(Devices::ContactsSettings::c_strUCS2Encoding)) {
                        smart_ptr<ComCore::ATCommand> again;
                        bool againTimedOut = false;
                        // If the second reading fails or is no better, the first line is kept and
                        // decoded as before.
                        if (readIndex(index, again, againTimedOut) &&
                            SoundLines(again->GetReplies(), true) > SoundLines(entry->GetReplies(), false)) {
                            entry = again;
                            decodeUcs2 = true;
                        }
                        // Set back before the next index is read, as later lines are again
                        // expected in the job's character set.
                        if (!SwitchCharset(Encoding()))
                            TK_LOG(1, L"Phonebook character set not set back to " << Encoding());
                    }
                    bool bad = false;
                    smart_ptr<Contact> contact = Extract(*entry->GetReplies().front(), decodeUcs2, bad);
                    // The index was counted as found but not as read, which leaves read short of
                    // expected at the end.
                    if (!contact.IsValid()) continue;
                    m_Contacts.push_back(contact);
                    ++read;
                    if (!Progress(0, expected, read, contact)) return;
                    if (index == UINT32_MAX) break;
                }
            }
            // Lines that gave no contact leave read below expected, and the result is then partial
            // unless expected equals the highest index.
            m_state = (read == expected || m_Caps.m_MaxIndex == expected) ? Data::DATA_PROGRESSION_COMPLETED
                                                                           : Data::DATA_PROGRESSION_PARTIAL;
        }();
        m_Protocol->Close();
    }
    StateToErrorCode();
    // The single place where an error is reported, which also turns the state to failed whatever
    // was read before.
    if (Data::DataFailed(m_error)) {
        m_state = Data::DATA_PROGRESSION_FAILED;
        SendProgressError(m_error, m_state, smart_ptr<Contact>());
    }
    SendProgressEnd(m_state);
}

}  // namespace Contacts
