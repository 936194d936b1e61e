#pragma once

#include "toolkit/LibModule.h"

namespace Devices {

// Creates the device database reader, then the device manager; releases them
// in the reverse order.
class DeviceModule : public Toolkit::LibModule {
public:
    ~DeviceModule() override = default;
    void Initialize() override;
    void Release() override;
};

}  // namespace Devices

extern "C" void DlldeviceModuleLoad();
extern "C" void DlldeviceModuleUnload();
