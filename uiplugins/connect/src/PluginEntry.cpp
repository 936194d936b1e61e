// The file's exports: the plug-in object's factory and the library module,
// registered while the file is mapped.
#include "connectui/IConnect.h"

UIIConnect::LibModule* InternetConnectModule = nullptr;

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin,
                                                                 UIKit::PluginParameters&) {
    plugin = new UIIConnect::IConnect(L"iconnect");
    return plugin.IsValid();
}

extern "C" __attribute__((visibility("default"))) void DllInternetConnectModuleLoad() {
    if (InternetConnectModule != nullptr) return;
    InternetConnectModule = new UIIConnect::LibModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Register(InternetConnectModule);
}

extern "C" __attribute__((visibility("default"))) void DllInternetConnectModuleUnload() {
    if (InternetConnectModule == nullptr) return;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(InternetConnectModule);
    delete InternetConnectModule;
    InternetConnectModule = nullptr;
}

namespace {
struct InternetConnectAutoLoad {
    InternetConnectAutoLoad() { DllInternetConnectModuleLoad(); }
    ~InternetConnectAutoLoad() { DllInternetConnectModuleUnload(); }
} s_autoLoad;
}  // namespace
