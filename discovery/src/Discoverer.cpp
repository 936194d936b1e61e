/*
 * Helpers for discoverers that find devices through sysfs: they build a device's instance path,
 * read its device number and claim a port for it. The instance path must be in the status before
 * ClaimPort is called, because the port is chosen by it. The USB layout produced here is the one
 * SplitInstancePath and GetDeviceRootIdentifier take apart.
 */
#include <sys/sysmacros.h>
#include <sysfs/libsysfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portscan/Plugin.h"
#include "portscan/Seams.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace Detection {

// The hex fields are zero-padded: vendor 0x1A2B, product 0x3C4D, interface 2 and suffix
// "42496_ttyACM0" give "USB\VID_1A2B&PID_3C4D&MI_02\42496_ttyACM0".
void IDiscoverer::MakeUsbDeviceInstancePath(TString<wchar_t>& instancePath, unsigned short vendorId,
                                            unsigned short productId, unsigned short interfaceNumber,
                                            const TString<wchar_t>& suffix) {
    wchar_t buf[64];
    swprintf(buf, sizeof buf / sizeof buf[0], L"USB\\VID_%04X&PID_%04X&MI_%02X\\", vendorId, productId,
             interfaceNumber);
    instancePath = TString<wchar_t>(buf) + suffix;
}

// Strips the device root: with root "/dev", "/dev/ttyACM0" becomes "ttyACM0". A path that matches
// neither form is returned whole.
TString<wchar_t> IDiscoverer::GetNodeSuffix(const TString<wchar_t>& devicePath) {
    TString<wchar_t> root = GetDeviceRoot() + L"/";
    if (devicePath.compare(0, root.size(), root) == 0) return TString<wchar_t>(devicePath.substr(root.size()));
    if (devicePath.find(L"/dev/") != TString<wchar_t>::npos && devicePath.size() >= 5)
        return TString<wchar_t>(devicePath.substr(5));
    return devicePath;
}

// Reads a "major:minor" text, so "166:0" gives makedev(166, 0) = 42496. Returns 0 if the attribute
// is absent, has no value or has no colon.
unsigned int IDiscoverer::GetDeviceNumber(dlist* attributes) {
    sysfs_attribute* attribute = nullptr;
    dlist_for_each_data(attributes, attribute, sysfs_attribute) {
        if (strncmp(attribute->name, "dev", 3) != 0) continue;
        const char* value = attribute->value ? attribute->value : "";
        const char* colon = strchr(value, ':');
        if (colon == nullptr) return 0;
        // makedev, not major<<8|minor: the two agree only for minors below 256.
        return static_cast<unsigned int>(
            makedev(static_cast<unsigned>(atoi(value)), static_cast<unsigned>(atoi(colon + 1))));
    }
    return 0;
}

void IDiscoverer::GetDeviceInstancePath(sysfs_device* device, const TString<wchar_t>& devicePath,
                                        unsigned int deviceNumber, TString<wchar_t>& instancePath) {
    dlist* attributes = device ? sysfs_get_device_attributes(device) : nullptr;
    if (attributes == nullptr) {
        // Without attributes there are no USB ids to build from, so the device path itself
        // identifies the device.
        instancePath = devicePath;
        return;
    }
    unsigned long vendorId = 0, productId = 0, interfaceNumber = 0;
    sysfs_attribute* attribute = nullptr;
    dlist_for_each_data(attributes, attribute, sysfs_attribute) {
        if (attribute->value == nullptr) continue;
        if (strncmp(attribute->name, "bInterfaceNumber", 16) == 0) {
            // sysfs writes the interface number in hexadecimal ("0a").
            interfaceNumber = strtoul(attribute->value, nullptr, 16);
        } else if (strncmp(attribute->name, "modalias", 6) == 0) {
            // The modalias has the form "usb:v1A2Bp3C4D...": four digits follow the 'v', then a
            // 'p', then four more, hence the offsets 1 and 6. If it is too short, both ids stay 0.
            const char* v = strchr(attribute->value, 'v');
            if (v != nullptr && strlen(v) > 10) {
                char vendor[5] = {}, product[5] = {};
                memcpy(vendor, v + 1, 4);
                memcpy(product, v + 6, 4);
                vendorId = strtoul(vendor, nullptr, 16);
                productId = strtoul(product, nullptr, 16);
            }
        }
    }
    TString<wchar_t> suffix = TString<wchar_t>(std::to_wstring(deviceNumber)) + L"_" + GetNodeSuffix(devicePath);
    MakeUsbDeviceInstancePath(instancePath, static_cast<unsigned short>(vendorId),
                              static_cast<unsigned short>(productId), static_cast<unsigned short>(interfaceNumber),
                              suffix);
}

// Id 0 means no port is free; status and *port are then left unchanged and the caller gets false.
bool IDiscoverer::ClaimPort(sysfs_device* device, PortKind kind, PortStatus* status, unsigned short* port) {
    unsigned short id = PortManager::GetInstance()->FindFreePortInRange(PortManager::ComPortsRange, status->instancePath);
    if (id == 0) {
        TK_LOG(1, L"Unable to find a free port for found device, we will handle it later...");
        return false;
    }
    status->kind = kind;
    sysfs_device* parent = sysfs_get_device_parent(device);
    // A device without a parent stands as its own parent.
    status->parentPath = parent ? Toolkit::UTF8::ToUNICODE(TString<char>(parent->name)) : status->instancePath;
    *port = id;
    return true;
}

// "USB\VID_1A2B&PID_3C4D&MI_02\x" gives "VID_1A2B&PID_3C4D", so the interfaces of one device share
// an identifier. The result is empty if there is no backslash or no '&' after it.
void IDiscoverer::GetDeviceRootIdentifier(const TString<wchar_t>& instancePath, TString<wchar_t>& identifier) {
    identifier.clear();
    size_t slash = instancePath.find(L'\\');
    if (slash == TString<wchar_t>::npos) return;
    size_t amp = instancePath.find(L'&', slash + 1);
    if (amp == TString<wchar_t>::npos) return;
    size_t amp2 = instancePath.find(L'&', amp + 1);
    size_t slash2 = instancePath.find(L'\\', slash + 1);
    // npos is the largest size_t, so min picks whichever delimiter was found, and npos remains
    // only if both are missing.
    size_t end = std::min(amp2, slash2);
    identifier = TString<wchar_t>(instancePath.substr(slash + 1, end == TString<wchar_t>::npos ? TString<wchar_t>::npos
                                                                                            : end - slash - 1));
    identifier.ToUpper();
}

}  // namespace Detection
