// The back-end entries the device layer looks up by name.
#include "devinfo/DeviceInfo.h"
#include "devinfo/NetworkMgr.h"

// C linkage keeps the name unmangled and default visibility exports it, so a lookup by name can
// find it. The caller's handle owns the new object.
extern "C" __attribute__((visibility("default"))) bool GetDeviceInfoPlugin(
    Toolkit::smart_ptr<Devices::DeviceInfoPlugin>& handle, Devices::Device& device) {
    handle = new Devices::DeviceInfo(device);
    return true;
}

extern "C" __attribute__((visibility("default"))) bool GetNetworkPlugin(
    Toolkit::smart_ptr<Devices::NetworkManager>& handle, Devices::Device& device) {
    handle = new Devices::NetworkMgr(device);
    return true;
}
