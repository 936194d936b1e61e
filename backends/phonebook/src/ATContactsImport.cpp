#include "contactsat/ATContacts.h"

#include "toolkit/UTF8.h"

namespace Contacts {

using Toolkit::smart_ptr;

ATContactsImport::ATContactsImport(std::vector<smart_ptr<Contact>>& contacts, const Devices::Parameters& parameters,
                                   DeviceContactAdapter& adapter, const ATContactsCaps& caps, bool isSim)
    : ATContactsOperation(parameters, adapter, caps, isSim), m_Contacts(contacts) {}

smart_ptr<Contact> ATContactsImport::Extract(const ComCore::ATReply& reply) {
    TString<char> name, tel, id;
    const bool hasName = reply.GetParam("name", name);
    // An empty number or index is no entry a contact can come from.
    const bool hasTel = reply.GetParam("tel", tel) && !tel.empty();
    const bool hasId = reply.GetParam("id", id) && !id.empty();
    // Whatever else the line lacks, its index is taken: a new entry must never
    // be written over it.
    if (hasId) AddId(Toolkit::UTF8::ToUNICODE(id));
    if (!hasName || !hasTel || !hasId) return smart_ptr<Contact>();

    const bool ucs2 = UseUCS2();
    smart_ptr<Contact> contact = Contact::Create();
    contact->GetName()->SetFullName(DecodeFromDevice(name, ucs2));
    contact->GetTelephones()->Add(Telephone::Create(tel));
    contact->SetId(Toolkit::UTF8::ToUNICODE(id));
    TString<char> value;
    if (reply.GetParam("group", value) && !value.empty()) contact->SetGroup(DecodeFromDevice(value, ucs2));
    if (reply.GetParam("tel2", value) && !value.empty())
        contact->GetTelephones()->Add(Telephone::Create(Telephone::c_secondNumber, Toolkit::UTF8::ToUNICODE(value)));
    if (reply.GetParam("text", value) && !value.empty()) contact->SetNotes(DecodeFromDevice(value, ucs2));
    if (reply.GetParam("mail", value) && !value.empty())
        contact->GetEMails()->Add(EMail::Create(DecodeFromDevice(value, ucs2)));
    return contact;
}

void ATContactsImport::DoOperation() {
    SendProgressBegin();
    m_Contacts.clear();
    if (!m_Protocol->Open()) {
        m_error = Data::DATA_ADAPTER_COMMUNICATION;
    } else {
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
            if (!Send(*count) || !count->HasReply() || !count->GetReply().GetParam("count", countText)) {
                m_error = Data::DATA_ADAPTER_COMMUNICATION;
                return;
            }
            unsigned int expected = countText.ToUint32();
            unsigned int read = 0;
            if (expected == 0) {
                m_state = Data::DATA_PROGRESSION_COMPLETED;
                return;
            }
            if (!m_Parameters.GetContactsSettings().UseSingleContactRetrieval()) {
                smart_ptr<ComCore::ATCommand> range = Command(Devices::CPBR_S);
                if (!range.IsValid()) {
                    m_error = Data::DATA_ADAPTER_MISSING_COMMAND;
                    return;
                }
                range->SetParam("minindex", Toolkit::StringConvert::StringFromUint32(m_Caps.m_MinIndex));
                range->SetParam("maxindex", Toolkit::StringConvert::StringFromUint32(m_Caps.m_MaxIndex));
                if (!Send(*range)) {
                    m_error = Data::DATA_ADAPTER_COMMUNICATION;
                    return;
                }
                expected = static_cast<unsigned int>(range->GetReplies().size());
                for (const auto& line : range->GetReplies()) {
                    smart_ptr<Contact> contact = Extract(*line);
                    if (contact.IsValid()) {
                        m_Contacts.push_back(contact);
                        ++read;
                    }
                    if (!Progress(0, expected, read, contact)) return;
                }
            } else {
                smart_ptr<ComCore::ATCommand> single = Command(Devices::CPBR_Q);
                if (!single.IsValid()) {
                    m_error = Data::DATA_ADAPTER_MISSING_COMMAND;
                    return;
                }
                for (uint32_t index = m_Caps.m_MinIndex; read < expected && index <= m_Caps.m_MaxIndex; ++index) {
                    smart_ptr<ComCore::ATCommand> entry = Command(Devices::CPBR_Q);
                    entry->SetParam("index", Toolkit::StringConvert::StringFromUint32(index));
                    if (!Send(*entry)) {
                        if (LastSendTimedOut()) {
                            m_state = Data::DATA_PROGRESSION_FAILED;
                            m_error = Data::DATA_ADAPTER_COMMUNICATION;
                            return;
                        }
                        continue;  // an empty index
                    }
                    if (!entry->HasReply()) continue;
                    smart_ptr<Contact> contact = Extract(entry->GetReply());
                    if (!contact.IsValid()) continue;
                    m_Contacts.push_back(contact);
                    ++read;
                    if (!Progress(0, expected, read, contact)) return;
                    if (index == UINT32_MAX) break;
                }
                if (m_state == Data::DATA_PROGRESSION_FAILED) return;
            }
            m_state = (read == expected || m_Caps.m_MaxIndex == expected) ? Data::DATA_PROGRESSION_COMPLETED
                                                                           : Data::DATA_PROGRESSION_PARTIAL;
        }();
        m_Protocol->Close();
    }
    StateToErrorCode();
    if (Data::DataFailed(m_error)) {
        m_state = Data::DATA_PROGRESSION_FAILED;
        SendProgressError(m_error, m_state, smart_ptr<Contact>());
    }
    SendProgressEnd(m_state);
}

}  // namespace Contacts
