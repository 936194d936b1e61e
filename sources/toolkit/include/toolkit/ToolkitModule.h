#pragma once

#include "toolkit/LibModule.h"

namespace Toolkit {

// The foundation library's module: creates and releases the toolkit's singletons.
class ToolkitModule : public LibModule {
public:
    ~ToolkitModule() override = default;
    void Initialize() override;
    void Release() override;
};

}  // namespace Toolkit

extern Toolkit::ToolkitModule* pToolkitModuleInstance;

// Called by the foundation library's own static initialisation and destruction.
extern "C" {
void DllToolkitLoad();
void DllToolkitUnload();
}
