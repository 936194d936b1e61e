/*
 * Holds the plug-ins of the discovery subsystem in one shared instance, together with the
 * discoverers and checkers they supply. The stored checkers serve as prototypes:
 * IChecker::CreateInstance goes through them in list order and probes with a fresh object from
 * Create, so the stored ones keep no probe results.
 */
#pragma once

#include <vector>

#include "portscan/Plugin.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Detection {

// Loads every "*Discovery*.plugin" of the plug-ins directory and keeps their
// discoverers and checkers until Unload.
class DiscoveryPluginManager {
public:
    static const TString<wchar_t> c_strEntryPoint;   // "GetDiscoveryPlugin"
    static const TString<wchar_t> c_strFilePattern;  // "*Discovery*.plugin"

    static void CreateInstance();
    static Toolkit::smart_ptr<DiscoveryPluginManager> GetInstance();
    static void ReleaseInstance();

    DiscoveryPluginManager() = default;
    virtual ~DiscoveryPluginManager();
    DiscoveryPluginManager(const DiscoveryPluginManager&) = delete;
    DiscoveryPluginManager& operator=(const DiscoveryPluginManager&) = delete;

    void Load();
    void Unload();

    // This getter and the next hand out references to the member vectors, not copies, so a caller
    // must not keep one across an Unload.
    const std::vector<Toolkit::smart_ptr<IDiscoverer>>& GetDiscoverers() const { return m_discoverers; }
    const std::vector<Toolkit::smart_ptr<IChecker>>& GetCheckers() const { return m_checkers; }

private:
    std::vector<Toolkit::smart_ptr<DiscoveryPlugin>> m_plugins;
    std::vector<Toolkit::smart_ptr<IDiscoverer>> m_discoverers;
    std::vector<Toolkit::smart_ptr<IChecker>> m_checkers;

    static Toolkit::smart_ptr<DiscoveryPluginManager>* s_pInstance;
};

}  // namespace Detection
