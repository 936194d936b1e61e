#pragma once

namespace Toolkit {
// Assertion hook: a function, not a macro, so its argument is always evaluated.
inline void ASSERT(bool) {}
}  // namespace Toolkit
