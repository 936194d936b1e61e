#pragma once

#include <vector>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Toolkit {
class IniFile;
}

// One program or launcher plug-in named in "appstart.ini", with the filters
// that decide which devices, ports and drives concern it.
class AppConf {
public:
    using StringList = std::vector<TString<wchar_t>>;

    const TString<wchar_t>& GetExecutablePath() const { return m_executablePath; }
    const TString<wchar_t>& GetArguments() const { return m_arguments; }
    const StringList& GetDeviceFilters() const { return m_devices; }
    const StringList& GetModemFilters() const { return m_modems; }
    const StringList& GetDriveFilters() const { return m_drives; }

    bool IsDeviceSupported(const TString<wchar_t>& text) const { return IsSupported(m_devices, text); }
    bool IsModemSupported(const TString<wchar_t>& text) const { return IsSupported(m_modems, text); }
    bool IsDriveSupported(const TString<wchar_t>& text) const { return IsSupported(m_drives, text); }
    // An unfiltered entry reacts to every port.
    bool StartAppOnDeviceFound() const { return m_devices.empty() && m_modems.empty() && m_drives.empty(); }

    // Case-insensitive containment of any entry; an empty list matches nothing.
    static bool IsSupported(const StringList& list, const TString<wchar_t>& text);

    TString<wchar_t> m_executablePath;
    TString<wchar_t> m_arguments;
    StringList m_devices;
    StringList m_modems;
    StringList m_drives;
};

// The directories the configuration is resolved against. The launcher takes
// them from the path singleton; tests give their own.
struct LauncherPaths {
    TString<wchar_t> applicationPath;    // programs of "app_" sections
    TString<wchar_t> pluginsPath;        // libraries of "plg_" sections
    TString<wchar_t> configurationPath;  // where "appstart.ini" lives

    static LauncherPaths FromPathManager();
};

// "appstart.ini" read into the programs to start and the launcher plug-ins.
class AppStartConfiguration {
public:
    using Entries = std::vector<Toolkit::smart_ptr<AppConf>>;

    static const TString<wchar_t> c_strConfigurationFile;  // "appstart.ini"
    static const TString<wchar_t> c_strSectionKey;         // "app_"
    static const TString<wchar_t> c_strPluginSectionKey;   // "plg_"
    static const TString<wchar_t> c_strAppKey;             // "exec"
    static const TString<wchar_t> c_strArgsKey;            // "args"
    static const TString<wchar_t> c_strDeviceKey;          // "dev_"
    static const TString<wchar_t> c_strModemKey;           // "mod_"
    static const TString<wchar_t> c_strDriveKey;           // "drv_"

    // With a start path the file is not read: that program alone is managed.
    explicit AppStartConfiguration(const TString<wchar_t>& startPath);
    AppStartConfiguration(const TString<wchar_t>& startPath, const LauncherPaths& paths);

    const Entries& GetApplications() const { return m_applications; }
    const Entries& GetPlugins() const { return m_plugins; }

    // Appends the values of prefix+"1", prefix+"2", ... up to the first absent key.
    void GetInstancesList(const Toolkit::IniFile& ini, const TString<wchar_t>& section,
                          const TString<wchar_t>& prefix, AppConf::StringList& list) const;

    // An "exec" value must name a file inside its directory: no separator,
    // not "." or "..", not empty.
    static bool IsPlainFileName(const TString<wchar_t>& name);

private:
    void Load(const TString<wchar_t>& startPath, const LauncherPaths& paths);
    // Reads "<prefix>1", "<prefix>2", ... sections; entries without a usable
    // "exec" are logged and left out.
    void ReadSections(const Toolkit::IniFile& ini, const TString<wchar_t>& prefix, const TString<wchar_t>& directory,
                      bool withArguments, Entries& entries) const;

    Entries m_applications;
    Entries m_plugins;
};
