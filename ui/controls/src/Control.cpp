#include "skinui/Control.h"

#include <list>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/utils.h>

#include "skinui/CtrlFactory.h"

namespace UIKit {

Control::Control(wxWindow* parent, int id, const wxRect& bounds, long style)
    : wxWindow(parent, id, bounds.GetPosition(), bounds.GetSize(), style, wxEmptyString), NavigationHandlers(this) {
    // One binding per event; the handlers are virtual so that subclasses
    // change a reaction by overriding it.
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) { OnEnterWindow(e); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) { OnLeaveWindow(e); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) { OnSize(e); });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { OnSetFocus(e); });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { OnKillFocus(e); });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { OnKeyDown(e); });
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) { OnKeyUp(e); });
}

Control::~Control() = default;

bool Control::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!descriptor.IsValid()) return false;
    m_descriptor = descriptor;
    auto factory = CtrlFactory::GetInstance();
    if (factory.IsValid()) {
        std::list<Control*> children;
        factory->CreateControls(children, descriptor->Controls(), this, -1);
    }
    SetName(wxString(descriptor->Name()));
    // Every child in description order: one hidden or disabled now, or a
    // panel around fields, may take the keyboard later; whether it can is
    // asked when the focus moves.
    for (wxWindow* child : GetChildren())
        if (auto* control = dynamic_cast<Control*>(child))
            m_navigation.AppendControl(static_cast<unsigned int>(control->GetId()));
    m_loaded = true;
    return true;
}

const TString<wchar_t>& Control::Class() const {
    static const TString<wchar_t> none;
    return m_descriptor.IsValid() ? m_descriptor->Class() : none;
}

int Control::PositionToParent() const {
    return m_descriptor.IsValid() ? static_cast<int>(m_descriptor->PositionToParent()) : MiddleRight;
}

bool Control::IsChildrenInside() const {
    for (wxWindow* child : GetChildren()) {
        auto* control = dynamic_cast<Control*>(child);
        if (control && (control->IsInside() || control->IsChildrenInside())) return true;
    }
    return false;
}

void Control::SetControlLabel(const TString<wchar_t>& label) {
    m_label = label;
    RefreshUpdate(true);
}

// The look follows these states: set again unchanged (device events enable
// the tool bar's buttons on every update), nothing is painted.
void Control::Select(bool select) {
    if (select == m_selected) return;
    m_selected = select;
    RefreshUpdate(true);
}

bool Control::Enable(bool enable) {
    bool changed = wxWindow::Enable(enable);
    if (changed) RefreshUpdate(true);
    return changed;
}

void Control::OnEnterWindow(wxMouseEvent& e) {
    if (!m_inside) {
        m_inside = true;
        RefreshUpdate(true);
    }
    if (auto* parent = dynamic_cast<Control*>(GetParent())) parent->OnEnterWindow(e);
}

void Control::OnLeaveWindow(wxMouseEvent& e) {
    if (m_inside) {
        m_inside = false;
        RefreshUpdate(true);
    }
    if (auto* parent = dynamic_cast<Control*>(GetParent())) parent->OnLeaveWindow(e);
}

void Control::OnSize(wxSizeEvent&) { RefreshUpdate(true); }

void Control::DoEnable(bool enable) {
    wxWindow::DoEnable(enable);
    // One question to the display for the whole tree.
    EnabledChanged(enable, wxGetMousePosition());
}

void Control::EnabledChanged(bool enable, const wxPoint& pointer) {
    // Left lit otherwise: a tool-bar button clicked for a modal screen (the
    // bar is disabled under it) or disabled by an unplug under the pointer.
    const bool inside = IsShownOnScreen() && GetScreenRect().Contains(pointer);
    if (inside != m_inside) {
        m_inside = inside;
        RefreshUpdate(true);
    }
    for (wxWindow* child : GetChildren())
        if (auto* control = dynamic_cast<Control*>(child); control && control->IsThisEnabled())
            control->EnabledChanged(enable, pointer);
}

void Control::OnSetFocus(wxFocusEvent& e) {
    if (m_navigation.SetFocus(static_cast<unsigned int>(e.GetId()))) return;
    m_focused = true;
    RefreshUpdate(true);
}

void Control::OnKillFocus(wxFocusEvent& e) {
    m_navigation.KillFocus(static_cast<unsigned int>(e.GetId()));
    m_focused = false;
    RefreshUpdate(true);
}

wxWindow* Control::FocusEntry(bool forward) {
    if (!IsShown() || !IsEnabled()) return nullptr;
    if (AcceptsFocusFromKeyboard()) return this;
    return m_navigation.Entry(forward);
}

void Control::OnKeyDown(wxKeyEvent& e) { m_navigation.OnKeyCode(e); }

void Control::OnDefaultControl(wxCommandEvent& e) {
    if (AcceptsApplyDefaultFromKeyBoard()) NavigationHandlers::OnDefaultControl(e);
}

// --- SkinnedControl

SkinnedControl::SkinnedControl(wxWindow* parent, int id, const wxRect& bounds, long style)
    : Control(parent, id, bounds, style) {
    // GTK 3 double-buffers every paint; nothing is erased before it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent& e) { OnPaint(e); });
}

void SkinnedControl::RefreshUpdate(bool invalidate) {
    if (invalidate) m_cacheValid = false;
    Refresh(true);
}

void SkinnedControl::PaintAll(wxDC& dc) {
    wxColour back = m_descriptor.IsValid() ? m_descriptor->BackgroundColor() : wxColour();
    if (back.IsOk()) {
        dc.SetBackground(wxBrush(back));
        dc.Clear();
    } else if (auto* parent = dynamic_cast<SkinnedControl*>(GetParent())) {
        parent->DrawBitmap(dc, GetRect());
    }
    DrawCustom(dc);
}

void SkinnedControl::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintAll(dc);
    DrawOverlay(dc);
}

void SkinnedControl::DrawBitmap(wxDC& dc, const wxRect& r) {
    if (!m_cacheValid) {
        CreateCustomBitmap();
        m_cacheValid = true;
    }
    if (!m_cache.IsOk()) return;
    wxMemoryDC memory(m_cache);
    dc.Blit(0, 0, r.width, r.height, &memory, r.x, r.y, wxCOPY, false);
}

void SkinnedControl::CreateCustomBitmap() {
    const wxSize size = GetSize();
    if (size.x <= 0 || size.y <= 0) {
        m_cache = wxBitmap();
        return;
    }
    m_cache.Create(size.x, size.y, -1);
    wxMemoryDC dc(m_cache);
    dc.SetBackgroundMode(wxTRANSPARENT);
    // A control without a colour shows its own parent's painting under it, so
    // that a transparent child of a transparent panel still sees the image.
    PaintAll(dc);
}

}  // namespace UIKit
