#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Encoding {

struct TranslateTable {
    enum TT { None = 0, Greek = 1 };
};

// A default-alphabet or extension code and the character it stands for.
class GsmUnicodeChar {
public:
    void Set(int8_t gsm, uint16_t unicode) {
        m_gsm = gsm;
        m_unicode = unicode;
    }
    int GetGsm() const { return m_gsm; }
    uint16_t GetUnicode() const { return m_unicode; }

private:
    int8_t m_gsm = -1;
    uint16_t m_unicode = 0;
};

// A character and the look-alike that replaces it.
class UniCodeToGsmChar {
public:
    void Set(uint16_t unicode, uint16_t replacement) {
        m_unicode = unicode;
        m_replacement = replacement;
    }
    uint16_t GetUnicode() const { return m_unicode; }
    uint16_t GetGsm() const { return m_replacement; }

private:
    uint16_t m_replacement = 0xFFFF;
    uint16_t m_unicode = 0;
};

class GsmTranslationTable {
public:
    explicit GsmTranslationTable(TranslateTable::TT table) : m_table(table) {}
    TranslateTable::TT GetTable() const { return m_table; }

private:
    TranslateTable::TT m_table;
};

// Wide text <-> the GSM 7-bit default alphabet with its extension table.
// A conversion result is a code 0..127, -1 for "no GSM form", or the negated
// extension code (written as 0x1B and that code).
class GSMCharSet {
public:
    GSMCharSet();
    ~GSMCharSet();
    GSMCharSet(const GSMCharSet&) = delete;
    GSMCharSet& operator=(const GSMCharSet&) = delete;

    static const uint16_t m_GsmDefaultTable[128];

    // Takes a full code point: anything above U+FFFF has no GSM form.
    int8_t UnicodeToGsm(uint32_t c) const;
    TString<char> UnicodeToGsmString(const TString<wchar_t>& text) const;
    TString<wchar_t> GsmToUnicode(const uint8_t* bytes, uint32_t count);
    TString<wchar_t> GsmToUnicode(const TString<char>& bytes) const;

    // text: wide characters as 4-byte units, size in bytes. With *out null or
    // *length 0 the GSM bytes are counted into *length; otherwise they are written
    // to *out, never more than *length bytes (an escape pair is never cut).
    bool GetGsmBytes(const uint8_t* text, uint32_t size, uint32_t* length, uint8_t** out);

    uint16_t FindUnicodeCharFromEscapeChar(uint8_t code) const;
    uint16_t GreekToUnicode(uint16_t c) const;
    int8_t Translate(uint32_t c) const;

    void AddTranslateTable(TranslateTable::TT table);
    void ClearTranslateTable();
    bool FindTable(TranslateTable::TT table) const;
    uint32_t GetTablesCount() const;
    uint32_t GetTranslationIndicator() const { return m_translationIndicator; }

private:
    static const int GREEK_ENTRIES = 72;
    static const int EXTENSION_ENTRIES = 10;
    static const int UPPER_ENTRIES = 64;

    Toolkit::smart_ptr<UniCodeToGsmChar, Toolkit::smart_ptr_array_policy> m_greek;
    uint16_t m_greekCount = 0;
    mutable uint32_t m_translationIndicator = 0;
    Toolkit::smart_ptr<GsmUnicodeChar, Toolkit::smart_ptr_array_policy> m_extension;
    int8_t* m_reverse = nullptr;
    Toolkit::smart_ptr<GsmUnicodeChar, Toolkit::smart_ptr_array_policy> m_upper;
    uint16_t m_upperCount = 0;
    std::vector<Toolkit::smart_ptr<GsmTranslationTable>> m_tables;
};

}  // namespace Encoding
