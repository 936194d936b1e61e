/*
 * Draws a skinned background and turns key presses into command events. The background image is
 * fetched for the descriptor's size on load and again for the real size on each resize, and
 * DrawCustom paints the one last fetched. Key presses pass through m_navigation before they are
 * posted, while wheel events go straight to the parent.
 */
#include "skinui/PanelCtrl.h"

#include "skinui/Appearance.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/ImageCtrl.h"

namespace UIKit {

// As command events these travel up the parent windows until one handles them, so a screen can
// listen for keys pressed in its panels.
const wxEventTypeTag<wxCommandEvent> PanelCtrl::EVT_KEYPRESSED_ENTER(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> PanelCtrl::EVT_KEYDOWN(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> PanelCtrl::EVT_KEYUP(wxNewEventType());

namespace {

// Gives an empty handle when the descriptor is not a panel's or no appearance is set up;
// DrawCustom then paints no background.
Toolkit::smart_ptr<ImageCtrl> BackgroundAt(const Toolkit::smart_ptr<BaseCtrlDescriptor>& descriptor,
                                           const wxSize& size) {
    auto* panel = dynamic_cast<PanelCtrlDescriptor*>(descriptor.Get());
    if (!panel || !Appearance::s_pInstance || !Appearance::GetInstance().IsValid()) return {};
    return Appearance::GetInstance()->ImageCtrlWithIdentifier(panel->BackgroundImage(), size);
}

}  // namespace

PanelCtrl::PanelCtrl(wxWindow* parent, int id, const wxRect& bounds, long style)
    : SkinnedControl(parent, id, bounds, style) {
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { OnMouseWheel(e); });
}

bool PanelCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!SkinnedControl::LoadDescriptor(descriptor)) return false;
    m_background = BackgroundAt(descriptor, descriptor->Bounds().GetSize());
    SetCursor(wxCursor(wxCURSOR_DEFAULT));
    return true;
}

void PanelCtrl::OnSize(wxSizeEvent& e) {
    if (m_descriptor.IsValid()) m_background = BackgroundAt(m_descriptor, GetSize());
    SkinnedControl::OnSize(e);
}

void PanelCtrl::DrawCustom(wxDC& dc) {
    if (m_background.IsValid()) m_background->Draw(dc, 0, 0);
}

void PanelCtrl::OnMouseWheel(wxMouseEvent& e) {
    if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(e);
}

void PanelCtrl::OnKeyDown(wxKeyEvent& e) {
    // Tab moves the focus and is no key of the screen's.
    const bool navigated = m_navigation.OnKeyCode(e);
    if (navigated && (e.GetKeyCode() == WXK_TAB || e.GetKeyCode() == WXK_NUMPAD_TAB)) return;
    // This key is reported by its own event only, so EVT_KEYDOWN listeners do not see it.
    if (e.GetKeyCode() == WXK_RETURN) {
        wxCommandEvent enter(EVT_KEYPRESSED_ENTER, -1);
        GetEventHandler()->AddPendingEvent(enter);
        return;
    }
    wxCommandEvent down(EVT_KEYDOWN, -1);
    // Listeners read the key code from GetInt and the modifier mask from GetExtraLong; OnKeyUp
    // uses the same layout.
    down.SetInt(e.GetKeyCode());
    down.SetExtraLong(e.GetModifiers());
    GetEventHandler()->AddPendingEvent(down);
}

// No key is filtered out here, so releasing Tab or Enter posts EVT_KEYUP even where the press
// posted no EVT_KEYDOWN. Listeners cannot count on the two coming in pairs.
void PanelCtrl::OnKeyUp(wxKeyEvent& e) {
    wxCommandEvent up(EVT_KEYUP, -1);
    up.SetInt(e.GetKeyCode());
    up.SetExtraLong(e.GetModifiers());
    GetEventHandler()->AddPendingEvent(up);
}

}  // namespace UIKit
