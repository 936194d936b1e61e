#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Encoding {
namespace Septets {

// Octets taken by `count` septets that start after `fillBits` bits.
inline size_t PackedSize(size_t count, unsigned fillBits) { return (fillBits + 7 * count + 7) / 8; }

// Packs septets least significant bit first (3GPP TS 23.038), after fillBits zero bits.
inline void Pack(const uint8_t* septets, size_t count, unsigned fillBits, std::vector<uint8_t>& out) {
    out.assign(PackedSize(count, fillBits), 0);
    size_t bit = fillBits;
    for (size_t i = 0; i < count; ++i, bit += 7) {
        unsigned v = septets[i] & 0x7Fu;
        out[bit / 8] |= static_cast<uint8_t>(v << (bit % 8));
        if (bit % 8 > 1) out[bit / 8 + 1] |= static_cast<uint8_t>(v >> (8 - bit % 8));
    }
}

// Unpacks `count` septets after fillBits bits; the caller has checked that
// PackedSize(count, fillBits) <= octets.
inline void Unpack(const uint8_t* data, size_t octets, unsigned fillBits, size_t count, std::vector<uint8_t>& out) {
    out.resize(count);
    size_t bit = fillBits;
    for (size_t i = 0; i < count; ++i, bit += 7) {
        unsigned v = data[bit / 8] >> (bit % 8);
        if (bit % 8 > 1 && bit / 8 + 1 < octets) v |= static_cast<unsigned>(data[bit / 8 + 1]) << (8 - bit % 8);
        out[i] = static_cast<uint8_t>(v & 0x7F);
    }
}

}  // namespace Septets
}  // namespace Encoding
