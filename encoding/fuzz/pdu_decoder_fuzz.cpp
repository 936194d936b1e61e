// Any byte string is a possible received PDU: decoding must fail cleanly, never crash.
#include <cstddef>
#include <cstdint>

#include "encoding/PduDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool withoutCentre = (data[0] & 1) != 0;
    const bool ignoreZone = (data[0] & 2) != 0;
    Toolkit::smart_ptr<Encoding::Pdu> pdu(new Encoding::Pdu(data + 1, static_cast<uint32_t>(size - 1)));
    Encoding::PduDecoder decoder;
    if (decoder.Decode(pdu, withoutCentre, ignoreZone)) {
        // Touch what a caller reads.
        volatile size_t sink = decoder.GetText().size() + decoder.GetSender().size() + decoder.GetRecipient().size();
        if (decoder.GetSMSCDate().IsValid()) sink += decoder.GetSMSCDate()->GetYear();
        (void)sink;
    }
    // The hex form the modem lists goes through the same path.
    Toolkit::smart_ptr<Encoding::Pdu> fromText(new Encoding::Pdu(pdu->GetString()));
    Encoding::PduDecoder again;
    again.Decode(fromText, withoutCentre, ignoreZone);
    return 0;
}
