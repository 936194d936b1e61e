/*
 * Ties the profile and statistics managers to the life of the library. A static object registers
 * one module with the module manager on loading and removes it on unloading; the module's
 * Initialize and Release create and drop both managers.
 */
#include "connmgr/LibConnectionModule.h"

#include "connmgr/ConnectionProfilesManager.h"
#include "connmgr/ConnectionStatisticsManager.h"

namespace Connection {

void LibConnectionModule::Initialize() {
    ConnectionProfilesManager::CreateInstance();
    ConnectionStatisticsManager::CreateInstance();
}

void LibConnectionModule::Release() {
    // Released in the reverse order of creation.
    ConnectionStatisticsManager::ReleaseInstance();
    ConnectionProfilesManager::ReleaseInstance();
}

}  // namespace Connection

namespace {
Connection::LibConnectionModule* s_pModule = nullptr;
}

extern "C" __attribute__((visibility("default"))) void DllconnectionModuleLoad() {
    // The static object below also calls this, so a second call must not register another module.
    if (s_pModule != nullptr) return;
    s_pModule = new Connection::LibConnectionModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Register(s_pModule);
}

extern "C" __attribute__((visibility("default"))) void DllconnectionModuleUnload() {
    if (s_pModule == nullptr) return;
    // Unregistered before the delete, so the manager is not left with a dangling pointer. The
    // manager itself may already be gone.
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Unregister(s_pModule);
    delete s_pModule;
    s_pModule = nullptr;
}

namespace {
// Registers the module when the library is mapped and removes it when unmapped.
struct ConnectionModuleAutoLoad {
    ConnectionModuleAutoLoad() { DllconnectionModuleLoad(); }
    ~ConnectionModuleAutoLoad() { DllconnectionModuleUnload(); }
} s_autoLoad;
}  // namespace
