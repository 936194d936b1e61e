#pragma once

#include <wx/textctrl.h>

#include "skinui/PanelCtrl.h"

namespace UIKit {

class EditTextCtrl;
class EditTextCtrlDescriptor;

// The native entry an edit hosts: it tells its edit when it gains or loses the
// focus, hands every typed character on, and keeps its text within the length
// limit (GTK's own limit does nothing for a multiline entry).
class MyTextControl : public wxTextCtrl {
public:
    MyTextControl(EditTextCtrl& owner, wxWindow* parent, int id, const wxString& value, const wxPoint& pos,
                  const wxSize& size, long style, const wxValidator& validator = wxDefaultValidator,
                  const wxString& name = wxTextCtrlNameStr);

    // 0: no limit.
    void SetMaxChar(unsigned int n);
    unsigned int GetMaxChar() const { return m_maxChar; }

protected:
    void OnSetFocus(wxFocusEvent& e);
    void OnKillFocus(wxFocusEvent& e);
    void OnChar(wxKeyEvent& e);
    void OnTextEnter(wxCommandEvent& e);
    void OnText(wxCommandEvent& e);

private:
    void CutToLimit();

    EditTextCtrl& m_owner;
    unsigned int m_maxChar = 0;
};

// The skinned text entry: a panel hosting one native entry at the skin's
// bounds. Focus changes of the entry reach the parent as events, typed keys
// reach the screen as the panel's key events, and the label is the text.
class EditTextCtrl : public PanelCtrl {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_EDIT_TEXT_SET_FOCUS;
    static const wxEventTypeTag<wxCommandEvent> EVT_EDIT_TEXT_KILL_FOCUS;

    EditTextCtrl(wxWindow* parent, int id, const wxRect& rect, long style = wxBORDER_NONE);

    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;
    // Showing an edit always presents an empty entry.
    bool Show(bool show = true) override;
    bool AcceptsFocusFromKeyboard() const override { return IsShown() && IsEnabled(); }
    // Return stays in a multiline entry for new lines.
    bool AcceptsApplyDefaultFromKeyBoard() const override { return IsShown() && IsEnabled() && !m_multiline; }
    const TString<wchar_t>& GetControlLabel() const override;
    void SetControlLabel(const TString<wchar_t>& text) override;

    virtual void SetMaxChar(unsigned int n);
    // The native modified flag; true while there is no entry.
    bool HasBeenModifiedByUser() const;
    bool IsMultiline() const { return m_multiline; }
    MyTextControl* GetTextControl() const { return m_text; }

    // The native entry's style for an edit's description.
    static long EntryStyle(const EditTextCtrlDescriptor& descriptor);

    // Handed on by the entry (posted, so they run after the entry changed).
    virtual void OnEditTextSetFocus(wxCommandEvent& e);
    virtual void OnEditTextKillFocus(wxCommandEvent& e);
    virtual void OnChar(wxKeyEvent& e);

protected:
    void OnSetFocus(wxFocusEvent& e) override;

private:
    MyTextControl* m_text = nullptr;
    bool m_multiline = false;
};

}  // namespace UIKit
