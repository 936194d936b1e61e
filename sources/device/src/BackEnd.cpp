/*
 * Connects a device to its back-end plugins: library and entry names from the model's info
 * settings go, with the plugins directory, to a generic loader that is also given the device. A
 * loaded info plugin reports back through that same device.
 */
#include "handset/BackEnd.h"

#include "handset/Device.h"
#include "toolkit/PathManager.h"

namespace Devices {

// The base class is built before m_device is set, so the refresh frequency is read through the
// parameter.
DeviceInfoPlugin::DeviceInfoPlugin(Device& device)
    : CommunicationJob(device.GetParameters().GetInfoSettings().GetRefreshFrequency()),
      m_device(device),
      m_operator(new Operator()) {}

void DeviceInfoPlugin::SendInformationToDevice() { m_device.UpdateDeviceInformation(); }

// Without a path manager the result is an empty path, which the loaders receive as their
// directory.
TString<wchar_t> BackEndPluginsDirectory() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    return paths.IsValid() ? paths->GetApplicationPluginsPath() : TString<wchar_t>();
}

DeviceInfoPluginLoader::DeviceInfoPluginLoader(Device& device)
    : Toolkit::IPluginLoader<DeviceInfoPlugin, Device>(device.GetParameters().GetInfoSettings().GetPluginLib(),
                                                       device.GetParameters().GetInfoSettings().GetPluginEntry(),
                                                       device, BackEndPluginsDirectory(), FirstMade) {}

NetworkManagerPluginLoader::NetworkManagerPluginLoader(Device& device)
    : Toolkit::IPluginLoader<NetworkManager, Device>(device.GetParameters().GetInfoSettings().GetNetworkPluginLib(),
                                                     device.GetParameters().GetInfoSettings().GetNetworkPluginEntry(),
                                                     device, BackEndPluginsDirectory(), FirstMade) {}

Toolkit::smart_ptr<NetworkManager> NetworkManager::Create(Device& device) {
    NetworkManagerPluginLoader loader(device);
    const std::vector<Toolkit::smart_ptr<NetworkManager>>& plugins = loader.GetPlugins();
    // No plugin gives a null pointer, so callers check IsValid; otherwise the first is copied out
    // before the local loader is destroyed.
    return plugins.empty() ? Toolkit::smart_ptr<NetworkManager>() : plugins.front();
}

}  // namespace Devices
