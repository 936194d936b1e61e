/*
 * Ties the library's loading and unloading to one module object, which creates the driver and
 * device managers and releases them in reverse order.
 */
#include "handset/DeviceModule.h"

#include "handset/DeviceManager.h"
#include "handset/DriverManager.h"

Devices::DeviceModule* deviceModule = nullptr;

namespace Devices {

void DeviceModule::Initialize() {
    DriverManager::CreateInstance();
    DeviceManager::CreateInstance();
}

void DeviceModule::Release() {
    // Goes first because it waits for the port threads, which look up drivers through
    // DriverManager while they create devices.
    DeviceManager::ReleaseInstance();
    DriverManager::ReleaseInstance();
}

}  // namespace Devices

extern "C" void DlldeviceModuleLoad() {
    deviceModule = new Devices::DeviceModule;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Register(deviceModule);
}

extern "C" void DlldeviceModuleUnload() {
    // A repeated unload, such as an explicit call before the static destructor's, ends here
    // because the pointer is cleared below.
    if (deviceModule == nullptr) return;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(deviceModule);
    delete deviceModule;
    deviceModule = nullptr;
}

namespace {
// Mapping the library registers its module; unmapping unregisters it.
struct DeviceLifetime {
    DeviceLifetime() { DlldeviceModuleLoad(); }
    ~DeviceLifetime() { DlldeviceModuleUnload(); }
} s_deviceLifetime;
}  // namespace
