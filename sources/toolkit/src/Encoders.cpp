/*
 * Converts between wide text and three transport forms: Base64, quoted-printable and a plain 7-bit
 * text. The Base64 and quoted-printable code goes through UTF-8, so it works on bytes rather than
 * on wide characters, and the encoded result is widened again. B64 turns text into a Bytes object
 * and back, QP escapes single bytes and can fold lines, and HasToBeQP lets a caller test whether
 * escaping is needed. The functions keep no state between calls.
 */
#include "toolkit/Encoders.h"

#include <vector>

namespace Toolkit {

namespace {

const char kB64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHex[] = "0123456789ABCDEF";

unsigned B64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

bool IsQuoted(unsigned char c) {
    if (c <= 32) return true;
    switch (c) {
        case 34: case 40: case 41: case 44: case 47: case 58: case 59:
        case 60: case 61: case 62: case 63: case 64: case 91: case 92: case 93:
            return true;
        default:
            return false;
    }
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Suits ASCII only, as each byte becomes one wide character. The output of ToQP meets this because
// higher bytes are escaped there.
TString<wchar_t> Widen(const TString<char>& ascii) { return TString<wchar_t>(ascii.begin(), ascii.end()); }

}  // namespace

// ---------------------------------------------------------------------------

smart_ptr<Bytes> B64::ToB64(const TString<wchar_t>& text) {
    const TString<char> in = UTF8::ToUTF8(text);
    std::vector<unsigned char> out;
    out.reserve(in.size() / 4 * 3 + 3);
    unsigned v[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        const size_t place = i % 4;
        if (c == '=') {
            // Only a pad in the last two places closes a group; either way nothing after it is read.
            if (place == 3) {
                // Three characters carry 18 bits, enough for two bytes: QUI= has the values 16, 20
                // and 8, which give 65 and 66, or AB.
                out.push_back(static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)));
                out.push_back(static_cast<unsigned char>(((v[1] & 0x0F) << 4) | (v[2] >> 2)));
            } else if (place == 2) {
                // Two characters carry 12 bits, of which the first 8 form the single byte: QQ==
                // gives 65, or A.
                out.push_back(static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)));
            }
            break;
        }
        v[place] = B64Value(c);
        if (place == 3) {
            out.push_back(static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)));
            out.push_back(static_cast<unsigned char>(((v[1] & 0x0F) << 4) | (v[2] >> 2)));
            out.push_back(static_cast<unsigned char>(((v[2] & 0x03) << 6) | v[3]));
        }
    }
    smart_ptr<Bytes> result(new Bytes);
    if (!out.empty()) result->SetBytes(out.data(), static_cast<unsigned int>(out.size()));
    return result;
}

TString<wchar_t> B64::ToUNICODE(const smart_ptr<Bytes>& bytes) {
    TString<wchar_t> out;
    if (!bytes.IsValid()) return out;
    unsigned char* data = nullptr;
    unsigned int n = 0;
    if (!bytes->GetBytes(&data, &n)) return out;
    out.reserve((static_cast<size_t>(n) + 2) / 3 * 4);
    for (unsigned int i = 0; i < n; i += 3) {
        const unsigned b0 = data[i];
        // Bytes past the end count as zero bits, and the padding below marks them as absent. The
        // single byte 65 gives the values 16 and 16, so QQ==.
        const unsigned b1 = i + 1 < n ? data[i + 1] : 0;
        const unsigned b2 = i + 2 < n ? data[i + 2] : 0;
        out.push_back(static_cast<wchar_t>(kB64Alphabet[b0 >> 2]));
        out.push_back(static_cast<wchar_t>(kB64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)]));
        out.push_back(i + 1 < n ? static_cast<wchar_t>(kB64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)]) : L'=');
        out.push_back(i + 2 < n ? static_cast<wchar_t>(kB64Alphabet[b2 & 0x3F]) : L'=');
    }
    // GetBytes hands over an array that has to be freed here once it is encoded.
    delete[] data;
    return out;
}

// ---------------------------------------------------------------------------

TString<wchar_t> QP::ToQP(const TString<wchar_t>& text) {
    const TString<char> in = UTF8::ToUTF8(text);
    TString<char> out;
    out.reserve(in.size() * 3);
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        // The equals sign, 61, is itself among the quoted bytes, so one in the output always
        // starts an escape. A letter such as é is two UTF-8 bytes and becomes =C3=A9.
        if (c > 126 || IsQuoted(c)) {
            out.push_back('=');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return Widen(out);
}

TString<wchar_t> QP::ToQP(const TString<wchar_t>& text, unsigned int first, unsigned int lineLength) {
    TString<wchar_t> out = ToQP(text);
    // A line has to hold a three-character escape and the closing equals sign. With less room,
    // stepping back before an escape could return to the line start and the loop would never
    // advance.
    if (lineLength <= 3) return out;
    // With first below 2 there is nothing before the first break; it goes at the start.
    size_t pos = first >= 1 ? first - 1 : 0;
    while (pos < out.size()) {
        // Never split an escape: "=" and its two digits stay on one line.
        while (pos >= 1 && (out[pos - 1] == L'=' || (pos >= 2 && out[pos - 2] == L'='))) --pos;
        out.insert(pos, L"=\r\n");
        // Skips the three inserted characters and lineLength - 1 characters of text, so that the
        // next equals sign fills the line exactly: 75 characters plus the sign for a length of 76.
        pos += static_cast<size_t>(lineLength) + 2;
    }
    return out;
}

TString<wchar_t> QP::ToUNICODE(const TString<wchar_t>& text) {
    const TString<char> in = UTF8::ToUTF8(text);
    TString<char> out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '=' && i + 2 < in.size()) {
            const auto h = static_cast<unsigned char>(in[i + 1]);
            const auto l = static_cast<unsigned char>(in[i + 2]);
            if (HexValue(h) >= 0 && HexValue(l) >= 0) {
                // Two digits make one byte: C3 gives 12 * 16 + 3 = 195.
                out.push_back(static_cast<char>(HexValue(h) * 16 + HexValue(l)));
                i += 2;
            } else if (h == '\r' && l == '\n') {
                // A soft line break stands for nothing in the text, so the two lines are joined.
                i += 2;
            }
            // Any other "=" is dropped alone.
            continue;
        }
        out.push_back(c);
    }
    // Decoding waits until the bytes are complete, because one character may be spread over
    // several escapes.
    return UTF8::ToUNICODE(out);
}

bool QP::HasToBeQP(const TString<char>& text, unsigned int first, unsigned int lineLength, bool relaxed) {
    if (first > lineLength) return true;
    if (text.find('\n') != TString<char>::npos) return true;
    // The relaxed test stops here, having looked only at the length and at line feeds.
    if (relaxed) return false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c > 127 || IsQuoted(c)) return true;
    }
    return false;
}

bool QP::HasToBeQP(const TString<wchar_t>& text, unsigned int first, unsigned int lineLength, bool) {
    return HasToBeQP(UTF8::ToUTF8(text), first, lineLength, true);
}

// ---------------------------------------------------------------------------

TString<char> UTF7::ToUTF7(const TString<wchar_t>& text) {
    TString<char> out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const auto c = static_cast<uint32_t>(wc);
        if (c == 0) break;
        // One byte per character: anything outside ASCII becomes an underscore and cannot be
        // recovered by ToUNICODE. A zero character ends the text.
        out.push_back(c <= 0x7F ? static_cast<char>(c) : '_');
    }
    return out;
}

TString<wchar_t> UTF7::ToUNICODE(const TString<char>& bytes) {
    TString<wchar_t> out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        if (ch == 0) break;
        // The cast through unsigned char keeps bytes from 128 up at 128 to 255, where a signed
        // char would widen to a negative number.
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(ch)));
    }
    return out;
}

}  // namespace Toolkit
