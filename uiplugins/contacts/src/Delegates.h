#pragma once

#include <utility>
#include <vector>

#include "ContactControler.h"
#include "skinui/IDelegate.h"

namespace UIKit {
class Control;
class IDataSource;
}  // namespace UIKit

namespace UIIContact {

// The text of a label key in the language in use (empty without an appearance).
TString<wchar_t> Label(const char* key);

// Opens the edit screen on a copy of a contact (or a new one) and, on OK,
// has the controller store it.
class ContactEditDelegate : public UIKit::IDelegate {
public:
    ContactEditDelegate(Toolkit::smart_ptr<Contacts::ContactsCaps> caps, ContactHandle contact,
                        const TString<wchar_t>& number, UIKit::Control* control);
    // The form again after a failed write: what was typed, for the same
    // device and entry.
    ContactEditDelegate(Toolkit::smart_ptr<Contacts::ContactsCaps> caps, const ContactControler::FailedEdit& failed);

    // The device the contact is written to: its own, or for a new contact
    // the one selected when the form opened.
    unsigned long long GetImei() const { return m_imei; }

    bool IsNewContact() const { return m_mode == 1; }
    ContactHandle GetContact() const { return m_working; }
    ContactHandle GetStoredContact() const { return m_stored; }
    Toolkit::smart_ptr<Contacts::ContactsCaps> GetCaps() const { return m_caps; }
    const TString<wchar_t>& GetNumber() const { return m_number; }

    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;

private:
    UIKit::Control* m_control;
    ContactHandle m_stored;
    ContactHandle m_working;
    TString<wchar_t> m_number;
    Toolkit::smart_ptr<Contacts::ContactsCaps> m_caps;
    int m_mode;
    unsigned long long m_imei;
};

// Asks on the common question screen, then has the controller delete.
class ContactDeleteDelegate : public UIKit::IDelegate {
public:
    ContactDeleteDelegate();
    void AddContactToDelete(ContactHandle contact, UIKit::Control* control);
    const std::vector<std::pair<ContactHandle, UIKit::Control*>>& ToDelete() const { return m_contacts; }

    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;

private:
    std::vector<std::pair<ContactHandle, UIKit::Control*>> m_contacts;
    unsigned long long m_imei;
};

// The common error screen with the text of a failed contact operation.
class ContactErrorDelegate : public UIKit::IDelegate {
public:
    explicit ContactErrorDelegate(Data::DataAdapterError error);
    void doFlush() override;
    void doRollback() override;
    // An add, update or delete of a modem that failed; the form comes back
    // with `reopen` once the error is seen.
    ContactErrorDelegate(const ContactControler::Failure& failure, Toolkit::smart_ptr<ContactEditDelegate> reopen);
    // The label key of the status shown for an error code.
    static const char* StatusKey(Data::DataAdapterError error);
    static const char* StatusKey(const ContactControler::Failure& failure);
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;

private:
    void Reopen();
    void Shown(bool shown);
    void Seen();
    Toolkit::smart_ptr<ContactEditDelegate> m_reopen;
    unsigned m_failureId = 0;  // the kept failure told, 0 for none
};

}  // namespace UIIContact
