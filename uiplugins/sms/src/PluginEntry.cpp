#include "smsui/Plugin.h"

namespace {
UISMS::LibModule* UISMSModule = nullptr;
}

extern "C" void DllUISMSModuleLoad() {
    UISMSModule = new UISMS::LibModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Register(UISMSModule);
}

extern "C" void DllUISMSModuleUnload() {
    if (UISMSModule == nullptr) return;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Unregister(UISMSModule);
    delete UISMSModule;
    UISMSModule = nullptr;
}

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin,
                                                                 UIKit::PluginParameters&) {
    plugin = new UISMS::SMS();
    return plugin.IsValid();
}

namespace {
// Mapping the plug-in registers its module; unmapping unregisters it.
struct PluginLifetime {
    PluginLifetime() { DllUISMSModuleLoad(); }
    ~PluginLifetime() { DllUISMSModuleUnload(); }
} s_lifetime;
}  // namespace
