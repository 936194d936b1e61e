/*
 * Runs the three contacts screens: one reads the selected modem's phonebook, one lists it, and one
 * edits a single contact. The main screen reads on a worker, and when the controller reports the
 * end it opens the form for a waiting number or slides to the list. The screens share the
 * ContactControler singleton, which holds the contacts, the waiting number, the kept failures and
 * the flag that an error is up. Forms, questions and errors open through delegates that the
 * screens keep as members. Main and list screens register as listeners when built and must
 * unregister when destroyed.
 */
#include "Screens.h"

#include "Controls.h"
#include "handset/Device.h"
#include "phonebook/DialString.h"
#include "skinui/App.h"
#include "skinui/ControlIds.h"
#include "skinui/CtrlFactory.h"
#include "skinui/DCControler.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/IDashboard.h"
#include "skinui/ListCtrl.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/TemplateManager.h"
#include "skinui/UIUtil.h"

namespace UIIContact {

using Toolkit::smart_ptr;

namespace {
const int c_idOk = UIKit::ID_OK;
const int c_idFilter = UIKit::ID_FILTER;
// The same name as the row key registered in IContact.cpp; without a template under it the list
// gets no new rows.
const wchar_t* const c_rowTemplate = L"UIIContact::ContactListItemCtrl";

smart_ptr<ContactControler> Controler() { return ContactControler::GetInstance(); }

// Gives an empty pointer when there is no controller, so callers need only one test to cover both
// a missing controller and a missing device.
smart_ptr<Devices::Device> Selected() {
    smart_ptr<ContactControler> controler = Controler();
    return controler.IsValid() ? controler->GetSelectedDevice() : smart_ptr<Devices::Device>();
}

// The oldest failure kept for the modem shown, on the error screen, with the
// form given back after it. Only while that modem is here, never on another
// modem's screens, and one at a time: not while an error or the form it gives
// back is on its way. False when nothing was told.
bool TellKeptFailure(smart_ptr<ContactEditDelegate>& edit, smart_ptr<ContactErrorDelegate>& error) {
    // The tests run from cheap to final: TakeFailure comes last in its condition, so a failure is
    // taken only once it can really be shown.
    smart_ptr<ContactControler> controler = Controler();
    smart_ptr<Devices::Device> device = Selected();
    if (!controler.IsValid() || !device.IsValid() || controler->IsErrorShown()) return false;
    const unsigned long long imei = device->GetImei();
    ContactControler::Failure failure;
    // A list not read since the modem's loss: its loss may still be on its way Home.
    if (!controler->IsModemHere(imei) || !controler->IsContactsOK(imei) || !controler->TakeFailure(imei, failure))
        return false;
    // Stays empty when the failure carries no typed contact; the error screen then has no form to
    // give back, and the caller's edit delegate is cleared too. Otherwise the caller and the error
    // delegate both hold the same form.
    smart_ptr<ContactEditDelegate> reopen;
    if (failure.edit.typed.IsValid()) reopen = new ContactEditDelegate(controler->GetCaps(imei), failure.edit);
    edit = reopen;
    error = new ContactErrorDelegate(failure, reopen);
    error->doMakeScreenAndDisplay(nullptr);
    return true;
}

// A write refused at OK because its modem was already gone: said at once on
// the contacts screen that is up; what was typed waits for that modem.
bool TellRefused(const ContactErrorEvent& event, smart_ptr<ContactErrorDelegate>& error) {
    // Only the refusal for a missing store is told here. For another error code the caller's
    // delegate is left untouched and false is returned.
    if (event.GetError() != Data::DATA_ADAPTER_NO_INNER_STORE) return false;
    error = new ContactErrorDelegate(Data::DATA_ADAPTER_NO_INNER_STORE);
    error->doMakeScreenAndDisplay(nullptr);
    return true;
}

// Builds the name of a numbered control; the numbering starts at 1, so Indexed(L"Number", 3) is
// L"Number3".
TString<wchar_t> Indexed(const TString<wchar_t>& prefix, int k) { return prefix + std::to_wstring(k); }

// Counts from 0, while the controls count from 1, so callers pass k - 1. A missing list, an index
// past the end or an empty entry gives an empty text: with two numbers stored, indexes 2 to 4 give
// blanks, which also wipes what a slot showed before.
template <class Fields>
TString<wchar_t> ValueAt(const Fields& fields, size_t k) {
    if (!fields.IsValid() || k >= fields->GetList().size()) return TString<wchar_t>();
    auto it = fields->GetList().begin();
    std::advance(it, static_cast<long>(k));
    return it->IsValid() ? (*it)->GetValue() : TString<wchar_t>();
}
}  // namespace

// ---------------------------------------------------------------------------
// The contacts main screen.

MainScreen::MainScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, false) {
    // The handlers capture this screen, and the two controllers are given its raw pointer, so the
    // destructor has to take both registrations back.
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnDeviceFound(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_LOST, [this](UIKit::DeviceEvent& e) { OnDeviceLost(e); });
    Bind(ContactControler::EVT_CONTACT_PROGRESS_END, [this](wxCommandEvent& e) { ContactEventEnd(e); });
    Bind(ContactControler::EVT_CONTACT_NO_ADAPTER, [this](wxCommandEvent& e) { ContactNoAdapter(e); });
    Bind(ContactControler::EVT_CONTACT_PROGRESS_ERROR, [this](wxCommandEvent& e) { ContactError(e); });
    if (smart_ptr<ContactControler> controler = Controler(); controler.IsValid()) controler->AddListener(this);
    if (smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance(); dc.IsValid()) dc->AddListener(this);
}

// The listeners go first, so no more events are sent to a screen that is being torn down; the
// worker is stopped after that.
MainScreen::~MainScreen() {
    if (smart_ptr<ContactControler> controler = Controler(); controler.IsValid()) controler->RemoveListener(this);
    if (smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance(); dc.IsValid()) dc->RemoveListener(this);
    WorkerCtrl::Stop();
}

// The work captures nothing of the screen, so it does not depend on the screen still existing. The
// device is looked up when the work runs, not when it was asked for; if it has gone by then,
// nothing is read. The outcome comes back through the controller events bound in the constructor.
std::function<void()> MainScreen::DetachedWork() {
    return [] {
        smart_ptr<Devices::Device> device = Selected();
        smart_ptr<ContactControler> controler = Controler();
        if (device.IsValid() && controler.IsValid()) controler->SynchroContacts(device->GetImei());
    };
}

// Sets the animation and the text together so they cannot disagree. Only StartRead passes true, so
// a final or error text also ends the animation.
void MainScreen::Status(const char* key, bool loading) {
    UIKit::Util::ShowWindow(this, L"LoadingAnim", loading, false);
    if (auto* info = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, L"LabelInfo", true))
        info->SetControlLabel(Label(key));
}

void MainScreen::StartRead() {
    Status("LB_ICONTACT_GETCONTACT", true);
    RequestDoWork();
}

bool MainScreen::Show(bool show) {
    const bool result = ScreenCtrl::Show(show);
    if (show) {
        // Shown again: an error screen asked for before was left, or another
        // screen took its place; either way it no longer holds this one.
        if (smart_ptr<ContactControler> controler = Controler(); controler.IsValid()) controler->SetErrorShown(false);
        // With a read still running, neither the text nor the worker is touched: its end event
        // will move the screen on. Otherwise showing the screen reads again, which is also how it
        // gets to the list after an error screen was left.
        if (!WorkerCtrl::IsRunning()) {
            if (Selected().IsValid())
                StartRead();
            else
                Status("LB_ICONNECT_NOMOBILE", false);
        }
    } else {
        // Hides only the animation; a read in progress goes on, and ContactEventEnd ignores its
        // end while the screen is hidden.
        UIKit::Util::ShowWindow(this, L"LoadingAnim", false, false);
    }
    return result;
}

// Skip lets the event go on to other handlers. A hidden screen starts nothing here, since Show
// reads when it comes up.
void MainScreen::OnDeviceFound(wxCommandEvent& e) {
    e.Skip();
    if (IsShown() && !WorkerCtrl::IsRunning()) StartRead();
}

// Not limited to a shown screen: the text is also set while hidden. A read under way is not
// stopped, so ContactEventEnd has to cope with a device that is gone.
void MainScreen::OnDeviceLost(wxCommandEvent& e) {
    e.Skip();
    Status("LB_ICONNECT_NOMOBILE", false);
}

void MainScreen::ContactNoAdapter(wxCommandEvent&) { Status("LB_ICONTACT_NOADAPTER", false); }

void MainScreen::ContactError(wxCommandEvent& e) {
    // The cast gives null for a plain command event, which is then treated like a failed read and
    // only changes the status text. Failed writes leave the status alone and go to an error
    // screen, the kept failure being tried before the refusal.
    auto* error = dynamic_cast<ContactErrorEvent*>(&e);
    if (error != nullptr && error->GetAction() != ContactRead) {
        // A write from the form opened here for a handed-over number: told
        // while this screen shows its modem, else kept for the next time.
        if (IsShown() && !TellKeptFailure(m_editDelegate, m_errorDelegate)) TellRefused(*error, m_errorDelegate);
        return;
    }
    Status("LB_ICONTACT_ERROR", false);
}

// Decides where to go after a read. The checks all come before the waiting number is taken,
// because taking it removes it from the controller: an early return leaves it there for the next
// read.
void MainScreen::ContactEventEnd(wxCommandEvent&) {
    smart_ptr<ContactControler> controler = Controler();
    smart_ptr<Devices::Device> device = Selected();
    // The device may have gone while the read ran: the no-device text stays.
    if (!IsShown() || !controler.IsValid() || !device.IsValid()) return;
    if (!controler->IsContactsOK(device->GetImei())) return;
    // An error screen asked for just before (a failed write from the form
    // this screen opened) is still to come or up: it stays, and this screen,
    // shown again once it is left, moves on then.
    if (controler->IsErrorShown()) return;
    TString<wchar_t> number;
    if (controler->GetAndRemoveLastPendingNumber(number)) {
        // The empty contact handle stands for a new contact, and the null control means that no
        // row belongs to it. With the phonebook full, the error is shown in place of the form.
        if (controler->CanAddContact()) {
            m_editDelegate = new ContactEditDelegate(controler->GetCaps(device->GetImei()), ContactHandle(), number,
                                                     nullptr);
            m_editDelegate->doMakeScreenAndDisplay(nullptr);
        } else {
            m_errorDelegate = new ContactErrorDelegate(Data::DATA_ADAPTER_MEMORY_FULL);
            m_errorDelegate->doMakeScreenAndDisplay(nullptr);
        }
        // The list is not opened behind the form or the error. When this screen is shown again it
        // reads once more, finds no number waiting and then slides on.
        return;
    }
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UIIContact::ContactListScreen", UIKit::AnimationNone, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// The contact list screen.

ContactListScreen::ContactListScreen(wxWindow* parent, int id, const wxRect& rect)
    : ScreenCtrl(parent, id, rect, false) {
    // Bound to the filter's id only, so text events from other controls do not start a new
    // filtering.
    Bind(wxEVT_TEXT, &ContactListScreen::FilterTextChange, this, c_idFilter);
    Bind(ContactControler::EVT_CONTACT_PROGRESS_END, [this](wxCommandEvent& e) { ContactEventEnd(e); });
    Bind(ContactControler::EVT_CONTACT_PROGRESS_ERROR, [this](wxCommandEvent& e) { ContactError(e); });
    if (smart_ptr<ContactControler> controler = Controler(); controler.IsValid()) controler->AddListener(this);
}

ContactListScreen::~ContactListScreen() {
    if (smart_ptr<ContactControler> controler = Controler(); controler.IsValid()) controler->RemoveListener(this);
    // The children outlive this screen's delegate side, which they listen to:
    // they let go of it now.
    for (wxWindow* child : GetChildren())
        if (auto* control = dynamic_cast<UIKit::Control*>(child)) control->SetDelegate(nullptr);
}

// The rows are brought up to date first. Then at most one thing is opened: a waiting number is
// looked at only if no failure was told, and otherwise stays with the controller until a later
// Show.
bool ContactListScreen::Show(bool show) {
    const bool result = ScreenCtrl::Show(show);
    if (show) {
        AddRemoveItem();
        // A write of this modem that failed while another screen was up
        // (the modem's loss went Home) is told first.
        if (!TellKeptFailure(m_editDelegate, m_errorDelegate)) CheckPendingAdd();
    }
    return result;
}

void ContactListScreen::ContactEventEnd(wxCommandEvent&) { AddRemoveItem(); }

// Merges the controller's contacts into the rows instead of rebuilding them, so rows that stay
// keep their state. With rows A and B and contacts B and C, B is found and kept, C gets a new row,
// and A is removed. Without a selected device the rows are left as they are.
void ContactListScreen::AddRemoveItem() {
    auto* list = UIKit::Util::FindControl<UIKit::ListCtrl>(this, L"List", true);
    smart_ptr<ContactControler> controler = Controler();
    if (list == nullptr || !controler.IsValid()) return;
    // A copy taken before anything is added: the search and the removal below see only the old
    // rows, and RemoveItem cannot upset the loop that walks them.
    const std::vector<UIKit::ListItemCtrl*> rows = list->GetItems();
    smart_ptr<Devices::Device> device = Selected();
    if (!device.IsValid()) return;
    ContactList contacts;
    controler->GetContacts(device->GetImei(), contacts);
    const bool wasEmpty = list->GetItemCount() == 0;
    // The first free id; it goes up by one with each control created, including one that turns out
    // to be of the wrong type.
    int id = list->GetFreeIndex();
    smart_ptr<UIKit::TemplateManager> templates = UIKit::TemplateManager::GetInstance();
    smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    smart_ptr<UIKit::BaseCtrlDescriptor> rowTemplate =
        templates.IsValid() ? templates->Get(c_rowTemplate) : smart_ptr<UIKit::BaseCtrlDescriptor>();
    // Holds back repainting while rows come and go. Thaw must be reached for each Freeze, so do
    // not add a return between them.
    list->Freeze();
    for (const ContactHandle& contact : contacts) {
        bool found = false;
        if (!wasEmpty)
            for (UIKit::ListItemCtrl* row : rows) {
                auto* item = dynamic_cast<ContactListItemCtrl*>(row);
                if (item != nullptr && item->GetContact() == contact) {
                    found = true;
                    break;
                }
            }
        // Without a template or a factory no row can be made, but the loop goes on and outdated
        // rows are still removed below.
        if (found || !rowTemplate.IsValid() || !factory.IsValid()) continue;
        UIKit::Control* control = factory->CreateControl(rowTemplate, list, id++);
        auto* item = dynamic_cast<ContactListItemCtrl*>(control);
        // The control was already created as a child of the list, so one of another type must be
        // destroyed, or it would stay there without being a row.
        if (item == nullptr) {
            if (control != nullptr) control->Destroy();
            continue;
        }
        item->SetContact(contact);
        list->AddItem(item);
    }
    if (!wasEmpty)
        for (UIKit::ListItemCtrl* row : rows) {
            auto* item = dynamic_cast<ContactListItemCtrl*>(row);
            if (item == nullptr) continue;
            if (std::find(contacts.begin(), contacts.end(), item->GetContact()) == contacts.end()) list->RemoveItem(item);
        }
    // Sorting and laying out come once, after both adding and removing, so that positions are
    // worked out on the final set of rows.
    list->Sort(0, true);
    list->ArrangeItems();
    list->Thaw();
    RefreshUpdate(false);
}

// A missing search field counts as an empty filter. SetFilter is followed by ArrangeItems so that
// the rows are laid out again for the new text.
void ContactListScreen::FilterTextChange(wxCommandEvent& e) {
    e.Skip();
    auto* list = UIKit::Util::FindControl<UIKit::ListCtrl>(this, L"List", true);
    if (list == nullptr) return;
    TString<wchar_t> text;
    if (auto* search = UIKit::Util::FindControl<UIKit::EditTextCtrl>(this, L"SearchText", true))
        text = search->GetControlLabel();
    list->SetFilter(text);
    list->ArrangeItems();
}

// Shared by the Add button, which passes an empty number, and by a number waiting in the
// controller. The delegate is kept in a member because it is still needed after this method
// returns.
void ContactListScreen::OpenEditor(const TString<wchar_t>& number) {
    smart_ptr<ContactControler> controler = Controler();
    smart_ptr<Devices::Device> device = Selected();
    // Without a device nothing could be stored.
    if (!controler.IsValid() || !device.IsValid()) return;
    if (controler->CanAddContact()) {
        m_editDelegate = new ContactEditDelegate(controler->GetCaps(device->GetImei()), ContactHandle(), number, nullptr);
        m_editDelegate->doMakeScreenAndDisplay(nullptr);
    } else {
        m_errorDelegate = new ContactErrorDelegate(Data::DATA_ADAPTER_MEMORY_FULL);
        m_errorDelegate->doMakeScreenAndDisplay(nullptr);
    }
}

void ContactListScreen::OnAdd(wxCommandEvent&) { OpenEditor(TString<wchar_t>()); }

// Asking for the number also removes it, so one waiting number opens the form once and not again
// at the next Show.
void ContactListScreen::CheckPendingAdd() {
    smart_ptr<ContactControler> controler = Controler();
    TString<wchar_t> number;
    if (!controler.IsValid() || !controler->GetAndRemoveLastPendingNumber(number)) return;
    OpenEditor(number);
}

void ContactListScreen::ContactError(wxCommandEvent& e) {
    // A plain command event carries no modem and no error code, so there is nothing to tell and it
    // is dropped.
    auto* error = dynamic_cast<ContactErrorEvent*>(&e);
    smart_ptr<ContactControler> controler = Controler();
    if (error == nullptr || !controler.IsValid()) return;
    // The rows of that modem waiting for it stop waiting.
    if (auto* list = UIKit::Util::FindControl<UIKit::ListCtrl>(this, L"List", true))
        for (UIKit::ListItemCtrl* row : list->GetItems())
            if (auto* item = dynamic_cast<ContactListItemCtrl*>(row))
                if (error->GetImei() == 0 || controler->FindOwner(item->GetContact()) == error->GetImei())
                    item->ShowWorker(false);
    // Hidden, this screen tells nothing: the failure stays with its modem
    // until a contacts screen shows that modem again.
    if (!IsShown()) return;
    // A failed write is told from what the controller kept, so that the form can come back with
    // it. A failed read has no form and is handled below.
    if (error->GetAction() != ContactRead) {
        if (!TellKeptFailure(m_editDelegate, m_errorDelegate)) TellRefused(*error, m_errorDelegate);
        return;
    }
    // A read error is shown only for the modem on screen, and only when its contacts have been
    // read; one from another modem would be misleading over this list.
    smart_ptr<Devices::Device> device = Selected();
    if (!device.IsValid() || device->GetImei() != error->GetImei() || !controler->IsContactsOK(device->GetImei()))
        return;
    m_errorDelegate = new ContactErrorDelegate(error->GetError());
    m_errorDelegate->doMakeScreenAndDisplay(nullptr);
}

void ContactListScreen::applyMultiSelection() {
    UIKit::ListCtrlDelegate::applyMultiSelection();
    auto* list = UIKit::Util::FindControl<UIKit::ListCtrl>(this, L"List", true);
    if (list == nullptr) return;
    // A new delegate for each use, so contacts gathered for an earlier question are not carried
    // over. The row goes along with its contact.
    m_deleteDelegate = new ContactDeleteDelegate();
    for (UIKit::ListItemCtrl* row : list->GetItems()) {
        auto* item = dynamic_cast<ContactListItemCtrl*>(row);
        if (item != nullptr && item->IsSelected()) m_deleteDelegate->AddContactToDelete(item->GetContact(), item);
    }
    m_deleteDelegate->doMakeScreenAndDisplay(nullptr);
}

// ---------------------------------------------------------------------------
// The contact edit screen.

ContactEditScreen::ContactEditScreen(wxWindow* parent, int id, const wxRect& rect)
    : ScreenCtrl(parent, id, rect, false) {
    // Bound without an id, so it gets the text events of the form's edit fields as they travel up
    // to the screen.
    Bind(wxEVT_TEXT, &ContactEditScreen::OnTextChange, this);
}

// The lookup wants a non-const window, hence the cast; nothing is changed here. The result is null
// when the screen has no such control, so callers must test it.
UIKit::EditTextCtrl* ContactEditScreen::Edit(const TString<wchar_t>& control) const {
    return UIKit::Util::FindControl<UIKit::EditTextCtrl>(const_cast<ContactEditScreen*>(this), control, true);
}

// Reads the panel's own shown flag, not whether the whole screen is visible. A panel is hidden
// when the phonebook does not support its field, so this tells which fields count.
bool ContactEditScreen::PanelShown(const TString<wchar_t>& panel) const {
    wxWindow* w = UIKit::Util::FindControl<wxWindow>(const_cast<ContactEditScreen*>(this), panel, true);
    return w != nullptr && w->IsShown();
}

// A missing control reads as empty, just like a field left blank.
TString<wchar_t> ContactEditScreen::Text(const TString<wchar_t>& control) const {
    UIKit::EditTextCtrl* edit = Edit(control);
    return edit != nullptr ? edit->GetControlLabel() : TString<wchar_t>();
}

void ContactEditScreen::SetText(const TString<wchar_t>& control, const TString<wchar_t>& text) {
    if (UIKit::EditTextCtrl* edit = Edit(control)) edit->SetControlLabel(text);
}

// Stacks the panels downwards, with y as the running position. A panel 30 high placed at 40 moves
// y to 70 plus c_spacing. A missing panel leaves y alone, so no gap appears.
void ContactEditScreen::ShowAndSetControlPosition(const TString<wchar_t>& panel, int& y) {
    wxWindow* w = UIKit::Util::FindControl<wxWindow>(this, panel, true);
    if (w == nullptr) return;
    w->Move(w->GetPosition().x, y);
    w->Show(true);
    y += w->GetSize().y + c_spacing;
}

// Handles a field that occurs once. Only a supported field is entered in m_fields, the list
// ApplyLimits works through; an unsupported one is hidden, emptied and takes no room.
void ContactEditScreen::ShowControlFromCaps(const Contacts::ContactsCaps& caps, Contacts::ContactCaps cap,
                                            const TString<wchar_t>& panel, const TString<wchar_t>& control,
                                            const TString<wchar_t>& text, int& y) {
    if (caps.IsSupported(cap)) {
        ShowAndSetControlPosition(panel, y);
        const unsigned int length = caps.GetFieldLength(cap);
        if (UIKit::EditTextCtrl* edit = Edit(control)) {
            // Lifts the limit left from an earlier filling before the new text goes in, so it
            // cannot cut that text. ApplyLimits sets the right one afterwards.
            edit->SetMaxChar(0);
            edit->SetControlLabel(text);
        }
        m_fields.push_back(Field{panel, control, length, true});
    } else {
        if (wxWindow* w = UIKit::Util::FindControl<wxWindow>(this, panel, true)) w->Hide();
        SetText(control, TString<wchar_t>());
    }
}

void ContactEditScreen::ShowControlFromExtendedCaps(const Contacts::ContactsCaps& caps, Contacts::ContactExtendedCaps cap,
                                                    const TString<wchar_t>& panelPrefix,
                                                    const TString<wchar_t>& controlPrefix, int& y) {
    std::list<Contacts::ContactCapsType> types;
    caps.GetTypes(cap, types);
    int k = 0;
    for (Contacts::ContactCapsType type : types) {
        // The form has five slots of each kind. With seven types the first five are shown and the
        // other two get no field.
        if (++k > 5) break;
        ShowAndSetControlPosition(Indexed(panelPrefix, k), y);
        // Numbers are digits the phonebook keeps as they are.
        m_fields.push_back(Field{Indexed(panelPrefix, k), Indexed(controlPrefix, k), caps.GetFieldLength(cap, type),
                                 cap != Contacts::EXTCAPS_TELEPHONES});
    }
}

// Must run before the supported slots are shown again, since that step shows panels but does not
// hide any. Without it, slots of a previous device or contact would stay up with their old text.
void ContactEditScreen::ClearAndHideControl(const TString<wchar_t>& panelPrefix, const TString<wchar_t>& controlPrefix,
                                            int count) {
    for (int k = 1; k <= count; ++k) {
        if (wxWindow* w = UIKit::Util::FindControl<wxWindow>(this, Indexed(panelPrefix, k), true)) w->Hide();
        if (UIKit::EditTextCtrl* edit = Edit(Indexed(controlPrefix, k))) {
            edit->SetMaxChar(0);
            edit->SetControlLabel(TString<wchar_t>());
        }
    }
}

bool ContactEditScreen::Show(bool show) {
    const bool result = ScreenCtrl::Show(show);
    if (!show) return result;
    // The form an error gave back is up: the next failure may be told.
    if (smart_ptr<ContactControler> controler = Controler(); controler.IsValid()) controler->SetErrorShown(false);
    auto* delegate = dynamic_cast<ContactEditDelegate*>(GetDelegate());
    if (delegate == nullptr) return result;
    // This is the delegate's working contact, not the stored one; OnOK writes the typed values
    // into it.
    m_contact = delegate->GetContact();
    smart_ptr<Contacts::ContactsCaps> caps = delegate->GetCaps();
    // The code below dereferences the caps, so a default object takes the place of a missing one.
    if (!caps.IsValid()) caps = new Contacts::ContactsCaps();
    if (auto* title = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, L"TitleLabel", true))
        title->SetControlLabel(Label(delegate->IsNewContact() ? "LB_ADD_CONTACT" : "LB_ICONTACT_EDIT_TITLE"));
    wxWindow* namePanel = UIKit::Util::FindControl<wxWindow>(this, L"panelName", true);
    if (namePanel == nullptr || !m_contact.IsValid()) return result;

    // Setting the texts raises change events. With this flag OnTextChange ignores them, so the
    // limits are not worked out on a half-filled form, but once at the end.
    m_filling = true;
    m_fields.clear();
    // Stacking starts where the name panel already is. When shown, that panel is moved to this
    // same spot, so showing the form again does not make it creep down.
    int y = namePanel->GetPosition().y;
    TString<wchar_t> name;
    if (m_contact->GetName().IsValid()) m_contact->GetName()->GetFullName(name);
    // The order of these calls is the order of the panels on the screen, because y is passed on
    // from one to the next.
    ShowControlFromCaps(*caps, Contacts::CAPS_FULL_NAME, L"panelName", L"Name", name, y);
    ShowControlFromCaps(*caps, Contacts::CAPS_GROUP, L"panelGroup", L"Group", m_contact->GetGroup(), y);

    ClearAndHideControl(L"panelNumber", L"Number", 5);
    ShowControlFromExtendedCaps(*caps, Contacts::EXTCAPS_TELEPHONES, L"panelNumber", L"Number", y);
    // Fills all five slots, shown or not. Text in a hidden one does no harm, as UpdateOk and OnOK
    // look only at shown panels.
    for (int k = 1; k <= 5; ++k) SetText(Indexed(L"Number", k), ValueAt(m_contact->GetTelephones(), k - 1));
    // A number handed over replaces the contact's first one in the form, so this has to come after
    // the loop.
    if (!delegate->GetNumber().empty()) SetText(L"Number1", delegate->GetNumber());

    ClearAndHideControl(L"panelEmail", L"Email", 5);
    ShowControlFromExtendedCaps(*caps, Contacts::EXTCAPS_EMAILS, L"panelEmail", L"Email", y);
    for (int k = 1; k <= 5; ++k) SetText(Indexed(L"Email", k), ValueAt(m_contact->GetEMails(), k - 1));

    ClearAndHideControl(L"panelUrl", L"Url", 5);
    ShowControlFromExtendedCaps(*caps, Contacts::EXTCAPS_URLS, L"panelUrl", L"Url", y);
    for (int k = 1; k <= 5; ++k) SetText(Indexed(L"Url", k), ValueAt(m_contact->GetURLs(), k - 1));

    ShowControlFromCaps(*caps, Contacts::CAPS_NOTES, L"panelNote", L"Note", m_contact->GetNotes(), y);
    m_filling = false;
    // ApplyLimits must come before UpdateOk, which reads the m_tooLong and m_badNumber flags it
    // sets.
    ApplyLimits();
    UpdateOk();
    return result;
}

void ContactEditScreen::ApplyLimits() {
    // Each field allows what the phonebook will keep of its current text: a
    // text with a character outside the GSM alphabet gets fewer characters.
    // A text already longer than that is never cut here; it holds OK back.
    m_tooLong = false;
    smart_ptr<ContactControler> controler = Controler();
    smart_ptr<Devices::Device> device = Selected();
    for (const Field& field : m_fields) {
        UIKit::EditTextCtrl* edit = Edit(field.control);
        // A length of 0 means there is no limit to apply, so the field is passed over.
        if (edit == nullptr || field.raw == 0) continue;
        if (!field.text) {
            // A number's length is that of its dial string, blanks and
            // separators left out: a cap on the typed text would refuse a
            // number the SIM keeps, or cut a longer one into another number.
            // The dial-string check below holds OK back instead.
            edit->SetMaxChar(0);
            continue;
        }
        const TString<wchar_t> text = edit->GetControlLabel();
        unsigned int limit = field.raw;
        if (field.text && controler.IsValid() && device.IsValid())
            limit = controler->GetFieldLimit(device->GetImei(), text, field.raw);
        // With a limit of 10 and a text of 12 characters, the field is capped at 12: the text
        // stays whole but cannot grow. Once it is down to 10 the cap becomes 10, and this field no
        // longer holds OK back.
        if (text.size() > limit) {
            m_tooLong = true;
            edit->SetMaxChar(static_cast<unsigned int>(text.size()));
        } else {
            edit->SetMaxChar(limit);
        }
    }
    // A number the SIM would refuse (or cut) holds OK back, with its own
    // hint in place of the length one.
    m_badNumber = false;
    bool tooManyDigits = false;
    for (const Field& field : m_fields) {
        if (field.text || !PanelShown(field.panel)) continue;
        const TString<wchar_t> number = Text(field.control);
        if (number.empty()) continue;
        TString<char> dial;
        const Contacts::DialStringCheck check = Contacts::CheckDialString(number, field.raw, dial);
        if (check == Contacts::DIAL_STRING_OK) continue;
        m_badNumber = true;
        // One number that is too long is enough to choose the length hint, even if another number
        // is refused for a different reason.
        tooManyDigits = tooManyDigits || check == Contacts::DIAL_STRING_TOO_LONG;
    }
    if (m_badNumber)
        if (auto* hint = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, L"NumberInfo", true))
            hint->SetControlLabel(Label(tooManyDigits ? "LB_ICONTACT_NUMBER_TOO_LONG" : "LB_ICONTACT_BAD_NUMBER"));
    UIKit::Util::ShowWindow(this, L"NumberInfo", m_badNumber, false);
    // The number hint goes first: the two hints are never up together, though both flags can hold
    // OK back.
    UIKit::Util::ShowWindow(this, L"LimitInfo", m_tooLong && !m_badNumber, false);
}

// OK needs a name, at least one number in a shown slot, and neither of the flags from ApplyLimits.
// The loop stops at the first number found.
void ContactEditScreen::UpdateOk() {
    const TString<wchar_t> name = PanelShown(L"panelName") ? Text(L"Name") : TString<wchar_t>();
    bool number = false;
    for (int k = 1; k <= 5 && !number; ++k)
        number = PanelShown(Indexed(L"panelNumber", k)) && !Text(Indexed(L"Number", k)).empty();
    UIKit::Util::EnableWindow(this, c_idOk, !name.empty() && number && !m_tooLong && !m_badNumber);
}

void ContactEditScreen::OnTextChange(wxCommandEvent& e) {
    e.Skip();
    // Events that come before the screen is loaded, or while Show fills it, are left to other
    // handlers only.
    if (!IsLoaded() || m_filling) return;
    ApplyLimits();
    UpdateOk();
}

// Sends the focus on to the name field, so typing can start there when the screen is given the
// focus.
void ContactEditScreen::OnSetFocus(wxFocusEvent& e) {
    if (UIKit::EditTextCtrl* name = Edit(L"Name")) name->SetFocus();
    e.Skip();
}

void ContactEditScreen::OnOK(wxCommandEvent& e) {
    // Tested again here, so a wrong form is not stored even if OK arrives by a way other than the
    // button.
    if (m_tooLong || m_badNumber || !m_contact.IsValid()) return;
    // Name, group and note are written only when their panel is shown; a value the phonebook does
    // not support stays in the contact as it was.
    if (PanelShown(L"panelName") && m_contact->GetName().IsValid()) m_contact->GetName()->SetFullName(Text(L"Name"));
    if (PanelShown(L"panelGroup")) m_contact->SetGroup(Text(L"Group"));
    if (PanelShown(L"panelNote")) m_contact->SetNotes(Text(L"Note"));
    if (auto phones = m_contact->GetTelephones(); phones.IsValid()) {
        // The list is rebuilt from the shown slots that hold text, so gaps close up: with Number1
        // empty and Number2 filled, the contact ends up with one number, which comes first next
        // time.
        phones->GetList().clear();
        for (int k = 1; k <= 5; ++k) {
            const TString<wchar_t> number = Text(Indexed(L"Number", k));
            if (PanelShown(Indexed(L"panelNumber", k)) && !number.empty())
                phones->Add(Contacts::Telephone::Create(number));
        }
    }
    if (auto mails = m_contact->GetEMails(); mails.IsValid()) {
        mails->GetList().clear();
        for (int k = 1; k <= 5; ++k) {
            const TString<wchar_t> mail = Text(Indexed(L"Email", k));
            if (PanelShown(Indexed(L"panelEmail", k)) && !mail.empty()) mails->Add(Contacts::EMail::Create(mail));
        }
    }
    if (auto urls = m_contact->GetURLs(); urls.IsValid()) {
        urls->GetList().clear();
        for (int k = 1; k <= 5; ++k) {
            const TString<wchar_t> url = Text(Indexed(L"Url", k));
            if (PanelShown(Indexed(L"panelUrl", k)) && !url.empty()) urls->Add(Contacts::URL::Create(url));
        }
    }
    // Comes last, so that whatever the base class starts on OK finds the contact already filled
    // in.
    ScreenCtrl::OnOK(e);
}

// Nothing typed has reached the contact at this point, since only OnOK copies the fields into it.
void ContactEditScreen::OnCancel(wxCommandEvent& e) { ScreenCtrl::OnCancel(e); }

}  // namespace UIIContact
