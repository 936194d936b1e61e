/*
 * Keeps one long-lived contact adapter for each device, keyed by IMEI, and one for each PIM type,
 * shared through a single instance. Attach registers a new adapter with the device manager and
 * with its store, and DeletePersistentAdapter undoes both, so an adapter leaving the maps has to
 * pass through it. GetContactInfo looks a number up in the device's adapter and falls back on the
 * PIM adapters for a photo. The instance is created and released by LibModule, which is registered
 * when the library is loaded.
 */
#include "phonebook/PersistentContactAdapters.h"

#include "handset/DeviceManager.h"

namespace Contacts {

using Toolkit::smart_ptr;

smart_ptr<PersistentContactAdapters> PersistentContactAdapters::s_instance;
Toolkit::Mutex PersistentContactAdapters::s_instanceLock;

void PersistentContactAdapters::CreateInstance() {
    Toolkit::MutexLocker lock(s_instanceLock);
    if (!s_instance.IsValid()) s_instance = new PersistentContactAdapters();
}

void PersistentContactAdapters::ReleaseInstance() {
    // Declared outside the locked block, so that the last reference goes after s_instanceLock is
    // released. The destructor calls into the device manager and the stores, and callers of
    // GetInstance should not wait for that. Whoever still holds the pointer keeps the object
    // alive.
    smart_ptr<PersistentContactAdapters> released;
    {
        Toolkit::MutexLocker lock(s_instanceLock);
        released.swap(s_instance);
    }
}

smart_ptr<PersistentContactAdapters> PersistentContactAdapters::GetInstance() {
    Toolkit::MutexLocker lock(s_instanceLock);
    return s_instance;
}

PersistentContactAdapters::~PersistentContactAdapters() {
    for (auto& entry : m_devices) DeletePersistentAdapter(entry.second);
    for (auto& entry : m_pims) DeletePersistentAdapter(entry.second);
}

PersistentContactAdapters::AdapterHandle PersistentContactAdapters::Attach(smart_ptr<Devices::Device> device,
                                                                         smart_ptr<ContactAdapter> store) {
    // device is null for a PIM adapter, but store is dereferenced below without a test, so callers
    // must check it first.
    AdapterHandle adapter(new PersistentContactAdapter(device, store));
    smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
    if (manager.IsValid()) manager->AddListener(adapter.StaticCast<Devices::DeviceEvent>());
    store->AddListener(adapter.StaticCast<Data::IDataAsyncEvent<Contact>>());
    return adapter;
}

void PersistentContactAdapters::DeletePersistentAdapter(AdapterHandle adapter) {
    // An empty handle is accepted, which lets GetAdapter pass stale and unused without testing
    // them.
    if (!adapter.IsValid()) return;
    smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
    if (manager.IsValid()) manager->RemoveListener(adapter.StaticCast<Devices::DeviceEvent>());
    smart_ptr<ContactAdapter> store = adapter->GetAdapter();
    if (store.IsValid()) store->RemoveListener(adapter.StaticCast<Data::IDataAsyncEvent<Contact>>());
}

PersistentContactAdapters::AdapterHandle PersistentContactAdapters::GetAdapter(smart_ptr<Devices::Device> device) {
    if (!device.IsValid()) return AdapterHandle();
    const unsigned long long imei = device->GetImei();
    // Listeners are added to and removed from the device manager with no
    // lock of this object held: a device event being delivered (the adder
    // waits for it to end) may call in here and wait for that lock.
    AdapterHandle stale;
    {
        Toolkit::MutexLocker lock(m_deviceLock);
        auto it = m_devices.find(imei);
        if (it != m_devices.end()) {
            // An adapter whose store is gone is of no use any more: it is taken out here, and
            // unregistered once the lock is released.
            if (it->second->GetAdapter().IsValid()) return it->second;
            stale = it->second;
            m_devices.erase(it);
        }
    }
    DeletePersistentAdapter(stale);
    // Cleared for its second use below, where it may take an adapter found on the second look.
    stale = AdapterHandle();
    smart_ptr<ContactAdapter> store = ContactAdapter::CreateInstance(device, false);
    if (!store.IsValid()) return AdapterHandle();
    AdapterHandle adapter = Attach(device, store);
    AdapterHandle unused;
    {
        Toolkit::MutexLocker lock(m_deviceLock);
        // The map has to be searched again, as the lock was free while the store was created. If
        // callers A and B both found nothing and B stored its adapter first, A finds B's here,
        // returns it and unregisters its own.
        auto it = m_devices.find(imei);
        if (it != m_devices.end() && it->second->GetAdapter().IsValid()) {
            // Another caller attached one meanwhile: it is kept.
            unused = adapter;
            adapter = it->second;
        } else {
            // An adapter stored meanwhile can have lost its store already. It is replaced, and
            // still needs its listeners removed.
            if (it != m_devices.end()) stale = it->second;
            m_devices[imei] = adapter;
        }
    }
    DeletePersistentAdapter(unused);
    if (stale.IsValid() && stale != adapter) DeletePersistentAdapter(stale);
    return adapter;
}

PersistentContactAdapters::AdapterHandle PersistentContactAdapters::GetAdapter(PimType type) {
    // Held from the search to the insertion, so two callers cannot create two adapters for one
    // type.
    Toolkit::MutexLocker lock(m_pimLock);
    auto it = m_pims.find(type);
    if (it != m_pims.end()) return it->second;
    smart_ptr<ContactAdapter> store = ContactAdapter::CreateInstance(type);
    if (!store.IsValid()) return AdapterHandle();
    AdapterHandle adapter = Attach(smart_ptr<Devices::Device>(), store);
    m_pims[type] = adapter;
    return adapter;
}

void PersistentContactAdapters::InitAndImportAllPim() {
    // GetAdapter takes m_pimLock again on the same thread, so that mutex has to be recursive.
    Toolkit::MutexLocker lock(m_pimLock);
    std::vector<smart_ptr<Contact>> scratch;
    for (PimType type : {PIM_TYPE_2, PIM_TYPE_0, PIM_TYPE_1}) {
        AdapterHandle adapter = GetAdapter(type);
        // Import needs a list to fill, but the records put there are dropped on return. A failed
        // import does not stop the remaining types.
        if (adapter.IsValid()) adapter->Import(scratch);
    }
}

smart_ptr<Contact> PersistentContactAdapters::GetPimContactWithPhoneNumber(const TString<wchar_t>& number) {
    Toolkit::MutexLocker lock(m_pimLock);
    for (auto& entry : m_pims) {
        if (!entry.second.IsValid()) continue;
        smart_ptr<Contact> contact = entry.second->GetContactWithPhoneNumber(number);
        // The first match ends the search, so when several PIMs know the number the iteration
        // order of m_pims decides.
        if (contact.IsValid()) return contact;
    }
    return smart_ptr<Contact>();
}

bool PersistentContactAdapters::GetContactInfo(smart_ptr<Devices::Device> device, const TString<wchar_t>& number,
                                               smart_ptr<Contact>& contact, smart_ptr<Photo>& photo) {
    // Without a device, contact and photo stay as the caller passed them, and the result tells
    // whether contact was already set.
    if (!device.IsValid()) return contact.IsValid();
    {
        Toolkit::MutexLocker lock(m_deviceLock);
        auto it = m_devices.find(device->GetImei());
        if (it != m_devices.end()) {
            // Overwrites the caller's contact even when the number is not found. For a device with
            // no adapter yet, the caller's value is kept and none is created.
            contact = it->second->GetContactWithPhoneNumber(number);
            if (contact.IsValid()) photo = contact->GetPhoto();
        }
    }
    if (contact.IsValid() && !(photo.IsValid() && photo->HasPhoto())) {
        // Called after m_deviceLock is released, so the two locks are not held together. A PIM
        // match supplies the photo only; contact remains the device's.
        smart_ptr<Contact> pim = GetPimContactWithPhoneNumber(number);
        if (pim.IsValid()) photo = pim->GetPhoto();
    }
    return contact.IsValid();
}

void LibModule::Initialize() { PersistentContactAdapters::CreateInstance(); }

void LibModule::Release() { PersistentContactAdapters::ReleaseInstance(); }

}  // namespace Contacts

namespace {
Contacts::LibModule* s_contactsModule = nullptr;
}

extern "C" __attribute__((visibility("default"))) void DllContactsModuleLoad() {
    // Makes a repeated call harmless: one module object exists at a time, whether the call comes
    // from the static object below or from a host.
    if (s_contactsModule != nullptr) return;
    s_contactsModule = new Contacts::LibModule;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Register(s_contactsModule);
}

extern "C" __attribute__((visibility("default"))) void DllContactsModuleUnload() {
    if (s_contactsModule == nullptr) return;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(s_contactsModule);
    // Unregistered first, because the manager was given this raw pointer and would be left with a
    // dangling one.
    delete s_contactsModule;
    s_contactsModule = nullptr;
}

namespace {
// Mapping the library registers its module; unmapping unregisters it.
struct ContactsLifetime {
    // Must stay below s_instance and s_instanceLock. Statics of one source file are built in order
    // of definition and destroyed in reverse, so both exist before the module is registered and
    // outlive its removal.
    ContactsLifetime() { DllContactsModuleLoad(); }
    ~ContactsLifetime() { DllContactsModuleUnload(); }
} s_contactsLifetime;
}  // namespace
