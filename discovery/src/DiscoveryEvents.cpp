/*
 * Supplies a device filter that accepts whatever port handle is valid, and the device directory,
 * taken from the environment or else /dev.
 */
#include "portscan/DiscoveryEvents.h"

#include <cstdlib>

#include "portscan/Seams.h"
#include "toolkit/UTF8.h"

namespace Detection {

Toolkit::smart_ptr<DeviceReadyFilter> DeviceReadyFilter::Create() {
    return Toolkit::smart_ptr<DeviceReadyFilter>(new DeviceReadyFilter);
}

bool DeviceReadyFilter::IsDeviceReady(Toolkit::smart_ptr<Port> port) { return port.IsValid(); }

TString<wchar_t> GetDeviceRoot() {
    const char* root = std::getenv("MOBILEDASH_DEVICE_ROOT");
    if (root == nullptr || *root == '\0') return TString<wchar_t>(L"/dev");
    // Trailing slashes go, but one character stays: "/tmp/dev//" becomes "/tmp/dev", and "/"
    // remains "/".
    TString<wchar_t> path = Toolkit::UTF8::ToUNICODE(TString<char>(root));
    while (path.size() > 1 && path.back() == L'/') path.pop_back();
    return path;
}

}  // namespace Detection
