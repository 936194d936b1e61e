#pragma once

// The controls the built-in generators make. The screen has no class of its
// own yet: it is a plain panel that loads its descriptor and draws its
// background.

#include "skinui/AnimatedCtrl.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/MonthPickerCtrl.h"
#include "skinui/NumericUpDownCtrl.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/ListCtrl.h"
#include "skinui/ListItemCtrl.h"
#include "skinui/PanelCtrl.h"
#include "skinui/ProgressBarCtrl.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/ToolBar.h"
#include "skinui/VScrollBar.h"
#include "skinui/VScrollCtrl.h"

namespace UIKit {

class ScreenCtrl : public PanelCtrl {
public:
    ScreenCtrl(wxWindow* parent, int id, const wxRect& bounds, bool worker = false)
        : PanelCtrl(parent, id, bounds), m_worker(worker) {}
    bool HasWorker() const { return m_worker; }

private:
    bool m_worker;
};

}  // namespace UIKit
