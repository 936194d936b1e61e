/*
 * Chooses the plug-in library and entry point that drive a device's connection and hands them to
 * the generic plug-in loader. Both come from the device's own connection settings, looked up by
 * whether its feature bits call for dial-up or NDIS.
 */
#include "connmgr/ConnectionJob.h"
#include "handset/Device.h"
#include "toolkit/PathManager.h"

namespace Connection {

namespace {

using Loader = Toolkit::IPluginLoader<ConnectionJob, ConnectionPluginParameters>;

// Without a path manager the folder is an empty string, and the loader is still constructed with
// it.
TString<wchar_t> PluginsFolder() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    return paths.IsValid() ? paths->GetApplicationPluginsPath() : TString<wchar_t>();
}

// The dial-up back-end unless the device has the NDIS feature.
bool Dialup(const Devices::Device& device) {
    return (device.GetFeatures() & ConnectionPluginLoader::c_ndisFeature) == 0;
}

}  // namespace

ConnectionPluginLoader::ConnectionPluginLoader(const Devices::Device& device, ConnectionPluginParameters& parameters)
    : ConnectionPluginLoader(device, parameters, PluginsFolder()) {}

// Both lookups ask Dialup(device), so the library and its entry point are taken for the same
// back-end.
ConnectionPluginLoader::ConnectionPluginLoader(const Devices::Device& device, ConnectionPluginParameters& parameters,
                                               const TString<wchar_t>& directory)
    : m_loader(device.GetParameters().GetConnectionSettings().GetPluginLib(Dialup(device)),
               device.GetParameters().GetConnectionSettings().GetPluginEntry(Dialup(device)), parameters, directory,
               Loader::FirstMade) {}

}  // namespace Connection
