/*
 * Builds SMS PDUs as hex text for the tests and reads them back. Deliver holds the fields, Hex()
 * lays them out in the order of the standard and At() puts the result in a slot of a memory; Part
 * fills in the text and the concatenation fields in one call. Decode and Text go the other way,
 * from a PDU to its decoder and from a message to its text.
 */
#pragma once

#include <cstdio>
#include <string>

#include "textmsg/Sms.h"

namespace SmsTest {

// SMS-DELIVER PDUs written field by field (3GPP TS 23.040), with no
// service-centre address, UCS2 text and, when total is not 0, a
// concatenation header with an 8-bit or a 16-bit reference.
struct Deliver {
    std::wstring text = L"";
    unsigned reference = 0;
    unsigned total = 0;
    unsigned sequence = 0;
    bool wideReference = false;
    std::string sender = "0391" "21F3";  // +123
    std::string stamp = "80503141409080";  // 2008-05-13 12:04:09 UTC

    TString<char> Hex() const {
        std::string header;
        if (total != 0) {
            // The first octet counts those after it: 6 with a two-octet reference, 5 with one
            // octet. The short form keeps only the low 8 bits, so 0x4321 would go out as 21.
            header = wideReference ? Byte(6) + "0804" + Byte(reference >> 8) + Byte(reference & 0xFF)
                                   : Byte(5) + "0003" + Byte(reference);
            header += Byte(total) + Byte(sequence);
        }
        std::string body;
        for (wchar_t c : text) body += Byte(static_cast<unsigned>(c) >> 8) + Byte(static_cast<unsigned>(c) & 0xFF);
        // Counts octets, header included, at two hex digits each: text BB with a short header
        // gives 6 + 4 = 10, written 0A. Byte keeps 8 bits, so the sum must stay below 256.
        const unsigned udl = static_cast<unsigned>((header.size() + body.size()) / 2);
        // 44 differs from 04 by the bit that announces a header in front of the text.
        return TString<char>("00" + std::string(total != 0 ? "44" : "04") + sender + "00" + "08" + stamp + Byte(udl) +
                             header + body);
    }

    Messages::PduHandle At(Messages::PduMemory memory, unsigned id,
                           Messages::PduStatus status = Messages::PDU_RECEIVED_UNREAD) const {
        return Messages::Pdu::Create(memory, id, Hex(), status);
    }

    static std::string Byte(unsigned v) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", v & 0xFF);
        return b;
    }
};

inline Deliver Part(const std::wstring& text, unsigned reference, unsigned total, unsigned sequence) {
    Deliver d;
    d.text = text;
    d.reference = reference;
    d.total = total;
    d.sequence = sequence;
    return d;
}

inline Messages::DecoderHandle Decode(const Messages::PduHandle& pdu) {
    Messages::DecoderHandle decoder = Encoding::PduDecoder::CreateInstance();
    // The result is not looked at, so the PDU given should be one that decodes.
    decoder->Decode(pdu->GetContent(), false, false);
    return decoder;
}

inline TString<wchar_t> Text(const Messages::SmsHandle& sms) {
    TString<wchar_t> text;
    sms->GetTextMessage(text);
    return text;
}

}  // namespace SmsTest
