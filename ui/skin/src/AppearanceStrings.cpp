// The label table: strings files of the current culture and the lookups.
#include <algorithm>

#include "skinui/Appearance.h"

#include "StringsLine.h"
#include "toolkit/ArchiveZip.h"
#include "toolkit/Files.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace UIKit {

namespace {

// The label is allocated at first use and not freed, so the reference that GetStr hands out stays
// valid even while other statics are destroyed at exit.
const TString<wchar_t>& ErrorLabel() {
    static const TString<wchar_t>* label = new TString<wchar_t>(L"Missing Label key");
    return *label;
}

// Folder names in a pack are matched without regard to case, as the culture
// list was built from them lower-cased.
bool FolderIsCulture(const TString<wchar_t>& folder, const TString<wchar_t>& culture) {
    // The prefix test comes first because it passes only for a name of at least eight characters,
    // so the substr(8) after it starts inside the name or at its end. "Strings.FR-ca" splits into
    // "Strings." and "FR-ca" and matches the culture "fr-ca".
    TString<wchar_t> prefix(folder.substr(0, 8));
    if (prefix.compareNoCase(L"strings.") != 0) return false;
    TString<wchar_t> rest(folder.substr(8));
    return rest.compareNoCase(culture) == 0;
}

}  // namespace

// Builds the table in two layers: for "fr-ca" the labels of "fr" go in first, then those of
// "fr-ca" overwrite the keys they share. A key that the region leaves out keeps the text of the
// base language.
bool Appearance::LoadStringsDefinitions() {
    // This also drops labels added by GetAddStr, and ends the life of references into the table
    // handed out before.
    m_labels.clear();
    TString<wchar_t> base = m_currentCulture;
    auto dash = base.find(L'-');
    // A dash in first place is left alone, as cutting there would leave an empty culture name.
    if (dash != TString<wchar_t>::npos && dash != 0) base.erase(dash);
    bool loaded = LoadStringsDefinitions(base);
    // The load stands left of the || on purpose: with the operands swapped, a loaded base language
    // would short-circuit the call and the regional labels would not be read.
    if (m_currentCulture != base) loaded = LoadStringsDefinitions(m_currentCulture) || loaded;
    return loaded;
}

bool Appearance::LoadStringsDefinitions(const TString<wchar_t>& culture) {
    // The list is searched by exact comparison, so the culture must be spelled as it is in
    // m_cultures; the looser match in FolderIsCulture applies to folder names alone.
    if (std::find(m_cultures.begin(), m_cultures.end(), culture) == m_cultures.end() || !IsValidCulture(culture)) {
        TK_LOG(0, L"The current pack doesn't contains the culture <" << m_packPath << L"> !<" << culture << L">");
        return false;
    }
    if (m_archive) {
        Toolkit::ArchiveZip zip;
        zip.Open(m_packPath);
        Toolkit::ArchiveZip::EntryMap entries;
        // The folder's own files only: "fr" must not read "strings.fr-ca/".
        zip.EntriesList(entries, L"strings." + culture + L"/*", Toolkit::ArchiveEntriesFlags::FilesOnly);
        for (const auto& entry : entries) {
            auto stream = zip.GetZipInputStream(entry.second);
            // An entry that cannot be opened is passed over, and the remaining files still load.
            if (!stream.IsValid()) continue;
            TString<wchar_t> line;
            while (stream->ReadLine(line)) ParseStringsDefinitions(line);
        }
        zip.Close();
        return true;
    }
    std::vector<TString<wchar_t>> folders;
    Toolkit::Directory(m_packPath).GetDirectories(L"strings.*", folders);
    // Two folders may match one culture when their names differ in case only. Sorting fixes their
    // order, so the same folder wins a duplicate key on each run.
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        if (!FolderIsCulture(folder, culture)) continue;
        TString<wchar_t> dir;
        Toolkit::PathManager::AppendPath(dir, m_packPath, folder);
        std::vector<TString<wchar_t>> files;
        Toolkit::Directory(dir).GetFiles(L"*.*", files);
        for (const auto& name : files) {
            TString<wchar_t> path;
            Toolkit::PathManager::AppendPath(path, dir, name);
            Toolkit::TextFile file;
            if (!file.Open(path)) continue;
            for (TString<wchar_t> line = file.GetFirstLine(); !file.Eof(); line = file.GetNextLine())
                ParseStringsDefinitions(line);
            file.Close();
        }
    }
    // True means that the culture was accepted, not that a label was read from it.
    return true;
}

void Appearance::ParseStringsDefinitions(const TString<wchar_t>& line) {
    TString<char> key;
    TString<wchar_t> text;
    // Assignment through the index lets a later line replace an earlier one with the same key; the
    // layering of base and regional cultures rests on this.
    if (ParseStringsLine(line, key, text)) m_labels[key] = text;
}

// Returns a reference to the stored text, to the shared empty string for an empty key, or to the
// error label for an unknown one. The lookup uses find, so a miss adds nothing to the table.
const TString<wchar_t>& Appearance::GetStr(const TString<char>& key) const {
    if (key.empty()) return TString<wchar_t>::Empty();
    auto it = m_labels.find(key);
    return it != m_labels.end() ? it->second : ErrorLabel();
}

// The converted key is a temporary, but the result refers to the table or to a static string, so
// it outlives the key.
const TString<wchar_t>& Appearance::GetStr(const TString<wchar_t>& key) const {
    if (key.empty()) return TString<wchar_t>::Empty();
    return GetStr(Toolkit::UTF8::ToUTF8(key));
}

// An unknown key becomes its own text: "Hello" is stored under "Hello" and returned, where GetStr
// would give the error label. Skins can thus hold plain text in place of a key.
const TString<wchar_t>& Appearance::GetAddStr(const TString<char>& key) {
    if (!IsStrExist(key)) m_labels[key] = Toolkit::UTF8::ToUNICODE(key);
    return GetStr(key);
}

const TString<wchar_t>& Appearance::GetAddStr(const TString<wchar_t>& key) {
    return GetAddStr(Toolkit::UTF8::ToUTF8(key));
}

bool Appearance::IsStrExist(const TString<char>& key) const {
    return !key.empty() && m_labels.find(key) != m_labels.end();
}

bool Appearance::IsStrExist(const TString<wchar_t>& key) const { return IsStrExist(Toolkit::UTF8::ToUTF8(key)); }

TString<wchar_t> Appearance::GetStringFromCulture(TString<wchar_t> culture) const {
    if (culture.empty()) culture = GetSystemLang();
    // The labels of the shared instance are preferred to those of this object, which serves when
    // no instance has been set.
    const Appearance* self = s_pInstance ? s_pInstance->Get() : this;
    if (culture.compareNoCase(L"fr") == 0) return self->GetStr(TString<char>("LB_LANG_FRENCH"));
    return self->GetStr(TString<char>("LB_LANG_ENGLISH"));
}

}  // namespace UIKit
