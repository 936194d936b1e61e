#pragma once

#include "toolkit/LibModule.h"

namespace Detection {

// Creates the port-discovery singletons when the module manager initialises.
class DetectionModule : public Toolkit::LibModule {
public:
    ~DetectionModule() override = default;
    void Initialize() override;
    void Release() override;
};

}  // namespace Detection

extern "C" void DlldetectionModuleLoad();
extern "C" void DlldetectionModuleUnload();
