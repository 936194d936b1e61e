#pragma once

#include <memory>
#include <vector>

#include "skinui/CtrlDescriptor.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {

class Control;

// What a list shows: its rows, how each row's item is filled, and the rows
// selected, in the order they were selected. The selection may be used from
// any thread. Its rows are made from the skin's templates, so it sits with
// the skin, below the controls and the framework that both use it.
class IDataSource {
public:
    // The row items are made from the template of that name (none when empty).
    explicit IDataSource(const TString<wchar_t>& templateName);
    virtual ~IDataSource();

    virtual unsigned int getRowCount() { return 0; }
    virtual unsigned int getSelectedRowCount();
    virtual void decorateItemAtRowIndex(unsigned int& row, Control& item);
    virtual void doSelectedIndex(unsigned int row);
    virtual void doDeselectedIndex(unsigned int row);
    virtual void doDeselectedAll();
    virtual void doAddItem() {}
    virtual void doDeleteItemFromRowIndex(unsigned int) {}
    virtual void doEditItemFromRowIndex(unsigned int) {}

    Toolkit::smart_ptr<BaseCtrlDescriptor> Descriptor() const { return m_descriptor; }
    // A copy of the selection, in the order of selection.
    std::vector<unsigned int> Selection() const;
    // Expires when the data source is destroyed: a screen or list that may
    // outlive it (hidden, its state replaced) checks this before using it.
    std::weak_ptr<const void> Lifetime() const { return m_lifetime; }

protected:
    std::vector<unsigned int> m_selection;
    Toolkit::smart_ptr<BaseCtrlDescriptor> m_descriptor;
    mutable Toolkit::Mutex m_selectionMutex;

private:
    std::shared_ptr<const void> m_lifetime = std::make_shared<char>(0);
};

// The data source that lists and list controllers derive from.
class ListCtrlDataSource : public IDataSource {
public:
    explicit ListCtrlDataSource(const TString<wchar_t>& templateName) : IDataSource(templateName) {}
};

}  // namespace UIKit
