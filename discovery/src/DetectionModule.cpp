/*
 * Ties the detection singletons to a module object that is registered with LibModuleManager, if
 * there is one, when the library is loaded, and unregistered and deleted when it is unloaded.
 */
#include "portscan/DetectionModule.h"

#include "portscan/Checking.h"
#include "portscan/Discovery.h"
#include "portscan/DiscoveryControl.h"
#include "portscan/DiscoveryPluginManager.h"
#include "portscan/Port.h"

Detection::DetectionModule* detectionModule = nullptr;

namespace Detection {

void DetectionModule::Initialize() {
    PortManager::CreateInstance();
    DiscoveryPluginManager::CreateInstance();
    Discovery::CreateInstance();
    Checking::CreateInstance();
    DiscoveryControl::CreateInstance();
}

// Runs in the reverse order of Initialize, so that Discovery, whose scans use the plugin and port
// managers, is released before them.
void DetectionModule::Release() {
    DiscoveryControl::ReleaseInstance();
    Checking::ReleaseInstance();
    Discovery::ReleaseInstance();
    DiscoveryPluginManager::ReleaseInstance();
    PortManager::ReleaseInstance();
}

}  // namespace Detection

extern "C" void DlldetectionModuleLoad() {
    detectionModule = new Detection::DetectionModule;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Register(detectionModule);
}

extern "C" void DlldetectionModuleUnload() {
    if (detectionModule == nullptr) return;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(detectionModule);
    delete detectionModule;
    // Null marks the module as unloaded, so a second unload, such as the one from the static
    // destructor, does nothing.
    detectionModule = nullptr;
}

namespace {
// Mapping the library registers its module; unmapping unregisters it.
struct DetectionLifetime {
    DetectionLifetime() { DlldetectionModuleLoad(); }
    ~DetectionLifetime() { DlldetectionModuleUnload(); }
} s_detectionLifetime;
}  // namespace
