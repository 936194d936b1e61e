#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "encoding/Pdu.h"
#include "encoding/PduCommon.h"
#include "encoding/PduDecoder.h"
#include "toolkit/DateTime.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Messages {

// Where a PDU is stored; for messages being counted, 0 means all memories.
enum PduMemory : uint32_t { PDU_MEMORY_NONE = 0, PDU_MEMORY_SIM = 1, PDU_MEMORY_DEVICE = 2 };
using SmsMemory = PduMemory;

// The PDU-mode message status of 3GPP TS 27.005.
enum PduStatus : uint32_t {
    PDU_RECEIVED_UNREAD = 0,
    PDU_RECEIVED_READ = 1,
    PDU_STORED_UNSENT = 2,
    PDU_STORED_SENT = 3,
    PDU_STATUS_NONE = 4,
};
using SmsStatus = PduStatus;

// One PDU held in one slot of one memory. Filled before it is shared.
class Pdu {
public:
    Pdu(PduMemory memory, unsigned int id, Toolkit::smart_ptr<Encoding::Pdu> content, PduStatus status);
    // The content from hexadecimal text as the modem reports it.
    Pdu(PduMemory memory, unsigned int id, const TString<char>& hex, PduStatus status);

    static Toolkit::smart_ptr<Pdu> Create(PduMemory memory, unsigned int id, Toolkit::smart_ptr<Encoding::Pdu> content,
                                          PduStatus status);
    static Toolkit::smart_ptr<Pdu> Create(PduMemory memory, unsigned int id, const TString<char>& hex,
                                          PduStatus status);

    PduMemory GetMemory() const { return m_memory; }
    void SetMemory(PduMemory memory) { m_memory = memory; }
    unsigned int GetId() const { return m_id; }
    void SetId(unsigned int id) { m_id = id; }
    PduStatus GetStatus() const { return m_status; }
    void SetStatus(PduStatus status) { m_status = status; }
    Toolkit::smart_ptr<Encoding::Pdu> GetContent() const { return m_content; }

private:
    PduMemory m_memory;
    unsigned int m_id;
    Toolkit::smart_ptr<Encoding::Pdu> m_content;
    PduStatus m_status;
};

using PduHandle = Toolkit::smart_ptr<Pdu>;
using DecoderHandle = Toolkit::smart_ptr<Encoding::PduDecoder>;

// A message: the parts of a received or stored message, or a text to send.
// Slot i holds part i+1; a missing part reads as "[...]" in the text.
class Sms {
public:
    // A message to send, encoded at once; every part is in the given memory
    // with index 0 and status 2 (stored unsent).
    Sms(const TString<wchar_t>& recipient, const TString<wchar_t>& text, SmsMemory memory, bool requireStatusReport,
        Encoding::MessageClass::Class messageClass);
    // A received or stored message from its first known part.
    Sms(PduHandle part, DecoderHandle decoder);
    Sms(const Sms&) = delete;
    Sms& operator=(const Sms&) = delete;

    static Toolkit::smart_ptr<Sms> Create(const TString<wchar_t>& recipient, const TString<wchar_t>& text,
                                          SmsMemory memory, bool requireStatusReport,
                                          Encoding::MessageClass::Class messageClass);
    static Toolkit::smart_ptr<Sms> Create(PduHandle part, DecoderHandle decoder);

    // The slot of a part with this sequence number in a message of that many
    // parts; partsNumber (out of range) for a sequence 0 in a multi-part message.
    static unsigned int SlotOf(unsigned int partsNumber, unsigned int sequence);

    // Places the part in the slot of its sequence number, replacing what the
    // slot held; false (and a log line) when the number lies outside the message.
    bool AddPdu(PduHandle part, DecoderHandle decoder);
    // Empties every slot holding a part of that memory and index; true while
    // parts remain.
    bool RemovePdu(PduHandle part);
    void RebuildMessageString();

    // The part handles, one per slot, empty slots included.
    std::vector<PduHandle> GetAllPdu() const;
    // Of the first held part; 2 and 0 when none is held.
    PduStatus GetPduStatus() const;
    PduMemory GetMemory() const;

    SmsStatus GetStatus() const;
    void SetStatus(SmsStatus status);
    // Whether the computer's record of this message (its status and date) was
    // laid on it or taken from it. From then on the message is the newer of
    // the two: a read mark made here reaches the record later.
    bool IsRecorded() const;
    void SetRecorded(bool recorded);
    void GetTextMessage(TString<wchar_t>& text) const;
    Toolkit::smart_ptr<Toolkit::DateTime> GetMessageDate() const;
    void SetMessageDate(const Toolkit::DateTime& date);
    Toolkit::smart_ptr<Toolkit::DateTime> GetPduDate() const;

    const TString<wchar_t>& GetSender() const { return m_sender; }
    const TString<wchar_t>& GetRecipient() const { return m_recipient; }
    Encoding::MessageClass::Class GetClass() const { return m_class; }
    unsigned int GetReferenceNumber() const { return m_referenceNumber; }
    unsigned int GetPartsNumber() const { return m_partsNumber; }
    unsigned int GetPartsCount() const;
    bool IsMultiPart() const { return m_partsNumber > 1; }
    // Every part is held. A text that could not be encoded has no part and
    // is never complete.
    bool IsComplete() const;

    bool HasEqualHeader(const Sms& other) const;
    bool operator==(const Sms& other) const;

private:
    void Allocate(unsigned int partsNumber);

    mutable Toolkit::Mutex m_lock;
    std::vector<PduHandle> m_parts;
    std::vector<DecoderHandle> m_decoders;
    unsigned int m_partsNumber = 0;
    unsigned int m_partsCount = 0;
    unsigned int m_referenceNumber = 0;
    TString<wchar_t> m_text;
    TString<wchar_t> m_sender;
    TString<wchar_t> m_recipient;
    Encoding::MessageClass::Class m_class = Encoding::MessageClass::NoClass;
    SmsStatus m_status = PDU_STORED_UNSENT;
    bool m_recorded = false;
    Toolkit::smart_ptr<Toolkit::DateTime> m_messageDate;
    Toolkit::smart_ptr<Toolkit::DateTime> m_pduDate;
};

using SmsHandle = Toolkit::smart_ptr<Sms>;

// A delivery report.
class SmsAck {
public:
    // A report that does not decode keeps an empty recipient and no date.
    explicit SmsAck(const TString<char>& hex);
    static Toolkit::smart_ptr<SmsAck> Create(const TString<char>& hex);

    const TString<wchar_t>& GetRecipient() const { return m_recipient; }
    Toolkit::smart_ptr<Toolkit::DateTime> GetReceivedDate() const { return m_receivedDate; }
    // The reference of the reported message and the report's status, so that
    // a report can be matched to the message it is about; 0 when undecoded.
    unsigned int GetMessageReference() const { return m_messageReference; }
    unsigned int GetDeliveryStatus() const { return m_deliveryStatus; }

private:
    TString<wchar_t> m_recipient;
    Toolkit::smart_ptr<Toolkit::DateTime> m_receivedDate;
    unsigned int m_messageReference = 0;
    unsigned int m_deliveryStatus = 0;
};

// How many messages each memory holds and can hold.
class SMSCaps {
public:
    void SetMemoryCount(SmsMemory memory, unsigned long long used, unsigned long long maximum);
    // Leaves the arguments alone for a memory never set.
    void GetMemoryCount(SmsMemory memory, unsigned long long& used, unsigned long long& maximum) const;

private:
    mutable Toolkit::Mutex m_lock;
    std::map<SmsMemory, unsigned long long> m_used;
    std::map<SmsMemory, unsigned long long> m_maximum;
};

}  // namespace Messages
