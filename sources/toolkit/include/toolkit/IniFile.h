#pragma once

#include <map>
#include <vector>

#include "toolkit/TString.h"

namespace Toolkit {

// A read-only INI file: [section] headers, key = value lines, ";" comments.
// Names are exact and case-sensitive; the first value of a key wins.
class IniFile {
public:
    using KeyMap = std::map<TString<wchar_t>, TString<wchar_t>>;
    using SectionMap = std::map<TString<wchar_t>, KeyMap>;

    explicit IniFile(const TString<wchar_t>& path);

    bool IsOk() const { return m_ok; }
    bool Parse(const TString<wchar_t>& path);

    bool HasSection(const TString<wchar_t>& section) const;
    bool HasValue(const TString<wchar_t>& section, const TString<wchar_t>& key) const;
    // The stored value, or `defaultValue` itself when the section or key is missing.
    const TString<wchar_t>& GetValue(const TString<wchar_t>& section, const TString<wchar_t>& key,
                                     const TString<wchar_t>& defaultValue) const;
    void GetKeyList(const TString<wchar_t>& section, std::vector<TString<wchar_t>>& keys) const;
    unsigned GetUint32(const TString<wchar_t>& section, const TString<wchar_t>& key, unsigned defaultValue) const;
    int GetInt32(const TString<wchar_t>& section, const TString<wchar_t>& key, int defaultValue) const;
    bool GetBool(const TString<wchar_t>& section, const TString<wchar_t>& key, bool defaultValue) const;

private:
    const TString<wchar_t>* Find(const TString<wchar_t>& section, const TString<wchar_t>& key) const;

    SectionMap m_sections;
    bool m_ok;
};

}  // namespace Toolkit
