#pragma once

#include <vector>

namespace UIKit {

// The keyboard walk over one level of controls, as places in their order,
// each one able to take the focus now or not.

// The place the walk lands on as it comes into the level: `kept` (the one
// that had the focus when the user left, -1 for none) when it can take the
// focus, else the first that can coming forward (Tab), the last coming
// backward (Shift+Tab), so that Shift+Tab comes back where Tab left. -1 when
// none can.
int FocusEntryIndex(const std::vector<bool>& able, bool forward, int kept = -1);

// The place after `from` (before it, backward) that can take the focus; -1
// when none follows: the walk leaves the level. A `from` outside the level
// has no neighbour either.
int FocusStepIndex(const std::vector<bool>& able, int from, bool forward);

}  // namespace UIKit
