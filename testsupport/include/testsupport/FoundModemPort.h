#pragma once
// The sample modem's AT port as discovery leaves it once identified, for tests
// that hand a simulated modem to the device layer without running discovery.
// Header only: testsupport itself does not link the discovery library.
#include <string>

#include "portscan/Port.h"
#include "toolkit/UTF8.h"

namespace TestSupport {

inline void MarkModemPortFound(unsigned int portId, const std::string& devicePath, unsigned long long imei,
                               Detection::Features features) {
    Detection::PortLocker locker(portId, Toolkit::INFINITE_TIMEOUT);
    Toolkit::smart_ptr<Detection::Port> port = locker.GetPort();
    port->status.present = true;
    port->status.devicePath = Toolkit::UTF8::ToUNICODE(TString<char>(devicePath));
    port->status.parentPath = L"1-1";
    port->info.transport = Detection::TransportSerial;
    port->info.protocol = Detection::PortProtocolAT;
    port->info.serialConfiguration.speeds = {ComCore::SerialSpeed115200};
    port->info.serialConfiguration.readtotaltimeoutconstant = 2000;
    port->info.serialConfiguration.writetotaltimeoutconstant = 1000;
    port->info.features = features;
    port->info.protocolevents = true;
    port->info.imei = imei;
    port->info.manufacturer = L"ACME";
    port->info.model = L"UM3G";
}

}  // namespace TestSupport
