#pragma once

// The controls the built-in generators make. Those without a class of their
// own yet are plain panels: they load their descriptor and draw their
// background; the full controls replace them one by one, keeping these names
// and constructors.

#include "skinui/AnimatedCtrl.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/ListCtrl.h"
#include "skinui/ListItemCtrl.h"
#include "skinui/PanelCtrl.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/ToolBar.h"
#include "skinui/VScrollBar.h"
#include "skinui/VScrollCtrl.h"

namespace UIKit {

#define UIKIT_SIMPLE_CONTROL(Name, Style)                                                   \
    class Name : public PanelCtrl {                                                         \
    public:                                                                                 \
        Name(wxWindow* parent, int id, const wxRect& bounds, long style = Style)            \
            : PanelCtrl(parent, id, bounds, style) {}                                       \
    }

UIKIT_SIMPLE_CONTROL(EditTextCtrl, 0);
UIKIT_SIMPLE_CONTROL(ProgressBarCtrl, 0);
UIKIT_SIMPLE_CONTROL(MonthPickerCtrl, 0);
UIKIT_SIMPLE_CONTROL(NumericUpDownCtrl, 0);

#undef UIKIT_SIMPLE_CONTROL

class ScreenCtrl : public PanelCtrl {
public:
    ScreenCtrl(wxWindow* parent, int id, const wxRect& bounds, bool worker = false)
        : PanelCtrl(parent, id, bounds), m_worker(worker) {}
    bool HasWorker() const { return m_worker; }

private:
    bool m_worker;
};

}  // namespace UIKit
