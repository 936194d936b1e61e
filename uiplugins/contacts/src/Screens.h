#pragma once

#include "ContactControler.h"
#include "Delegates.h"
#include "skinui/BuiltinControls.h"
#include "skinui/ListCtrlDelegate.h"

namespace UIKit {
class EditTextCtrl;
}

namespace UIIContact {

// The entry screen: reads the phonebook on its worker, then moves on to the
// list (or to the editor for a number another plug-in asked to save). The
// read holds only the phonebook's controller: the screen can go while the
// SIM still answers.
class MainScreen : public UIKit::ScreenCtrl {
public:
    MainScreen(wxWindow* parent, int id, const wxRect& rect);
    ~MainScreen() override;

    bool Show(bool show = true) override;

    virtual void ContactEventEnd(wxCommandEvent& e);
    virtual void ContactNoAdapter(wxCommandEvent& e);
    virtual void ContactError(wxCommandEvent& e);
    virtual void OnDeviceFound(wxCommandEvent& e);
    virtual void OnDeviceLost(wxCommandEvent& e);

protected:
    std::function<void()> DetachedWork() override;

private:
    void StartRead();
    void Status(const char* key, bool loading);

    Toolkit::smart_ptr<ContactEditDelegate> m_editDelegate;
    Toolkit::smart_ptr<ContactErrorDelegate> m_errorDelegate;
};

// The phonebook as one list: search, add, delete several, and the editor
// opened for a pending number.
class ContactListScreen : public UIKit::ScreenCtrl, public UIKit::ListCtrlDelegate {
public:
    ContactListScreen(wxWindow* parent, int id, const wxRect& rect);
    ~ContactListScreen() override;

    bool Show(bool show = true) override;
    void doFlush() override {}
    void doRollback() override {}
    bool shouldRefresh() override { return false; }
    void applyMultiSelection() override;

    virtual void ContactEventEnd(wxCommandEvent& e);
    virtual void ContactError(wxCommandEvent& e);
    void FilterTextChange(wxCommandEvent& e);
    void AddRemoveItem();
    void CheckPendingAdd();

protected:
    void OnAdd(wxCommandEvent& e) override;

private:
    void OpenEditor(const TString<wchar_t>& number);

    Toolkit::smart_ptr<ContactEditDelegate> m_editDelegate;
    Toolkit::smart_ptr<ContactErrorDelegate> m_errorDelegate;
    Toolkit::smart_ptr<ContactDeleteDelegate> m_deleteDelegate;
};

// The contact form, shaped by what the phonebook stores and how long.
class ContactEditScreen : public UIKit::ScreenCtrl {
public:
    static const int c_spacing = 15;

    ContactEditScreen(wxWindow* parent, int id, const wxRect& rect);

    bool Show(bool show = true) override;
    void OnTextChange(wxCommandEvent& e);
    // Whether a field's text is longer than the phonebook will keep.
    bool IsAnyFieldTooLong() const { return m_tooLong; }
    // Whether a number field holds what the SIM cannot store as a number.
    bool HasBadNumber() const { return m_badNumber; }

    void ShowAndSetControlPosition(const TString<wchar_t>& panel, int& y);
    void ShowControlFromCaps(const Contacts::ContactsCaps& caps, Contacts::ContactCaps cap, const TString<wchar_t>& panel,
                             const TString<wchar_t>& control, const TString<wchar_t>& text, int& y);
    void ShowControlFromExtendedCaps(const Contacts::ContactsCaps& caps, Contacts::ContactExtendedCaps cap,
                                     const TString<wchar_t>& panelPrefix, const TString<wchar_t>& controlPrefix, int& y);
    void ClearAndHideControl(const TString<wchar_t>& panelPrefix, const TString<wchar_t>& controlPrefix, int count);

protected:
    void OnSetFocus(wxFocusEvent& e) override;
    void OnOK(wxCommandEvent& e) override;
    void OnCancel(wxCommandEvent& e) override;

private:
    struct Field {
        TString<wchar_t> panel;
        TString<wchar_t> control;
        unsigned int raw = 0;   // the phonebook's length for the field
        bool text = true;       // a text the phonebook may store as UCS2
    };
    bool PanelShown(const TString<wchar_t>& panel) const;
    TString<wchar_t> Text(const TString<wchar_t>& control) const;
    void SetText(const TString<wchar_t>& control, const TString<wchar_t>& text);
    UIKit::EditTextCtrl* Edit(const TString<wchar_t>& control) const;
    void ApplyLimits();
    void UpdateOk();

    ContactHandle m_contact;
    std::vector<Field> m_fields;
    bool m_tooLong = false;
    bool m_badNumber = false;
    bool m_filling = false;
};

}  // namespace UIIContact
