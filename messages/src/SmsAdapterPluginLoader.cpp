/*
 * Finds the SMS store for a device among the plug-in libraries. The loader takes its library
 * pattern and entry name from the device's message settings and its folder from the path manager;
 * LoadPlugin runs it and hands back the first store. CreateInstance puts a feature check in front
 * of that and, when asked, wraps the store in an extender. A device without the SMS feature,
 * missing settings and a search that makes no store all end in an empty pointer, so callers test
 * IsValid().
 */
#include "textmsg/SmsAdapterPluginLoader.h"

#include <sstream>

#include "handset/Device.h"
#include "textmsg/SmsAdapterExtender.h"
#include "toolkit/PathManager.h"

namespace Messages {

namespace {

TString<wchar_t> PluginsDirectory() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    return paths.IsValid() ? paths->GetApplicationPluginsPath() : TString<wchar_t>();
}

}  // namespace

SmsAdapterPluginLoader::SmsAdapterPluginLoader(Devices::Device& device)
    // The device layer's rule for back-ends: files of the plug-ins folder in
    // name order, up to the first that makes a store.
    : m_loader(device.GetParameters().GetMessagesSettings().GetPluginLib(),
               device.GetParameters().GetMessagesSettings().GetPluginEntry(), device, PluginsDirectory(),
               Toolkit::IPluginLoader<SmsAdapter, Devices::Device>::FirstMade) {}

Toolkit::smart_ptr<SmsAdapter> SmsAdapter::LoadPlugin(Devices::Device& device) {
    // No pattern or no directory: nothing to look through.
    if (device.GetParameters().GetMessagesSettings().GetPluginLib().empty() || PluginsDirectory().empty())
        return Toolkit::smart_ptr<SmsAdapter>();
    SmsAdapterPluginLoader loader(device);
    // stores may refer into the loader, so the front pointer is copied out before the loader ends
    // with this call.
    const auto& stores = loader.GetPlugins();
    return stores.empty() ? Toolkit::smart_ptr<SmsAdapter>() : stores.front();
}

Toolkit::smart_ptr<SmsAdapter> SmsAdapter::CreateInstance(Toolkit::smart_ptr<Devices::Device> device, bool extended) {
    // One bit shared with c_smsFeature is enough. The test comes before any library is looked for.
    if (!device.IsValid() || (device->GetFeatures() & SmsAdapterPluginLoader::c_smsFeature) == 0)
        return Toolkit::smart_ptr<SmsAdapter>();
    Toolkit::smart_ptr<SmsAdapter> store = LoadPlugin(*device);
    if (!store.IsValid() || !extended) return store;
    std::wostringstream imei;
    // The extender takes the IMEI as wide text and the IMSI as narrow text, hence two streams of
    // different kinds.
    imei << device->GetImei();
    std::ostringstream imsi;
    imsi << device->GetImsi();
    return Toolkit::smart_ptr<SmsAdapter>(
        new SmsAdapterExtender(store, TString<wchar_t>(imei.str()), TString<char>(imsi.str())));
}

}  // namespace Messages
