#pragma once

#include <map>

#include "textmsg/Sms.h"
#include "toolkit/Mutex.h"

namespace Messages {

// Orders PDUs by where they are stored: memory, then index. Two PDU objects
// of the same memory and index name the same storage slot.
struct PduLess {
    bool operator()(const PduHandle& a, const PduHandle& b) const;
};

// Joins the PDUs read from the modem's memories into messages, keeping one
// message object per stored message across readings. Parts of a multi-part
// message join whatever memory they are stored in.
class SmsAssembler {
public:
    using SlotMap = std::map<PduHandle, SmsHandle, PduLess>;

    // The message the PDU belongs to, complete or not; empty for an empty
    // PDU or one that does not decode.
    SmsHandle AddPdu(PduHandle pdu);
    // Forgets the PDU's slot: the single-part message stored there, or the
    // multi-part message while parts of it remain; empty otherwise.
    SmsHandle RemovePdu(PduHandle pdu);
    void ClearPdu();

private:
    // Drops the slot when its content differs from the PDU's; the message
    // mapped there when the content is the same.
    SmsHandle Unchanged(SlotMap& map, const PduHandle& pdu);

    Toolkit::Mutex m_lock;
    SlotMap m_single;
    SlotMap m_multi;
};

}  // namespace Messages
