/*
 * Converts between wide text and the GSM 7-bit default alphabet with its escape extension, one
 * septet per byte and not packed. The constructor turns the constant tables into lookup tables;
 * UnicodeToGsm then gives each character a signed code, which UnicodeToGsmString and GetGsmBytes
 * turn into one byte, an escape pair or nothing. Greek letters outside the alphabet get a
 * replacement only while the Greek translation table is added. A flag records that a replacement
 * was made, and GetGsmBytes clears it at its start.
 */
#include "encoding/GSMCharSet.h"

#include <cstring>

namespace Encoding {

// 3GPP TS 23.038 default alphabet; 0x09 is the small c cedilla and 0x1B (the
// escape) holds no character.
const uint16_t GSMCharSet::m_GsmDefaultTable[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // 0x00
    0x00F2, 0x00E7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5,  // 0x08
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // 0x10
    0x03A3, 0x0398, 0x039E, 0x0000, 0x00C6, 0x00E6, 0x00DF, 0x00C9,  // 0x18
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x38
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,  // 0x58
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,  // 0x78
};

namespace {

const uint8_t kEscape = 0x1B;

struct ExtensionEntry {
    uint8_t code;
    uint16_t unicode;
};

const ExtensionEntry kExtension[10] = {
    {0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C},
    {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC},
};

// Capital Greek letter -> the default-alphabet capital or the Latin look-alike.
uint16_t GreekCapitalReplacement(uint16_t capital) {
    switch (capital) {
        case 0x0391: return 'A';
        case 0x0392: return 'B';
        case 0x0395: return 'E';
        case 0x0396: return 'Z';
        case 0x0397: return 'H';
        case 0x0399: return 'I';
        case 0x039A: return 'K';
        case 0x039C: return 'M';
        case 0x039D: return 'N';
        case 0x039F: return 'O';
        case 0x03A1: return 'P';
        case 0x03A4: return 'T';
        case 0x03A5: return 'Y';
        case 0x03A7: return 'X';
        default: return capital;  // Γ Δ Θ Λ Ξ Π Σ Φ Ψ Ω are in the default alphabet
    }
}

}  // namespace

GSMCharSet::GSMCharSet()
    : m_greek(new UniCodeToGsmChar[GREEK_ENTRIES]),
      m_extension(new GsmUnicodeChar[EXTENSION_ENTRIES]),
      m_reverse(new int8_t[256]),
      m_upper(new GsmUnicodeChar[UPPER_ENTRIES]) {
    // Every byte becomes -1, the mark for a character with no code. A default code is stored as it
    // is and an extension code negated: A gives 0x41, the opening brace -0x28. This works because
    // the codes stay below 0x80 and no extension code is 1.
    std::memset(m_reverse, 0xFF, 256);
    for (int i = 0; i < UPPER_ENTRIES; ++i) m_upper.Get()[i].Set(-1, 0);
    for (int code = 0; code < 128; ++code) {
        uint16_t c = m_GsmDefaultTable[code];
        // The escape code holds no character; U+0000 must not turn into a lone escape.
        if (code == kEscape) continue;
        // Characters up to U+00FF index m_reverse directly; those above, here the ten Greek
        // capitals, go to the list that UnicodeToGsm searches in order.
        if (c <= 0xFF) {
            m_reverse[c] = static_cast<int8_t>(code);
        } else if (m_upperCount < UPPER_ENTRIES) {
            m_upper.Get()[m_upperCount++].Set(static_cast<int8_t>(code), c);
        }
    }
    for (int i = 0; i < EXTENSION_ENTRIES; ++i) {
        const ExtensionEntry& e = kExtension[i];
        m_extension.Get()[i].Set(static_cast<int8_t>(e.code), e.unicode);
        if (e.unicode > 0xFF) {
            if (m_upperCount < UPPER_ENTRIES) m_upper.Get()[m_upperCount++].Set(static_cast<int8_t>(-e.code), e.unicode);
        } else {
            m_reverse[e.unicode] = static_cast<int8_t>(-e.code);
        }
    }

    m_translationIndicator = 0;
    m_greekCount = 0;
    for (int i = 0; i < GREEK_ENTRIES; ++i) m_greek.Get()[i].Set(0, 0xFFFF);
    // The second value of a Greek entry is a Unicode character, not a GSM code, though GetGsm
    // returns it. Small alpha, U+03B1, has the capital U+0391 and is stored with the letter A.
    auto add = [this](uint16_t letter, uint16_t capital) {
        if (m_greekCount < GREEK_ENTRIES) m_greek.Get()[m_greekCount++].Set(letter, GreekCapitalReplacement(capital));
    };
    // A small letter lies 0x20 above its capital. Final sigma, U+03C2, is the exception, since
    // U+03A2 is unassigned, and takes the capital sigma.
    for (uint16_t c = 0x03B1; c <= 0x03C9; ++c) add(c, c == 0x03C2 ? 0x03A3 : static_cast<uint16_t>(c - 0x20));
    const uint16_t smallAccented[][2] = {{0x03AC, 0x0391}, {0x03AD, 0x0395}, {0x03AE, 0x0397}, {0x03AF, 0x0399},
                                         {0x03CC, 0x039F}, {0x03CD, 0x03A5}, {0x03CE, 0x03A9}, {0x03CA, 0x0399},
                                         {0x0390, 0x0399}, {0x03CB, 0x03A5}, {0x03B0, 0x03A5}};
    for (const auto& p : smallAccented) add(p[0], p[1]);
    for (uint16_t c = 0x0391; c <= 0x03A9; ++c) {
        if (c != 0x03A2) add(c, c);
    }
    const uint16_t capitalAccented[][2] = {{0x0386, 0x0391}, {0x0388, 0x0395}, {0x0389, 0x0397},
                                           {0x038A, 0x0399}, {0x038C, 0x039F}, {0x038E, 0x03A5},
                                           {0x038F, 0x03A9}, {0x03AA, 0x0399}, {0x03AB, 0x03A5}};
    for (const auto& p : capitalAccented) add(p[0], p[1]);
    for (uint16_t c : {0x0060, 0x0384, 0x0385}) {
        if (m_greekCount < GREEK_ENTRIES) m_greek.Get()[m_greekCount++].Set(c, 0x0020);
    }
}

GSMCharSet::~GSMCharSet() { delete[] m_reverse; }

// Gives 0 or more for a default code, -1 for no match and any other negative value for an
// extension code to send after the escape. Zero is a real result, the code of @, so callers must
// test for -1 and not for 0.
int8_t GSMCharSet::UnicodeToGsm(uint32_t c) const {
    if (c > 0xFFFF) return -1;
    if (c < 0x100) {
        // A diaeresis on its own becomes a space.
        if (c == 0x00A8) return 0x20;
        return m_reverse[c];
    }
    for (uint16_t i = 0; i < m_upperCount; ++i) {
        if (m_upper.Get()[i].GetUnicode() == c) return static_cast<int8_t>(m_upper.Get()[i].GetGsm());
    }
    return Translate(c);
}

int8_t GSMCharSet::Translate(uint32_t c) const {
    if (!FindTable(TranslateTable::Greek) || c > 0xFFFF) return -1;
    uint16_t replacement = GreekToUnicode(static_cast<uint16_t>(c));
    if (replacement == 0xFFFF) return -1;
    m_translationIndicator = 1;
    // Latin capitals and the space have the same code in ASCII and in the GSM alphabet, so the
    // replacement already is the code.
    if (replacement <= 0x100) return static_cast<int8_t>(replacement & 0xFF);
    // What is left is a Greek capital of the default alphabet, which UnicodeToGsm finds in
    // m_upper, so the two methods do not call each other again.
    return UnicodeToGsm(replacement);
}

uint16_t GSMCharSet::GreekToUnicode(uint16_t c) const {
    for (uint16_t i = 0; i < m_greekCount; ++i) {
        if (m_greek.Get()[i].GetUnicode() == c) return m_greek.Get()[i].GetGsm();
    }
    return 0xFFFF;
}

// Characters without a code are dropped. The euro sign becomes the two bytes 0x1B 0x65 and @ a
// zero byte, so measure the result by size() and not by a terminator.
TString<char> GSMCharSet::UnicodeToGsmString(const TString<wchar_t>& text) const {
    TString<char> out;
    for (wchar_t wc : text) {
        int8_t r = UnicodeToGsm(static_cast<uint32_t>(wc));
        if (r >= 0) {
            out.push_back(static_cast<char>(r));
        } else if (r != -1) {
            out.push_back(static_cast<char>(kEscape));
            out.push_back(static_cast<char>(-r));
        }
    }
    return out;
}

TString<wchar_t> GSMCharSet::GsmToUnicode(const uint8_t* bytes, uint32_t count) {
    TString<wchar_t> out;
    if (bytes == nullptr) return out;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        // A septet has no top bit; bytes that do are skipped, which also keeps the table index
        // below 128.
        if (b & 0x80) continue;
        if (b == kEscape) {
            // The byte after an escape belongs to it and is consumed here; an escape at the very
            // end gives no character.
            if (i + 1 < count) {
                out.push_back(static_cast<wchar_t>(FindUnicodeCharFromEscapeChar(bytes[i + 1])));
                ++i;
            }
            continue;
        }
        out.push_back(static_cast<wchar_t>(m_GsmDefaultTable[b]));
    }
    return out;
}

TString<wchar_t> GSMCharSet::GsmToUnicode(const TString<char>& bytes) const {
    return const_cast<GSMCharSet*>(this)->GsmToUnicode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                       static_cast<uint32_t>(bytes.size()));
}

// Works in two modes. Without a buffer, or with *length at 0, it sets *length to the bytes needed:
// a, b and the euro sign need 4. With a buffer, *length is the capacity and stays unchanged. The
// size argument counts the bytes of the wide text, not its characters.
bool GSMCharSet::GetGsmBytes(const uint8_t* text, uint32_t size, uint32_t* length, uint8_t** out) {
    m_translationIndicator = 0;
    if (text == nullptr || length == nullptr || size < 2) return false;
    const bool write = out != nullptr && *out != nullptr && *length > 0;
    const uint32_t capacity = write ? *length : 0;
    if (write) std::memset(*out, 0, capacity);
    uint32_t count = 0;
    for (uint32_t pos = 0; pos + sizeof(wchar_t) <= size; pos += sizeof(wchar_t)) {
        wchar_t wc;
        std::memcpy(&wc, text + pos, sizeof wc);
        int8_t r = UnicodeToGsm(static_cast<uint32_t>(wc));
        if (r == -1) continue;
        uint32_t need = r >= 0 ? 1 : 2;
        if (write) {
            // Stops before a character that does not fit whole, so an escape pair is never cut.
            if (count + need > capacity) break;
            if (r >= 0) {
                (*out)[count] = static_cast<uint8_t>(r);
            } else {
                (*out)[count] = kEscape;
                (*out)[count + 1] = static_cast<uint8_t>(-r);
            }
        }
        count += need;
    }
    if (!write) *length = count;
    return true;
}

uint16_t GSMCharSet::FindUnicodeCharFromEscapeChar(uint8_t code) const {
    for (int i = 0; i < EXTENSION_ENTRIES; ++i) {
        // Codes from 0x80 turn negative in the cast and match no entry, since m_extension holds
        // its codes unnegated.
        if (m_extension.Get()[i].GetGsm() == static_cast<int8_t>(code)) return m_extension.Get()[i].GetUnicode();
    }
    return 0;
}

// Adding a table twice keeps two entries; FindTable needs one, and GetTablesCount counts both.
void GSMCharSet::AddTranslateTable(TranslateTable::TT table) {
    m_tables.push_back(Toolkit::smart_ptr<GsmTranslationTable>(new GsmTranslationTable(table)));
}

void GSMCharSet::ClearTranslateTable() { m_tables.clear(); }

bool GSMCharSet::FindTable(TranslateTable::TT table) const {
    for (const auto& t : m_tables) {
        if (t->GetTable() == table) return true;
    }
    return false;
}

uint32_t GSMCharSet::GetTablesCount() const { return static_cast<uint32_t>(m_tables.size()); }

}  // namespace Encoding
