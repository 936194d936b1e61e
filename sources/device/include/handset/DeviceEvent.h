#pragma once

#include <cstdint>

#include "toolkit/TString.h"

namespace Devices {

class Device;
class GhostDevice;

// Where a port's initialisation stands (also a device's initialisation status).
enum InitializationStep : uint32_t {
    InitStart = 0,
    InitSimPin = 1,
    InitDeviceInfo = 2,
    InitDone = 3,
    InitErrorSimLost = 4,
    InitErrorSimPin = 5,
    InitErrorSimBlocked = 6
};

enum DeviceCriticalErrors : uint32_t { DeviceDatabaseUnreadable = 0 };

// What the SIM waits for: bit 0x20000000 marks a PIN kind, 0x40000000 a PUK kind.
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

const uint32_t SecurityCodePinBit = 0x20000000;
const uint32_t SecurityCodePukBit = 0x40000000;

// Everything that happens to a modem; a listener overrides what it needs.
// Listeners run on the sender's thread with the manager lock held, but never
// the device's own lock: they may call the device, or wait for a thread that
// does, but they return promptly and never wait for a thread that may call
// into the manager.
class DeviceEvent {
public:
    virtual ~DeviceEvent() = default;
    virtual void OnDeviceFound(Device&) {}
    virtual void OnDeviceLost(Device&) {}
    virtual void OnDeviceUpdated(Device&) {}
    virtual void OnPortAdded(Device&, unsigned short) {}
    virtual void OnPortLost(Device&, unsigned short) {}
    virtual void OnPortInitProgress(Device&, unsigned short, InitializationStep) {}
    virtual void OnDeviceInitCompleted(Device&) {}
    virtual void OnPinCodeRequested(Device&, SecurityCode, unsigned int /*attempts*/, TString<char>& /*pin*/,
                                    bool& /*previousRefused*/, bool& /*cancel*/) {}
    virtual void OnPukCodeRequested(Device&, SecurityCode, unsigned int /*attempts*/, TString<char>& /*puk*/,
                                    TString<char>& /*newPin*/, bool& /*previousRefused*/, bool& /*cancel*/) {}
    virtual void OnPinPukCodeRequestCancelled(Device&) {}
    virtual void OnDeviceInformationUpdated(Device&) {}
    virtual void OnError(DeviceCriticalErrors, const TString<wchar_t>&) {}
    virtual void OnGhostDeviceFound(GhostDevice&) {}
    virtual void OnGhostDeviceLost(GhostDevice&) {}
};

}  // namespace Devices
