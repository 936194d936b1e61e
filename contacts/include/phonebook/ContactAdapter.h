#pragma once

#include "phonebook/Contact.h"
#include "phonebook/ContactsCaps.h"
#include "recbase/DataAdapter.h"
#include "toolkit/SmartPtr.h"

namespace Devices {
class Device;
}

namespace Contacts {

// Desktop address books that a plug-in may serve.
enum PimType : uint32_t { PIM_TYPE_0 = 0, PIM_TYPE_1 = 1, PIM_TYPE_2 = 2 };

// The contact store interface: the record store over contacts, with the
// store's field table and its length rule for texts. Stores that talk to a
// modem or an address book come from plug-ins.
class ContactAdapter : public Data::IDataAdapter<Contact> {
public:
    // The device features of a SIM phonebook and of a device phonebook.
    static constexpr uint32_t c_simBookFeature = 0x2;
    static constexpr uint32_t c_deviceBookFeature = 0x4;

    ContactAdapter();
    ~ContactAdapter() override;

    // The field table once the store has initialised; empty while it cannot.
    Toolkit::smart_ptr<ContactsCaps> GetCaps();

    // How many characters of the text a field of maxLength characters takes.
    virtual unsigned int GetMaximumSupportedLengthForData(const TString<wchar_t>& text, unsigned int maxLength) const;

    // The store of the device's phonebook (its own memory when deviceBook is
    // true, else the SIM), from the back-end plug-in its model names; empty
    // when the device lacks that phonebook or no plug-in makes a store.
    static Toolkit::smart_ptr<ContactAdapter> CreateInstance(Toolkit::smart_ptr<Devices::Device> device, bool deviceBook);
    static Toolkit::smart_ptr<ContactAdapter> LoadPlugin(Devices::Device& device, bool deviceBook);

    // The store of a desktop address book, from the first plug-in of its kind
    // that makes one; empty when none does.
    static Toolkit::smart_ptr<ContactAdapter> CreateInstance(PimType type);
    static Toolkit::smart_ptr<ContactAdapter> LoadPlugin(PimType type);
    // The file pattern of the plug-ins of a kind; empty for an unknown kind.
    static TString<wchar_t> GetPimPattern(PimType type);

protected:
    // Set by a derived store's InitializeAdapter.
    void SetCaps(const Toolkit::smart_ptr<ContactsCaps>& caps) { m_caps = caps; }

private:
    Toolkit::smart_ptr<ContactsCaps> m_caps;
};

using ContactAdapterHandle = Toolkit::smart_ptr<ContactAdapter>;

// Loads the phonebook back-ends of a device's model: the files matching its
// contacts setting "SimLib" (or "DeviceLib"), through the entry "Entry",
// called with the device.
class ContactAdapterPluginLoader {
public:
    ContactAdapterPluginLoader(Devices::Device& device, bool deviceBook);
    ContactAdapterPluginLoader(Devices::Device& device, bool deviceBook, const TString<wchar_t>& directory);
    const std::vector<ContactAdapterHandle>& GetPlugins() const;

private:
    std::vector<ContactAdapterHandle> m_plugins;
};

// Loads the address-book plug-ins matching a pattern through their entry
// "GetContactsAdapter", called with the int argument.
class ContactPimAdapterPluginLoader {
public:
    static const wchar_t* const c_entry;

    ContactPimAdapterPluginLoader(TString<wchar_t>& pattern, int& argument);
    ContactPimAdapterPluginLoader(TString<wchar_t>& pattern, int& argument, const TString<wchar_t>& directory);
    const std::vector<ContactAdapterHandle>& GetPlugins() const;

private:
    std::vector<ContactAdapterHandle> m_plugins;
};

}  // namespace Contacts
