/*
 * Runs a list row: a button that can also carry an indicator image, an edit-mode check mark and a
 * context bar. LoadDescriptor finds the bar and the check images, UpdateLayout places them for the
 * row's current size and runs again on each resize, and DrawCustom paints over what ButtonCtrl
 * draws. The flags m_inside, m_editMode and m_selected decide what is painted. Mouse entry and
 * exit show and hide the bar, while Space, and Enter on a screen without OK, post the apply event
 * of the navigation.
 */
#include "skinui/ListItemCtrl.h"

#include <wx/dc.h>
#include <wx/utils.h>

#include "skinui/Appearance.h"
#include "skinui/ControlIds.h"
#include "skinui/ControlLookup.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/ListModel.h"
#include "skinui/ScreenCtrl.h"
#include "skinui/ToolBar.h"

namespace UIKit {

namespace {
// An empty result stands for a missing image or an appearance that is not set up, so the result
// needs an IsValid test before drawing.
Toolkit::smart_ptr<ImageCtrl> SkinImage(const Toolkit::smart_ptr<ImageDescriptor>& image, const wxSize& size) {
    if (!image.IsValid() || !Appearance::s_pInstance || !Appearance::GetInstance().IsValid()) return {};
    return Appearance::GetInstance()->ImageCtrlWithIdentifier(image, size);
}

// The root itself counts as inside. A null window gives false, which is what a pointer over none
// of the application's windows leads to.
bool IsThisOrDescendant(const wxWindow* root, const wxWindow* w) {
    for (; w; w = w->GetParent())
        if (w == root) return true;
    return false;
}

// Whether Enter is the OK of the screen the row lies on: the screen shows an
// OK button among its own children (enabled or not), where it takes Enter.
bool EnterIsScreensOk(wxWindow* row) {
    for (wxWindow* w = row->GetParent(); w; w = w->GetParent()) {
        // The nearest enclosing screen alone decides; an OK button on a screen further out is not
        // considered.
        if (!dynamic_cast<ScreenCtrl*>(w)) continue;
        auto* ok = Util::FindControl<ButtonCtrl>(w, ID_OK, false);
        return ok && ok->IsShown();
    }
    return false;
}
}  // namespace

ListItemCtrl::ListItemCtrl(wxWindow* parent, int id, const wxRect& bounds) : ButtonCtrl(parent, id, bounds) {}

bool ListItemCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    ButtonCtrl::LoadDescriptor(descriptor);
    // The search starts at this row, so a bar of the same name in another row is not picked up.
    // The cast leaves null when there is no such child or it is not a ToolBar, and each use tests
    // for that.
    m_contextBar = dynamic_cast<ToolBar*>(wxWindow::FindWindowByName("ContextBar", this));
    if (descriptor.IsValid()) {
        auto mark = descriptor->GetTemplate(L"CheckMark");
        // A template of another type is not taken over, so UpdateLayout then has no new check mark
        // to place.
        if (auto* d = dynamic_cast<ButtonCtrlDescriptor*>(mark.Get())) {
            m_checkTemplate = mark;
            m_checkSelected = SkinImage(d->Selected(), d->Bounds().GetSize());
            m_checkUnselected = SkinImage(d->Enabled(), d->Bounds().GetSize());
        }
    }
    UpdateLayout();
    return true;
}

// IndicatorNone drops the image. An unknown kind, a missing template or an unusable image returns
// early and leaves the present indicator in place.
void ListItemCtrl::SetIndicator(Indicator kind) {
    if (kind == IndicatorNone) {
        m_indicator = Toolkit::smart_ptr<ImageCtrl>();
        return;
    }
    if (kind != IndicatorNext && kind != IndicatorModal) return;
    if (!m_descriptor.IsValid()) return;
    auto t = m_descriptor->GetTemplate(kind == IndicatorNext ? L"NextIndicator" : L"ModalIndicator");
    auto* panel = dynamic_cast<PanelCtrlDescriptor*>(t.Get());
    if (!panel || !panel->BackgroundImage().IsValid() || !panel->BackgroundImage()->IsOk()) return;
    const wxSize size = panel->Bounds().GetSize();
    // Flush with the right edge and centred vertically: a 20 x 10 image in a 300 x 50 row lands at
    // x 280, y 20.
    m_indicatorRect = wxRect(GetSize().x - size.x, (GetSize().y - size.y) / 2, size.x, size.y);
    m_indicator = SkinImage(panel->BackgroundImage(), size);
}

bool ListItemCtrl::FilterMatch(const TString<wchar_t>& filter) { return RowFilterMatch(GetControlLabel(), filter); }

// The verdict is worked out once per generation number. The filter text is not compared, so the
// caller has to pass a different number whenever the filter or the label changes, or the old
// verdict is returned.
bool ListItemCtrl::FilterMatchCached(long generation, const TString<wchar_t>& filter) {
    if (generation != m_filterGeneration) {
        m_filterVerdict = FilterMatch(filter);
        m_filterGeneration = generation;
    }
    return m_filterVerdict;
}

// Positions run down the columns: position / 3 picks left, centre or right, position % 3 picks
// top, middle or bottom. With a 300 x 50 parent, a 20 x 20 child and margin 6, position 7 gives
// column 2 and row 1, so x is 300 - 20 - 6 = 274 and y is 15. The margin does not affect centred
// axes, and a position outside 0 to 8 gives the origin.
wxPoint ListItemCtrl::PlaceInParent(int position, const wxSize& parent, const wxSize& child, int margin) {
    if (position < 0 || position > 8) return wxPoint(0, 0);
    int x = 0, y = 0;
    switch (position / 3) {
        case 0: x = margin; break;
        case 1: x = (parent.x - child.x) / 2; break;
        default: x = parent.x - child.x - margin; break;
    }
    switch (position % 3) {
        case 0: y = margin; break;
        case 1: y = (parent.y - child.y) / 2; break;
        default: y = parent.y - child.y - margin; break;
    }
    return wxPoint(x, y);
}

void ListItemCtrl::UpdateLayout() {
    const wxSize size = GetSize();
    // Only the corner is recomputed; width and height stay as SetIndicator stored them.
    m_indicatorRect.x = size.x - m_indicatorRect.width;
    m_indicatorRect.y = (size.y - m_indicatorRect.height) / 2;
    if (m_checkTemplate.IsValid())
        m_checkMarkPosition = PlaceInParent(static_cast<int>(m_checkTemplate->PositionToParent()), size,
                                            m_checkTemplate->Bounds().GetSize(), 6);
    if (m_contextBar) {
        int p = m_contextBar->PositionToParent();
        m_contextBar->Move(PlaceInParent(p, size, m_contextBar->GetSize(), 0));
    }
}

// Hiding is conditional: a bar without auto-hide stays visible on an enabled row, and goes only
// when the row is disabled.
void ListItemCtrl::ShowContextBar(bool show) {
    if (!m_contextBar) return;
    m_contextBar->ArrangeItems();
    if (show)
        m_contextBar->Show(true);
    else if (m_contextBar->AutoHide() || !IsEnabled())
        m_contextBar->Show(false);
}

bool ListItemCtrl::AutoHideContextBar() { return m_contextBar && m_contextBar->AutoHide(); }

void ListItemCtrl::ToggleEditMode() {
    m_editMode = !m_editMode;
    // With the pointer elsewhere the bar is left alone; the next entry asks ShouldShowContextBar
    // again.
    if (m_inside) ShowContextBar(ShouldShowContextBar());
}

void ListItemCtrl::OnEnterWindow(wxMouseEvent& e) {
    ButtonCtrl::OnEnterWindow(e);
    ShowContextBar(ShouldShowContextBar());
}

void ListItemCtrl::OnLeaveWindow(wxMouseEvent& e) {
    // Moving onto the row's own context bar is not leaving the row.
    wxPoint pointer;
    // Returning before the base call keeps ButtonCtrl from handling this as a leave, so the row
    // does not change state while the pointer is on its children.
    if (IsThisOrDescendant(this, wxFindWindowAtPointer(pointer))) return;
    ButtonCtrl::OnLeaveWindow(e);
    ShowContextBar(false);
}

void ListItemCtrl::OnSize(wxSizeEvent& e) {
    UpdateLayout();
    ButtonCtrl::OnSize(e);
}

void ListItemCtrl::DrawCustom(wxDC& dc) {
    // The alternate colour has to go down first, because Clear wipes the whole area and would
    // erase anything the base had drawn.
    if (m_useAltColor && m_descriptor.IsValid() && m_descriptor->BackgroundAltColor().IsOk()) {
        dc.SetBackground(wxBrush(m_descriptor->BackgroundAltColor()));
        dc.Clear();
    }
    ButtonCtrl::DrawCustom(dc);
    // Indicator and check mark exclude each other: edit mode suppresses the indicator, and the
    // mark is drawn in edit mode whether or not the pointer is inside.
    if (m_inside && m_indicator.IsValid() && !m_editMode) m_indicator->Draw(dc, m_indicatorRect.x, m_indicatorRect.y);
    if (m_editMode) {
        auto& mark = m_selected ? m_checkSelected : m_checkUnselected;
        if (mark.IsValid() && mark->GetImage().IsOk()) mark->Draw(dc, m_checkMarkPosition.x, m_checkMarkPosition.y);
    }
}

void ListItemCtrl::OnMouseWheel(wxMouseEvent& e) {
    if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(e);
}

void ListItemCtrl::EnabledChanged(bool enable, const wxPoint& pointer) {
    ButtonCtrl::EnabledChanged(enable, pointer);
    // The client of a row, usable again, takes back the focus its row kept
    // for it while it was disabled.
    wxWindow* host = GetParent();
    // Focus is taken only from the hosting row. If it has moved to any other window in the
    // meantime, it stays there.
    if (enable && IsThisEnabled() && IsShown() && dynamic_cast<ListItemCtrl*>(host) && wxWindow::FindFocus() == host)
        SetFocus();
}

void ListItemCtrl::OnKeyDown(wxKeyEvent& e) {
    // The arrows walk the rows through the navigation. Enter is the screen's
    // OK where it has one (a choice); on a screen without OK (a menu) it
    // opens the row, as Space does.
    const int key = e.GetKeyCode();
    const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
    // Keys with modifiers, and Enter where the screen has an OK, fall through to PanelCtrl, which
    // runs the navigation and reports the key.
    if (!e.HasAnyModifiers() && (key == WXK_SPACE || (enter && !EnterIsScreensOk(this)))) {
        wxCommandEvent apply(ControlNavigation::EVT_APPLY_CTRL, GetId());
        apply.SetEventObject(this);
        // Posted rather than processed at once, so the row's action runs after this key handler
        // has returned.
        GetEventHandler()->AddPendingEvent(apply);
        return;
    }
    PanelCtrl::OnKeyDown(e);
}

}  // namespace UIKit
