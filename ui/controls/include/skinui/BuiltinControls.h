#pragma once

// The controls the built-in generators make. Each is the smallest control
// that loads its descriptor and draws its background; the full controls
// replace them one by one, keeping these names and constructors.

#include "skinui/Control.h"

namespace UIKit {

#define UIKIT_SIMPLE_CONTROL(Name, Style)                                                   \
    class Name : public Control {                                                           \
    public:                                                                                 \
        Name(wxWindow* parent, int id, const wxRect& bounds, long style = Style)            \
            : Control(parent, id, bounds, style) {}                                         \
    }

UIKIT_SIMPLE_CONTROL(AnimatedCtrl, 0);
UIKIT_SIMPLE_CONTROL(ButtonCtrl, 0);
UIKIT_SIMPLE_CONTROL(EditTextCtrl, 0);
UIKIT_SIMPLE_CONTROL(ListCtrl, wxBORDER_NONE);
UIKIT_SIMPLE_CONTROL(PanelCtrl, wxBORDER_NONE);
UIKIT_SIMPLE_CONTROL(ProgressBarCtrl, 0);
UIKIT_SIMPLE_CONTROL(MonthPickerCtrl, 0);
UIKIT_SIMPLE_CONTROL(NumericUpDownCtrl, 0);
UIKIT_SIMPLE_CONTROL(StaticTextCtrl, 0);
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

class ScreenCtrl : public Control {
public:
    ScreenCtrl(wxWindow* parent, int id, const wxRect& bounds, bool worker = false)
        : Control(parent, id, bounds), m_worker(worker) {}
    bool HasWorker() const { return m_worker; }

private:
    bool m_worker;
};

}  // namespace UIKit
