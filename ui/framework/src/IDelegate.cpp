/*
 * Gives delegates their default ending: flush and rollback both go back to the previous screen,
 * and nothing happens without a dashboard.
 */
#include "skinui/IDelegate.h"

#include "skinui/App.h"
#include "skinui/IDashboard.h"

namespace UIKit {

bool IDelegate::DismissToPrevious() {
    IDashboard* dashboard = App::GetDashboardInstance();
    if (dashboard == nullptr) return false;
    return dashboard->DismissToScreen(m_previousScreen, m_backAnimation);
}

void IDelegate::doFlush() { DismissToPrevious(); }

void IDelegate::doRollback() { DismissToPrevious(); }

void IDelegate::doMakeScreenAndDisplay(IDataSource*) {}

}  // namespace UIKit
