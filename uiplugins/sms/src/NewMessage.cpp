#include "phonebook/PersistentContactAdapters.h"
#include "skinui/App.h"
#include "skinui/Control.h"
#include "skinui/DCControler.h"
#include "smsui/Controllers.h"

namespace UISMS {

// ---- new message ---------------------------------------------------------------------

void AddNewSMSController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UISMS::SMSAddScreen", UIKit::AnimationSlideUp, this, nullptr);
}

void AddNewSMSController::AddRecipient(const W& label, const W& number) {
    for (const Recipient& recipient : m_recipients)
        if (recipient.second == number) return;
    m_recipients.emplace_back(label, number);
}

void AddNewSMSController::RemoveRecipient(const W& number) {
    for (auto it = m_recipients.begin(); it != m_recipients.end(); ++it)
        if (it->second == number) {
            m_recipients.erase(it);
            return;
        }
}

std::vector<AddNewSMSController::Recipient> AddNewSMSController::GetRecipients() const { return m_recipients; }

void AddNewSMSController::ResetRecipients() { m_recipients.clear(); }

void AddNewSMSController::doFlush() {
    if (m_parent && !m_recipients.empty()) {
        SmsController::Items messages;
        for (const Recipient& recipient : m_recipients)
            messages.push_back(Messages::Sms::Create(recipient.second, m_message, Messages::PDU_MEMORY_NONE, true,
                                                     Encoding::MessageClass::NoClass));
        if (auto* list = dynamic_cast<SMSThreadAdapterController*>(m_parent))
            list->SendNewMessage(messages);
        else
            m_parent->AddOperation(SmsController::Export, messages);
    }
    IDelegate::doFlush();
}

// ---- contact picker ------------------------------------------------------------------

PickContactController::PickContactController(AddNewSMSController* owner)
    : ListCtrlDataSource(L"UIKit::ListItemCtrl"), m_owner(owner) {}

void PickContactController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideRight;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UISMS::SMSPickContactScreen", UIKit::AnimationSlideLeft, this, this);
}

void PickContactController::doRollback() {
    if (m_owner) m_owner->ResetRecipients();
    IDelegate::doRollback();
}

bool PickContactController::shouldSortAtIndex(unsigned int& firstRow, bool& ascending) {
    firstRow = 0;
    ascending = true;
    return true;
}

void PickContactController::Synchronize() {
    Toolkit::smart_ptr<Contacts::PersistentContactAdapters> contacts = Contacts::PersistentContactAdapters::GetInstance();
    if (!contacts.IsValid()) return;
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    Toolkit::smart_ptr<Devices::Device> device = dc.IsValid() ? dc->GetSelectedDevice() : Toolkit::smart_ptr<Devices::Device>();
    if (device.IsValid()) MergeContactsFromAdapter(contacts->GetAdapter(device));
    MergeContactsFromAdapter(contacts->GetAdapter(static_cast<Contacts::PimType>(0)));
}

void PickContactController::MergeContactsFromAdapter(Toolkit::smart_ptr<Contacts::PersistentContactAdapter> adapter) {
    if (!adapter.IsValid()) return;
    Data::IDataAdapter<Contacts::Contact>::Records list;
    adapter->Import(list);
    for (const auto& contact : list) {
        if (!contact.IsValid() || !contact->GetName().IsValid() || !contact->GetTelephones().IsValid()) continue;
        W name;
        contact->GetName()->GetFullName(name);
        if (name.empty()) continue;
        for (const auto& telephone : contact->GetTelephones()->GetList()) {
            if (!telephone.IsValid() || telephone->GetValue().empty()) continue;
            W label = name + L" - " + telephone->GetValue();
            // The same contact and number from two books is one row.
            if (m_numbers.count(label)) continue;
            m_numbers[label] = telephone->GetValue();
            m_labels.push_back(label);
        }
    }
}

void PickContactController::Row(unsigned int row, W& label, W& number) const {
    label.clear();
    number.clear();
    if (row >= m_labels.size()) return;
    label = m_labels[row];
    auto it = m_numbers.find(label);
    if (it != m_numbers.end()) number = it->second;
}

void PickContactController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    if (row >= m_labels.size()) return;
    item.SetControlLabel(m_labels[row]);
}

void PickContactController::doSelectedIndex(unsigned int row) {
    ListCtrlDataSource::doSelectedIndex(row);
    W label, number;
    Row(row, label, number);
    if (m_owner && !number.empty()) m_owner->AddRecipient(label, number);
}

void PickContactController::doDeselectedIndex(unsigned int row) {
    ListCtrlDataSource::doDeselectedIndex(row);
    W label, number;
    Row(row, label, number);
    if (m_owner && !number.empty()) m_owner->RemoveRecipient(number);
}

}  // namespace UISMS
