#pragma once

#include <cstdint>

namespace Devices {

// What the SIM (or the modem's personalisation) waits for. Bit 0x20000000
// marks a PIN-type code, bit 0x40000000 a PUK-type code.
enum SecurityCode : uint32_t {
    SimReady = 0x10000000,
    SimBlocked = 0x10000009,
    SimPin = 0x20000001,
    PhSimPin = 0x20000002,
    PhFSimPin = 0x20000003,
    SimPin2 = 0x20000004,
    PhNetPin = 0x20000005,
    PhNetSubPin = 0x20000006,
    PhSpPin = 0x20000007,
    PhCorpPin = 0x20000008,
    SimPuk = 0x40000001,
    PhFSimPuk = 0x40000003,
    SimPuk2 = 0x40000004,
    PhNetPuk = 0x40000005,
    PhNetSubPuk = 0x40000006,
    PhSpPuk = 0x40000007,
    PhCorpPuk = 0x40000008
};

constexpr uint32_t c_securityPinType = 0x20000000;
constexpr uint32_t c_securityPukType = 0x40000000;

}  // namespace Devices
