/*
 * Pairs a value with a presence flag, so that SQL NULL stays distinct from zero or from empty
 * text. The field traits in Request.h test the flag when they bind a parameter, and set or reset
 * the field when they read a column. The general template serves plain value types; the text
 * specialisation keeps one UTF-8 copy and converts in its wide constructors and accessors.
 */
#pragma once

#include <string>

#include "toolkit/TString.h"
#include "toolkit/UTF8.h"

namespace DB {

// A value that may be absent (SQL NULL).
template <class T>
class DataField {
public:
    using value_type = T;

    DataField() : m_value(), m_hasValue(false) {}
    DataField(const T& value) : m_value(value), m_hasValue(true) {}  // NOLINT: implicit on purpose

    bool HasValue() const { return m_hasValue; }
    // Does not check the flag: an absent field gives T(), which is 0 for an int, so a caller that
    // must tell NULL from 0 asks HasValue first.
    const T& GetValue() const { return m_value; }
    void SetValue(const T& value) {
        m_value = value;
        m_hasValue = true;
    }
    void Reset() {
        m_value = T();
        m_hasValue = false;
    }

private:
    T m_value;
    bool m_hasValue;
};

// Text field: holds UTF-8; the wide accessors convert through Toolkit::UTF8.
template <>
class DataField<TString<char>> {
public:
    using value_type = TString<char>;

    DataField() : m_hasValue(false) {}
    DataField(const TString<char>& value) : m_value(value), m_hasValue(true) {}  // NOLINT
    DataField(const std::string& value) : m_value(value), m_hasValue(true) {}  // NOLINT
    // A null pointer makes the field absent, while "" makes it present with empty text.
    DataField(const char* value) : m_value(value), m_hasValue(value != nullptr) {}  // NOLINT
    DataField(const TString<wchar_t>& value)  // NOLINT
        : m_value(Toolkit::UTF8::ToUTF8(value)), m_hasValue(true) {}
    DataField(const std::wstring& value)  // NOLINT
        : m_value(Toolkit::UTF8::ToUTF8(TString<wchar_t>(value))), m_hasValue(true) {}
    DataField(const wchar_t* value)  // NOLINT
        : m_value(value ? Toolkit::UTF8::ToUTF8(TString<wchar_t>(value)) : TString<char>()),
          m_hasValue(value != nullptr) {}

    bool HasValue() const { return m_hasValue; }
    const TString<char>& GetValue() const { return m_value; }
    void SetValue(const TString<char>& value) {
        m_value = value;
        m_hasValue = true;
    }
    TString<wchar_t> GetUValue() const { return Toolkit::UTF8::ToUNICODE(m_value); }
    void SetUValue(const TString<wchar_t>& value) { SetValue(Toolkit::UTF8::ToUTF8(value)); }
    void Reset() {
        m_value.clear();
        m_hasValue = false;
    }

private:
    TString<char> m_value;
    bool m_hasValue;
};

using StringField = DataField<TString<char>>;

}  // namespace DB
