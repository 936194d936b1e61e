#pragma once

#include <cstdint>

#include "toolkit/TString.h"

namespace Encoding {

// One SMS PDU as bytes (at most 512), with its upper-case hex text for the modem.
class Pdu {
public:
    static const uint32_t MAX_SIZE = 512;

    Pdu();
    explicit Pdu(const TString<char>& hex);
    Pdu(const uint8_t* bytes, uint32_t count);

    // Appending stops at 511 bytes.
    void Write(uint8_t byte);
    void Write(const uint8_t* bytes, uint32_t count);
    void SetBytes(const uint8_t* bytes, uint32_t count);
    void Clear();

    const uint8_t* GetBytes() const { return m_buffer; }
    uint32_t GetLength() const { return m_length; }
    TString<char> GetString() const;
    // The TPDU length: the bytes after the service-centre field (0 when that field overruns).
    uint32_t GetPduSize() const;

private:
    uint8_t m_buffer[MAX_SIZE];
    uint32_t m_length;
};

}  // namespace Encoding
