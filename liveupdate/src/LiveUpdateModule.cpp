/*
 * Ties the update engine to the library's lifetime: a static object creates and registers the
 * module object on loading, and that object's Initialize and Release create and end the shared
 * Updater.
 */
#include "autoupd/LiveUpdateModule.h"

#include "autoupd/Updater.h"

LiveUpdateLib::LiveUpdateModule* liveUpdateModule = nullptr;

namespace LiveUpdateLib {

void LiveUpdateModule::Initialize() { Updater::CreateInstance(); }

void LiveUpdateModule::Release() { Updater::ReleaseInstance(); }

}  // namespace LiveUpdateLib

extern "C" void DllLiveUpdateModuleLoad() {
    liveUpdateModule = new LiveUpdateLib::LiveUpdateModule;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Register(liveUpdateModule);
}

extern "C" void DllLiveUpdateModuleUnload() {
    // The static object's destructor may follow an explicit unload; the null left by the first
    // call makes the second do nothing.
    if (liveUpdateModule == nullptr) return;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(liveUpdateModule);
    delete liveUpdateModule;
    liveUpdateModule = nullptr;
}

namespace {
// Mapping the library registers its module; unmapping unregisters it.
struct LiveUpdateLifetime {
    LiveUpdateLifetime() { DllLiveUpdateModuleLoad(); }
    ~LiveUpdateLifetime() { DllLiveUpdateModuleUnload(); }
} s_liveUpdateLifetime;
}  // namespace
