// Encode any text, decode every part, and insist on getting the text back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoding/PduDecoder.h"
#include "encoding/PduEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes per character: a small alphabet of interesting characters, so that
    // mixes of escapes, GSM letters, Latin, CJK and astral characters are common.
    static const uint32_t pool[] = {'a', 'Z', ' ', '@', 0xA3, 0x0394, '\n', 0xE7, 0x20AC, '[', '^', '|',
                                    0xC7, 0x4E2D, 0x1F600, 0x10041, 0x0, 0xA8, 0x0100, 0xFFFD};
    TString<wchar_t> text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint32_t c = data[i] & 0x80 ? pool[data[i + 1] % (sizeof pool / sizeof pool[0])]
                                    : (static_cast<uint32_t>(data[i]) << 8 | data[i + 1]);
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // not a character
        text.push_back(static_cast<wchar_t>(c));
    }
    Encoding::PduEncoder encoder(Encoding::MessageTypeIndicator::SmsSubmit);
    encoder.SetText(text);
    encoder.SetRecipient(L"+46708251358");
    const uint32_t expected = encoder.GetPduCount(text);
    std::vector<Toolkit::smart_ptr<Encoding::Pdu>> pdus;
    if (encoder.Encode(pdus) != expected) abort();
    TString<wchar_t> decoded;
    uint32_t sequence = 0;
    for (const auto& pdu : pdus) {
        Encoding::PduDecoder decoder;
        if (!decoder.Decode(pdu, false, false)) abort();
        if (pdus.size() > 1 && decoder.GetSequenceNumber() != ++sequence) abort();
        decoded += decoder.GetText();
    }
    if (decoded != (text.empty() ? TString<wchar_t>() : text)) abort();
    return 0;
}
