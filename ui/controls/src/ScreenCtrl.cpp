#include "skinui/ScreenCtrl.h"

#include <algorithm>

#include <wx/toplevel.h>
#include <wx/utils.h>

#include "skinui/ButtonCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/ControlLookup.h"
#include "skinui/ControlNavigation.h"
#include "skinui/ListCtrl.h"
#include "skinui/ScreenFlow.h"

namespace UIKit {

namespace {

// The application's busy cursor for the length of a delegate call.
class BusyCursor {
public:
    BusyCursor() { wxSetCursor(wxCursor(wxCURSOR_WAIT)); }
    ~BusyCursor() { wxSetCursor(wxNullCursor); }
};

// The Cancel (or Back) button below `window` that the user sees and can
// press, its direct children first.
ButtonCtrl* UsableCancel(wxWindow* window) {
    const auto usable = [](wxWindow* w) {
        auto* button = dynamic_cast<ButtonCtrl*>(w);
        return button && w->GetId() == ID_CANCEL && w->IsShownOnScreen() && w->IsEnabled() ? button : nullptr;
    };
    for (wxWindow* child : window->GetChildren())
        if (ButtonCtrl* button = usable(child)) return button;
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown()) continue;
        if (ButtonCtrl* button = UsableCancel(child)) return button;
    }
    return nullptr;
}

}  // namespace

ScreenCtrl::ScreenCtrl(wxWindow* parent, int id, const wxRect&, bool useWorker)
    : PanelCtrl(parent, id, wxRect(0, 0, 0, 0), wxBORDER_NONE),
      IDataSource(TString<wchar_t>()),
      m_defaultControlId(ID_OK),
      m_useWorker(useWorker),
      m_delegate(this),
      m_dataSource(this) {
    Bind(WorkerCtrl::EVT_WORKER_THREAD_FINISHED, [this](wxCommandEvent& e) { OnWorkerThreadFinished(e); });
    Bind(ListCtrl::EVT_ITEM_SELECTED, [this](wxCommandEvent& e) { OnListItemSelected(e); });
    Bind(wxEVT_BUTTON, &ScreenCtrl::OnButton, this);
    Bind(PanelCtrl::EVT_KEYPRESSED_ENTER, [this](wxCommandEvent& e) { OnEnter(e); });
    // Before any control of the screen sees the key.
    Bind(wxEVT_CHAR_HOOK, &ScreenCtrl::OnCharHook, this);
    // Whatever the screen's work did to the control that had the focus
    // (hid, disabled or destroyed it: a list filled again, a bar gone, a
    // button hidden while a job runs), the focus comes back to the screen
    // once the events that did it are handled.
    // A screen that holds the focus itself keeps it: it does so on purpose
    // (its own keys, with no control to take them).
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        e.Skip();
        if (FocusLost(false)) PlaceLostFocus();
    });
    Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& e) {
        e.Skip();
        wxWindow* focus = wxWindow::FindFocus();
        if (focus && focus != this && IsDescendant(focus)) {
            m_lastFocus = focus;
            m_lastFocusOwner = m_delegateLifetime;
            // A list filled again when the screen shows (its data source
            // set anew) makes new rows: the place is kept as a row number.
            m_lastList = nullptr;
            m_lastRow = -1;
            for (wxWindow* w = focus; w && w != this; w = w->GetParent()) {
                auto* list = dynamic_cast<ListCtrl*>(w->GetParent());
                if (!list) continue;
                const auto& rows = list->GetItems();
                const auto at = std::find(rows.begin(), rows.end(), w);
                if (at != rows.end()) {
                    m_lastList = list;
                    m_lastRow = static_cast<int>(at - rows.begin());
                }
                break;
            }
        }
    });
}

ScreenCtrl::~ScreenCtrl() {
    // A run still in progress may use what derived screens and this one hold.
    WorkerCtrl::Stop();
}

void ScreenCtrl::OnButton(wxCommandEvent& e) {
    // The screen answered: shown again, it starts over at its first control.
    if (e.GetId() == ID_OK || e.GetId() == ID_CANCEL) {
        m_lastFocus = nullptr;
        m_lastList = nullptr;
    }
    switch (e.GetId()) {
        case ID_OK: OnOK(e); break;
        case ID_CANCEL: OnCancel(e); break;
        case ID_ADD: OnAdd(e); break;
        case ID_DELETE: OnDelete(e); break;
        case ID_EDIT: OnEdit(e); break;
        default: OnEvent(e); break;
    }
}

bool ScreenCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!descriptor.IsValid()) return false;
    if (!PanelCtrl::LoadDescriptor(descriptor)) return false;
    Show(false);
    const wxRect bounds = descriptor->Bounds();
    SetSize(bounds.x, bounds.y, bounds.width, bounds.height, wxSIZE_AUTO);
    return true;
}

void ScreenCtrl::ShowLoading(bool loading) {
    Util::EnableWindow(this, ID_OK, !loading);
    Util::EnableWindow(this, ID_CANCEL, !loading);
    Util::EnableWindow(this, ID_ADD, !loading);
    // Edit is the screen's to enable once something can be edited.
    if (loading) Util::EnableWindow(this, ID_EDIT, false);
    Util::ShowWindow(this, L"ProgressPanel", loading, true);
    Util::ShowWindow(this, L"List", !loading, false);
    Util::ShowWindow(this, L"View", !loading, false);
}

bool ScreenCtrl::Show(bool show) {
    const bool result = PanelCtrl::Show(show);
    // A button left under the pointer when the screen hid got no leave
    // event: shown again, it is lit only if the pointer is on it now.
    if (show && IsShownOnScreen()) EnabledChanged(IsEnabled(), wxGetMousePosition());
    if (show && m_useWorker) {
        ShowLoading(true);
        RequestDoWork();
    }
    return result;
}

void ScreenCtrl::OnWorkerThreadFinished(wxCommandEvent&) {
    if (!m_useWorker) return;
    ShowLoading(false);
    // Loaded, the screen starts at its first control, given the focus
    // directly: a screen that kept it itself while its controls were off
    // would get no focus event from SetFocus, and no ring would show.
    if (wxWindow* first = m_navigation.Entry(true))
        first->SetFocus();
    else
        SetFocus();
}

void ScreenCtrl::OnOK(wxCommandEvent&) {
    BusyCursor busy;
    if (IDelegate* delegate = GetDelegate()) delegate->doFlush();
}

void ScreenCtrl::OnCancel(wxCommandEvent&) {
    BusyCursor busy;
    if (IDelegate* delegate = GetDelegate()) delegate->doRollback();
}

void ScreenCtrl::OnAdd(wxCommandEvent&) {
    BusyCursor busy;
    if (IDataSource* source = GetDataSource()) source->doAddItem();
}

void ScreenCtrl::OnDelete(wxCommandEvent& e) {
    BusyCursor busy;
    if (IDataSource* source = GetDataSource()) source->doDeleteItemFromRowIndex(static_cast<unsigned int>(e.GetInt()));
}

void ScreenCtrl::OnEdit(wxCommandEvent& e) {
    BusyCursor busy;
    if (IDataSource* source = GetDataSource()) source->doEditItemFromRowIndex(static_cast<unsigned int>(e.GetInt()));
}

void ScreenCtrl::OnEvent(wxCommandEvent& e) { DoEvent(e.GetId()); }

bool ScreenCtrl::DoEvent(int id) { return ScreenFlow::DoEvent(id); }

void ScreenCtrl::OnEnter(wxCommandEvent& e) {
    auto* ok = Util::FindControl<ButtonCtrl>(this, ID_OK, false);
    if (ok && ok->IsEnabled()) OnOK(e);
}

void ScreenCtrl::OnCharHook(wxKeyEvent& e) {
    if (e.GetKeyCode() != WXK_ESCAPE || e.HasAnyModifiers()) {
        e.Skip();
        return;
    }
    // Escape is the screen's Cancel or Back, given as a click of that button
    // so that screens handling their own buttons see it the same way: its
    // own, else one a part of it shows (a list's selection bar).
    ButtonCtrl* cancel = UsableCancel(this);
    if (cancel == nullptr) {
        e.Skip();
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, ID_CANCEL);
    click.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(click);
}

void ScreenCtrl::OnDefaultControl(wxCommandEvent&) {
    wxCommandEvent apply(ControlNavigation::EVT_APPLY_CTRL, m_defaultControlId);
    OnApplyControl(apply);
}

void ScreenCtrl::OnApplyControl(wxCommandEvent& e) {
    for (wxWindow* child : GetChildren()) {
        auto* control = dynamic_cast<Control*>(child);
        if (control && control->GetId() == e.GetId()) {
            // Only the child's own handler: a skipped event must not come back here.
            control->GetEventHandler()->ProcessEventLocally(e);
            return;
        }
    }
    e.Skip();
}

IDelegate* ScreenCtrl::GetDelegate() const {
    if (m_delegate != static_cast<const IDelegate*>(this) && m_delegateLifetime.expired())
        return const_cast<ScreenCtrl*>(this);
    return m_delegate;
}

IDataSource* ScreenCtrl::GetDataSource() const {
    if (m_dataSource != static_cast<const IDataSource*>(this) && m_dataSourceLifetime.expired())
        return const_cast<ScreenCtrl*>(this);
    return m_dataSource;
}

void ScreenCtrl::SetDelegate(IDelegate* delegate) {
    m_delegate = delegate ? delegate : static_cast<IDelegate*>(this);
    m_delegateLifetime = m_delegate->Lifetime();
    for (wxWindow* child : GetChildren())
        if (auto* control = dynamic_cast<Control*>(child)) control->SetDelegate(m_delegate);
}

void ScreenCtrl::SetDataSource(IDataSource* dataSource) {
    m_dataSource = dataSource ? dataSource : static_cast<IDataSource*>(this);
    m_dataSourceLifetime = m_dataSource->Lifetime();
    for (wxWindow* child : GetChildren())
        if (auto* control = dynamic_cast<Control*>(child)) control->SetDataSource(m_dataSource);
}

wxWindow* ScreenCtrl::KeptFocus() const {
    const bool sameOwner = !m_lastFocusOwner.owner_before(m_delegateLifetime) &&
                           !m_delegateLifetime.owner_before(m_lastFocusOwner) && !m_lastFocusOwner.expired();
    if (!sameOwner) return nullptr;
    const auto usable = [this](wxWindow* w) {
        return w && IsDescendant(w) && w->IsShownOnScreen() && w->IsEnabled();
    };
    wxWindow* kept = m_lastFocus;
    auto* list = dynamic_cast<ListCtrl*>(m_lastList.get());
    if (!usable(kept) && list && m_lastRow >= 0) {
        // The row went (deleted, or the list filled again): the one that
        // took its place, or the one now last when the last row went.
        auto& rows = list->GetItems();
        kept = rows.empty() ? nullptr : rows[std::min(static_cast<size_t>(m_lastRow), rows.size() - 1)];
    }
    if (!usable(kept)) return nullptr;
    // A control is entered as the walk would (a list at its row); the text
    // inside an edit is taken back as it is.
    if (auto* control = dynamic_cast<Control*>(kept)) return control->FocusEntry(true);
    auto* owner = dynamic_cast<Control*>(kept->GetParent());
    return owner && owner->AcceptsFocusFromKeyboard() ? kept : nullptr;
}

void ScreenCtrl::PlaceFocus() {
    wxWindow* target = KeptFocus();
    if (!target) target = m_navigation.Entry(true);
    if (target) target->SetFocus();
}

bool ScreenCtrl::FocusLost(bool screenItself) const {
    if (!IsShownOnScreen()) return false;
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(const_cast<ScreenCtrl*>(this)));
    // While another window is active the focus is that window's business.
    if (!top || !top->IsActive()) return false;
    wxWindow* focus = wxWindow::FindFocus();
    if (focus == this) return screenItself && m_navigation.Entry(true) != nullptr;
    // On a control the user sees and can use (the tool bar's, the title
    // bar's, a text field's entry): left where the user put it.
    return !focus || focus == top || !focus->IsShownOnScreen() || !focus->IsEnabled();
}

void ScreenCtrl::RegainFocus() {
    if (FocusLost(true)) PlaceLostFocus();
}

void ScreenCtrl::PlaceLostFocus() {
    wxWindow* target = KeptFocus();
    if (!target) target = m_navigation.Entry(true);
    // With no control to take it, the screen keeps it: its keys (Escape)
    // still reach it, not the title bar.
    if (target)
        target->SetFocus();
    else if (wxWindow::FindFocus() != this)
        SetFocus();
}

void ScreenCtrl::OnSetFocus(wxFocusEvent&) {
    // Where the user left it, else on the first control; a screen without
    // one keeps the focus without marking itself.
    PlaceFocus();
}

void ScreenCtrl::OnKillFocus(wxFocusEvent& e) { e.Skip(); }

void ScreenCtrl::OnMouseWheel(wxMouseEvent& e) {
    for (wxWindow* child : GetChildren()) {
        if (auto* list = dynamic_cast<ListCtrl*>(child)) {
            list->GetEventHandler()->ProcessEvent(e);
            return;
        }
    }
    if (auto* list = Util::RecursiveFindControl(this, L"List")) list->GetEventHandler()->ProcessEvent(e);
}

}  // namespace UIKit
