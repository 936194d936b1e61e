/*
 * Passes a polling period through unchanged, or, when MD_BENCH_KNOBS is defined, stretches it by a
 * factor of 2 to 1000 read once from the environment; other text counts as 1.
 */
#include "toolkit/BenchKnobs.h"

#include <cstdlib>

namespace Toolkit {

unsigned BenchPollMs(unsigned productMs) {
#ifdef MD_BENCH_KNOBS
    static const unsigned long s_scale = [] {
        const char* text = std::getenv("MOBILEDASH_BENCH_POLL_SCALE");
        if (text == nullptr || *text == '\0') return 1ul;
        char* end = nullptr;
        const unsigned long scale = std::strtoul(text, &end, 10);
        return *end == '\0' && scale >= 2 && scale <= 1000 ? scale : 1ul;
    }();
    const unsigned long long longer = static_cast<unsigned long long>(productMs) * s_scale;
    // The product is formed in 64 bits and capped, so it cannot wrap to a short period.
    return longer > 0xfffffffeull ? 0xfffffffeu : static_cast<unsigned>(longer);
#else
    return productMs;
#endif
}

}  // namespace Toolkit
