/*
 * Gives a millisecond count from the monotonic clock, unaffected by wall-clock changes.
 */
#include "toolkit/Process.h"

#include <ctime>

namespace Toolkit {

uint32_t GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps to 0 every 4294967296 ms, about 49.7 days.
    return static_cast<uint32_t>(ms);
}

}  // namespace Toolkit
