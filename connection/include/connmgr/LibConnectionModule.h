#pragma once

#include "toolkit/LibModule.h"

namespace Connection {

// The library's module: makes the profiles and statistics managers when the
// application initialises its modules and releases them at exit.
class LibConnectionModule : public Toolkit::LibModule {
public:
    ~LibConnectionModule() override = default;
    void Initialize() override;
    void Release() override;
};

}  // namespace Connection

// Called when the library is mapped and unmapped.
extern "C" {
void DllconnectionModuleLoad();
void DllconnectionModuleUnload();
}
