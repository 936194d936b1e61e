#pragma once

// The controls the built-in generators make. Those without a class of their
// own yet are plain panels: they load their descriptor and draw their
// background; the full controls replace them one by one, keeping these names
// and constructors.

#include "skinui/AnimatedCtrl.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/MonthPickerCtrl.h"
#include "skinui/NumericUpDownCtrl.h"
#include "skinui/PanelCtrl.h"
#include "skinui/ProgressBarCtrl.h"
#include "skinui/StaticTextCtrl.h"

namespace UIKit {

#define UIKIT_SIMPLE_CONTROL(Name, Style)                                                   \
    class Name : public PanelCtrl {                                                         \
    public:                                                                                 \
        Name(wxWindow* parent, int id, const wxRect& bounds, long style = Style)            \
            : PanelCtrl(parent, id, bounds, style) {}                                       \
    }

UIKIT_SIMPLE_CONTROL(ListCtrl, wxBORDER_NONE);
UIKIT_SIMPLE_CONTROL(ToolBar, 0);
UIKIT_SIMPLE_CONTROL(VScrollBar, 0);
UIKIT_SIMPLE_CONTROL(VScrollCtrl, 0);

#undef UIKIT_SIMPLE_CONTROL

class ListItemCtrl : public ButtonCtrl {
public:
    ListItemCtrl(wxWindow* parent, int id, const wxRect& bounds) : ButtonCtrl(parent, id, bounds) {}
};

class ContainerListItemCtrl : public ListItemCtrl {
public:
    ContainerListItemCtrl(wxWindow* parent, int id, const wxRect& bounds) : ListItemCtrl(parent, id, bounds) {}
};

class ScreenCtrl : public PanelCtrl {
public:
    ScreenCtrl(wxWindow* parent, int id, const wxRect& bounds, bool worker = false)
        : PanelCtrl(parent, id, bounds), m_worker(worker) {}
    bool HasWorker() const { return m_worker; }

private:
    bool m_worker;
};

}  // namespace UIKit
