#pragma once

#include <cstdint>

namespace Toolkit {

// Milliseconds since an arbitrary fixed point; wraps modulo 2^32.
uint32_t GetTickCount();

// Milliseconds from `since` to now, correct across the wrap.
inline uint32_t TicksSince(uint32_t since) { return GetTickCount() - since; }

}  // namespace Toolkit
