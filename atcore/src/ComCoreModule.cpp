/*
 * Keeps one module instance for the life of the shared object, created and registered on load,
 * unregistered and deleted on unload. Both entry points may be called again, as s_pModule tells
 * whether there is anything to do.
 */
#include "atcore/ComCoreModule.h"

namespace {
ComCore::ComCoreModule* s_pModule = nullptr;
}

extern "C" void DllcomCoreModuleLoad() {
    if (s_pModule != nullptr) return;
    s_pModule = new ComCore::ComCoreModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Register(s_pModule);
}

extern "C" void DllcomCoreModuleUnload() {
    if (s_pModule == nullptr) return;
    // Unregistering comes before the delete, so the manager is not left with a dangling pointer.
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Unregister(s_pModule);
    delete s_pModule;
    s_pModule = nullptr;
}

namespace {
// Registers the module when the shared object is mapped and removes it when unmapped.
struct ComCoreModuleAutoLoad {
    ComCoreModuleAutoLoad() { DllcomCoreModuleLoad(); }
    ~ComCoreModuleAutoLoad() { DllcomCoreModuleUnload(); }
} s_autoLoad;
}  // namespace
