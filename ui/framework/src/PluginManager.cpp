/*
 * Loads the plug-ins found in the application's plug-in directory, activates them and keeps the
 * valid ones in a map under a key made of id and name. Unload deactivates the kept ones.
 */
#include "skinui/PluginManager.h"

#include <string>

#include "toolkit/Files.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace UIKit {

const TString<wchar_t> PluginLoader::c_strFilter = L"*.plugin";
const TString<wchar_t> PluginLoader::c_strEntry = L"GetPlugin";

PluginLoader::PluginLoader() : Toolkit::IPluginLoader<Plugin>(c_strFilter, c_strEntry, Directory()) {}

TString<wchar_t> PluginLoader::Directory() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    return paths.IsValid() ? paths->GetApplicationPluginsPath() : TString<wchar_t>();
}

UIKIT_SINGLETON_DEFINE(PluginManager)

PluginManager::~PluginManager() = default;

// The id is written as a number in front of the name: id 3 with the name Home gives 3Home.
TString<wchar_t> PluginManager::KeyOf(const Plugin& plugin) {
    return TString<wchar_t>(std::to_wstring(static_cast<unsigned int>(plugin.Id()))) + plugin.Name();
}

void PluginManager::Load() {
    PluginLoader loader;
    for (Toolkit::smart_ptr<Plugin> plugin : loader.GetPlugins()) {
        // Activation comes before the validity test, so a plug-in that turns out invalid has to be
        // deactivated again before it is dropped.
        plugin->Activate();
        if (!plugin->IsValid()) {
            TK_LOG(1, L"Invalid plugin detected");
            plugin->Deactivate();
            continue;
        }
        const TString<wchar_t> key = KeyOf(*plugin);
        auto known = m_plugins.find(key);
        if (known != m_plugins.end()) {
            // The earlier one's generators and transitions would outlive its
            // library: it gives them back first. Keys both registered were
            // kept for the earlier one, so the later one registers again.
            TK_LOG(1, L"Plugin KEY[" << key << L"] loaded twice, the later one is kept");
            known->second->Deactivate();
            known->second = plugin;
            // At this point the later plug-in has been activated while the earlier one still held
            // the shared keys; only a second activation, after the earlier one let go, can
            // register them.
            plugin->Deactivate();
            plugin->Activate();
            continue;
        }
        m_plugins.emplace(key, plugin);
    }
}

void PluginManager::Unload() {
    // The entries stay in the map, so the handles to the plug-ins are still held after this.
    for (auto& entry : m_plugins) entry.second->Deactivate();
}

}  // namespace UIKit
