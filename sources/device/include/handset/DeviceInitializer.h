#pragma once

#include "handset/DeviceEvent.h"
#include "portscan/Port.h"

namespace Devices {

class Device;

// One aspect of a modem brought into use when a port is added (run by Device::Init).
class DeviceInitializer {
public:
    DeviceInitializer(Detection::Features features, InitializationStep step, InitializationStep errorStep,
                      bool mustSucceed)
        : m_features(features), m_step(step), m_mustSucceed(mustSucceed), m_errorStep(errorStep) {}
    virtual ~DeviceInitializer() = default;
    virtual bool Initialize(Device& device) = 0;

    Detection::Features GetFeatures() const { return m_features; }
    InitializationStep GetStep() const { return m_step; }
    bool MustSucceeded() const { return m_mustSucceed; }
    InitializationStep GetErrorStep() const { return m_errorStep; }

protected:
    Detection::Features m_features;
    InitializationStep m_step;
    bool m_mustSucceed;
    InitializationStep m_errorStep;
};

}  // namespace Devices
