#pragma once

#include "skinui/IDelegate.h"

namespace UIKit {

// The delegate of a list: what it asks before it refreshes, sorts, selects
// and acts on several rows at once.
class ListCtrlDelegate : public IDelegate {
public:
    virtual void beginMultiSelection() { m_multiSelection = true; }
    virtual void cancelMultiSelection() { m_multiSelection = false; }
    // Derived classes act on the selected rows first.
    virtual void applyMultiSelection() { m_multiSelection = false; }
    virtual bool shouldDoMultiSelection() { return m_multiSelection; }
    virtual bool shouldRefresh() { return true; }
    // True to select the row left in `row` once the list is filled.
    virtual bool shouldSelectIndex(unsigned int& row);
    // True to sort from `firstRow` to the end.
    virtual bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending);

protected:
    bool m_multiSelection = false;
};

}  // namespace UIKit
