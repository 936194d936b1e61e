#pragma once

#include "skinui/Control.h"
#include "skinui/ImageCtrl.h"

namespace UIKit {

// The skin's container: a background image stretched to its size, its child
// controls, and key presses turned into command events for the screen.
class PanelCtrl : public SkinnedControl {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_KEYPRESSED_ENTER;
    static const wxEventTypeTag<wxCommandEvent> EVT_KEYDOWN;
    static const wxEventTypeTag<wxCommandEvent> EVT_KEYUP;

    PanelCtrl(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;

protected:
    virtual void OnMouseWheel(wxMouseEvent& e);
    void DrawCustom(wxDC& dc) override;
    void OnSize(wxSizeEvent& e) override;
    void OnKeyDown(wxKeyEvent& e) override;
    void OnKeyUp(wxKeyEvent& e) override;

    Toolkit::smart_ptr<ImageCtrl> m_background;
};

}  // namespace UIKit
