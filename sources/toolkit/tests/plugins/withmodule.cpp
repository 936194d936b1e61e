// A plug-in with a module of its own, registered while the file is mapped.
#include "TestPlugin.h"
#include "toolkit/LibModule.h"
#include "toolkit/Logger.h"

namespace {

class TestPluginModule : public Toolkit::LibModule {
public:
    void Initialize() override { TK_LOG(2, L"plugin module initialised"); }
    void Release() override { TK_LOG(2, L"plugin module released"); }
};

// Kept so that the unload function can unregister and delete the very object that was registered.
TestPluginModule* g_module = nullptr;

class Plugin : public ITestPlugin {
public:
    ~Plugin() override { TK_LOG(2, L"destroyed " << Name()); }
    std::wstring Name() const override { return L"withmodule"; }
};

}  // namespace

extern "C" void DllTestPluginModuleLoad() {
    g_module = new TestPluginModule();
    Toolkit::LibModuleManager::GetInstance()->Register(g_module);
}

extern "C" void DllTestPluginModuleUnload() {
    // Unregistering comes before the delete, so the manager never holds a pointer to a freed
    // module.
    Toolkit::LibModuleManager::GetInstance()->Unregister(g_module);
    delete g_module;
    g_module = nullptr;
}

namespace {
// Ties both functions to the mapping of the file: the static object's constructor runs inside
// dlopen, its destructor when the library is unloaded.
struct Lifetime {
    Lifetime() { DllTestPluginModuleLoad(); }
    ~Lifetime() { DllTestPluginModuleUnload(); }
} s_lifetime;
}  // namespace

extern "C" bool GetTestPlugin(Toolkit::smart_ptr<ITestPlugin>& handle, TestPluginArgument& argument) {
    ++argument.factoryCalls;
    handle = new Plugin();
    return true;
}
