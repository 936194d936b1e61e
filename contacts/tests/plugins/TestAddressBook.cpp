// Address-book plug-ins for the loader tests. Mode 1 makes a store holding
// one contact named after the plug-in, mode 2 refuses, mode 3 has no entry.
#include "phonebook/ContactAdapter.h"

namespace {

// Importing is the one operation that yields data; the count, export, clear and update operations
// answer DATA_ADAPTER_NOT_SUPPORTED even though initialisation succeeds.
class Book : public Contacts::ContactAdapter {
protected:
    Data::DataAdapterError InitializeAdapter() override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoImport(Records& records) override {
        Toolkit::smart_ptr<Contacts::Contact> contact = Contacts::Contact::Create();
        contact->GetName()->SetFullName(TString<char>(TEST_PLUGIN_NAME));
        // assign replaces whatever the caller's list held, so an import yields exactly one contact
        // however full the list was before.
        records.assign(1, contact);
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoExport(const Records&) override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    Data::DataAdapterError DoClear() override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    Data::DataAdapterError DoClear(const Records&) override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    Data::DataAdapterError DoUpdate(const UpdateList&) override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    Data::DataAdapterError DoGetDataCount(unsigned long long&, unsigned long long&) override {
        return Data::DATA_ADAPTER_NOT_SUPPORTED;
    }
};

}  // namespace

#if TEST_PLUGIN_MODE != 3
extern "C" __attribute__((visibility("default"))) bool GetContactsAdapter(
    Toolkit::smart_ptr<Contacts::ContactAdapter>& store, int& argument) {
    // A refusal returns before store is touched. A non-zero argument is refused in mode 1 as well,
    // so a caller that wants a store has to pass 0.
    if (TEST_PLUGIN_MODE == 2 || argument != 0) return false;
    // The new object goes straight into the caller's smart pointer, which takes over its lifetime.
    store = new Book;
    return true;
}
#endif
