/*
 * Reads an INI file into a map of sections, each a map of keys to text values, and answers typed
 * lookups from it. Parse runs in the constructor and keeps its result in m_ok; after a failure the
 * map is empty, so lookups give their defaults. The getters go through Find and convert the text
 * at each call.
 */
#include "toolkit/IniFile.h"

#include "toolkit/Files.h"
#include "toolkit/Logger.h"

namespace Toolkit {

IniFile::IniFile(const TString<wchar_t>& path) : m_ok(false) { m_ok = Parse(path); }

bool IniFile::Parse(const TString<wchar_t>& path) {
    m_sections.clear();
    TextFile file;
    if (!file.Open(path)) {
        TK_LOG(0, L"Unable to open file : " << path);
        return false;
    }
    // Key lines before the first header have no section and are dropped.
    KeyMap* current = nullptr;
    bool first = true;
    while (!file.Eof()) {
        // The last step past the end returns an empty string, which the next test skips.
        TString<wchar_t> line = first ? file.GetFirstLine() : file.GetNextLine();
        first = false;
        if (line.empty()) continue;
        if (line.front() == L'[' && line.back() == L']' && line.size() >= 2) {
            // "[Net]" gives "Net". A header that appears again continues the same section.
            current = &m_sections[TString<wchar_t>(line.substr(1, line.size() - 2))];
            continue;
        }
        if (line.front() == L';') continue;
        // The first "=" splits the line, so "a = b=c" gives key "a" and value "b=c".
        size_t eq = line.find(L'=');
        if (eq == TString<wchar_t>::npos || !current) continue;
        TString<wchar_t> key(line.substr(0, eq));
        TString<wchar_t> value(line.substr(eq + 1));
        key.Trim();
        value.Trim();
        current->emplace(key, value);  // an existing key keeps its first value
    }
    file.Close();
    return true;
}

const TString<wchar_t>* IniFile::Find(const TString<wchar_t>& section, const TString<wchar_t>& key) const {
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

bool IniFile::HasSection(const TString<wchar_t>& section) const { return m_sections.count(section) != 0; }

bool IniFile::HasValue(const TString<wchar_t>& section, const TString<wchar_t>& key) const {
    return Find(section, key) != nullptr;
}

// Returns a reference to the stored value or to defaultValue itself, so a temporary passed as
// default must not be used after the full expression.
const TString<wchar_t>& IniFile::GetValue(const TString<wchar_t>& section, const TString<wchar_t>& key,
                                          const TString<wchar_t>& defaultValue) const {
    const TString<wchar_t>* v = Find(section, key);
    return v ? *v : defaultValue;
}

void IniFile::GetKeyList(const TString<wchar_t>& section, std::vector<TString<wchar_t>>& keys) const {
    keys.clear();
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return;
    for (const auto& kv : s->second) keys.push_back(kv.first);
}

// An empty value counts as missing and gives the default, as in GetInt32 and GetBool.
unsigned IniFile::GetUint32(const TString<wchar_t>& section, const TString<wchar_t>& key, unsigned defaultValue) const {
    const TString<wchar_t>* v = Find(section, key);
    if (!v || v->empty()) return defaultValue;
    return v->ToUint32();
}

int IniFile::GetInt32(const TString<wchar_t>& section, const TString<wchar_t>& key, int defaultValue) const {
    const TString<wchar_t>* v = Find(section, key);
    if (!v || v->empty()) return defaultValue;
    return v->ToInt32();
}

// The number 1 means true; a value such as 2 gives false, not the default.
bool IniFile::GetBool(const TString<wchar_t>& section, const TString<wchar_t>& key, bool defaultValue) const {
    const TString<wchar_t>* v = Find(section, key);
    if (!v || v->empty()) return defaultValue;
    return v->ToUint32() == 1;
}

}  // namespace Toolkit
