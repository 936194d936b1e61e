#include "handset/BackEnd.h"

#include "handset/Device.h"

namespace Devices {

DeviceInfoPlugin::DeviceInfoPlugin(Device& device)
    : CommunicationJob(device.GetParameters().GetInfoSettings().GetRefreshFrequency()),
      m_device(device),
      m_operator(new Operator()) {}

void DeviceInfoPlugin::SendInformationToDevice() { m_device.UpdateDeviceInformation(); }

}  // namespace Devices
