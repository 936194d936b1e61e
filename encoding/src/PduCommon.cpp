/*
 * Creates the character set of a record and converts hex pairs and swapped digits.
 */
#include "encoding/PduCommon.h"

namespace Encoding {

PduCommon::PduCommon() : m_charSet(new GSMCharSet()) {}

PduCommon::~PduCommon() = default;

namespace {
uint8_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}
}  // namespace

// A single digit counts as the high one, so "A" gives 0xA0; a character that is no hex digit
// counts as 0.
uint8_t PduCommon::HexaToInt(const char* s) {
    if (s == nullptr || s[0] == '\0') return 0;
    uint8_t high = HexDigit(s[0]);
    if (s[1] == '\0') return static_cast<uint8_t>(high << 4);
    return static_cast<uint8_t>((high << 4) | HexDigit(s[1]));
}

// 0x21 gives 1 * 10 + 2 = 12.
uint8_t PduCommon::SwapNumber(uint8_t value) { return static_cast<uint8_t>((value & 0x0F) * 10 + (value >> 4)); }

}  // namespace Encoding
