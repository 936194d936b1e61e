/*
 * Carries the edit, delete and error dialogs between the screens and the controller. A delegate is
 * given what it acts on, slides its screen in from doMakeScreenAndDisplay, and acts in doFlush,
 * where edit and delete start a controller operation without waiting for its result. The modem is
 * settled while the delegate is being set up, not when the user confirms. An error delegate can
 * hold an edit delegate, which it displays again once the error is left.
 */
#include "Delegates.h"

#include <string>

#include "Controls.h"
#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/IDashboard.h"

namespace UIIContact {

using Toolkit::smart_ptr;

TString<wchar_t> Label(const char* key) {
    // The pointer is tested before GetInstance is called, so a delegate can be built without an
    // Appearance; its texts are then empty.
    if (UIKit::Appearance::s_pInstance == nullptr) return TString<wchar_t>();
    smart_ptr<UIKit::Appearance> appearance = UIKit::Appearance::GetInstance();
    return appearance.IsValid() ? appearance->GetStr(TString<char>(key)) : TString<wchar_t>();
}

namespace {
void DelegateSlide(const wchar_t* screen, UIKit::Animation animation, UIKit::IDelegate* delegate) {
    // Without a dashboard no screen is shown and the delegate just carries on.
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(screen, animation, delegate, nullptr);
}

unsigned long long SelectedImei() {
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    smart_ptr<Devices::Device> device = controler.IsValid() ? controler->GetSelectedDevice()
                                                            : smart_ptr<Devices::Device>();
    // Zero means no modem; both doFlush methods that write test for it and then start nothing.
    return device.IsValid() ? device->GetImei() : 0;
}

void ShowBusy(UIKit::Control* control) {
    // Only list rows can show the animation. The cast gives null for other controls and for a null
    // pointer, so a delegate without a control needs no test of its own.
    if (auto* row = dynamic_cast<ContactListItemCtrl*>(control)) row->ShowWorker(true);
}
}  // namespace

// ---------------------------------------------------------------------------

ContactEditDelegate::ContactEditDelegate(smart_ptr<Contacts::ContactsCaps> caps, ContactHandle contact,
                                         const TString<wchar_t>& number, UIKit::Control* control)
    : m_control(control),
      m_stored(contact),
      m_working(contact.IsValid() ? Contacts::Contact::Create(*contact) : Contacts::Contact::Create()),
      m_number(number),
      m_caps(caps),
      m_mode(contact.IsValid() ? 2 : 1),
      m_imei(0) {
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    // The modem whose list holds the contact comes first, the selected one second. With A's
    // contact open while B is selected, m_imei is A; a new contact has no owner and goes to B.
    if (contact.IsValid() && controler.IsValid()) m_imei = controler->FindOwner(contact);
    if (m_imei == 0) m_imei = SelectedImei();
}

// Opens the form again after a failed write, so `failed.typed` must be valid: it is dereferenced.
// The modem comes from the failure, whatever is selected now, and there is no row to mark as busy.
ContactEditDelegate::ContactEditDelegate(smart_ptr<Contacts::ContactsCaps> caps,
                                         const ContactControler::FailedEdit& failed)
    : m_control(nullptr),
      m_stored(failed.stored),
      m_working(Contacts::Contact::Create(*failed.typed)),
      m_caps(caps),
      m_mode(failed.stored.IsValid() ? 2 : 1),
      m_imei(failed.imei) {}

void ContactEditDelegate::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    // The way back mirrors the way in: the form enters to the left and leaves to the right.
    m_backAnimation = UIKit::AnimationSlideRight;
    DelegateSlide(L"UIIContact::ContactEditScreen", UIKit::AnimationSlideLeft, this);
}

void ContactEditDelegate::doFlush() {
    // Never the device selected now: with two modems that could be another SIM.
    const unsigned long long imei = m_imei;
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    if (imei != 0 && controler.IsValid()) {
        ShowBusy(m_control);
        // A stored contact makes this an update, which needs both the entry as it was read and the
        // edited one; without it the typed contact is added.
        if (m_stored.IsValid())
            controler->UpdateContact(imei, m_stored, m_working);
        else
            controler->AddContact(imei, m_working);
    }
    IDelegate::doFlush();
}

// ---------------------------------------------------------------------------

ContactDeleteDelegate::ContactDeleteDelegate() : m_imei(SelectedImei()) {
    m_title = Label("LB_ICONTACT_DELETE_TITLE");
    m_status = Label("LB_ICONTACT_DELETE_DESC");
}

void ContactDeleteDelegate::AddContactToDelete(ContactHandle contact, UIKit::Control* control) {
    // One list is shown at a time: its first contact names the device.
    if (m_contacts.empty()) {
        smart_ptr<ContactControler> controler = ContactControler::GetInstance();
        // Zero means no list holds the contact; m_imei then keeps the device that was selected at
        // construction.
        if (const unsigned long long owner = controler.IsValid() ? controler->FindOwner(contact) : 0) m_imei = owner;
    }
    m_contacts.emplace_back(contact, control);
}

void ContactDeleteDelegate::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    m_backAnimation = UIKit::AnimationSlideDown;
    DelegateSlide(L"UICommonCtrls::QuestionScreen", UIKit::AnimationSlideUp, this);
}

void ContactDeleteDelegate::doFlush() {
    // Never the device selected now: an entry is known by its index, and the
    // same index on another SIM is another contact.
    const unsigned long long imei = m_imei;
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    if (imei != 0 && controler.IsValid()) {
        // Gathered into one list so that a single worker deletes them all, while each row is
        // marked as busy on the way.
        ContactList contacts;
        for (const auto& entry : m_contacts) {
            ShowBusy(entry.second);
            contacts.push_back(entry.first);
        }
        controler->DeleteContacts(imei, contacts);
    }
    IDelegate::doFlush();
}

// ---------------------------------------------------------------------------

const char* ContactErrorDelegate::StatusKey(Data::DataAdapterError error) {
    switch (error) {
        case Data::DATA_ADAPTER_MEMORY_FULL: return "LB_ICONTACT_ERROR_MEMORYFULL";
        case Data::DATA_ADAPTER_NOT_INITIALIZED: return "LB_ICONTACT_ERROR_INIT";
        case Data::DATA_ADAPTER_NO_INNER_STORE: return "LB_ICONTACT_ERROR_GONE";
        // Errors without a text of their own share this general key, which the overload for a
        // Failure looks for and replaces.
        default: return "LB_ICONTACT_ERROR";
    }
}

ContactErrorDelegate::ContactErrorDelegate(Data::DataAdapterError error) {
    m_title = Label("LB_ICONTACT_ERROR_TITLE");
    m_status = Label(StatusKey(error));
}

const char* ContactErrorDelegate::StatusKey(const ContactControler::Failure& failure) {
    const bool deleting = failure.action == ContactDelete;
    // The loss is tested before the error code, as it explains the failure better: a delete with
    // modemLost and a full memory gives the DELETE_LOST text.
    if (failure.modemLost) return deleting ? "LB_ICONTACT_ERROR_DELETE_LOST" : "LB_ICONTACT_ERROR_SAVE_LOST";
    const char* key = StatusKey(failure.error);
    // Compared as strings, since comparing two literals by pointer is not reliable. A failed
    // update with an error outside the three named ones ends as ERROR_SAVE.
    if (std::string(key) != "LB_ICONTACT_ERROR") return key;
    return deleting ? "LB_ICONTACT_ERROR_DELETE" : "LB_ICONTACT_ERROR_SAVE";
}

ContactErrorDelegate::ContactErrorDelegate(const ContactControler::Failure& failure,
                                           smart_ptr<ContactEditDelegate> reopen)
    : m_reopen(reopen), m_failureId(failure.id) {
    m_title = Label("LB_ICONTACT_ERROR_TITLE");
    m_status = Label(StatusKey(failure));
}

void ContactErrorDelegate::doFlush() {
    // The failure is marked as told before anything else, so a modem lost from here on does not
    // bring it back.
    Seen();
    // Still counted as up until the form it gives back shows.
    Shown(m_reopen.IsValid());
    IDelegate::doFlush();
    // Comes last, so that the form slides in only after this delegate's own flush has run.
    Reopen();
}

void ContactErrorDelegate::doRollback() {
    // Going back counts as having read the error just as confirming does, so the steps are the
    // same as in doFlush.
    Seen();
    Shown(m_reopen.IsValid());
    IDelegate::doRollback();
    Reopen();
}

void ContactErrorDelegate::Shown(bool shown) {
    if (smart_ptr<ContactControler> controler = ContactControler::GetInstance(); controler.IsValid())
        controler->SetErrorShown(shown);
}

void ContactErrorDelegate::Seen() {
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    if (m_failureId != 0 && controler.IsValid()) controler->FailureSeen(m_failureId);
    // Cleared so that a second flush or rollback does not report the same failure again.
    m_failureId = 0;
}

void ContactErrorDelegate::Reopen() {
    smart_ptr<ContactEditDelegate> reopen = m_reopen;
    // Emptied before the form is displayed, so it is given back once only; the local handle keeps
    // the delegate alive during the call.
    m_reopen = smart_ptr<ContactEditDelegate>();
    if (reopen.IsValid()) reopen->doMakeScreenAndDisplay(nullptr);
}

void ContactErrorDelegate::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    // Set before the slide is asked for, so a reading that ends in between already finds the flag
    // up and leaves the main screen alone.
    Shown(true);
    IDelegate::doMakeScreenAndDisplay(dataSource);
    m_backAnimation = UIKit::AnimationSlideDown;
    DelegateSlide(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, this);
}

}  // namespace UIIContact
