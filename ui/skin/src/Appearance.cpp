// Appearance packs and their cultures.
#include "skinui/Appearance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "settings/Dictionary.h"
#include "toolkit/ArchiveZip.h"
#include "toolkit/Files.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/Stream.h"
#include "skinui/ImageCtrl.h"
#include "toolkit/UTF8.h"

namespace UIKit {

Toolkit::smart_ptr<Appearance>* Appearance::s_pInstance = nullptr;
TString<wchar_t> Appearance::CmdLine_OptionAppearance;
TString<wchar_t> Appearance::CmdLine_OptionCulture;

namespace {

TString<wchar_t> AppearancesPath() {
    auto paths = Toolkit::PathManager::GetInstance();
    return paths.IsValid() ? paths->GetApplicationAppearancesPath() : TString<wchar_t>();
}

// The application's configuration file: the application data path joined
// with "configuration.cvf".
TString<wchar_t> ConfigurationFile() {
    // The path stays empty when there is no path manager. The Appearance constructor calls this
    // once for each object, so the path manager has to exist before CreateInstance.
    auto paths = Toolkit::PathManager::GetInstance();
    TString<wchar_t> file;
    if (paths.IsValid()) Toolkit::PathManager::AppendPath(file, paths->GetApplicationDataPath(), L"configuration.cvf");
    return file;
}

// The culture of a folder name "strings.<culture>", lower-cased.
TString<wchar_t> CultureOfFolder(const TString<wchar_t>& folder) {
    // Cuts at the last dot: "strings.fr-CA" gives "fr-ca". A name without a dot is taken whole.
    // Lower-casing comes first because IsValidCulture refuses capitals.
    auto dot = folder.rfind(L'.');
    TString<wchar_t> culture(dot == TString<wchar_t>::npos ? folder : TString<wchar_t>(folder.substr(dot + 1)));
    culture.ToLower();
    return culture;
}

TString<wchar_t> BaseCulture(const TString<wchar_t>& culture) {
    auto dash = culture.find(L'-');
    // "fr-ca" gives "fr". A text without a dash, or with one at the very start, comes back
    // unchanged, so the result is empty only for an empty input.
    if (dash == TString<wchar_t>::npos || dash == 0) return culture;
    return TString<wchar_t>(culture.substr(0, dash));
}

}  // namespace

void Appearance::CreateInstance() {
    // A second call keeps the existing object. Nothing is locked here, so concurrent first calls
    // must be prevented by the caller.
    if (!s_pInstance) s_pInstance = new Toolkit::smart_ptr<Appearance>(new Appearance());
}

void Appearance::ReleaseInstance() {
    if (s_pInstance) {
        Toolkit::smart_ptr<Appearance>* p = s_pInstance;
        // The static is cleared before the handle lets go of the object, so code that runs during
        // destruction finds no instance instead of a half-destroyed one.
        s_pInstance = nullptr;
        *p = nullptr;
        delete p;
    }
}

Appearance::Appearance()
    : m_configurationFile(ConfigurationFile()), m_prefsDictionary("Appearance"), m_prefsKey("Culture") {
    // Sets which cultures come first in m_cultures, and so which one the fallbacks to
    // m_cultures.front() pick. Init replaces this list when a valid culture option is given.
    m_preferedOrder = {L"en", L"es", L"fr"};
}

Appearance::~Appearance() { m_preferedOrder.clear(); }

// Accepts only lower-case a to z, digits and dashes: "fr-ca" passes, while "FR", "fr_ca" and an
// empty text fail. Text from outside must be lower-cased first if capitals are to be allowed.
bool Appearance::IsValidCulture(const TString<wchar_t>& culture) {
    if (culture.empty()) return false;
    for (wchar_t c : culture)
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-')) return false;
    return true;
}

bool Appearance::Init() {
    TK_LOG(2, L"Appearances are initializing ...");
    m_packNames.clear();
    m_selectedPack = -1;
    m_currentCulture.clear();
    m_cultures.clear();

    if (!CmdLine_OptionCulture.empty()) {
        TString<wchar_t> culture = CmdLine_OptionCulture;
        culture.ToLower();
        if (IsValidCulture(culture))
            m_preferedOrder = {culture};
        else
            TK_LOG(1, L"Ignoring the culture option <" << CmdLine_OptionCulture << L">: not a culture code");
    }
    // The option is a bare pack name that is compared with the names found, never joined to a
    // path. One with a separator is dropped, and the first pack is then used.
    TString<wchar_t> wanted = CmdLine_OptionAppearance;
    if (wanted.find_first_of(L"/\\") != TString<wchar_t>::npos) {
        TK_LOG(1, L"Ignoring the appearance option <" << wanted << L">: a pack name holds no path separator");
        wanted.clear();
    }

    const TString<wchar_t> root = AppearancesPath();
    std::vector<TString<wchar_t>> names;
    if (Toolkit::Directory::EnumFilePaths(names, root, L"*.ar") == 0 || names.empty()) {
        TK_LOG(0, L"No appearance pack found under <" << root << L">");
        return false;
    }
    // Sorted so that pack numbers, and pack 0 as the default, do not depend on the order in which
    // the file system lists the folder.
    std::sort(names.begin(), names.end(), [](const TString<wchar_t>& a, const TString<wchar_t>& b) { return a < b; });

    m_selectedPack = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        m_packNames.push_back(names[i]);
        // Drops the three characters of ".ar", so "Blue.ar" is compared as "Blue" and matches the
        // option "blue". The size test keeps the subtraction from wrapping below zero. Without a
        // match, pack 0 stays selected.
        TString<wchar_t> bare(names[i].substr(0, names[i].size() >= 3 ? names[i].size() - 3 : 0));
        if (!wanted.empty() && bare.compareNoCase(wanted) == 0) m_selectedPack = static_cast<int>(i);
    }
    TK_LOG(2, L"Selected appareance pack is #" << m_selectedPack << L" .");
    return InitFromPack(static_cast<unsigned int>(m_selectedPack));
}

// The steps build on each other: the path decides m_archive, LoadCulturesList branches on
// m_archive, GetCurrentCulture checks its choice against m_cultures, and UseCulture loads the
// strings of that choice.
bool Appearance::InitFromPack(unsigned int index) {
    if (index >= m_packNames.size()) {
        TK_LOG(0, L"The pack index <" << index << L"> is not in the current valid range!");
        m_selectedPack = -1;
        return false;
    }
    m_selectedPack = static_cast<int>(index);
    Toolkit::PathManager::AppendPath(m_packPath, AppearancesPath(), m_packNames[index]);
    if (Toolkit::PathManager::FileExists(m_packPath)) {
        m_archive = true;
    } else if (Toolkit::PathManager::DirExists(m_packPath)) {
        m_archive = false;
    } else {
        TK_LOG(0, L"The pack <" << m_packPath << L"> does'nt exist!");
        m_packPath.clear();
        return false;
    }
    LoadCulturesList();
    // Tested apart from the return value of LoadCulturesList, which is true even for a pack that
    // exists but has no usable culture folder.
    if (m_cultures.empty()) {
        TK_LOG(0, L"No languages definitions for appearance pack <" << m_packPath << L">");
        return false;
    }
    TString<wchar_t> culture;
    GetCurrentCulture(culture);
    UseCulture(culture);
    return true;
}

bool Appearance::LoadCulturesList() {
    m_cultures.clear();
    if (!Toolkit::PathManager::Exists(m_packPath)) {
        TK_LOG(0, L"The pack main entry <" << m_packPath << L"> doesn't exist!");
        return false;
    }
    std::vector<TString<wchar_t>> found;
    auto collect = [&found](const TString<wchar_t>& culture, const TString<wchar_t>& folder) {
        if (!IsValidCulture(culture)) {
            TK_LOG(1, L"Ignoring the culture folder <" << folder << L">: not a culture code");
            return;
        }
        // Folders that differ only in case, such as "strings.FR" and "strings.fr", both arrive as
        // "fr" and are listed once.
        if (std::find(found.begin(), found.end(), culture) == found.end()) found.push_back(culture);
    };
    if (m_archive) {
        Toolkit::ArchiveZip zip;
        zip.Open(m_packPath);
        Toolkit::ArchiveZip::EntryMap entries;
        zip.EntriesList(entries, L"strings.*", Toolkit::ArchiveEntriesFlags::DirectoriesOnly);
        for (const auto& entry : entries) {
            TString<wchar_t> name = entry.first;
            // Directory entries of an archive may end in a slash. Left in place, it would turn
            // "strings.fr/" into the culture "fr/", which IsValidCulture refuses.
            if (!name.empty() && name.back() == L'/') name.pop_back();
            collect(CultureOfFolder(name), entry.first);
        }
        zip.Close();
    } else {
        std::vector<TString<wchar_t>> folders;
        Toolkit::Directory(m_packPath).GetDirectories(L"strings.*", folders);
        for (const auto& folder : folders) collect(CultureOfFolder(folder), folder);
    }
    // Moves the preferred cultures to the front in their own order and leaves the rest as found.
    // With the order en, es, fr, a pack holding de, fr, en gives en, fr, de.
    for (const auto& preferred : m_preferedOrder) {
        auto it = std::find(found.begin(), found.end(), preferred);
        if (it != found.end()) {
            m_cultures.push_back(*it);
            found.erase(it);
        }
    }
    m_cultures.insert(m_cultures.end(), found.begin(), found.end());
    return true;
}

bool Appearance::IsOffered(const TString<wchar_t>& culture) const {
    auto offered = [this](const TString<wchar_t>& c) {
        return std::find(m_cultures.begin(), m_cultures.end(), c) != m_cultures.end();
    };
    // A regional culture counts as offered when its base is: "fr-ca" is accepted by a pack that
    // has only "fr". The reverse does not hold, so "fr" is not offered by a pack with only
    // "fr-ca".
    return offered(culture) || offered(BaseCulture(culture));
}

// Tries the stored preference, then the installation culture, then the user's language, and checks
// the winner against the pack at the end. The result may be a regional code of which the pack has
// only the base.
void Appearance::GetCurrentCulture(TString<wchar_t>& out) {
    TString<wchar_t> installation;
    GetInstallationCulture(installation);
    out.clear();
    auto prefs = Preferences::Dictionary::Open(m_configurationFile, m_prefsDictionary, true);
    TString<wchar_t> stored;
    if (prefs.IsValid() && prefs->Get(m_prefsKey, stored)) {
        // The stored text is not lower-cased here, so a stored "FR" is ignored and the next source
        // decides.
        if (IsValidCulture(stored))
            out = stored;
        else
            TK_LOG(1, L"Ignoring the stored culture <" << stored << L">: not a culture code");
    }
    if (out.empty()) {
        if (!installation.empty())
            out = installation;
        else
            GetUserPrefLanguage(out);
    }
    // A culture the pack lacks would leave every label showing its key: the
    // pack's first culture is used instead.
    if (!m_cultures.empty() && !IsOffered(out)) {
        TK_LOG(1, L"The culture <" << out << L"> is not offered by the pack, using <" << m_cultures.front() << L">");
        out = m_cultures.front();
    }
}

// Only writes the preference. The strings in use and m_currentCulture stay as they are until
// UseCulture is called. The text is not checked here but when GetCurrentCulture reads it back.
void Appearance::SetCurrentCulture(TString<wchar_t> culture) {
    auto prefs = Preferences::Dictionary::Open(m_configurationFile, m_prefsDictionary, true);
    if (prefs.IsValid()) prefs->Set(m_prefsKey, culture);
}

bool Appearance::UseCulture(const TString<wchar_t>& culture) {
    // Set before the strings are loaded and not restored if loading fails.
    m_currentCulture = culture;
    return LoadStringsDefinitions();
}

void Appearance::GetUserPrefLanguage(TString<wchar_t>& out) const {
    out.clear();
    TString<wchar_t> system = GetSystemLang();
    if (!system.empty() && !IsValidCulture(system)) {
        TK_LOG(1, L"Ignoring the system language <" << system << L">: not a culture code");
        system.clear();
    }
    if (system.empty()) {
        // Without a system language the pack's first culture is used, so m_cultures has to be
        // filled before this is called. If it is empty too, the result is empty.
        if (!m_cultures.empty()) out = m_cultures.front();
        return;
    }
    out = system;
}

TString<wchar_t> Appearance::GetSystemLang() const {
    const char* lang = getenv("LANG");
    if (!lang || !*lang) return TString<wchar_t>();
    // Keeps the language part only: "fr_CA.UTF-8" gives "fr". The plain locale "C" gives "c",
    // which passes as a culture code; GetCurrentCulture then replaces it if the pack does not
    // offer it.
    TString<char> head(lang, std::min<size_t>(2, strlen(lang)));
    TString<wchar_t> wide = Toolkit::UTF8::ToUNICODE(head);
    wide.ToLower();
    return wide;
}

bool Appearance::ReadDescriptor(const TString<wchar_t>& name, std::vector<unsigned char>& bytes) {
    const TString<wchar_t> file = name + L".xml";
    if (!m_archive) {
        TString<wchar_t> path;
        Toolkit::PathManager::AppendPath(path, m_packPath, file);
        Toolkit::FSStream stream(path, Toolkit::FSStream::ModeRead);
        const uint32_t length = stream.Length();
        if (length == 0) return false;
        // One byte more than the file, left at zero, ends the content like a C string. A 5-byte
        // file therefore gives 6 bytes, and the size of the result is not the file length.
        std::vector<unsigned char> content(static_cast<size_t>(length) + 1, 0);
        if (stream.Read(content.data(), length) != 0) return false;
        // Swapped in only after a complete read, so a failure in a folder pack leaves the caller's
        // bytes untouched.
        bytes.swap(content);
        return true;
    }
    Toolkit::ArchiveZip zip;
    zip.Open(m_packPath);
    Toolkit::ArchiveZip::EntryMap entries;
    bool ok = false;
    // Exactly one entry must match; none or several count as a failure.
    if (zip.EntriesList(entries, file, Toolkit::ArchiveEntriesFlags::FilesOnly) == 1) {
        auto stream = zip.GetZipInputStream(entries.begin()->second);
        if (stream.IsValid()) {
            *stream >> bytes;
            ok = true;
        }
    }
    zip.Close();
    return ok;
}

}  // namespace UIKit
