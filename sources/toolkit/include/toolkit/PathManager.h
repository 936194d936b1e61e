#pragma once

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Toolkit {

// Where the application lives and keeps its files, computed once from the
// standard directories with the build's installation prefix.
class PathManager {
public:
    static const TString<wchar_t> c_strConfigurationFolderName;  // "config"
    static const TString<wchar_t> c_strRessourcesFolderName;     // "ressources"
    static const TString<wchar_t> c_strAppearancesFolderName;    // "ressources"
    static const TString<wchar_t> c_strPluginsFolderName;        // "plugins"

    static void CreateInstance();
    static void ReleaseInstance();
    // An empty handle before CreateInstance and after ReleaseInstance.
    static smart_ptr<PathManager> GetInstance();

    // Paths of the running executable.
    PathManager();
    // The same rules applied to another executable path.
    explicit PathManager(const TString<wchar_t>& executablePath);

    const TString<wchar_t>& GetApplicationName() const { return m_applicationName; }
    const TString<wchar_t>& GetApplicationPath() const { return m_applicationPath; }
    const TString<wchar_t>& GetConfigurationPath() const { return m_configurationPath; }
    const TString<wchar_t>& GetApplicationDataPath() const { return m_applicationDataPath; }
    const TString<wchar_t>& GetApplicationRessourcesPath() const { return m_ressourcesPath; }
    const TString<wchar_t>& GetApplicationAppearancesPath() const { return m_appearancesPath; }
    const TString<wchar_t>& GetApplicationPluginsPath() const { return m_pluginsPath; }
    const TString<wchar_t>& GetMassStorageDataPath() const { return m_massStorageDataPath; }
    const TString<wchar_t>& GetPathSeparator() const { return m_pathSeparator; }
    const TString<wchar_t>& GetApplicationUniqueName() const { return m_uniqueName; }

    // Asked afresh at every call.
    TString<wchar_t> GetDataDir() const;
    TString<wchar_t> GetUserLocalDataDir() const;
    TString<wchar_t> GetTempDir() const;
    // A folder of this user alone for sockets and transient files:
    // $XDG_RUNTIME_DIR when it is this user's and closed to others, else a
    // per-user folder under the temporary directory made 0700. Empty when
    // none can be had (the reason is logged).
    TString<wchar_t> GetPrivateRuntimeDir() const;

    void SetApplicationDataPath(const TString<wchar_t>& path);
    void SetApplicationRessourcesPath(const TString<wchar_t>& path);
    void SetMassStorageDataPath(const TString<wchar_t>& path);
    // Where the shipped databases are read; tests and the demo point it into the build tree.
    void SetConfigurationPath(const TString<wchar_t>& path);
    // Where the appearance packs are looked for; tests and the demo point it into the build tree.
    void SetApplicationAppearancesPath(const TString<wchar_t>& path);
    void RebuildDependentPathes();

    // The installation prefix the build was configured with ("/usr" by default).
    static TString<wchar_t> GetInstallPrefix();

    static void AppendPath(TString<wchar_t>& path, const TString<wchar_t>& part);
    static void AppendPath(TString<wchar_t>& result, const TString<wchar_t>& base, const TString<wchar_t>& part);
    static void SplitPath(const TString<wchar_t>& path, TString<wchar_t>& volume, TString<wchar_t>& directory,
                          TString<wchar_t>& name, TString<wchar_t>& extension);
    static bool FileExists(const TString<wchar_t>& path);
    static bool DirExists(const TString<wchar_t>& path);
    static bool Exists(const TString<wchar_t>& path);

private:
    void Build(const TString<wchar_t>& executablePath);

    TString<wchar_t> m_applicationName;
    TString<wchar_t> m_configurationPath;
    TString<wchar_t> m_applicationDataPath;
    TString<wchar_t> m_applicationPath;
    TString<wchar_t> m_ressourcesPath;
    TString<wchar_t> m_appearancesPath;
    TString<wchar_t> m_pluginsPath;
    TString<wchar_t> m_pathSeparator;
    TString<wchar_t> m_massStorageDataPath;
    TString<wchar_t> m_uniqueName;

    static smart_ptr<PathManager>* s_pInstance;
};

}  // namespace Toolkit
