/*
 * Turns either a single start path or the numbered sections of the ini file into entry lists for
 * programs and plug-ins. Both constructors go through Load, which makes one entry from a start
 * path, or else opens the file and runs ReadSections once per kind of section. ReadSections checks
 * each program name, joins it to the directory for its kind and has GetInstancesList collect the
 * filters.
 */
#include "autorun/AppStartConfiguration.h"

#include "toolkit/IniFile.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"

using Toolkit::PathManager;
using W = TString<wchar_t>;

const W AppStartConfiguration::c_strConfigurationFile = L"appstart.ini";
const W AppStartConfiguration::c_strSectionKey = L"app_";
const W AppStartConfiguration::c_strPluginSectionKey = L"plg_";
const W AppStartConfiguration::c_strAppKey = L"exec";
const W AppStartConfiguration::c_strArgsKey = L"args";
const W AppStartConfiguration::c_strDeviceKey = L"dev_";
const W AppStartConfiguration::c_strModemKey = L"mod_";
const W AppStartConfiguration::c_strDriveKey = L"drv_";

bool AppConf::IsSupported(const StringList& list, const W& text) {
    for (const auto& filter : list) {
        if (text.HasSubstring(filter)) return true;
    }
    return false;
}

LauncherPaths LauncherPaths::FromPathManager() {
    LauncherPaths paths;
    auto manager = PathManager::GetInstance();
    // Without a path manager all three paths stay empty.
    if (manager.IsValid()) {
        paths.applicationPath = manager->GetApplicationPath();
        paths.pluginsPath = manager->GetApplicationPluginsPath();
        paths.configurationPath = manager->GetConfigurationPath();
    }
    return paths;
}

AppStartConfiguration::AppStartConfiguration(const W& startPath) {
    Load(startPath, LauncherPaths::FromPathManager());
}

AppStartConfiguration::AppStartConfiguration(const W& startPath, const LauncherPaths& paths) { Load(startPath, paths); }

void AppStartConfiguration::Load(const W& startPath, const LauncherPaths& paths) {
    // A start path is used as given: it is neither checked by IsPlainFileName nor joined to a
    // directory. Its entry has no arguments and no filters, so StartAppOnDeviceFound is true for
    // it.
    if (!startPath.empty()) {
        Toolkit::smart_ptr<AppConf> entry(new AppConf);
        entry->m_executablePath = startPath;
        m_applications.push_back(entry);
        return;
    }
    W file;
    PathManager::AppendPath(file, paths.configurationPath, c_strConfigurationFile);
    Toolkit::IniFile ini(file);
    // An unreadable file is not reported here; both lists just stay empty.
    if (!ini.IsOk()) return;
    ReadSections(ini, c_strSectionKey, paths.applicationPath, true, m_applications);
    ReadSections(ini, c_strPluginSectionKey, paths.pluginsPath, false, m_plugins);
}

bool AppStartConfiguration::IsPlainFileName(const W& name) {
    // The two dot names hold no separator, so the search below would let them through. "tool"
    // passes, while "bin/tool" and "bin\tool" are refused.
    if (name.empty() || name == L"." || name == L"..") return false;
    return name.find_first_of(L"/\\") == W::npos;
}

void AppStartConfiguration::ReadSections(const Toolkit::IniFile& ini, const W& prefix, const W& directory,
                                         bool withArguments, Entries& entries) const {
    for (unsigned i = 1;; ++i) {
        const W section = prefix + W(i);
        // The first missing number ends the reading: with app_1 and app_3 present, only app_1 is
        // seen. A section refused below does not end it, because the loop goes on to the next
        // number.
        if (!ini.HasSection(section)) return;
        // Without "exec" the program would be guessed, and a name with a
        // separator or ".." would leave the directory: both are refused.
        if (!ini.HasValue(section, c_strAppKey)) {
            TK_LOG(0, L"appstart.ini: [" << section << L"] has no " << c_strAppKey << L", entry ignored");
            continue;
        }
        const W& exec = ini.GetValue(section, c_strAppKey, W::Empty());
        if (!IsPlainFileName(exec)) {
            TK_LOG(0, L"appstart.ini: [" << section << L"] " << c_strAppKey << L" '" << exec
                                         << L"' is not a file name, entry ignored");
            continue;
        }
        Toolkit::smart_ptr<AppConf> entry(new AppConf);
        PathManager::AppendPath(entry->m_executablePath, directory, exec);
        // An "args" key in a plug-in section is not read, so the plug-in's argument text stays
        // empty.
        if (withArguments) entry->m_arguments = ini.GetValue(section, c_strArgsKey, W::Empty());
        GetInstancesList(ini, section, c_strDeviceKey, entry->m_devices);
        GetInstancesList(ini, section, c_strDriveKey, entry->m_drives);
        GetInstancesList(ini, section, c_strModemKey, entry->m_modems);
        entries.push_back(entry);
    }
}

void AppStartConfiguration::GetInstancesList(const Toolkit::IniFile& ini, const W& section, const W& prefix,
                                             AppConf::StringList& list) const {
    for (unsigned i = 1;; ++i) {
        const W key = prefix + W(i);
        // Keys must be numbered without gaps: dev_1, dev_2 and dev_4 give two filters.
        if (!ini.HasValue(section, key)) return;
        list.push_back(ini.GetValue(section, key, W::Empty()));
    }
}
