#pragma once

#include <cstdint>
#include <vector>

#include "handset/CommunicationJob.h"
#include "handset/NetworkTypes.h"
#include "handset/Operator.h"
#include "toolkit/PluginLoader.h"
#include "toolkit/SmartPtr.h"

namespace Devices {

class Device;

// A periodic job of a model's back-end that gathers the device information
// and hands it to its device.
class DeviceInfoPlugin : public CommunicationJob {
public:
    // Reruns every InfoSettings refresh period of the device's model.
    explicit DeviceInfoPlugin(Device& device);

    int32_t GetBatteryLevel() const { return m_batteryLevel; }
    bool IsChargerConnected() const { return m_chargerConnected; }
    int32_t GetSignalLevel() const { return m_signalLevel; }
    bool IsRoaming() const { return m_roaming; }
    Toolkit::smart_ptr<Operator> GetOperator() const { return m_operator; }
    NetworkType GetNetworkType() const { return m_networkType; }
    NetworkMode GetNetworkMode() const { return m_networkMode; }
    NetworkSelectionMode GetNetworkSelectionMode() const { return m_networkSelectionMode; }

    // At the end of a successful gathering.
    void SendInformationToDevice();

protected:
    Device& m_device;
    int32_t m_batteryLevel = 0;
    bool m_chargerConnected = false;
    int32_t m_signalLevel = 0;
    bool m_roaming = false;
    Toolkit::smart_ptr<Operator> m_operator;
    NetworkType m_networkType = static_cast<NetworkType>(0);
    NetworkMode m_networkMode = static_cast<NetworkMode>(0);
    NetworkSelectionMode m_networkSelectionMode = static_cast<NetworkSelectionMode>(0);
};

// Blocking network operations of a model's back-end; each returns 0 on success.
class NetworkManager {
public:
    explicit NetworkManager(Device& device) : m_device(device) {}
    virtual ~NetworkManager() = default;
    virtual int32_t GetOperator(Toolkit::smart_ptr<Operator>& op) = 0;
    virtual int32_t GetOperators(std::vector<Toolkit::smart_ptr<Operator> >& list) = 0;
    // An empty handle asks for automatic selection.
    virtual int32_t SetOperator(Toolkit::smart_ptr<Operator> op) = 0;
    virtual int32_t SetMode(NetworkMode mode) = 0;
    virtual int32_t GetMode(NetworkMode& mode) = 0;
    virtual int32_t GetNetworkSelection(NetworkSelectionMode& selection, NetworkAcquisitionMode& acquisition) = 0;
    virtual int32_t SetNetworkSelection(NetworkSelectionMode selection, NetworkAcquisitionMode acquisition) = 0;

    // The model's network back-end for the device, or an empty handle.
    static Toolkit::smart_ptr<NetworkManager> Create(Device& device);

protected:
    Device& m_device;
};

// Back-end loaders: the file named by the model's settings, looked for in
// the installation's plug-ins folder only, and only up to the first file that
// makes an object. The entry is
//   extern "C" bool Entry(Toolkit::smart_ptr<T>& handle, Devices::Device& device);
class DeviceInfoPluginLoader : public Toolkit::IPluginLoader<DeviceInfoPlugin, Device> {
public:
    explicit DeviceInfoPluginLoader(Device& device);
};

class NetworkManagerPluginLoader : public Toolkit::IPluginLoader<NetworkManager, Device> {
public:
    explicit NetworkManagerPluginLoader(Device& device);
};

// The installation's plug-ins folder (empty when the paths are not set up).
TString<wchar_t> BackEndPluginsDirectory();

}  // namespace Devices
