#pragma once

#include <wx/bitmap.h>

#include "ContactControler.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/DeviceEventsButtonCtrl.h"
#include "skinui/ListItemCtrl.h"

namespace UIIContact {

// Whether the selected device has a phonebook the contacts library reaches.
bool SelectedDeviceHasPhonebook();

// A tool-bar button enabled only while the selected device has a phonebook.
class FeaturedButtonCtrl : public UIKit::DeviceEventsButtonCtrl {
public:
    FeaturedButtonCtrl(wxWindow* parent, int id, const wxRect& rect);

protected:
    void EnableWithDeviceFeatures() override;
};

// The plug-in's thumbnail: the button with an icon, a title and a description.
class Thumb : public FeaturedButtonCtrl {
public:
    Thumb(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    // The area a text description is drawn into: its bounds less its padding.
    static wxRect TextArea(const UIKit::BaseCtrlDescriptor& text);

protected:
    void DrawCustom(wxDC& dc) override;

private:
    void DrawText(wxDC& dc, const Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor>& text);

    Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor> m_icon;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_title;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_description;
};

// The contact's sort and search key: its name with ASCII letters in lower case.
TString<wchar_t> ContactSortKey(const TString<wchar_t>& name);

// One row of the contact list: picture, name, the first number, and the
// delete, edit and send-SMS buttons of its context bar.
class ContactListItemCtrl : public UIKit::ListItemCtrl {
public:
    static const wchar_t* const c_smsSequence;
    static const wchar_t* const c_smsTransition;

    ContactListItemCtrl(wxWindow* parent, int id, const wxRect& rect);

    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void Select(bool select) override;
    bool ShouldShowContextBar() const override;
    const TString<wchar_t>& GetSortString() const override { return m_sortKey; }
    bool FilterMatch(const TString<wchar_t>& filter) override;

    void SetContact(ContactHandle contact);
    ContactHandle GetContact() const { return m_contact; }
    const TString<wchar_t>& GetContactName() const { return m_name; }
    const TString<wchar_t>& GetNumber() const { return m_number; }
    void ShowWorker(bool busy);
    bool IsBusy() const { return m_busy; }

    void OnDelete(wxCommandEvent& e);
    void OnEdit(wxCommandEvent& e);
    void OnSendSMS(wxCommandEvent& e);

protected:
    void DrawCustom(wxDC& dc) override;

private:
    void Init();

    ContactHandle m_contact;
    TString<wchar_t> m_name;
    TString<wchar_t> m_sortKey;
    TString<wchar_t> m_number;
    wxBitmap m_icon;
    wxPoint m_iconPosition;
    bool m_busy = false;
    Toolkit::smart_ptr<UIKit::PanelCtrlDescriptor> m_iconTemplate;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_nameTemplate;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_numberTemplate;
};

}  // namespace UIIContact
