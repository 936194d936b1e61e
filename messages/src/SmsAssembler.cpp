/*
 * Joins SMS PDUs, handed in slot by slot, into messages. Two maps keyed by slot, m_single and
 * m_multi, lead from a stored PDU to its message; the parts of one long message have an entry
 * each, all leading to the same object. AddPdu first asks Unchanged whether the slot still holds
 * the same content, then decodes the PDU and joins it to a fitting incomplete message or makes a
 * new one. The public calls take m_lock, and Unchanged relies on AddPdu holding it.
 */
#include "textmsg/SmsAssembler.h"

namespace Messages {

// Content and status play no part, so two PDUs of one slot are the same map key. Both handles are
// dereferenced and must be valid.
bool PduLess::operator()(const PduHandle& a, const PduHandle& b) const {
    const int memoryA = static_cast<int>(a->GetMemory());
    const int memoryB = static_cast<int>(b->GetMemory());
    if (memoryA != memoryB) return memoryA < memoryB;
    return a->GetId() < b->GetId();
}

// Gives the slot's message if the content is the same. Otherwise the slot is forgotten and the
// result is empty; a PDU without content counts as changed.
SmsHandle SmsAssembler::Unchanged(SlotMap& map, const PduHandle& pdu) {
    auto it = map.find(pdu);
    if (it == map.end()) return SmsHandle();
    const PduHandle& stored = it->first;
    const bool same = stored->GetContent().IsValid() && pdu->GetContent().IsValid() &&
                      stored->GetContent()->GetString() == pdu->GetContent()->GetString();
    if (same) return it->second;
    // The old part leaves its message before the erase, because stored refers to the key inside
    // the map.
    it->second->RemovePdu(stored);
    map.erase(it);
    return SmsHandle();
}

SmsHandle SmsAssembler::AddPdu(PduHandle pdu) {
    if (!pdu.IsValid()) return SmsHandle();
    Toolkit::MutexLocker lock(m_lock);
    SmsHandle known = Unchanged(m_multi, pdu);
    if (known.IsValid()) return known;
    // Both maps are asked, since a slot that held a part may now hold a single message, or the
    // reverse.
    known = Unchanged(m_single, pdu);
    if (known.IsValid()) return known;

    DecoderHandle decoder = Encoding::PduDecoder::CreateInstance();
    if (!pdu->GetContent().IsValid() || !decoder->Decode(pdu->GetContent(), false, false)) return SmsHandle();

    if (decoder->IsSmsMultiPart()) {
        const unsigned int total = decoder->GetNumberOfMessages() != 0 ? decoder->GetNumberOfMessages() : 1;
        // The slot may fall outside the message for a bad sequence number, so the loop compares it
        // with total before using it as an index.
        const unsigned int slot = Sms::SlotOf(total, decoder->GetSequenceNumber());
        SmsHandle message;
        for (const auto& entry : m_multi) {
            const SmsHandle& candidate = entry.second;
            if (candidate->IsComplete()) continue;
            if (candidate->GetSender() != decoder->GetSender() || candidate->GetRecipient() != decoder->GetRecipient() ||
                candidate->GetClass() != decoder->GetClass() || candidate->GetPartsNumber() != total ||
                candidate->GetReferenceNumber() != decoder->GetReferenceNumber())
                continue;
            // A message already holding this part from another slot does not
            // take a second copy: the copy is another message.
            if (slot < total && candidate->GetAllPdu()[slot].IsValid()) continue;
            message = candidate;
            break;
        }
        if (message.IsValid()) {
            if (!message->AddPdu(pdu, decoder)) return SmsHandle();
        } else {
            message = Sms::Create(pdu, decoder);
            // A part numbered outside its message is refused; nothing is kept.
            if (message->GetPartsCount() == 0) return SmsHandle();
        }
        // Unchanged has erased any older entry of this slot, so pdu itself becomes the key.
        m_multi[pdu] = message;
        return message;
    }

    SmsHandle message = Sms::Create(pdu, decoder);
    m_single[pdu] = message;
    return message;
}

SmsHandle SmsAssembler::RemovePdu(PduHandle pdu) {
    if (!pdu.IsValid()) return SmsHandle();
    Toolkit::MutexLocker lock(m_lock);
    auto single = m_single.find(pdu);
    if (single != m_single.end()) {
        SmsHandle message = single->second;
        m_single.erase(single);
        return message;
    }
    auto multi = m_multi.find(pdu);
    if (multi == m_multi.end()) return SmsHandle();
    SmsHandle message = multi->second;
    // The stored key is passed on, not the argument, which may be another object that only names
    // the same slot. This must come before the erase.
    const bool remains = message->RemovePdu(multi->first);
    m_multi.erase(multi);
    return remains ? message : SmsHandle();
}

void SmsAssembler::ClearPdu() {
    Toolkit::MutexLocker lock(m_lock);
    m_single.clear();
    m_multi.clear();
}

}  // namespace Messages
