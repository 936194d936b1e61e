/*
 * Creates the encoding module and registers it with the module manager when the library loads,
 * then reverses both at unload. The null checks on the shared pointer make repeated load or unload
 * calls do nothing.
 */
#include "encoding/EncodingModule.h"

namespace {

Encoding::EncodingModule* s_module = nullptr;

// Registers the module when the library is mapped and removes it when unmapped.
struct AutoRegister {
    AutoRegister() { DllencodingModuleLoad(); }
    ~AutoRegister() { DllencodingModuleUnload(); }
};
AutoRegister s_autoRegister;

}  // namespace

extern "C" __attribute__((visibility("default"))) void DllencodingModuleLoad() {
    if (s_module != nullptr) return;
    s_module = new Encoding::EncodingModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Register(s_module);
}

extern "C" __attribute__((visibility("default"))) void DllencodingModuleUnload() {
    if (s_module == nullptr) return;
    // Unregistering comes before the delete, while the pointer is still valid.
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Unregister(s_module);
    delete s_module;
    s_module = nullptr;
}
