#pragma once

#include <cstdint>
#include <vector>

#include "atcore/Channel.h"
#include "portscan/DiscoveryControl.h"
#include "portscan/Port.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

struct sysfs_device;
struct dlist;

namespace Detection {

// Enumerates the candidate ports of one kind, one at a time.
class IDiscoverer {
public:
    explicit IDiscoverer(DiscoveryControl::Configuration configuration) : m_configuration(configuration) {}
    virtual ~IDiscoverer() = default;
    IDiscoverer(const IDiscoverer&) = delete;
    IDiscoverer& operator=(const IDiscoverer&) = delete;

    DiscoveryControl::Configuration GetConfiguration() const { return m_configuration; }

    virtual bool Begin() = 0;
    // True with *port (never 0) and status filled; false with *port 0 at the end.
    virtual bool FindNext(unsigned short* port, PortStatus* status) = 0;
    virtual bool End() = 0;

    // USB\VID_vvvv&PID_pppp&MI_ii\<device number>_<node name>
    static void GetDeviceInstancePath(sysfs_device* device, const TString<wchar_t>& devicePath,
                                      unsigned int deviceNumber, TString<wchar_t>& instancePath);
    static void MakeUsbDeviceInstancePath(TString<wchar_t>& instancePath, unsigned short vendorId,
                                          unsigned short productId, unsigned short interfaceNumber,
                                          const TString<wchar_t>& suffix);
    static void GetDeviceRootIdentifier(const TString<wchar_t>& instancePath, TString<wchar_t>& identifier);
    // The device number (makedev of the "dev" attribute "major:minor") of a
    // class device's attributes; 0 without one.
    static unsigned int GetDeviceNumber(dlist* attributes);
    // Takes the port id of status->instancePath (its old one, else a free one)
    // and fills the kind and the parent path; false when the table is full.
    static bool ClaimPort(sysfs_device* device, PortKind kind, PortStatus* status, unsigned short* port);
    // The node name that follows the device root in a device path, or the whole path.
    static TString<wchar_t> GetNodeSuffix(const TString<wchar_t>& devicePath);

private:
    DiscoveryControl::Configuration m_configuration;
};

// Probes a port over its transport and reads its identity.
class IChecker {
public:
    IChecker(DiscoveryControl::Configuration configuration, PortProtocol protocol)
        : m_protocol(protocol), m_configuration(configuration) {}
    virtual ~IChecker() = default;
    IChecker(const IChecker&) = delete;
    IChecker& operator=(const IChecker&) = delete;

    // A fresh, independent checker of the same class, for one probe.
    virtual Toolkit::smart_ptr<IChecker> Create() const = 0;

    // Opens the transport, probes (quick or full) and closes it again.
    bool Check(Toolkit::smart_ptr<ComCore::ITransport> transport, bool quick);

    PortProtocol GetProtocol() const { return m_protocol; }
    DiscoveryControl::Configuration GetConfiguration() const { return m_configuration; }
    uint64_t GetIMEI() const { return m_imei; }
    const TString<wchar_t>& GetManufacturer() const { return m_manufacturer; }
    const TString<wchar_t>& GetModel() const { return m_model; }

    // The first prototype of this protocol that takes part in the current mask, or empty.
    static Toolkit::smart_ptr<IChecker> CreateInstance(PortProtocol protocol);

protected:
    virtual bool DoCheck(Toolkit::smart_ptr<ComCore::ITransport> transport) = 0;
    virtual bool DoQuickCheck(Toolkit::smart_ptr<ComCore::ITransport> transport) = 0;

    PortProtocol m_protocol;
    DiscoveryControl::Configuration m_configuration;
    uint64_t m_imei = 0;
    TString<wchar_t> m_manufacturer;
    TString<wchar_t> m_model;
};

// What a discovery plug-in hands out through GetDiscoveryPlugin.
class DiscoveryPlugin {
public:
    virtual ~DiscoveryPlugin() = default;
    virtual void GetDiscoverers(std::vector<Toolkit::smart_ptr<IDiscoverer>>& discoverers) const = 0;
    virtual void GetCheckers(std::vector<Toolkit::smart_ptr<IChecker>>& checkers) const = 0;
};

// The factory every discovery plug-in exports with C linkage.
using GetDiscoveryPluginFunction = bool (*)(Toolkit::smart_ptr<DiscoveryPlugin>& plugin, int& argument);

}  // namespace Detection
