#pragma once

#include <cstdint>
#include <map>

#include "handset/Device.h"
#include "handset/DeviceEvent.h"
#include "phonebook/ContactAdapter.h"
#include "phonebook/PersistentContactAdapter.h"
#include "toolkit/LibModule.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Contacts {

// The process registry of cached contact stores: one per device (by IMEI,
// its SIM phonebook) and one per desktop address book.
class PersistentContactAdapters {
public:
    using AdapterHandle = Toolkit::smart_ptr<PersistentContactAdapter>;

    static void CreateInstance();
    static void ReleaseInstance();
    static Toolkit::smart_ptr<PersistentContactAdapters> GetInstance();

    ~PersistentContactAdapters();

    // Made on the first request; a store whose device was lost is replaced.
    AdapterHandle GetAdapter(Toolkit::smart_ptr<Devices::Device> device);
    AdapterHandle GetAdapter(PimType type);
    void InitAndImportAllPim();
    Toolkit::smart_ptr<Contact> GetPimContactWithPhoneNumber(const TString<wchar_t>& number);
    // The device's cached contact with that number; its picture, or the one
    // of the address-book contact with that number when it has none.
    bool GetContactInfo(Toolkit::smart_ptr<Devices::Device> device, const TString<wchar_t>& number,
                        Toolkit::smart_ptr<Contact>& contact, Toolkit::smart_ptr<Photo>& photo);
    // Detaches a store from the device layer and from its inner store.
    void DeletePersistentAdapter(AdapterHandle adapter);

private:
    PersistentContactAdapters() = default;
    AdapterHandle Attach(Toolkit::smart_ptr<Devices::Device> device, Toolkit::smart_ptr<ContactAdapter> store);

    std::map<unsigned long long, AdapterHandle> m_devices;
    std::map<PimType, AdapterHandle> m_pims;
    Toolkit::Mutex m_deviceLock;
    Toolkit::Mutex m_pimLock;

    static Toolkit::smart_ptr<PersistentContactAdapters> s_instance;
    static Toolkit::Mutex s_instanceLock;
};

// Creates the registry; releases it.
class LibModule : public Toolkit::LibModule {
public:
    ~LibModule() override = default;
    void Initialize() override;
    void Release() override;
};

}  // namespace Contacts

extern "C" void DllContactsModuleLoad();
extern "C" void DllContactsModuleUnload();
