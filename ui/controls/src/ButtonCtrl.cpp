/*
 * Draws a button from one image per state and turns mouse and key presses into wxEVT_BUTTON. The
 * images come from the Appearance for a given size and are fetched again on a resize. A mouse
 * release inside posts the click; Enter or Space posts an apply event to the button itself, whose
 * handler then sends the click. The picture follows from m_inside, m_pressed, the enabled and
 * selected flags, and which images were found.
 */
#include "skinui/ButtonCtrl.h"


#include <wx/dcmemory.h>

#include "skinui/Appearance.h"
#include "skinui/ControlIds.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/ImageCtrl.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/TextFormat.h"

namespace UIKit {

ButtonCtrl::ButtonCtrl(wxWindow* parent, int id, const wxRect& bounds, long style)
    : PanelCtrl(parent, id, bounds, style) {
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnLeftDown(e); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnLeftUp(e); });
    // Losing the capture (another window grabbed it) ends a press without a click.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_pressed = false;
        RefreshUpdate(false);
    });
}

void ButtonCtrl::FetchImages(const wxSize& size) {
    auto* d = dynamic_cast<ButtonCtrlDescriptor*>(m_descriptor.Get());
    // Before an Appearance exists the images stay as they are; s_pInstance is tested before
    // GetInstance is called.
    if (!d || !Appearance::s_pInstance || !Appearance::GetInstance().IsValid()) return;
    auto appearance = Appearance::GetInstance();
    m_background = appearance->ImageCtrlWithIdentifier(d->Enabled(), size);
    m_disabledImage = appearance->ImageCtrlWithIdentifier(d->Disabled(), size);
    m_overImage = appearance->ImageCtrlWithIdentifier(d->Over(), size);
    m_pressedImage = appearance->ImageCtrlWithIdentifier(d->Pressed(), size);
    m_selectedImage = appearance->ImageCtrlWithIdentifier(d->Selected(), size);
    m_focusedImage = appearance->ImageCtrlWithIdentifier(d->Focused(), size);
}

bool ButtonCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    // The base load comes first: FetchImages and SetControlLabel read m_descriptor and do nothing
    // while it is unset.
    if (!PanelCtrl::LoadDescriptor(descriptor)) return false;
    FetchImages(descriptor->Bounds().GetSize());
    if (auto* d = dynamic_cast<ButtonCtrlDescriptor*>(descriptor.Get())) {
        SetControlLabel(d->Label());
        if (!d->Tooltip().empty()) SetToolTip(wxString(d->Tooltip()));
    }
    if (GetId() != ID_SPACER) SetCursor(wxCursor(wxCURSOR_HAND));
    return true;
}

void ButtonCtrl::OnSize(wxSizeEvent& e) {
    PanelCtrl::OnSize(e);
    FetchImages(GetSize());
}

// Formats the text for the button's size less 4 each way (100 by 30 leaves 96 by 26) and keeps the
// formatted text, not the one passed in. The memory DC needs a bitmap before it can measure text.
void ButtonCtrl::SetControlLabel(const TString<wchar_t>& text) {
    auto* d = dynamic_cast<StaticTextCtrlDescriptor*>(m_descriptor.Get());
    if (!d) return;
    const wxSize size = GetSize();
    wxBitmap scratch(1, 1);
    wxMemoryDC dc(scratch);
    auto font = d->Font();
    wxString out;
    Util::FormatLabelMultiline(dc, wxSize(size.x - 4, size.y - 4), font.IsValid() ? font->Font() : nullptr,
                               wxString(text), out);
    m_label = TString<wchar_t>(out.ToStdWstring());
    RefreshUpdate(false);
}

// The order is the priority: a selected button keeps its selected picture while pressed. A state
// without an image falls through, so a press inside with no pressed image gives StateOver if there
// is one. A result other than StateEnabled implies that its image is valid, and DrawCustom relies
// on that.
ButtonCtrl::State ButtonCtrl::ChooseState(bool enabled, bool selected, bool inside, bool pressed, bool hasDisabled,
                                          bool hasSelected, bool hasPressed, bool hasOver) {
    if (!enabled && hasDisabled) return StateDisabled;
    if (selected && hasSelected) return StateSelected;
    if (inside && pressed && hasPressed) return StatePressed;
    // Only the pointer lights a button; the focus is drawn over the state.
    if (inside && hasOver) return StateOver;
    return StateEnabled;
}

void ButtonCtrl::DrawCustom(wxDC& dc) {
    switch (ChooseState(IsEnabled(), m_selected, m_inside, m_pressed, m_disabledImage.IsValid(),
                        m_selectedImage.IsValid(), m_pressedImage.IsValid(), m_overImage.IsValid())) {
        case StateDisabled: m_disabledImage->Draw(dc, 0, 0); break;
        case StateSelected: m_selectedImage->Draw(dc, 0, 0); break;
        case StatePressed: m_pressedImage->Draw(dc, 0, 0); break;
        case StateOver: m_overImage->Draw(dc, 0, 0); break;
        case StateEnabled:
            if (m_background.IsValid()) m_background->Draw(dc, 0, 0);
            break;
    }
    if (m_descriptor.IsValid()) {
        long placement = wxALIGN_CENTER;
        if (auto* d = dynamic_cast<StaticTextCtrlDescriptor*>(m_descriptor.Get())) placement = d->Placement();
        StaticTextCtrl::DrawLabel(dc, *m_descriptor, wxString(m_label), GetSize(), IsEnabled(), placement);
    }
}

// OnPaint calls this after the normal painting. The bitmap that transparent children copy is made
// without it, so the focus look does not show under them.
void ButtonCtrl::DrawOverlay(wxDC& dc) {
    // Where Enter and Space go; a disabled button keeps no focus look.
    if (m_focused && IsEnabled() && m_focusedImage.IsValid()) m_focusedImage->Draw(dc, 0, 0);
}

wxCommandEvent ButtonCtrl::ClickEvent() {
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    click.SetInt(-1);
    return click;
}

void ButtonCtrl::OnLeftDown(wxMouseEvent&) {
    if (!HasCapture()) CaptureMouse();
    if (IsEnabled()) {
        m_pressed = true;
        RefreshUpdate(false);
    }
}

void ButtonCtrl::OnLeftUp(wxMouseEvent& e) {
    // The capture is released before the enabled test, or a button disabled during the press would
    // keep the mouse.
    if (HasCapture()) ReleaseMouse();
    if (!IsEnabled()) return;
    m_pressed = false;
    RefreshUpdate(false);
    // While the mouse is captured the window gets no leave event, so the
    // release position decides whether the click ended inside.
    const bool inside = wxRect(GetClientSize()).Contains(e.GetPosition());
    m_inside = inside;
    if (inside) {
        wxCommandEvent click = ClickEvent();
        GetEventHandler()->AddPendingEvent(click);
    }
}

void ButtonCtrl::EnabledChanged(bool enable, const wxPoint& pointer) {
    // OnLeftUp returns early on a disabled button, so the press has to end here; otherwise the
    // button would look pressed once enabled again under the pointer.
    if (!enable) m_pressed = false;
    PanelCtrl::EnabledChanged(enable, pointer);
}

void ButtonCtrl::OnKeyDown(wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    if (!e.HasAnyModifiers() && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE)) {
        // Posted, as a click is: the handler may take this button's screen away.
        wxCommandEvent apply(ControlNavigation::EVT_APPLY_CTRL, GetId());
        apply.SetEventObject(this);
        // A disabled button swallows the key without acting.
        if (IsEnabled()) GetEventHandler()->AddPendingEvent(apply);
        return;
    }
    PanelCtrl::OnKeyDown(e);
}

// Reached through the posted event, so the click can be sent at once. kClickByKey lets a handler
// tell it from a mouse click.
void ButtonCtrl::OnApplyControl(wxCommandEvent&) {
    wxCommandEvent click = ClickEvent();
    click.SetExtraLong(kClickByKey);
    GetEventHandler()->ProcessEvent(click);
}

}  // namespace UIKit
