// The model's maps from the dashboard's enumerators to a modem's numbers.
#pragma once

namespace Devices {

// The first enumerator, in map order, whose modem value is `value`; `out` is
// left alone when none is.
template <class Map, class Value>
void FromModemValue(const Map& map, unsigned value, Value& out) {
    for (const auto& entry : map) {
        if (entry.second == value) {
            out = entry.first;
            return;
        }
    }
}

}  // namespace Devices
