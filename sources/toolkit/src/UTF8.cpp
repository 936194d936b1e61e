/*
 * Converts between wide text and UTF-8, treating each wchar_t as one whole code point. Both
 * directions stop at the first NUL. ToUNICODE is strict: one malformed sequence makes the whole
 * result empty, so a caller cannot tell bad input from empty input by the result alone.
 */
#include "toolkit/UTF8.h"

namespace Toolkit {

TString<char> UTF8::ToUTF8(const TString<wchar_t>& text) {
    TString<char> out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c == 0) break;
        // A lone surrogate has no UTF-8 form; writing it would make text that
        // ToUNICODE rejects whole.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // The lead byte carries the high bits and each following byte six more: U+00E9 gives
            // 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            if (c > 0x10FFFF) c = 0xFFFD;
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

TString<wchar_t> UTF8::ToUNICODE(const TString<char>& bytes) {
    TString<wchar_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.c_str());
    size_t n = 0;
    while (n < bytes.size() && p[n] != 0) ++n;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        uint32_t c;
        size_t len;
        // Smallest code point that needs this sequence length; a lower result means an overlong
        // form, such as C0 80 for 0.
        uint32_t min;
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
            min = 0x10000;
        } else {
            // A continuation byte in lead position, or a byte from 0xF8 up.
            return TString<wchar_t>();
        }
        // Checked before the loop so that a sequence cut off at the end is not read past n.
        if (i + len > n) return TString<wchar_t>();
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return TString<wchar_t>();
            // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return TString<wchar_t>();
        out.push_back(static_cast<wchar_t>(c));
        i += len;
    }
    return out;
}

// For text without NUL, the sizes agree just when every character is ASCII, since any other takes
// at least two bytes.
bool UTF8::HasToBeUTF8(const TString<wchar_t>& text) { return ToUTF8(text).size() != text.size(); }

}  // namespace Toolkit
