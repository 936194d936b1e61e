#pragma once

#include "toolkit/LibModule.h"

namespace LiveUpdateLib {

// Creates the update engine when the module manager initialises.
class LiveUpdateModule : public Toolkit::LibModule {
public:
    void Initialize() override;
    void Release() override;
};

}  // namespace LiveUpdateLib

extern "C" void DllLiveUpdateModuleLoad();
extern "C" void DllLiveUpdateModuleUnload();
