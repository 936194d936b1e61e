// Which security codes the device layer asks a user for.
#pragma once

#include "handset/DeviceEvent.h"

namespace Devices {

// The kinds PinCodeAdapter::SetPinCode enters; for these, its refusal with
// "invalid argument" means the code typed was malformed.
inline bool IsEnterableCode(SecurityCode code) {
    switch (code) {
        case SimPin:
        case PhSimPin:
        case PhFSimPin:
        case SimPin2:
        case PhNetPin:
        case PhNetSubPin:
        case PhSpPin:
        case PhCorpPin:
        case SimPuk:
        case SimPuk2:
            return true;
        default:
            return false;
    }
}

}  // namespace Devices
