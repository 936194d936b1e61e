/*
 * Default answers for a list: select no row, sort nothing, and leave the reference arguments
 * untouched.
 */
#include "skinui/ListCtrlDelegate.h"

namespace UIKit {

bool ListCtrlDelegate::shouldSelectIndex(unsigned int&) { return false; }

bool ListCtrlDelegate::shouldSortAtIndex(unsigned int&, bool&) { return false; }

}  // namespace UIKit
