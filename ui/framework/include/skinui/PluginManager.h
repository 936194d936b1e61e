#pragma once

#include <map>

#include "skinui/Plugin.h"
#include "skinui/UISingleton.h"
#include "toolkit/PluginLoader.h"

namespace UIKit {

// Loads every "*.plugin" of the application's plug-ins directory and asks
// its "GetPlugin" entry for the plug-in object; the toolkit's loader skips
// what another user could have changed.
class PluginLoader : public Toolkit::IPluginLoader<Plugin> {
public:
    static const TString<wchar_t> c_strFilter;  // "*.plugin"
    static const TString<wchar_t> c_strEntry;   // "GetPlugin"

    PluginLoader();

    // The plug-ins directory of the installation (the path singleton's).
    static TString<wchar_t> Directory();
};

// The activated UI plug-ins by key: the id in decimal followed by the name.
class PluginManager {
    UIKIT_SINGLETON_DECLARE(PluginManager)

public:
    using PluginMap = std::map<TString<wchar_t>, Toolkit::smart_ptr<Plugin>>;

    PluginManager() = default;
    ~PluginManager();

    // Loads and activates every plug-in once; invalid ones are deactivated
    // and dropped. Of two valid plug-ins with the same key the later is kept;
    // the earlier is deactivated before it goes, and the later activated
    // again so that its registrations stand.
    void Load();
    // Deactivates every plug-in, in key order; they stay held.
    void Unload();
    const PluginMap& Plugins() const { return m_plugins; }

    static TString<wchar_t> KeyOf(const Plugin& plugin);

private:
    PluginMap m_plugins;
};

}  // namespace UIKit
