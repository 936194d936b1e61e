#include "toolkit/LibModule.h"

#include <wx/init.h>

#include <algorithm>

namespace Toolkit {

LibModuleManager* LibModuleManager::s_pInstance = nullptr;

void LibModuleManager::CreateInstance() {
    if (!s_pInstance) s_pInstance = new LibModuleManager();
}

LibModuleManager* LibModuleManager::GetInstance() { return s_pInstance; }

void LibModuleManager::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

LibModuleManager::Entries::iterator LibModuleManager::Find(LibModule* module) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->module == module) return it;
    }
    return m_entries.end();
}

void LibModuleManager::Register(LibModule* module) {
    MutexLocker lock(m_mutex);
    auto it = Find(module);
    if (it != m_entries.end()) {
        ++it->count;
        return;
    }
    m_entries.push_back(LibModuleContainer{module, 1});
    if (m_initialised) module->Initialize();
}

void LibModuleManager::Unregister(LibModule* module) {
    MutexLocker lock(m_mutex);
    auto it = Find(module);
    // An entry already at 0 waits for its deferred erasure.
    if (it == m_entries.end() || it->count <= 0) return;
    if (--it->count > 0) return;
    if (m_releasing) {
        // The pass walking the list has already released it, or will; erase it after.
        // A module registered again and dropped again in the same pass is marked once.
        if (std::find(m_deferred.begin(), m_deferred.end(), it) == m_deferred.end()) m_deferred.push_back(it);
        return;
    }
    if (m_initialised) module->Release();
    m_entries.erase(it);
}

void LibModuleManager::Initialize(bool initializeWx) {
    MutexLocker lock(m_mutex);
    if (initializeWx) wxInitialize();
    // Modules registered by a module's Initialize are appended and reached by this pass.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) it->module->Initialize();
    m_initialised = true;
}

void LibModuleManager::Release(bool uninitializeWx) {
    std::vector<LibModule*> modules;
    {
        MutexLocker lock(m_mutex);
        m_releasing = true;
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) modules.push_back(it->module);
    }
    // Modules are released without this lock: a module's Release takes its own
    // locks, which another thread may hold while a library it loads registers
    // its module here.
    for (LibModule* module : modules) module->Release();
    MutexLocker lock(m_mutex);
    m_releasing = false;
    for (auto& it : m_deferred) {
        // A module registered again after its count fell to 0 stays listed.
        if (it->count <= 0) m_entries.erase(it);
    }
    m_deferred.clear();
    if (uninitializeWx) wxUninitialize();
    m_initialised = false;
}

std::vector<LibModule*> LibModuleManager::GetModules() const {
    MutexLocker lock(m_mutex);
    std::vector<LibModule*> out;
    for (const auto& e : m_entries) out.push_back(e.module);
    return out;
}

int32_t LibModuleManager::GetRegistrationCount(LibModule* module) const {
    MutexLocker lock(m_mutex);
    for (const auto& e : m_entries) {
        if (e.module == module) return e.count;
    }
    return 0;
}

bool LibModuleManager::IsInitialized() const {
    MutexLocker lock(m_mutex);
    return m_initialised;
}

LibModuleAutoInit::LibModuleAutoInit(bool initializeWx) : m_wx(initializeWx) {
    LibModuleManager::GetInstance()->Initialize(m_wx);
}

LibModuleAutoInit::~LibModuleAutoInit() { LibModuleManager::GetInstance()->Release(m_wx); }

}  // namespace Toolkit
