#include "SmsAT.h"
#include "toolkit/BenchKnobs.h"
#include "toolkit/Logger.h"

namespace Messages {

ATSmsAsyncImport::ATSmsAsyncImport(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters)
    : ATSmsJob(adapter, parameters,
               Toolkit::BenchPollMs(parameters.GetMessagesSettings().GetAsyncProcessingPeriodicity())) {
    ChangeActiveMemory();
}

void ATSmsAsyncImport::ChangeActiveMemory() {
    m_last = 0;
    m_found = 0;
    m_emptySlot = false;
    m_extended = false;
    unsigned int capacity = 0;
    if (m_active == PDU_MEMORY_SIM) {
        m_simResume = m_index;
        m_active = PDU_MEMORY_DEVICE;
        capacity = SupportMemory(PDU_MEMORY_DEVICE);
        m_scanEnd = m_deviceResume;
    } else {
        m_deviceResume = m_index;
    }
    if (capacity == 0) {
        m_active = PDU_MEMORY_SIM;
        capacity = SupportMemory(PDU_MEMORY_SIM);
        m_scanEnd = m_simResume;
    }
    m_base = BaseIndex(m_active);
    m_index = m_base;
    m_last = capacity + m_base - 1;
}

bool ATSmsAsyncImport::SameMessage(const Sms& a, const Sms& b) {
    Toolkit::smart_ptr<Toolkit::DateTime> da = a.GetPduDate();
    Toolkit::smart_ptr<Toolkit::DateTime> db = b.GetPduDate();
    if (da.IsValid() != db.IsValid()) return false;
    if (da.IsValid() && !(*da == *db)) return false;
    if (a.GetClass() != b.GetClass() || a.GetPartsNumber() != b.GetPartsNumber() ||
        a.GetRecipient() != b.GetRecipient() || a.GetSender() != b.GetSender())
        return false;
    // A new message from the same sender at a reused index: its content tells.
    if (a.IsMultiPart()) return a.GetReferenceNumber() == b.GetReferenceNumber();
    TString<wchar_t> ta, tb;
    a.GetTextMessage(ta);
    b.GetTextMessage(tb);
    return ta == tb;
}

bool ATSmsAsyncImport::SameContent(const PduHandle& a, const PduHandle& b) {
    if (!a->GetContent().IsValid() || !b->GetContent().IsValid()) return a->GetContent().IsValid() == b->GetContent().IsValid();
    return a->GetContent()->GetString() == b->GetContent()->GetString();
}

void ATSmsAsyncImport::Announce(const SmsHandle& message) {
    if (message->IsMultiPart() && message->GetPartsCount() > 1)
        SendDataUpdated(message, message);
    else
        SendDataCreated(message);
}

void ATSmsAsyncImport::DoOperation() {
    Command select = Fetch(Devices::SetSmsMemory);
    Command read = Fetch(Devices::GetSinglePdu);
    if (!select.IsValid() || !read.IsValid()) return;
    if (m_active != PDU_MEMORY_SIM && m_active != PDU_MEMORY_DEVICE) return;
    select->SetParam(OperationStrings::c_strMemory, MemoryName(m_active));
    if (!Send(select) || !select->HasReply()) return;
    unsigned long long used = 0;
    Number(select->GetReply(), OperationStrings::c_strUsed, used);
    m_caps->SetMemoryCount(m_active, used, m_last);
    const unsigned int reach = m_base + static_cast<unsigned int>(used);
    if (m_scanEnd == 0 || reach > m_scanEnd) m_scanEnd = reach;

    read->SetParam(OperationStrings::c_strId, Decimal(m_index));
    // Most reads of an idle modem find an empty index: an answer, not an error.
    read->SetExpectedFinals(EmptyIndexAnswers());
    PduHandle slot = Pdu::Create(m_active, m_index, TString<char>(), PDU_STATUS_NONE);
    const bool sent = Send(read);
    std::vector<PduHandle> parts;
    const bool whole = sent && Pairs(*read, m_active, m_index, 0, 1, parts);
    if (whole && !parts.empty()) {
        ++m_found;
        const PduHandle& part = parts.front();
        auto known = m_slots.find(part);
        SmsHandle old = known != m_slots.end() ? known->second : SmsHandle();
        // Another message written into a cell read before (the same sender
        // may well reuse a freed cell): its content differs. The old one is
        // reported gone while it still holds its parts.
        if (old.IsValid() && !SameContent(known->first, part)) {
            SendDataRemoved(old);
            m_slots.erase(known);
            old = SmsHandle();
        }
        SmsHandle fresh = AddPdu(part);
        if (fresh.IsValid()) {
            if (!old.IsValid())
                Announce(fresh);
            else if (old.Get() != fresh.Get() || old->GetPartsCount() < fresh->GetPartsCount() ||
                     !SameMessage(*old, *fresh))
                SendDataUpdated(fresh, fresh);
            m_slots.erase(part);
            m_slots[part] = fresh;
        }
    } else if ((sent && !whole) || (!sent && EmptyIndexAnswers().count(read->GetFinalResult()) == 0)) {
        // Unreadable for now (SIM busy, a broken reply): only the modem's
        // empty-index answer says the message is gone, so it and its record
        // stay as they are until the index is read again.
        TK_LOG(2, L"SMS poll: index " << m_index << L" unreadable for now, kept");
        m_emptySlot = true;
    } else {
        SmsHandle gone = RemovePdu(slot);
        if (gone.IsValid()) SendDataRemoved(gone);
        m_slots.erase(slot);
        m_emptySlot = true;
    }

    if (m_index == m_scanEnd && m_found < used) {
        if (!m_emptySlot) {
            m_scanEnd += static_cast<unsigned int>(used) - m_found;
        } else if (!m_extended) {
            m_scanEnd += static_cast<unsigned int>(used) - m_found;
            m_extended = true;
        }
    }
    if (m_index < m_scanEnd && m_index + 1 <= m_last)
        ++m_index;
    else
        ChangeActiveMemory();
}

}  // namespace Messages
