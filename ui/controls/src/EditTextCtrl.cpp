#include "skinui/EditTextCtrl.h"

#include "skinui/CtrlDescriptors.h"

namespace UIKit {

const wxEventTypeTag<wxCommandEvent> EditTextCtrl::EVT_EDIT_TEXT_SET_FOCUS(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> EditTextCtrl::EVT_EDIT_TEXT_KILL_FOCUS(wxNewEventType());

// --- MyTextControl

MyTextControl::MyTextControl(EditTextCtrl& owner, wxWindow* parent, int id, const wxString& value,
                             const wxPoint& pos, const wxSize& size, long style, const wxValidator&,
                             const wxString& name)
    : wxTextCtrl(parent, id, value, pos, size, style, wxDefaultValidator, name), m_owner(owner) {
    Bind(wxEVT_SET_FOCUS, &MyTextControl::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &MyTextControl::OnKillFocus, this);
    Bind(wxEVT_CHAR, &MyTextControl::OnChar, this);
    if (HasFlag(wxTE_PROCESS_ENTER)) Bind(wxEVT_TEXT_ENTER, &MyTextControl::OnTextEnter, this);
    Bind(wxEVT_TEXT, &MyTextControl::OnText, this);
}

void MyTextControl::SetMaxChar(unsigned int n) {
    // Kept here for both kinds of entry: GTK ignores the native limit of a
    // multiline entry and, at a single-line entry's native limit, swallows
    // the key before the screen hears of it.
    m_maxChar = n;
    CutToLimit();  // a text longer than the new limit is cut to it
}

void MyTextControl::OnSetFocus(wxFocusEvent& e) {
    wxCommandEvent notice(EditTextCtrl::EVT_EDIT_TEXT_SET_FOCUS, -1);
    m_owner.GetEventHandler()->AddPendingEvent(notice);
    e.Skip();  // GTK 3 needs the native handling, or the caret stays hidden
}

void MyTextControl::OnKillFocus(wxFocusEvent& e) {
    wxCommandEvent notice(EditTextCtrl::EVT_EDIT_TEXT_KILL_FOCUS, -1);
    m_owner.GetEventHandler()->AddPendingEvent(notice);
    e.Skip();
}

void MyTextControl::OnChar(wxKeyEvent& e) {
    const int code = e.GetKeyCode();
    if ((code == WXK_TAB || code == WXK_NUMPAD_TAB) && !(e.GetModifiers() & ~wxMOD_SHIFT)) {
        // The screen's walk moves the focus now, before the keys typed behind
        // the Tab are handled (posted, they reached no field), and instead of
        // the toolkit's own walk.
        m_owner.GetEventHandler()->SafelyProcessEvent(e);
        return;
    }
    m_owner.GetEventHandler()->AddPendingEvent(e);
    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
        // A single-line entry has nothing to insert; keeping the key from GTK
        // also keeps it from activating a default button behind the screen.
        if (!IsMultiLine()) return;
    }
    if (m_maxChar > 0) {
        const bool inserts = code == WXK_RETURN || code == WXK_NUMPAD_ENTER ||
                             (e.GetUnicodeKey() != WXK_NONE && e.GetUnicodeKey() >= 32 && !e.HasAnyModifiers());
        long from = 0, to = 0;
        GetSelection(&from, &to);
        const size_t kept = GetValue().length() - static_cast<size_t>(to - from);
        if (inserts && kept >= m_maxChar) return;  // full: the character is dropped
    }
    e.Skip();
}

void MyTextControl::OnTextEnter(wxCommandEvent&) {
    // Only when GTK took Return before the character handling saw it.
    wxKeyEvent enter(wxEVT_CHAR);
    enter.m_keyCode = WXK_RETURN;
    enter.m_uniChar = WXK_RETURN;
    m_owner.GetEventHandler()->AddPendingEvent(enter);
}

void MyTextControl::OnText(wxCommandEvent& e) {
    // Pasted or dropped text bypasses the character handling. GTK reports the
    // change from inside its insertion, so the text is cut once it is done.
    if (m_maxChar > 0 && GetValue().length() > m_maxChar) CallAfter(&MyTextControl::CutToLimit);
    e.Skip();
}

void MyTextControl::CutToLimit() {
    if (m_maxChar == 0 || GetValue().length() <= m_maxChar) return;
    const long at = GetInsertionPoint();
    ChangeValue(GetValue().Left(m_maxChar));
    SetInsertionPoint(std::min<long>(at, static_cast<long>(m_maxChar)));
}

// --- EditTextCtrl

EditTextCtrl::EditTextCtrl(wxWindow* parent, int id, const wxRect& rect, long style)
    : PanelCtrl(parent, id, rect, style) {
    Bind(EVT_EDIT_TEXT_SET_FOCUS, [this](wxCommandEvent& e) { OnEditTextSetFocus(e); });
    Bind(EVT_EDIT_TEXT_KILL_FOCUS, [this](wxCommandEvent& e) { OnEditTextKillFocus(e); });
    Bind(wxEVT_CHAR, [this](wxKeyEvent& e) { OnChar(e); });
}

long EditTextCtrl::EntryStyle(const EditTextCtrlDescriptor& descriptor) {
    const long placement = descriptor.Placement();
    long style = wxTE_LEFT;
    if (placement & wxALIGN_RIGHT)
        style = wxTE_RIGHT;
    else if (placement & wxALIGN_CENTER_HORIZONTAL)
        style = wxTE_CENTRE;
    if (descriptor.HasPassword()) style |= wxTE_PASSWORD;
    // GTK may take Return from a single-line entry before its character
    // handling; the entry then reports it as an enter event instead.
    style |= descriptor.HasMultiline() ? wxTE_MULTILINE : wxTE_PROCESS_ENTER;
    if (!descriptor.HasBorder()) style |= wxBORDER_NONE;
    return style;
}

bool EditTextCtrl::LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) {
    if (!PanelCtrl::LoadDescriptor(descriptor)) return false;
    auto* edit = dynamic_cast<EditTextCtrlDescriptor*>(descriptor.Get());
    if (!edit) return true;
    m_multiline = edit->HasMultiline();
    m_text = new MyTextControl(*this, this, descriptor->Id(), wxEmptyString, wxPoint(0, 0),
                               descriptor->Bounds().GetSize(), EntryStyle(*edit));
    auto font = edit->Font();
    if (font.IsValid()) {
        if (font->Foreground().IsOk()) m_text->SetForegroundColour(font->Foreground());
        if (font->Font()) m_text->SetFont(*font->Font());
    }
    m_text->Show();
    return true;
}

void EditTextCtrl::SetMaxChar(unsigned int n) {
    if (m_text) m_text->SetMaxChar(n);
}

bool EditTextCtrl::HasBeenModifiedByUser() const { return m_text ? m_text->IsModified() : true; }

void EditTextCtrl::SetControlLabel(const TString<wchar_t>& text) {
    if (!m_text) return;
    m_text->SetValue(wxString(text));
    // A text set back (a kept draft, a form given back) goes on where it
    // ends: GTK leaves the caret at its start.
    m_text->SetInsertionPointEnd();
}

const TString<wchar_t>& EditTextCtrl::GetControlLabel() const {
    // The label mirrors the entry at each read; the object itself is never const.
    if (m_text) const_cast<EditTextCtrl*>(this)->m_label = TString<wchar_t>(m_text->GetValue().ToStdWstring());
    return m_label;
}

bool EditTextCtrl::Show(bool show) {
    const bool changed = PanelCtrl::Show(show);
    if (show && m_text) m_text->SetValue(wxEmptyString);
    return changed;
}

void EditTextCtrl::OnSetFocus(wxFocusEvent&) {
    if (m_text) m_text->SetFocus();
}

void EditTextCtrl::OnChar(wxKeyEvent& e) { PanelCtrl::OnKeyDown(e); }

void EditTextCtrl::OnEditTextSetFocus(wxCommandEvent&) {
    wxFocusEvent none(wxEVT_SET_FOCUS);
    Control::OnSetFocus(none);
    if (GetParent()) {
        wxCommandEvent notice(EVT_EDIT_TEXT_SET_FOCUS, -1);
        GetParent()->GetEventHandler()->AddPendingEvent(notice);
    }
}

void EditTextCtrl::OnEditTextKillFocus(wxCommandEvent&) {
    wxFocusEvent none(wxEVT_KILL_FOCUS);
    Control::OnKillFocus(none);
    if (GetParent()) {
        wxCommandEvent notice(EVT_EDIT_TEXT_KILL_FOCUS, -1);
        GetParent()->GetEventHandler()->AddPendingEvent(notice);
    }
}

}  // namespace UIKit
