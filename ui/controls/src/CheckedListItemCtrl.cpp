/*
 * Two kinds of list row that can run work in the background: one with a check mark, one with a
 * centred value text. When m_useWorker is set, loading shows the child named WorkingProgress and
 * requests the work; the finished event hides it, stops the worker and repaints. In the checked
 * row, mouse and keyboard both end in Toggle, which changes the state, posts a status event and
 * then reports the click. Mark and text are painted over the base row.
 */
#include "skinui/CheckedListItemCtrl.h"

#include <wx/dc.h>

#include "skinui/CtrlDescriptors.h"
#include "skinui/StaticTextCtrl.h"

namespace UIKit {

const wxEventTypeTag<wxCommandEvent> CheckedListItemCtrl::EVT_CHECKBOX_STATUS_CHANGED(wxNewEventType());

// The search starts at the window itself, so a row bearing the name would be found first; it must
// not be hidden in place of a child.
void ShowNamedChild(wxWindow* window, const wxString& name, bool show) {
    if (wxWindow* child = wxWindow::FindWindowByName(name, window))
        if (child != window) child->Show(show);
}

namespace {
// Gives a null pointer for a template that is not a panel, which DrawTemplateImage takes as
// nothing to draw. d must be valid.
Toolkit::smart_ptr<BaseCtrlDescriptor> PanelTemplate(const Toolkit::smart_ptr<BaseCtrlDescriptor>& d,
                                                     const wchar_t* name) {
    auto t = d->GetTemplate(name);
    return dynamic_cast<PanelCtrlDescriptor*>(t.Get()) ? t : Toolkit::smart_ptr<BaseCtrlDescriptor>();
}

void DrawTemplateImage(wxDC& dc, const Toolkit::smart_ptr<BaseCtrlDescriptor>& t) {
    auto* panel = dynamic_cast<PanelCtrlDescriptor*>(t.Get());
    if (!panel || !panel->BackgroundImage().IsValid()) return;
    wxImage image = panel->BackgroundImage()->Image();
    if (!image.IsOk()) return;
    dc.DrawBitmap(wxBitmap(image), panel->Bounds().x, panel->Bounds().y, false);
}
}  // namespace

CheckedListItemCtrl::CheckedListItemCtrl(wxWindow* parent, int id, const wxRect& bounds, bool useWorker)
    : ListItemCtrl(parent, id, bounds), m_useWorker(useWorker) {
    Bind(WorkerCtrl::EVT_WORKER_THREAD_FINISHED, [this](wxCommandEvent& e) { OnWorkerThreadFinished(e); });
}

// The work may use the row's members: it ends before they go.
CheckedListItemCtrl::~CheckedListItemCtrl() { Stop(); }

bool CheckedListItemCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    ListItemCtrl::LoadDescriptor(descriptor);
    if (descriptor.IsValid()) {
        m_checkedTemplate = PanelTemplate(descriptor, L"Checked");
        m_uncheckedTemplate = PanelTemplate(descriptor, L"Unchecked");
    }
    // Only a row that works starts a thread; it runs once and is joined.
    if (m_useWorker) {
        // The base load has created the children by now, and the progress shows before the
        // finished event can hide it.
        ShowNamedChild(this, "WorkingProgress", true);
        RequestDoWork();
    }
    return true;
}

void CheckedListItemCtrl::OnWorkerThreadFinished(wxCommandEvent&) {
    ShowNamedChild(this, "WorkingProgress", false);
    Stop();
    RefreshUpdate(false);
}

void CheckedListItemCtrl::SetState(CheckState state) {
    if (state == m_state) return;
    m_state = state;
    // The event is posted, so listeners run after m_state has changed. Its id is -1: they tell the
    // row by the event object.
    wxCommandEvent changed(EVT_CHECKBOX_STATUS_CHANGED, -1);
    changed.SetEventObject(this);
    GetEventHandler()->AddPendingEvent(changed);
}

// A state other than checked becomes checked. It changes before OnClick, so that click code reads
// the new one.
void CheckedListItemCtrl::Toggle() {
    SetState(m_state == CheckStateChecked ? CheckStateUnchecked : CheckStateChecked);
    OnClick();
}

void CheckedListItemCtrl::OnLeftUp(wxMouseEvent& e) {
    ListItemCtrl::OnLeftUp(e);
    // Contains excludes the far edges: in a row 40 high, a release at y 40 is outside.
    if (!IsEnabled() || !wxRect(GetClientSize()).Contains(e.GetPosition())) return;
    Toggle();
}

// Space, or Enter where the screen has no OK: the row's click, then its toggle.
void CheckedListItemCtrl::OnApplyControl(wxCommandEvent& e) {
    if (!IsEnabled()) return;
    ListItemCtrl::OnApplyControl(e);
    Toggle();
}

void CheckedListItemCtrl::DrawCustom(wxDC& dc) {
    ListItemCtrl::DrawCustom(dc);
    if (m_state == CheckStateChecked)
        DrawTemplateImage(dc, m_checkedTemplate);
    else if (m_state == CheckStateUnchecked)
        DrawTemplateImage(dc, m_uncheckedTemplate);
}

// --- LabeledListItemCtrl

LabeledListItemCtrl::LabeledListItemCtrl(wxWindow* parent, int id, const wxRect& bounds, bool useWorker)
    : ListItemCtrl(parent, id, bounds), m_useWorker(useWorker) {
    Bind(WorkerCtrl::EVT_WORKER_THREAD_FINISHED, [this](wxCommandEvent& e) { OnWorkerThreadFinished(e); });
}

// Ends the work while this class's members still exist; they are gone before the base destructor
// runs.
LabeledListItemCtrl::~LabeledListItemCtrl() { Stop(); }

bool LabeledListItemCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    ListItemCtrl::LoadDescriptor(descriptor);
    if (m_useWorker) {
        ShowNamedChild(this, "WorkingProgress", true);
        RequestDoWork();
    }
    return true;
}

void LabeledListItemCtrl::OnWorkerThreadFinished(wxCommandEvent&) {
    ShowNamedChild(this, "WorkingProgress", false);
    Stop();
    RefreshUpdate(false);
}

void LabeledListItemCtrl::DrawCustom(wxDC& dc) {
    ListItemCtrl::DrawCustom(dc);
    if (!m_descriptor.IsValid()) return;
    auto t = m_descriptor->GetTemplate(L"Label");
    auto* text = dynamic_cast<StaticTextCtrlDescriptor*>(t.Get());
    if (!text) return;
    auto font = text->Font();
    // Without a valid font the DC keeps the font and colour it has.
    if (font.IsValid()) {
        dc.SetTextForeground(IsEnabled() ? font->Foreground() : font->GetDisabledColor());
        if (font->Font()) dc.SetFont(*font->Font());
    }
    dc.DrawLabel(wxString(m_labelText), ValueRect(GetSize()), wxALIGN_CENTER);
}

}  // namespace UIKit
