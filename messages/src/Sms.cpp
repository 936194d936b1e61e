/*
 * Models a text message as a row of PDU slots with one decoder per slot, together with delivery
 * reports and the fill levels of message memories. An outgoing Sms is encoded into PDUs and each
 * one is decoded again; an incoming one starts from a single decoded PDU and is completed through
 * AddPdu as further parts turn up. AddPdu and RemovePdu rebuild the text from the decoders, with a
 * marker where a part is missing. m_lock guards the state that changes, and methods take it again
 * while holding it, so the mutex has to be re-entrant.
 */
#include "textmsg/Sms.h"

#include "encoding/PduEncoder.h"
#include "toolkit/Logger.h"

namespace Messages {

namespace {

const wchar_t kMissingPart[] = L"[...]";

bool SameDate(const Toolkit::smart_ptr<Toolkit::DateTime>& a, const Toolkit::smart_ptr<Toolkit::DateTime>& b) {
    // Two missing dates count as equal; one missing date against a present one does not.
    if (!a.IsValid() || !b.IsValid()) return a.IsValid() == b.IsValid();
    return *a == *b;
}

}  // namespace

// ---------------------------------------------------------------------------

Pdu::Pdu(PduMemory memory, unsigned int id, Toolkit::smart_ptr<Encoding::Pdu> content, PduStatus status)
    : m_memory(memory), m_id(id), m_content(content), m_status(status) {}

Pdu::Pdu(PduMemory memory, unsigned int id, const TString<char>& hex, PduStatus status)
    : m_memory(memory), m_id(id), m_content(new Encoding::Pdu(hex)), m_status(status) {}

Toolkit::smart_ptr<Pdu> Pdu::Create(PduMemory memory, unsigned int id, Toolkit::smart_ptr<Encoding::Pdu> content,
                                    PduStatus status) {
    return Toolkit::smart_ptr<Pdu>(new Pdu(memory, id, content, status));
}

Toolkit::smart_ptr<Pdu> Pdu::Create(PduMemory memory, unsigned int id, const TString<char>& hex, PduStatus status) {
    return Toolkit::smart_ptr<Pdu>(new Pdu(memory, id, hex, status));
}

// ---------------------------------------------------------------------------

Sms::Sms(const TString<wchar_t>& recipient, const TString<wchar_t>& text, SmsMemory memory, bool requireStatusReport,
         Encoding::MessageClass::Class messageClass)
    : m_text(text), m_recipient(recipient), m_class(messageClass) {
    Toolkit::smart_ptr<Encoding::PduEncoder> encoder = Encoding::PduEncoder::CreateInstance();
    encoder->SetText(text);
    encoder->SetRecipient(recipient);
    encoder->SetClass(messageClass);
    encoder->SetReplyPath(true);
    encoder->SetValidityPeriod(Encoding::ValidityPeriod::Maximum);
    encoder->SetRequireStatusReport(requireStatusReport);
    std::vector<Toolkit::smart_ptr<Encoding::Pdu>> pdus;
    encoder->Encode(pdus);

    m_status = PDU_STORED_UNSENT;
    // One slot per encoded PDU has to exist before the loop, since AddPdu refuses a part whose
    // slot lies beyond m_partsNumber.
    Allocate(static_cast<unsigned int>(pdus.size()));
    DecoderHandle last;
    for (const auto& content : pdus) {
        DecoderHandle decoder = Encoding::PduDecoder::CreateInstance();
        decoder->Decode(content, false, false);
        AddPdu(Pdu::Create(memory, 0, content, PDU_STORED_UNSENT), decoder);
        last = decoder;
    }
    if (pdus.empty()) {
        // Nothing could be encoded (an address or a text too long): the text
        // stays as given and the message has no part to send.
        TK_LOG(1, L"Unable to encode SMS for " << recipient);
    }
    if (last.IsValid() && last->GetSMSCDate().IsValid())
        m_messageDate = new Toolkit::DateTime(*last->GetSMSCDate());
    else
        m_messageDate = new Toolkit::DateTime();
}

Sms::Sms(PduHandle part, DecoderHandle decoder) {
    unsigned int partsNumber = 1;
    if (decoder.IsValid()) {
        // A decoder that reports 0 messages still means one PDU, so partsNumber stays 1. With 3
        // reported, three slots are made and the constructor fills just the one of this part; the
        // others wait for AddPdu.
        if (decoder->GetNumberOfMessages() != 0) partsNumber = decoder->GetNumberOfMessages();
        m_referenceNumber = decoder->GetReferenceNumber();
        m_sender = decoder->GetSender();
        m_recipient = decoder->GetRecipient();
        m_class = decoder->GetClass();
    }
    // m_status is the status of the whole message, taken here from its first part; SetStatus
    // changes it later without touching the status each PDU carries.
    m_status = part.IsValid() ? part->GetStatus() : PDU_STATUS_NONE;
    Allocate(partsNumber);
    AddPdu(part, decoder);
    if (decoder.IsValid() && decoder->GetSMSCDate().IsValid())
        m_messageDate = new Toolkit::DateTime(*decoder->GetSMSCDate());
    else
        m_messageDate = new Toolkit::DateTime();
}

Toolkit::smart_ptr<Sms> Sms::Create(const TString<wchar_t>& recipient, const TString<wchar_t>& text,
                                    SmsMemory memory, bool requireStatusReport,
                                    Encoding::MessageClass::Class messageClass) {
    return Toolkit::smart_ptr<Sms>(new Sms(recipient, text, memory, requireStatusReport, messageClass));
}

Toolkit::smart_ptr<Sms> Sms::Create(PduHandle part, DecoderHandle decoder) {
    return Toolkit::smart_ptr<Sms>(new Sms(part, decoder));
}

void Sms::Allocate(unsigned int partsNumber) {
    m_partsNumber = partsNumber;
    m_parts.assign(partsNumber, PduHandle());
    m_decoders.assign(partsNumber, DecoderHandle());
}

// Turns a sequence number into a slot index; a result of partsNumber or more means no slot, and
// AddPdu refuses the part. Sequence 2 of 3 gives slot 1; sequence 0 gives slot 0 for a single PDU
// but 3, out of range, for a message of three.
unsigned int Sms::SlotOf(unsigned int partsNumber, unsigned int sequence) {
    // Concatenated parts count from 1; a lone PDU has sequence 0, or 1 when it
    // carries a header "1 of 1".
    if (sequence >= 1) return sequence - 1;
    return partsNumber > 1 ? partsNumber : 0;
}

bool Sms::AddPdu(PduHandle part, DecoderHandle decoder) {
    Toolkit::MutexLocker lock(m_lock);
    if (!part.IsValid() || !decoder.IsValid()) return false;
    const unsigned int slot = SlotOf(m_partsNumber, decoder->GetSequenceNumber());
    if (slot >= m_partsNumber) {
        TK_LOG(1, L"Unable to add PDU to SMS");
        return false;
    }
    // A slot filled again is replaced, not counted twice.
    if (!m_parts[slot].IsValid()) ++m_partsCount;
    m_parts[slot] = part;
    m_decoders[slot] = decoder;
    RebuildMessageString();
    return true;
}

// Empties the slot holding a PDU of the same memory and id, and returns whether parts remain. The
// number of slots stays, so IsComplete turns false and the text shows the marker there. An invalid
// part removes nothing and just reports whether there are parts.
bool Sms::RemovePdu(PduHandle part) {
    Toolkit::MutexLocker lock(m_lock);
    if (!part.IsValid()) return m_partsCount > 0;
    for (unsigned int i = 0; i < m_partsNumber; ++i) {
        const PduHandle& held = m_parts[i];
        if (held.IsValid() && held->GetMemory() == part->GetMemory() && held->GetId() == part->GetId()) {
            m_parts[i] = PduHandle();
            m_decoders[i] = DecoderHandle();
            if (m_partsCount > 0) --m_partsCount;
        }
    }
    RebuildMessageString();
    return m_partsCount > 0;
}

void Sms::RebuildMessageString() {
    Toolkit::MutexLocker lock(m_lock);
    TString<wchar_t> text;
    for (const DecoderHandle& decoder : m_decoders) {
        if (decoder.IsValid())
            text += decoder->GetText();
        else
            text += kMissingPart;
    }
    m_text.swap(text);
}

std::vector<PduHandle> Sms::GetAllPdu() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_parts;
}

// Status of the first part present, which can differ from GetStatus; with no part at all it is
// PDU_STORED_UNSENT.
PduStatus Sms::GetPduStatus() const {
    Toolkit::MutexLocker lock(m_lock);
    for (const PduHandle& part : m_parts)
        if (part.IsValid()) return part->GetStatus();
    return PDU_STORED_UNSENT;
}

// The first part present decides for the whole message. PDU_MEMORY_NONE, for a message without
// parts or never put on the modem, is what makes SmsAdapterExtender save it in its local map.
PduMemory Sms::GetMemory() const {
    Toolkit::MutexLocker lock(m_lock);
    for (const PduHandle& part : m_parts)
        if (part.IsValid()) return part->GetMemory();
    return PDU_MEMORY_NONE;
}

SmsStatus Sms::GetStatus() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_status;
}

void Sms::SetStatus(SmsStatus status) {
    Toolkit::MutexLocker lock(m_lock);
    m_status = status;
}

bool Sms::IsRecorded() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_recorded;
}

void Sms::SetRecorded(bool recorded) {
    Toolkit::MutexLocker lock(m_lock);
    m_recorded = recorded;
}

void Sms::GetTextMessage(TString<wchar_t>& text) const {
    Toolkit::MutexLocker lock(m_lock);
    text = m_text;
}

Toolkit::smart_ptr<Toolkit::DateTime> Sms::GetMessageDate() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_messageDate;
}

void Sms::SetMessageDate(const Toolkit::DateTime& date) {
    Toolkit::MutexLocker lock(m_lock);
    m_messageDate = new Toolkit::DateTime(date);
}

Toolkit::smart_ptr<Toolkit::DateTime> Sms::GetPduDate() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_pduDate;
}

unsigned int Sms::GetPartsCount() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_partsCount;
}

// A message that could not be encoded has 0 slots and 0 parts; the first test keeps those equal
// counts from passing as complete.
bool Sms::IsComplete() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_partsNumber > 0 && m_partsCount == m_partsNumber;
}

// Leaves the text out, so two readings of one long message with different parts present still
// match, while a changed status makes them differ. The getters take and release one message's lock
// at a time, so comparing a with b and b with a at the same moment cannot deadlock.
bool Sms::HasEqualHeader(const Sms& other) const {
    return m_partsNumber == other.m_partsNumber && m_sender == other.m_sender && m_recipient == other.m_recipient &&
           m_class == other.m_class && GetStatus() == other.GetStatus() &&
           SameDate(GetMessageDate(), other.GetMessageDate());
}

bool Sms::operator==(const Sms& other) const {
    if (!HasEqualHeader(other)) return false;
    TString<wchar_t> mine, theirs;
    GetTextMessage(mine);
    other.GetTextMessage(theirs);
    return mine == theirs;
}

// ---------------------------------------------------------------------------

SmsAck::SmsAck(const TString<char>& hex) {
    Toolkit::smart_ptr<Encoding::Pdu> content(new Encoding::Pdu(hex));
    DecoderHandle decoder = Encoding::PduDecoder::CreateInstance();
    // For a PDU that cannot be decoded the report keeps its members' defaults.
    if (!decoder->Decode(content, false, false)) return;
    m_recipient = decoder->GetRecipient();
    if (decoder->GetSMSCDate().IsValid()) m_receivedDate = new Toolkit::DateTime(*decoder->GetSMSCDate());
    m_messageReference = decoder->GetMessageReference();
    m_deliveryStatus = decoder->GetStatus();
}

Toolkit::smart_ptr<SmsAck> SmsAck::Create(const TString<char>& hex) {
    return Toolkit::smart_ptr<SmsAck>(new SmsAck(hex));
}

// ---------------------------------------------------------------------------

void SMSCaps::SetMemoryCount(SmsMemory memory, unsigned long long used, unsigned long long maximum) {
    Toolkit::MutexLocker lock(m_lock);
    m_used[memory] = used;
    m_maximum[memory] = maximum;
}

// A memory with no count recorded leaves the caller's variables as they were, so the caller has to
// set them beforehand.
void SMSCaps::GetMemoryCount(SmsMemory memory, unsigned long long& used, unsigned long long& maximum) const {
    Toolkit::MutexLocker lock(m_lock);
    auto u = m_used.find(memory);
    if (u != m_used.end()) used = u->second;
    auto m = m_maximum.find(memory);
    if (m != m_maximum.end()) maximum = m->second;
}

}  // namespace Messages
