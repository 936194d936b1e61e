/*
 * Derives the program's data, configuration, plugin and per-user folders from the path of its
 * executable, and offers helpers for joining, splitting and testing paths. Construction fills in
 * the paths in one pass; setters can replace single folders afterwards, and the plugin folder
 * follows the resources folder. The shared instance is reached through the InstanceSlot helpers.
 * Standard directories come from wxStandardPaths when application traits exist, and from local
 * rules otherwise.
 */
#include "toolkit/PathManager.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "toolkit/InstanceSlot.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"
#include "WxWide.h"

#ifndef MD_INSTALL_PREFIX
#define MD_INSTALL_PREFIX "/usr"
#endif

namespace Toolkit {

const TString<wchar_t> PathManager::c_strConfigurationFolderName = L"config";
const TString<wchar_t> PathManager::c_strRessourcesFolderName = L"ressources";
const TString<wchar_t> PathManager::c_strAppearancesFolderName = L"ressources";
const TString<wchar_t> PathManager::c_strPluginsFolderName = L"plugins";

smart_ptr<PathManager>* PathManager::s_pInstance = nullptr;

namespace {

// wxStandardPaths needs application traits; programs have them once wx is
// initialised. Without them the same directories are derived here by the same rules.
bool HaveStandardPaths() { return wxApp::GetTraitsIfExists() != nullptr; }

wxStandardPaths& StandardPaths() {
    wxStandardPaths& paths = wxStandardPaths::Get();
    // Set before the caller asks for a directory, because wx builds the data directory from this
    // prefix.
    paths.SetInstallPrefix(wxString(MD_INSTALL_PREFIX, wxConvUTF8));
    return paths;
}

TString<wchar_t> ExecutablePath() {
    if (HaveStandardPaths()) return Wide(wxStandardPaths::Get().GetExecutablePath());
    char buf[PATH_MAX];
    // readlink does not terminate the buffer, so its length is passed on to the conversion. A
    // failure gives an empty path, for which Build uses the working directory.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return TString<wchar_t>();
    return Wide(wxString(buf, wxConvUTF8, static_cast<size_t>(n)));
}

// The name the standard directories are keyed by.
wxString StandardAppName() {
    // A name set on the application object wins; otherwise the executable's name without folder
    // and extension is used.
    if (wxAppConsole* app = wxAppConsole::GetInstance(); app && !app->GetAppName().empty()) return app->GetAppName();
    wxString name;
    wxFileName::SplitPath(wxString(ExecutablePath()), nullptr, &name, nullptr);
    return name;
}

// Whether `path` is a folder of this user (not a link) that nobody else may
// enter; a folder of ours with wider modes is narrowed when `narrow`.
bool IsPrivateFolder(const std::string& path, bool narrow, TString<wchar_t>& why) {
    struct stat st;
    // lstat does not follow links, so a link to a folder fails the folder test below instead of
    // being judged by its target.
    if (lstat(path.c_str(), &st) != 0) {
        why = UTF8::ToUNICODE(TString<char>(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = L"not a folder";
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = L"owned by another user";
        return false;
    }
    // The mask 077 picks the group and other bits: 0750 leaves 050 and needs narrowing, while 0700
    // leaves 0 and passes.
    if ((st.st_mode & 077) == 0) return true;
    if (narrow && chmod(path.c_str(), 0700) == 0) return true;
    why = L"open to other users";
    return false;
}

// Covers the plain name and the suffixes .1 to .7.
const unsigned c_privateFolderCandidates = 8;

}  // namespace

// Prefers XDG_RUNTIME_DIR if it is an absolute path and already private, then tries the candidate
// names in the temporary folder, creating them as needed. An empty result means that creating a
// folder failed or that no candidate passed, so callers must check for it.
TString<wchar_t> PathManager::GetPrivateRuntimeDir() const {
    TString<wchar_t> why;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        // With narrow false, a folder with wider modes is turned down and its modes stay as they
        // are.
        if (IsPrivateFolder(runtime, false, why)) return UTF8::ToUNICODE(TString<char>(runtime));
        TK_LOG(0, L"XDG_RUNTIME_DIR [" << UTF8::ToUNICODE(TString<char>(runtime)) << L"] is not used: " << why);
    }
    // The same names in the same order for every process of this user, so
    // that a second start finds the folder of the first; a name that someone
    // else took is passed over, never used.
    TString<wchar_t> base;
    // For an application named demo and user id 1000 the names are demo-1000, demo-1000.1 and so
    // on up to demo-1000.7.
    AppendPath(base, GetTempDir(), Wide(StandardAppName()) + L"-" + Wide(wxString::Format("%u", geteuid())));
    for (unsigned i = 0; i < c_privateFolderCandidates; ++i) {
        TString<wchar_t> folder = base;
        if (i > 0) folder += Wide(wxString::Format(".%u", i));
        const std::string path = UTF8::ToUTF8(folder);
        // An existing name is not a failure here: it may be the folder of an earlier start, and
        // IsPrivateFolder decides. Other errors end the search without trying further names.
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            TK_LOG(0, L"Cannot create the private folder [" << folder << L"]: "
                                                             << UTF8::ToUNICODE(TString<char>(std::strerror(errno))));
            return TString<wchar_t>();
        }
        if (IsPrivateFolder(path, true, why)) return folder;
        TK_LOG(0, L"The private folder name [" << folder << L"] is taken (" << why << L"), it is passed over");
    }
    return TString<wchar_t>();
}

void PathManager::CreateInstance() {
    if (!IsInstalled(s_pInstance)) InstallInstance(s_pInstance, new smart_ptr<PathManager>(new PathManager()));
}

void PathManager::ReleaseInstance() { delete TakeInstance(s_pInstance); }

smart_ptr<PathManager> PathManager::GetInstance() { return CopyInstance(s_pInstance); }

PathManager::PathManager() { Build(ExecutablePath()); }

PathManager::PathManager(const TString<wchar_t>& executablePath) { Build(executablePath); }

// The order matters: GetDataDir reads the separator and the application path, and the per-user
// path needs the application name, so these are set first.
void PathManager::Build(const TString<wchar_t>& executablePath) {
    m_pathSeparator = TString<wchar_t>(1, static_cast<wchar_t>(wxFileName::GetPathSeparator()));

    auto sep = executablePath.rfind(m_pathSeparator[0]);
    // Without a separator there is no folder to take, so the working directory stands in and the
    // name stays empty.
    if (sep == TString<wchar_t>::npos) {
        m_applicationPath = Wide(wxGetCwd());
        m_applicationName.clear();
    } else {
        m_applicationName = TString<wchar_t>(executablePath.substr(sep + 1));
        m_applicationPath = TString<wchar_t>(executablePath.substr(0, sep));
        // Only the last extension is cut: tool.v2.exe becomes tool.v2.
        auto dot = m_applicationName.rfind(L'.');
        if (dot != TString<wchar_t>::npos) m_applicationName.erase(dot);
    }

    const TString<wchar_t> dataDir = GetDataDir();
    m_configurationPath = dataDir + m_pathSeparator + c_strConfigurationFolderName;
    m_ressourcesPath = dataDir + m_pathSeparator + c_strRessourcesFolderName;
    m_applicationDataPath = GetUserLocalDataDir() + m_pathSeparator + m_applicationName;
    m_appearancesPath = dataDir + m_pathSeparator + c_strAppearancesFolderName;
    RebuildDependentPathes();

    wxFileName::Mkdir(wxString(m_applicationDataPath), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);

    // Joins folder, program name and user id in lower case, so the same program run by two users
    // gets two names.
    TString<wchar_t> unique = m_applicationPath;
    unique.Replace(m_pathSeparator, L"");
    unique.Replace(L":", L"");
    unique += m_applicationName;
    unique += Wide(wxGetUserId());
    unique.ToLower();
    m_uniqueName = unique;
}

TString<wchar_t> PathManager::GetDataDir() const {
    // A program in <root>/bin reads <root>/share/<app> when that exists: the
    // installed tree under the prefix, or the build's stage, which has the
    // same layout.
    const TString<wchar_t> bin = m_pathSeparator + L"bin";
    // With /opt/demo/bin the tail matches and the root is /opt/demo, giving /opt/demo/share/ plus
    // the application name. The size test keeps the subtraction from wrapping below zero and
    // leaves out a path that is just /bin.
    if (m_applicationPath.size() > bin.size() &&
        m_applicationPath.compare(m_applicationPath.size() - bin.size(), bin.size(), bin) == 0) {
        const TString<wchar_t> own = TString<wchar_t>(m_applicationPath.substr(0, m_applicationPath.size() - bin.size())) +
                                     L"/share/" + Wide(StandardAppName());
        if (DirExists(own)) return own;
    }
    if (HaveStandardPaths()) return Wide(StandardPaths().GetDataDir());
    return GetInstallPrefix() + L"/share/" + Wide(StandardAppName());
}

TString<wchar_t> PathManager::GetUserLocalDataDir() const {
    if (HaveStandardPaths()) return Wide(StandardPaths().GetUserLocalDataDir());
    return Wide(wxFileName::GetHomeDir()) + L"/." + Wide(StandardAppName());
}

TString<wchar_t> PathManager::GetTempDir() const {
    if (HaveStandardPaths()) return Wide(StandardPaths().GetTempDir());
    return Wide(wxFileName::GetTempDir());
}

void PathManager::SetApplicationDataPath(const TString<wchar_t>& path) {
    m_applicationDataPath = path;
    wxFileName::Mkdir(wxString(path), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

void PathManager::SetApplicationRessourcesPath(const TString<wchar_t>& path) {
    m_ressourcesPath = path;
    RebuildDependentPathes();
}

void PathManager::SetMassStorageDataPath(const TString<wchar_t>& path) { m_massStorageDataPath = path; }

void PathManager::SetConfigurationPath(const TString<wchar_t>& path) { m_configurationPath = path; }

void PathManager::SetApplicationAppearancesPath(const TString<wchar_t>& path) { m_appearancesPath = path; }

// The plugin folder is stored, not computed on request, so any code that changes m_ressourcesPath
// must call this afterwards.
void PathManager::RebuildDependentPathes() {
    m_pluginsPath = m_ressourcesPath + m_pathSeparator + c_strPluginsFolderName;
}

TString<wchar_t> PathManager::GetInstallPrefix() { return Wide(wxString(MD_INSTALL_PREFIX, wxConvUTF8)); }

void PathManager::AppendPath(TString<wchar_t>& path, const TString<wchar_t>& part) {
    TString<wchar_t> result;
    AppendPath(result, path, part);
    path = result;
}

// Works without an instance by asking wx for the separator. Both /tmp and /tmp/ joined with a give
// /tmp/a, and an empty base gives the part alone. Only the end of the base is checked, so a
// separator leading the part is kept.
void PathManager::AppendPath(TString<wchar_t>& result, const TString<wchar_t>& base, const TString<wchar_t>& part) {
    smart_ptr<PathManager> self = GetInstance();
    const wchar_t sep = self.IsValid() ? self->GetPathSeparator()[0] : static_cast<wchar_t>(wxFileName::GetPathSeparator());
    if (base.empty())
        result = part;
    else if (base.back() == sep)
        result = base + part;
    else
        result = base + TString<wchar_t>(1, sep) + part;
}

void PathManager::SplitPath(const TString<wchar_t>& path, TString<wchar_t>& volume, TString<wchar_t>& directory,
                            TString<wchar_t>& name, TString<wchar_t>& extension) {
    wxString v, d, n, e;
    // For /a/b.txt the directory is /a, the name b and the extension txt without its dot; the
    // volume is empty on Unix.
    wxFileName::SplitPath(wxString(path), &v, &d, &n, &e, wxPATH_NATIVE);
    volume = Wide(v);
    directory = Wide(d);
    name = Wide(n);
    extension = Wide(e);
}

bool PathManager::FileExists(const TString<wchar_t>& path) { return wxFileExists(wxString(path)); }

bool PathManager::DirExists(const TString<wchar_t>& path) { return wxDirExists(wxString(path)); }

// wxFileExists is false for folders, so both tests are needed.
bool PathManager::Exists(const TString<wchar_t>& path) { return DirExists(path) || FileExists(path); }

}  // namespace Toolkit
