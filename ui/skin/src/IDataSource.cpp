/*
 * Keeps the set of selected rows for a list's data and the template its rows are built from. The
 * selection methods take the same mutex, so they may be called from different threads.
 */
#include "skinui/IDataSource.h"

#include <algorithm>

#include "skinui/TemplateManager.h"

namespace UIKit {

// The template is looked up once, here, so templates must be loaded before the data source is
// made; otherwise m_descriptor stays unset.
IDataSource::IDataSource(const TString<wchar_t>& templateName) {
    if (templateName.empty()) return;
    Toolkit::smart_ptr<TemplateManager> templates = TemplateManager::GetInstance();
    if (templates.IsValid()) m_descriptor = templates->Get(templateName);
}

IDataSource::~IDataSource() = default;

unsigned int IDataSource::getSelectedRowCount() {
    Toolkit::MutexLocker lock(m_selectionMutex);
    return static_cast<unsigned int>(m_selection.size());
}

void IDataSource::decorateItemAtRowIndex(unsigned int&, Control&) {}

// A row already selected is not added again, so the count equals the number of distinct rows and
// one deselect is enough.
void IDataSource::doSelectedIndex(unsigned int row) {
    Toolkit::MutexLocker lock(m_selectionMutex);
    if (std::find(m_selection.begin(), m_selection.end(), row) == m_selection.end()) m_selection.push_back(row);
}

void IDataSource::doDeselectedIndex(unsigned int row) {
    Toolkit::MutexLocker lock(m_selectionMutex);
    auto it = std::find(m_selection.begin(), m_selection.end(), row);
    if (it != m_selection.end()) m_selection.erase(it);
}

void IDataSource::doDeselectedAll() {
    Toolkit::MutexLocker lock(m_selectionMutex);
    m_selection.clear();
}

// Returns a copy made under the lock, so the caller can walk it while the selection changes.
std::vector<unsigned int> IDataSource::Selection() const {
    Toolkit::MutexLocker lock(m_selectionMutex);
    return m_selection;
}

}  // namespace UIKit
