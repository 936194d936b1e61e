/*
 * Picks focus positions from flags that tell which entries can take the focus, with -1 as the
 * answer when none fits.
 */
#include "skinui/FocusOrder.h"

#include <cstddef>

namespace UIKit {

// A usable kept index wins over the direction: with {0,1,1}, kept 2 gives 2, while kept 0 falls
// back to 1 going forward.
int FocusEntryIndex(const std::vector<bool>& able, bool forward, int kept) {
    const int n = static_cast<int>(able.size());
    if (kept >= 0 && kept < n && able[static_cast<std::size_t>(kept)]) return kept;
    for (int k = 0; k < n; ++k) {
        const int i = forward ? k : n - 1 - k;
        if (able[static_cast<std::size_t>(i)]) return i;
    }
    return -1;
}

// The step does not wrap: from 2 in {1,0,1} it gives -1 forward and 0 backward.
int FocusStepIndex(const std::vector<bool>& able, int from, bool forward) {
    const int n = static_cast<int>(able.size());
    if (from < 0 || from >= n) return -1;
    for (int i = forward ? from + 1 : from - 1; i >= 0 && i < n; i += forward ? 1 : -1)
        if (able[static_cast<std::size_t>(i)]) return i;
    return -1;
}

}  // namespace UIKit
