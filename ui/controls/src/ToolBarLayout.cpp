/*
 * Places tool bar slots left to right from x 0, sharing the width the fixed slots leave among the
 * spacers.
 */
#include "skinui/ToolBarLayout.h"

namespace UIKit {

std::vector<ToolBarPlace> LayOutToolBar(const std::vector<ToolBarSlot>& slots, unsigned int barWidth) {
    unsigned long fixed = 0;
    unsigned int spacers = 0;
    for (const ToolBarSlot& s : slots) {
        if (s.spacer)
            ++spacers;
        else
            fixed += s.width;
    }
    // The comparison keeps the unsigned subtraction from wrapping. A bar of 100 with 30 fixed and
    // 3 spacers gives 23 each.
    const unsigned int share =
        spacers && fixed < barWidth ? static_cast<unsigned int>((barWidth - fixed) / spacers) : 0;
    std::vector<ToolBarPlace> out;
    out.reserve(slots.size());
    long x = 0;
    for (const ToolBarSlot& s : slots) {
        ToolBarPlace p;
        p.x = static_cast<int>(x);
        p.width = s.spacer ? share : s.width;
        x += p.width;
        out.push_back(p);
    }
    return out;
}

}  // namespace UIKit
