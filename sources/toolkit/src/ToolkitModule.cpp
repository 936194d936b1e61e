#include "toolkit/ToolkitModule.h"

#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"

// The other toolkit singletons join the module as their headers land.
#if __has_include("toolkit/SystemInfo.h")
#include "toolkit/SystemInfo.h"
#define TK_HAVE_SYSTEMINFO 1
#endif
#if __has_include("toolkit/Version.h")
#include "toolkit/Version.h"
#define TK_HAVE_VERSION 1
#endif
#if __has_include("toolkit/RestartManagment.h")
#include "toolkit/RestartManagment.h"
#define TK_HAVE_RESTART 1
#endif
#if __has_include("toolkit/SingleApplicationInstance.h")
#include "toolkit/SingleApplicationInstance.h"
#define TK_HAVE_SINGLEINSTANCE 1
#endif

Toolkit::ToolkitModule* pToolkitModuleInstance = nullptr;

namespace Toolkit {

void ToolkitModule::Initialize() {
    ILogger::CreateInstance();
#ifdef TK_HAVE_SYSTEMINFO
    SystemInfo::CreateInstance();
#endif
#ifdef TK_HAVE_VERSION
    Version::CreateInstance();
#endif
    PathManager::CreateInstance();
#ifdef TK_HAVE_RESTART
    RestartManagment::CreateInstance();
#endif
#ifdef TK_HAVE_SINGLEINSTANCE
    SingleApplicationInstance::CreateInstance();
#endif
}

// Not the reverse of Initialize: the logger goes last so the others may still log.
void ToolkitModule::Release() {
#ifdef TK_HAVE_SINGLEINSTANCE
    SingleApplicationInstance::ReleaseInstance();
#endif
    PathManager::ReleaseInstance();
#ifdef TK_HAVE_VERSION
    Version::ReleaseInstance();
#endif
#ifdef TK_HAVE_SYSTEMINFO
    SystemInfo::ReleaseInstance();
#endif
#ifdef TK_HAVE_RESTART
    RestartManagment::ReleaseInstance();
#endif
    ILogger::ReleaseInstance();
}

}  // namespace Toolkit

extern "C" void DllToolkitLoad() {
    pToolkitModuleInstance = new Toolkit::ToolkitModule();
    Toolkit::LibModuleManager::CreateInstance();
    Toolkit::LibModuleManager::GetInstance()->Register(pToolkitModuleInstance);
}

extern "C" void DllToolkitUnload() {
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
