/*
 * Converts text to and from hexadecimal UTF-16, four digits per unit. ToUCS2 writes through
 * AppendUnit, and ToUCS2S gives the same digits as narrow text. Both ToUString overloads end in
 * one parser, which collects the units first so that the second pass can look ahead for surrogate
 * pairs. Values that are no character become U+FFFD instead of raising an error.
 */
#include "encoding/UCS2Encoding.h"

#include <cstdint>
#include <vector>

#include "toolkit/UTF8.h"

namespace Encoding {

const char UCS2Encoding::c_toHex[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Digits 0-9, A-F and a-f; every other code counts as 0.
const unsigned char UCS2Encoding::c_fromHex[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0,
    0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

namespace {
// Works from the highest nibble down, so the unit 0x4E2D is written as 4E2D and leading zeros are
// kept.
void AppendUnit(TString<wchar_t>& out, uint32_t unit) {
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(static_cast<wchar_t>(UCS2Encoding::c_toHex[(unit >> shift) & 0xF]));
    }
}
}  // namespace

TString<wchar_t> UCS2Encoding::ToUCS2(const TString<wchar_t>& text) {
    TString<wchar_t> out;
    // Enough for characters of one unit; a surrogate pair takes eight digits and may make the
    // string grow.
    out.reserve(text.size() * 4);
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0xFFFF && c <= 0x10FFFF) {
            // U+1F600 becomes the eight digits D83DDE00.
            c -= 0x10000;
            AppendUnit(out, 0xD800 | (c >> 10));
            AppendUnit(out, 0xDC00 | (c & 0x3FF));
        } else if (c > 0x10FFFF) {
            AppendUnit(out, 0xFFFD);
        } else {
            AppendUnit(out, c);
        }
    }
    return out;
}

TString<char> UCS2Encoding::ToUCS2S(const TString<wchar_t>& text) { return Toolkit::UTF8::ToUTF8(ToUCS2(text)); }

TString<wchar_t> UCS2Encoding::ToUString(const TString<char>& hex) {
    TString<wchar_t> out;
    // One to three digits left over at the end are ignored: ten digits give n = 8, two units.
    const size_t n = hex.size() / 4 * 4;
    std::vector<uint32_t> units;
    units.reserve(n / 4);
    for (size_t i = 0; i < n; i += 4) {
        uint32_t v = 0;
        // The unsigned cast keeps the index within 0 to 255 where char is signed.
        for (size_t k = 0; k < 4; ++k) v = v * 16 + c_fromHex[static_cast<unsigned char>(hex[i + k])];
        units.push_back(v);
    }
    // Surrogate pairs become one character; a lone surrogate is no character.
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is used up
            // here, hence the extra step of i.
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

TString<wchar_t> UCS2Encoding::ToUString(const TString<wchar_t>& hex) { return ToUString(Toolkit::UTF8::ToUTF8(hex)); }

}  // namespace Encoding
