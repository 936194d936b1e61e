#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "toolkit/Mutex.h"

namespace Toolkit {

// A library's module: Initialize creates the library's singletons, Release frees them.
class LibModule {
public:
    virtual ~LibModule() = default;
    virtual void Initialize() = 0;
    virtual void Release() = 0;
};

// The process registry of modules. Created and destroyed by the foundation
// library alone; every other library only registers and unregisters.
class LibModuleManager {
public:
    struct LibModuleContainer {
        LibModule* module;
        int32_t count;
    };

    static void CreateInstance();
    static LibModuleManager* GetInstance();
    static void ReleaseInstance();

    void Register(LibModule* module);
    void Unregister(LibModule* module);
    void Initialize(bool initializeWx);
    void Release(bool uninitializeWx);

    // Read access for diagnostics and tests.
    std::vector<LibModule*> GetModules() const;
    int32_t GetRegistrationCount(LibModule* module) const;
    bool IsInitialized() const;

    LibModuleManager(const LibModuleManager&) = delete;
    LibModuleManager& operator=(const LibModuleManager&) = delete;

private:
    LibModuleManager() = default;
    ~LibModuleManager() = default;

    using Entries = std::list<LibModuleContainer>;
    Entries::iterator Find(LibModule* module);

    Entries m_entries;
    Mutex m_mutex;
    bool m_initialised = false;
    bool m_releasing = false;
    std::vector<Entries::iterator> m_deferred;

    static LibModuleManager* s_pInstance;
};

// Initialises every registered module for its lifetime.
class LibModuleAutoInit {
public:
    explicit LibModuleAutoInit(bool initializeWx);
    ~LibModuleAutoInit();
    LibModuleAutoInit(const LibModuleAutoInit&) = delete;
    LibModuleAutoInit& operator=(const LibModuleAutoInit&) = delete;

private:
    bool m_wx;
};

}  // namespace Toolkit
