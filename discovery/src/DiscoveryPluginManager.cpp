/*
 * Loads the discovery plug-ins and holds the discoverers and checkers they supply. Load finds the
 * plug-ins by file pattern and entry point in the application's plug-ins directory, keeps handles
 * to them and collects their objects into two shared lists. Unload empties the lists and lets the
 * plug-ins go; the destructor runs it too.
 */
#include "portscan/DiscoveryPluginManager.h"

#include "toolkit/PluginLoader.h"
#include "toolkit/PathManager.h"
#include "toolkit/InstanceSlot.h"

namespace Detection {

namespace {

// The loader of discovery plug-ins: integer argument 0.
class DiscoveryPluginLoader : public Toolkit::IPluginLoader<DiscoveryPlugin, int> {
public:
    static int c_nDefaultArg;
    DiscoveryPluginLoader(const TString<wchar_t>& pattern, const TString<wchar_t>& entryPoint,
                          const TString<wchar_t>& directory)
        : Toolkit::IPluginLoader<DiscoveryPlugin, int>(pattern, entryPoint, c_nDefaultArg, directory) {}
};

int DiscoveryPluginLoader::c_nDefaultArg = 0;

}  // namespace

const TString<wchar_t> DiscoveryPluginManager::c_strEntryPoint = L"GetDiscoveryPlugin";
// A plug-in needs both the file name and the exported function: SerialDiscovery.plugin fits this
// pattern and is then asked for GetDiscoveryPlugin.
const TString<wchar_t> DiscoveryPluginManager::c_strFilePattern = L"*Discovery*.plugin";
Toolkit::smart_ptr<DiscoveryPluginManager>* DiscoveryPluginManager::s_pInstance = nullptr;

void DiscoveryPluginManager::CreateInstance() {
    if (!Toolkit::IsInstalled(s_pInstance))
        Toolkit::InstallInstance(s_pInstance,
                                 new Toolkit::smart_ptr<DiscoveryPluginManager>(new DiscoveryPluginManager));
}

Toolkit::smart_ptr<DiscoveryPluginManager> DiscoveryPluginManager::GetInstance() {
    return Toolkit::CopyInstance(s_pInstance);
}

void DiscoveryPluginManager::ReleaseInstance() {
    delete Toolkit::TakeInstance(s_pInstance);
}

DiscoveryPluginManager::~DiscoveryPluginManager() { Unload(); }

void DiscoveryPluginManager::Load() {
    m_plugins.clear();
    {
        DiscoveryPluginLoader loader(c_strFilePattern, c_strEntryPoint,
                                     Toolkit::PathManager::GetInstance()->GetApplicationPluginsPath());
        const auto& plugins = loader.GetPlugins();
        // The handles are copied because the loader ends with this block; from then on m_plugins
        // holds the plug-ins.
        m_plugins.assign(plugins.begin(), plugins.end());
    }
    m_discoverers.clear();
    m_checkers.clear();
    for (const auto& plugin : m_plugins) {
        // Each plug-in gets the same two vectors, so it has to append and leave the entries of
        // earlier plug-ins alone.
        plugin->GetDiscoverers(m_discoverers);
        plugin->GetCheckers(m_checkers);
    }
}

void DiscoveryPluginManager::Unload() {
    // Objects made by a plug-in's code go before the plug-in whose release unmaps it.
    m_checkers.clear();
    m_discoverers.clear();
    m_plugins.clear();
}

}  // namespace Detection
