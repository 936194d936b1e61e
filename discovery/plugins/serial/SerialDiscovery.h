/*
 * Declares a serial discoverer that is configured by sysfs class, driver name and port kind, and
 * the plug-in that hands out its two variants. The variants differ just in their constructor
 * arguments. Both walk the class "tty", so the driver name is what keeps their ports apart.
 */
#pragma once

#include <dirent.h>

#include <map>

#include "portscan/Plugin.h"
#include "portscan/SysfsClassWalk.h"

namespace Detection {

// Serial device nodes of one sysfs class bound to one driver.
class DeviceDiscoverer : public IDiscoverer {
public:
    DeviceDiscoverer(DiscoveryControl::Configuration configuration, const TString<char>& className,
                     const TString<char>& driverName, PortKind kind);
    ~DeviceDiscoverer() override;

    bool Begin() override;
    bool FindNext(unsigned short* port, PortStatus* status) override;
    bool End() override;

    // Static because scandir64 takes a plain function pointer and passes no object to it.
    static int FileSelector(const struct dirent64* entry);

private:
    TString<char> m_className;
    TString<char> m_driverName;
    PortKind m_kind;
    // Device number (as makedev gives it) -> node path, as listed by the last Begin.
    std::map<unsigned int, TString<wchar_t>> m_deviceNumbers;
    SysfsClassWalk m_walk;

    // Carries the class name from Begin to FileSelector. It is shared by the instances, so Begin
    // must set it before listing the directory.
    static TString<char> s_strClassName;
};

class ModemDiscoverer : public DeviceDiscoverer {
public:
    ModemDiscoverer() : DeviceDiscoverer(DiscoveryControl::c_nModemPorts, "tty", "cdc_acm", PortKindModem) {}
};

class ComPortDiscoverer : public DeviceDiscoverer {
public:
    ComPortDiscoverer() : DeviceDiscoverer(DiscoveryControl::c_nComPorts, "tty", "serial8250", PortKindCom) {}
};

class DiscoveryGenericPlugin : public DiscoveryPlugin {
public:
    void GetDiscoverers(std::vector<Toolkit::smart_ptr<IDiscoverer>>& discoverers) const override;
    void GetCheckers(std::vector<Toolkit::smart_ptr<IChecker>>& checkers) const override;
};

}  // namespace Detection
