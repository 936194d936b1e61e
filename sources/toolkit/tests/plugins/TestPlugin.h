#pragma once

#include <string>

#include "toolkit/SmartPtr.h"

// What the test plug-ins make and what their factory receives.
struct TestPluginArgument {
    int factoryCalls = 0;
};

class ITestPlugin {
public:
    virtual ~ITestPlugin() = default;
    virtual std::wstring Name() const = 0;
};

using TestPluginFactory = bool (*)(Toolkit::smart_ptr<ITestPlugin>&, TestPluginArgument&);
