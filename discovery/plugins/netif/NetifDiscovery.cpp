/*
 * Lists the network interfaces of the sysfs class "net" as ports and exports the plug-in that
 * supplies this discoverer. Begin opens the class walk, FindNext advances it to the next interface
 * backed by a device and claims a port id for it, and End or the destructor closes the walk.
 */
#include <sysfs/libsysfs.h>

#include <cstdlib>
#include <cstring>

#include "portscan/Plugin.h"
#include "portscan/SysfsClassWalk.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace Detection {

// Every network interface that has a device in sysfs, as a port of kind 5.
class LinuxNdisDeviceDiscoverer : public IDiscoverer {
public:
    static const TString<char> c_strClassName;

    LinuxNdisDeviceDiscoverer() : IDiscoverer(DiscoveryControl::c_nNetworkInterfaces) {}
    ~LinuxNdisDeviceDiscoverer() override { End(); }

    bool Begin() override { return m_walk.Open(c_strClassName); }

    // The status is filled step by step and is not cleared when a device is skipped, so its
    // contents count only when the result is true.
    bool FindNext(unsigned short* port, PortStatus* status) override {
        *port = 0;
        while (sysfs_class_device* classDevice = m_walk.Next()) {
            // Virtual interfaces such as the loopback have no device.
            sysfs_device* device = sysfs_get_classdev_device(classDevice);
            if (device == nullptr) continue;
            // This is a bare interface name such as "eth0", not a path below the device root.
            status->devicePath = Toolkit::UTF8::ToUNICODE(TString<char>(classDevice->name));
            dlist* attributes = sysfs_get_classdev_attributes(classDevice);
            if (attributes == nullptr) continue;
            // Network interfaces normally have no "dev" attribute: 0.
            unsigned number = GetDeviceNumber(attributes);
            GetDeviceInstancePath(device, status->devicePath, number, status->instancePath);
            return ClaimPort(device, PortKindNetwork, status, port);
        }
        return false;
    }

    bool End() override { return m_walk.Close(); }

private:
    SysfsClassWalk m_walk;
};

const TString<char> LinuxNdisDeviceDiscoverer::c_strClassName = "net";

class DiscoveryNdisPlugin : public DiscoveryPlugin {
public:
    void GetDiscoverers(std::vector<Toolkit::smart_ptr<IDiscoverer>>& discoverers) const override {
        discoverers.push_back(Toolkit::smart_ptr<IDiscoverer>(new LinuxNdisDeviceDiscoverer));
    }
    // With no checker supplied here, a port whose protocol finds none elsewhere is announced once
    // without a probe by CheckingOperation::DoOperation.
    void GetCheckers(std::vector<Toolkit::smart_ptr<IChecker>>&) const override {}
};

}  // namespace Detection

// C linkage keeps the exported name unmangled, so it can be looked up as plain text. The serial
// plug-in exports the same name, so the two must be built as separate libraries.
extern "C" bool GetDiscoveryPlugin(Toolkit::smart_ptr<Detection::DiscoveryPlugin>& plugin, int& /*argument*/) {
    plugin = new Detection::DiscoveryNdisPlugin;
    return true;
}
