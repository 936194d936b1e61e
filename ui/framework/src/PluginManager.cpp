#include "skinui/PluginManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "toolkit/Files.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace UIKit {

const TString<wchar_t> PluginLoader::c_strFilter = L"*.plugin";
const TString<wchar_t> PluginLoader::c_strEntry = L"GetPlugin";

namespace {

// Owned by this user or root and writable by no one else.
bool IsTrustedEntry(const TString<wchar_t>& path, bool directory) {
    struct stat st;
    if (lstat(Toolkit::UTF8::ToUTF8(path).c_str(), &st) != 0) return false;
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The loader is given an empty directory (it then loads nothing) unless the
// plug-ins directory can be trusted.
TString<wchar_t> TrustedDirectory() {
    const TString<wchar_t> directory = PluginLoader::Directory();
    if (directory.empty()) return directory;
    if (!Toolkit::PathManager::DirExists(directory)) return TString<wchar_t>();
    if (!PluginLoader::IsTrustedDirectory(directory)) {
        TK_LOG(0, L"Plugins directory is writable by other users, no plugin loaded : " << directory);
        return TString<wchar_t>();
    }
    return directory;
}

}  // namespace

PluginLoader::PluginLoader(PluginParameters& parameters)
    : Toolkit::IPluginLoader<Plugin, PluginParameters>(c_strFilter, c_strEntry, parameters, TrustedDirectory()) {}

TString<wchar_t> PluginLoader::Directory() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    return paths.IsValid() ? paths->GetApplicationPluginsPath() : TString<wchar_t>();
}

bool PluginLoader::IsTrustedDirectory(const TString<wchar_t>& directory) {
    if (!IsTrustedEntry(directory, true)) return false;
    std::vector<TString<wchar_t>> names;
    Toolkit::Directory(directory).GetFiles(c_strFilter, names);
    for (const auto& name : names) {
        TString<wchar_t> path;
        Toolkit::PathManager::AppendPath(path, directory, name);
        if (!IsTrustedEntry(path, false)) return false;
    }
    return true;
}

UIKIT_SINGLETON_DEFINE(PluginManager)

PluginManager::~PluginManager() = default;

TString<wchar_t> PluginManager::KeyOf(const Plugin& plugin) {
    return TString<wchar_t>(std::to_wstring(static_cast<unsigned int>(plugin.Id()))) + plugin.Name();
}

void PluginManager::Load() {
    Toolkit::smart_ptr<Appearance> appearance;
    if (Appearance::s_pInstance) appearance = Appearance::GetInstance();
    PluginParameters parameters(nullptr, appearance);
    PluginLoader loader(parameters);
    for (Toolkit::smart_ptr<Plugin> plugin : loader.GetPlugins()) {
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
            plugin->Deactivate();
            plugin->Activate();
            continue;
        }
        m_plugins.emplace(key, plugin);
    }
}

void PluginManager::Unload() {
    for (auto& entry : m_plugins) entry.second->Deactivate();
}

}  // namespace UIKit
