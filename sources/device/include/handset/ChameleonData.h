#pragma once

#include <cstdint>
#include <map>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

// The value of one settings row: a boolean, a number or a text.
class ChameleonData {
public:
    enum Kind : uint32_t { Boolean = 0, Signed = 1, Text = 2, Unsigned = 3 };

    explicit ChameleonData(bool value);
    explicit ChameleonData(int value);
    explicit ChameleonData(unsigned int value);
    explicit ChameleonData(const TString<char>& text);

    Kind GetKind() const { return m_kind; }

    // The value as each reader wants it, whatever was stored: a number read as
    // a boolean is "not 0", a boolean read as a number 0 or 1, a text read as a
    // number 0 and a number read as a text the empty text.
    bool GetValue(bool& out) const;
    bool GetValue(unsigned int& out) const;
    bool GetValue(TString<char>& out) const;
    bool GetValue(TString<wchar_t>& out) const;

private:
    Kind m_kind;
    uint32_t m_number = 0;
    TString<char> m_text;
};

// One settings group's rows, by key (byte-wise, case-sensitive).
class DeviceSettingsDataBag {
public:
    using Map = std::map<TString<char>, Toolkit::smart_ptr<ChameleonData>>;

    // False, with nothing stored, when the key is already there (the first row wins).
    bool Insert(const TString<char>& key, Toolkit::smart_ptr<ChameleonData> value);
    bool Has(const TString<char>& key) const { return m_values.count(key) != 0; }
    size_t Size() const { return m_values.size(); }

    // Optional keys: copy the value and return true, or leave `out` alone.
    bool TrySetBool(const TString<char>& key, bool& out) const;
    bool TrySetUint32(const TString<char>& key, unsigned int& out) const;
    bool TrySetString(const TString<char>& key, TString<char>& out) const;
    bool TrySetUString(const TString<char>& key, TString<wchar_t>& out) const;

    // Required keys: DeviceConfigException when the key is absent.
    void SetString(const TString<char>& key, TString<char>& out) const;
    unsigned int GetUint32(const TString<char>& key) const;

private:
    const ChameleonData* Find(const TString<char>& key) const;
    [[noreturn]] static void Missing(const TString<char>& key);

    Map m_values;
};

}  // namespace Devices
