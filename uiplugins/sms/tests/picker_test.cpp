// The contact picker's rows merged from the SIM phonebook (the real back-end
// plug-in over the simulated modem) and from a desktop address book: one row
// per named contact's number, the same contact and number from both books
// once, and ticking rows fills the new message's recipients.
#include <gtest/gtest.h>

#include "SimPhonebookFixture.h"
#include "phonebook/PersistentContactAdapter.h"
#include "smsui/Controllers.h"

namespace {

using PhonebookTest::MakeContact;
using PhonebookTest::Narrow;
using W = TString<wchar_t>;

// A desktop address book held in memory, read only.
class DesktopBook : public Contacts::ContactAdapter {
public:
    explicit DesktopBook(Records contacts) : m_contacts(std::move(contacts)) {}

protected:
    Data::DataAdapterError InitializeAdapter() override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoImport(Records& records) override {
        records = m_contacts;
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoExport(const Records&) override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    Data::DataAdapterError DoClear() override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    Data::DataAdapterError DoClear(const Records&) override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    Data::DataAdapterError DoUpdate(const UpdateList&) override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    Data::DataAdapterError DoGetDataCount(unsigned long long&, unsigned long long&) override {
        return Data::DATA_ADAPTER_NOT_SUPPORTED;
    }

private:
    Records m_contacts;
};

class ContactPicker : public PhonebookTest::SimPhonebookFixture {
protected:
    void SetUp() override {
        Setup setup;
        setup.phonebook =
            "[{\"index\": 1, \"number\": \"0611223344\", \"type\": 129, \"text\": \"Alice Martin\"},"
            " {\"index\": 2, \"number\": \"0622334455\", \"type\": 129, \"text\": \"Bruno Petit\"},"
            " {\"index\": 3, \"number\": \"0633445566\", \"type\": 129, \"text\": \"\"}]";
        Start(setup);
    }

    Toolkit::smart_ptr<Contacts::PersistentContactAdapter> SimBook() {
        Store();  // loads the back-end plug-in into m_store
        return Toolkit::smart_ptr<Contacts::PersistentContactAdapter>(
            new Contacts::PersistentContactAdapter(m_device, m_store));
    }
    static Toolkit::smart_ptr<Contacts::PersistentContactAdapter> Desktop() {
        Contacts::ContactAdapter::Records contacts = {
            // The SIM's Alice with a second number of her own.
            MakeContact(L"Alice Martin", {L"0611223344", L"0699887766"}),
            MakeContact(L"Chloé Durand", {L"+33655443322"}),
            MakeContact(L"", {L"0644556677"}),  // nameless: no row
            MakeContact(L"No Number", {}),
        };
        return Toolkit::smart_ptr<Contacts::PersistentContactAdapter>(new Contacts::PersistentContactAdapter(
            Toolkit::smart_ptr<Devices::Device>(),
            Toolkit::smart_ptr<Contacts::ContactAdapter>(new DesktopBook(contacts))));
    }
};

std::vector<std::string> Narrowed(const std::vector<W>& labels) {
    std::vector<std::string> out;
    for (const W& label : labels) out.push_back(Narrow(label));
    return out;
}

TEST_F(ContactPicker, BothBooksGiveOneRowPerNumberAndTheSameEntryOnce) {
    UISMS::AddNewSMSController owner(nullptr);
    UISMS::PickContactController picker(&owner);
    picker.MergeContactsFromAdapter(SimBook());
    EXPECT_EQ(std::vector<std::string>({"Alice Martin - 0611223344", "Bruno Petit - 0622334455"}),
              Narrowed(picker.Labels()))
        << "the SIM's nameless entry gives no row";
    picker.MergeContactsFromAdapter(Desktop());
    picker.MergeContactsFromAdapter(Toolkit::smart_ptr<Contacts::PersistentContactAdapter>());
    EXPECT_EQ(std::vector<std::string>({"Alice Martin - 0611223344", "Bruno Petit - 0622334455",
                                        "Alice Martin - 0699887766", "Chloé Durand - +33655443322"}),
              Narrowed(picker.Labels()));
    EXPECT_EQ(4u, picker.getRowCount());

    // Ticking a SIM row and a desktop row: both numbers become recipients,
    // labelled as their rows; unticking one removes only it.
    picker.doSelectedIndex(1);
    picker.doSelectedIndex(3);
    std::vector<UISMS::AddNewSMSController::Recipient> recipients = owner.GetRecipients();
    ASSERT_EQ(2u, recipients.size());
    EXPECT_EQ("Bruno Petit - 0622334455", Narrow(recipients[0].first));
    EXPECT_EQ("0622334455", Narrow(recipients[0].second));
    EXPECT_EQ("+33655443322", Narrow(recipients[1].second));
    picker.doDeselectedIndex(1);
    recipients = owner.GetRecipients();
    ASSERT_EQ(1u, recipients.size());
    EXPECT_EQ("+33655443322", Narrow(recipients[0].second));
    // A row beyond the list adds nothing.
    picker.doSelectedIndex(9);
    EXPECT_EQ(1u, owner.GetRecipients().size());
}

}  // namespace
