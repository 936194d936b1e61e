// A plug-in whose factory makes one object; the object logs its destruction,
// which must run before the library is unmapped.
#include "TestPlugin.h"
#include "toolkit/Logger.h"

namespace {
class Plugin : public ITestPlugin {
public:
    ~Plugin() override { TK_LOG(2, L"destroyed " << Name()); }
    std::wstring Name() const override { return L"" TEST_PLUGIN_NAME; }
};
}  // namespace

extern "C" bool GetTestPlugin(Toolkit::smart_ptr<ITestPlugin>& handle, TestPluginArgument& argument) {
    ++argument.factoryCalls;
    handle = new Plugin();
    return true;
}
