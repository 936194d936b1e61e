// A plug-in whose factory makes nothing.
#include "TestPlugin.h"

extern "C" bool GetTestPlugin(Toolkit::smart_ptr<ITestPlugin>&, TestPluginArgument& argument) {
    ++argument.factoryCalls;
    return false;
}
