#pragma once

#include <map>

#include "phonebook/ContactAdapter.h"
#include "recbase/PersistentDataAdapter.h"
#include "toolkit/TString.h"

namespace Devices {
class Device;
class DeviceEvent;
}  // namespace Devices

namespace Contacts {

// The key a telephone number is looked up by: its last six characters, blanks
// not counted; every other character counts.
inline TString<wchar_t> NumberKey(const TString<wchar_t>& number) {
    return Toolkit::StringConvert::GetCharactersFromRight(number, 6);
}

// A cache in front of a contact store, with an index of the cached contacts'
// telephone numbers. Device and DeviceEvent are the device layer's classes
// (see Data::IPersistentDataAdapter).
template <class Device = Devices::Device, class DeviceEvent = Devices::DeviceEvent>
class BasicPersistentContactAdapter : public Data::IPersistentDataAdapter<ContactAdapter, Contact, Device, DeviceEvent> {
public:
    using Base = Data::IPersistentDataAdapter<ContactAdapter, Contact, Device, DeviceEvent>;
    using Record = Toolkit::smart_ptr<Contact>;
    using Records = std::vector<Record>;
    using UpdateList = typename Base::UpdateList;

    BasicPersistentContactAdapter(const Toolkit::smart_ptr<Device>& device,
                                  const Toolkit::smart_ptr<ContactAdapter>& store)
        : Base(device, store) {}

    // The cached contact with a telephone of the same key; never reads the store.
    Record GetContactWithPhoneNumber(const TString<wchar_t>& number) {
        Toolkit::MutexLocker lock(this->m_cacheLock);
        this->CheckInit();
        auto it = m_numbers.find(NumberKey(number));
        return it == m_numbers.end() ? Record() : it->second;
    }

    // Adds or removes the keys of the contact's telephones. Among contacts
    // sharing a key, the one added last wins; removing a key removes it
    // whichever contact it names.
    void ManagePhoneNumberMap(const Record& contact, bool add) {
        if (!contact.IsValid() || !contact->GetTelephones().IsValid()) return;
        for (const auto& telephone : contact->GetTelephones()->GetList()) {
            if (!telephone.IsValid()) continue;
            const TString<wchar_t> key = NumberKey(telephone->GetValue());
            Toolkit::MutexLocker lock(this->m_cacheLock);
            if (add)
                m_numbers[key] = contact;
            else
                m_numbers.erase(key);
        }
    }

    void OnDataCreated(Record contact) override {
        Toolkit::MutexLocker lock(this->m_cacheLock);
        Base::OnDataCreated(contact);
        ManagePhoneNumberMap(contact, true);
    }
    void OnDataRemoved(Record contact) override {
        Toolkit::MutexLocker lock(this->m_cacheLock);
        Base::OnDataRemoved(contact);
        ManagePhoneNumberMap(contact, false);
    }
    void OnDataUpdated(Record first, Record second) override {
        Toolkit::MutexLocker lock(this->m_cacheLock);
        Base::OnDataUpdated(first, second);
        ManagePhoneNumberMap(first, false);
        ManagePhoneNumberMap(second, true);
    }

protected:
    Data::DataAdapterError DoImport(Records& records) override {
        Toolkit::MutexLocker importLock(this->m_importLock);
        const bool imported = this->IsImported();
        Data::DataAdapterError result = Base::DoImport(records);
        if (result != Data::DATA_ADAPTER_OK) return result;
        if (!imported) {
            // A fresh reading replaced the cache: so does the map.
            Toolkit::MutexLocker lock(this->m_cacheLock);
            m_numbers.clear();
            for (const Record& contact : this->m_cache) ManagePhoneNumberMap(contact, true);
        }
        return Data::DATA_ADAPTER_OK;
    }

    // The store reports only the changes it saw on its own, so the map
    // follows this store's own successful changes as the cache does.
    Data::DataAdapterError DoExport(const Records& records) override {
        Data::DataAdapterError result = Base::DoExport(records);
        if (result == Data::DATA_ADAPTER_OK)
            for (const Record& contact : records) ManagePhoneNumberMap(contact, true);
        return result;
    }
    Data::DataAdapterError DoClear() override {
        Data::DataAdapterError result = Base::DoClear();
        if (result == Data::DATA_ADAPTER_OK) {
            Toolkit::MutexLocker lock(this->m_cacheLock);
            m_numbers.clear();
        }
        return result;
    }
    Data::DataAdapterError DoClear(const Records& records) override {
        Data::DataAdapterError result = Base::DoClear(records);
        if (result == Data::DATA_ADAPTER_OK)
            for (const Record& contact : records) ManagePhoneNumberMap(contact, false);
        return result;
    }
    Data::DataAdapterError DoUpdate(const UpdateList& pairs) override {
        Data::DataAdapterError result = Base::DoUpdate(pairs);
        if (result == Data::DATA_ADAPTER_OK) {
            for (const auto& pair : pairs) {
                if (!pair.second.IsValid()) continue;
                ManagePhoneNumberMap(pair.first, false);
                ManagePhoneNumberMap(pair.second, true);
            }
        }
        return result;
    }

private:
    std::map<TString<wchar_t>, Record> m_numbers;
};

// The store the registry keeps per device and per address book.
using PersistentContactAdapter = BasicPersistentContactAdapter<>;

}  // namespace Contacts
