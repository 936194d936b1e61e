#pragma once

#include <cstdint>

namespace Devices {

// Access technology. The high bits give the family (GSM, packet, 3G), the low
// bits the variant; 0 is "not known".
enum NetworkType : uint32_t {
    NetworkTypeUnknown = 0,
    NetworkTypeNoService = 1,
    NetworkTypeGsmFamily = 0x2000000,
    NetworkTypeGsm = 0x2000001,
    NetworkTypePacketFamily = 0x4000000,
    NetworkTypeGprs = 0x4000001,
    NetworkTypeEdge = 0x4000002,
    NetworkType3G = 0x8000000,
    NetworkTypeHsupa = 0x8000002,
    NetworkTypeHsdpa = 0x8000003
};

// Radio state: full service, flight mode (radio off), detached.
enum NetworkMode : uint32_t { NetworkModeUnknown = 0, NetworkModeFull = 1, NetworkModeFlight = 2, NetworkModeDetach = 3 };

// Which radio the modem uses.
enum NetworkSelectionMode : uint32_t {
    NetworkSelectionAutomatic = 0,
    NetworkSelection3G = 1,
    NetworkSelection2G = 2
};

// Which radio the modem tries first under automatic selection.
enum NetworkAcquisitionMode : uint32_t {
    NetworkAcquisitionAutomatic = 0,
    NetworkAcquisition3G = 1,
    NetworkAcquisition2G = 2
};

}  // namespace Devices
