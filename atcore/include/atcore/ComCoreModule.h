#pragma once

#include "toolkit/LibModule.h"

namespace ComCore {

// The library's module; the library keeps no singletons, so there is nothing
// to create or release.
class ComCoreModule : public Toolkit::LibModule {
public:
    void Initialize() override {}
    void Release() override {}
};

}  // namespace ComCore

extern "C" {
void DllcomCoreModuleLoad();
void DllcomCoreModuleUnload();
}
