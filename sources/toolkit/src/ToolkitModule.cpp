/*
 * Creates and drops the toolkit's process-wide singletons, and ties the module object to the
 * lifetime of the library. A static object at the end calls DllToolkitLoad while it is constructed
 * and DllToolkitUnload while it is destroyed. Between those calls the module is registered with
 * LibModuleManager through one global pointer.
 */
#include "toolkit/ToolkitModule.h"

#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/RestartManagment.h"
#include "toolkit/SingleApplicationInstance.h"
#include "toolkit/SystemInfo.h"
#include "toolkit/Version.h"

Toolkit::ToolkitModule* pToolkitModuleInstance = nullptr;

namespace Toolkit {

void ToolkitModule::Initialize() {
    ILogger::CreateInstance();
    SystemInfo::CreateInstance();
    Version::CreateInstance();
    PathManager::CreateInstance();
    RestartManagment::CreateInstance();
    SingleApplicationInstance::CreateInstance();
}

// Not the reverse of Initialize: the logger goes last so the others may still log.
void ToolkitModule::Release() {
    SingleApplicationInstance::ReleaseInstance();
    PathManager::ReleaseInstance();
    Version::ReleaseInstance();
    SystemInfo::ReleaseInstance();
    RestartManagment::ReleaseInstance();
    ILogger::ReleaseInstance();
}

}  // namespace Toolkit

extern "C" void DllToolkitLoad() {
    pToolkitModuleInstance = new Toolkit::ToolkitModule();
    Toolkit::LibModuleManager::CreateInstance();
    // The manager must exist before it can take the module, so this follows CreateInstance.
    Toolkit::LibModuleManager::GetInstance()->Register(pToolkitModuleInstance);
}

extern "C" void DllToolkitUnload() {
    // Unregistering comes before the delete below, because the manager was given this same bare
    // pointer. Without a manager there is nothing to unregister from.
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(pToolkitModuleInstance);
    Toolkit::LibModuleManager::ReleaseInstance();
    delete pToolkitModuleInstance;
    pToolkitModuleInstance = nullptr;
}

namespace {
// Mapping the library creates the registry; unmapping destroys it.
struct FoundationLifetime {
    FoundationLifetime() { DllToolkitLoad(); }
    ~FoundationLifetime() { DllToolkitUnload(); }
} s_foundationLifetime;
}  // namespace
