#pragma once

#include "textmsg/SmsAdapter.h"
#include "toolkit/PluginLoader.h"

namespace Devices {
class Device;
}

namespace Messages {

// Loads the SMS back-ends of a device's model from the plug-ins directory.
class SmsAdapterPluginLoader {
public:
    // The feature bit of a device with an SMS store.
    static constexpr unsigned int c_smsFeature = 0x8;

    explicit SmsAdapterPluginLoader(Devices::Device& device);

    // The store of the first back-end library that made one, if any.
    const std::vector<Toolkit::smart_ptr<SmsAdapter>>& GetPlugins() const { return m_loader.GetPlugins(); }

private:
    Toolkit::IPluginLoader<SmsAdapter, Devices::Device> m_loader;
};

}  // namespace Messages
