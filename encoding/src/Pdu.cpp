/*
 * Stores a PDU in a fixed buffer, filled from hex, copied from bytes or appended to, and renders
 * it as hex. The constructors cut longer input at 512 bytes, while Write and SetBytes ignore input
 * that does not fit.
 */
#include "encoding/Pdu.h"

#include <cstring>

#include "encoding/PduCommon.h"

namespace Encoding {

Pdu::Pdu() : m_length(0) { std::memset(m_buffer, 0, sizeof m_buffer); }

Pdu::Pdu(const TString<char>& hex) : Pdu() {
    // An odd last digit is dropped.
    uint32_t n = static_cast<uint32_t>(hex.size() / 2);
    if (n > MAX_SIZE) n = MAX_SIZE;
    for (uint32_t i = 0; i < n; ++i) m_buffer[i] = PduCommon::HexaToInt(hex.c_str() + 2 * i);
    m_length = n;
}

Pdu::Pdu(const uint8_t* bytes, uint32_t count) : Pdu() {
    if (bytes == nullptr) return;
    if (count > MAX_SIZE) count = MAX_SIZE;
    std::memcpy(m_buffer, bytes, count);
    m_length = count;
}

void Pdu::Write(uint8_t byte) {
    if (m_length + 1 < MAX_SIZE) m_buffer[m_length++] = byte;
}

void Pdu::Write(const uint8_t* bytes, uint32_t count) {
    // Testing count alone first keeps the sum from wrapping around.
    if (bytes == nullptr || count == 0 || count >= MAX_SIZE || count + m_length >= MAX_SIZE) return;
    std::memcpy(m_buffer + m_length, bytes, count);
    m_length += count;
}

void Pdu::SetBytes(const uint8_t* bytes, uint32_t count) {
    if (bytes == nullptr || count == 0 || count > MAX_SIZE) return;
    std::memcpy(m_buffer, bytes, count);
    m_length = count;
}

void Pdu::Clear() {
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_length = 0;
}

TString<char> Pdu::GetString() const {
    static const char digits[] = "0123456789ABCDEF";
    TString<char> out;
    out.reserve(m_length * 2);
    for (uint32_t i = 0; i < m_length; ++i) {
        out.push_back(digits[m_buffer[i] >> 4]);
        out.push_back(digits[m_buffer[i] & 0xF]);
    }
    return out;
}

uint32_t Pdu::GetPduSize() const {
    // The first octet gives the length of the service-centre field without itself: with 7 there
    // and 20 bytes in all, 12 remain.
    if (m_length == 0 || static_cast<uint32_t>(m_buffer[0]) + 1 > m_length) return 0;
    return m_length - m_buffer[0] - 1;
}

}  // namespace Encoding
