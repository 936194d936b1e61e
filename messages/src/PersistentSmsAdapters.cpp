/*
 * Holds one cached message adapter per modem and gives the messaging module its start and end.
 * PersistentSmsAdapters keeps the adapters in a map keyed by IMEI; GetAdapter makes a store for a
 * device, wraps it in a PersistentSmsAdapter and registers that wrapper as listener with the
 * device manager and with the store, so that later events reach it. LibModule creates the registry
 * at Initialize and drops it at Release, where the order matters: the stores go first, then what
 * they could not write gets its last attempt. The registry pointer is shared by the callers of
 * GetInstance and guarded by s_instanceLock.
 */
#include "textmsg/PersistentSmsAdapters.h"

#include "handset/DeviceManager.h"
#include "textmsg/SmsAdapterExtender.h"
#include "toolkit/LastWrites.h"
#include "toolkit/Logger.h"

Messages::LibModule* SMSModule = nullptr;

namespace Messages {

namespace {

Toolkit::Mutex s_instanceLock;
// A raw pointer to the smart pointer has no destructor of its own, so the registry's reference is
// dropped by ReleaseInstance and not at some point of static destruction.
Toolkit::smart_ptr<PersistentSmsAdapters>* s_instance = nullptr;

// AddListener and RemoveListener are overloaded on the listener interface, so the cast picks the
// event list the adapter is put on or taken from.
template <class T>
Toolkit::smart_ptr<T> As(const Toolkit::smart_ptr<PersistentSmsAdapter>& adapter) {
    return adapter.StaticCast<T>();
}

}  // namespace

PersistentSmsAdapter::PersistentSmsAdapter(const Toolkit::smart_ptr<Devices::Device>& device,
                                           const Toolkit::smart_ptr<SmsAdapter>& store)
    : Data::IPersistentDataAdapter<SmsAdapter, Sms>(device, store) {}

Data::DataAdapterError PersistentSmsAdapter::InitializeAdapter() {
    Data::DataAdapterError base = Data::IPersistentDataAdapter<SmsAdapter, Sms>::InitializeAdapter();
    Toolkit::smart_ptr<SmsAdapter> store = GetAdapter();
    // A store dropped with its device before it ever initialised.
    if (base != Data::DATA_ADAPTER_OK || !store.IsValid()) return Data::DATA_ADAPTER_NOT_INITIALIZED;
    Data::DataAdapterError monitoring = store->EnableReceivedSmsMonitoring(true);
    if (monitoring == Data::DATA_ADAPTER_NOT_SUPPORTED) {
        TK_LOG(1, L"No new-message indications for this device: its messages are found by reading");
        return Data::DATA_ADAPTER_OK;
    }
    return Data::DataFailed(monitoring) ? Data::DATA_ADAPTER_NOT_INITIALIZED : Data::DATA_ADAPTER_OK;
}

Data::DataAdapterError PersistentSmsAdapter::DoImport(Records& records) {
    Toolkit::smart_ptr<SmsAdapter> store = GetAdapter();
    // The cast yields null for a store that is no extender. An extender first writes the messages
    // it still keeps in memory, so that the import below can find them in its store.
    if (auto* extender = dynamic_cast<SmsAdapterExtender*>(store.Get())) extender->ArchivePending();
    return Data::IPersistentDataAdapter<SmsAdapter, Sms>::DoImport(records);
}

PersistentSmsAdapter::Iterator PersistentSmsAdapter::GetIterator(Record item) {
    Toolkit::MutexLocker lock(m_cacheLock);
    if (!item.IsValid()) return m_cache.end();
    const bool multi = item->IsMultiPart();
    for (Iterator it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (!it->IsValid()) continue;
        if (it->Get() == item.Get() || **it == *item) return it;
        // The text of a long message changes while its parts arrive: "A[...][...]" read earlier
        // and "AB[...]" read now differ under ==, yet equal headers make them one cache entry.
        if (multi && (*it)->HasEqualHeader(*item)) return it;
    }
    return m_cache.end();
}

unsigned int PersistentSmsAdapter::GetCountOfStatus(PduStatus status) const {
    Toolkit::MutexLocker lock(m_cacheLock);
    unsigned int count = 0;
    for (const Record& message : m_cache) count += message.IsValid() && message->GetStatus() == status ? 1 : 0;
    return count;
}

void PersistentSmsAdapter::OnSmsReceived(Toolkit::smart_ptr<Sms> message) { OnDataCreated(message); }

void PersistentSmsAdapter::OnSmsAckReceived(Toolkit::smart_ptr<SmsAck>) {}

void PersistentSmsAdapters::CreateInstance() {
    Toolkit::MutexLocker lock(s_instanceLock);
    if (s_instance == nullptr) s_instance = new Toolkit::smart_ptr<PersistentSmsAdapters>(new PersistentSmsAdapters);
}

void PersistentSmsAdapters::ReleaseInstance() {
    // The pointer is taken out under the lock but dropped after it, so that the registry's
    // destructor, which locks again and unregisters listeners, does not run with s_instanceLock
    // held.
    Toolkit::smart_ptr<PersistentSmsAdapters>* instance = nullptr;
    {
        Toolkit::MutexLocker lock(s_instanceLock);
        instance = s_instance;
        s_instance = nullptr;
    }
    if (instance == nullptr) return;
    *instance = Toolkit::smart_ptr<PersistentSmsAdapters>();
    delete instance;
}

Toolkit::smart_ptr<PersistentSmsAdapters> PersistentSmsAdapters::GetInstance() {
    Toolkit::MutexLocker lock(s_instanceLock);
    return s_instance != nullptr ? *s_instance : Toolkit::smart_ptr<PersistentSmsAdapters>();
}

PersistentSmsAdapters::~PersistentSmsAdapters() {
    Toolkit::MutexLocker lock(m_lock);
    for (auto& entry : m_adapters) DeletePersistentAdapter(entry.second);
    m_adapters.clear();
}

Toolkit::smart_ptr<PersistentSmsAdapter> PersistentSmsAdapters::GetAdapter(Toolkit::smart_ptr<Devices::Device> device) {
    Toolkit::MutexLocker lock(m_lock);
    if (!device.IsValid()) return Toolkit::smart_ptr<PersistentSmsAdapter>();
    const unsigned long long imei = device->GetImei();
    auto found = m_adapters.find(imei);
    if (found != m_adapters.end()) {
        // A wrapper whose store is gone cannot serve the device again, so it is unregistered and a
        // new one takes its place under the same IMEI.
        if (found->second->GetAdapter().IsValid()) return found->second;
        // The device was lost: the old store keeps only its cache.
        DeletePersistentAdapter(found->second);
        m_adapters.erase(found);
    }
    Toolkit::smart_ptr<SmsAdapter> store = SmsAdapter::CreateInstance(device, true);
    if (!store.IsValid()) return Toolkit::smart_ptr<PersistentSmsAdapter>();
    Toolkit::smart_ptr<PersistentSmsAdapter> adapter(new PersistentSmsAdapter(device, store));
    Toolkit::smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
    if (manager.IsValid()) manager->AddListener(As<Devices::DeviceEvent>(adapter));
    store->AddListener(As<Data::IDataAsyncEvent<Sms>>(adapter));
    store->AddListener(As<Data::IDataProgression<Sms>>(adapter));
    store->AddListener(As<SmsEvent>(adapter));
    m_adapters[imei] = adapter;
    return adapter;
}

void PersistentSmsAdapters::DeletePersistentAdapter(Toolkit::smart_ptr<PersistentSmsAdapter> adapter) {
    Toolkit::MutexLocker lock(m_lock);
    if (!adapter.IsValid()) return;
    Toolkit::smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
    if (manager.IsValid()) manager->RemoveListener(As<Devices::DeviceEvent>(adapter));
    // Without a store there is no store listener left to take off; the device manager's
    // registration was removed above and does not depend on it.
    Toolkit::smart_ptr<SmsAdapter> store = adapter->GetAdapter();
    if (!store.IsValid()) return;
    store->RemoveListener(As<Data::IDataAsyncEvent<Sms>>(adapter));
    store->RemoveListener(As<Data::IDataProgression<Sms>>(adapter));
    store->RemoveListener(As<SmsEvent>(adapter));
}

void LibModule::Initialize() {
    SmsAdapterExtender::KeepLeftovers();
    PersistentSmsAdapters::CreateInstance();
    // A program that ends without this module's release (a job still runs
    // on a lost port) still writes what the stores of modems that went
    // handed over, or says they are lost.
    Toolkit::LastWrites::Add(this, [] { SmsAdapterExtender::WriteLeftovers(); });
}

// The stores go with the registry; what the stores of modems that went left
// unwritten has its last chance after them.
void LibModule::Release() {
    // Taken off first, so that the end-of-program callback does not run for a module already
    // released.
    Toolkit::LastWrites::Remove(this);
    PersistentSmsAdapters::ReleaseInstance();
    SmsAdapterExtender::WriteLeftovers();
}

}  // namespace Messages

extern "C" void DllSMSModuleLoad() {
    if (SMSModule != nullptr) return;
    SMSModule = new Messages::LibModule;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Register(SMSModule);
}

extern "C" void DllSMSModuleUnload() {
    if (SMSModule == nullptr) return;
    // The manager lets go of the module before it is deleted, since it was given the same raw
    // pointer.
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Unregister(SMSModule);
    delete SMSModule;
    SMSModule = nullptr;
}

namespace {
// Mapping the library registers its module; unmapping unregisters it.
struct SmsLifetime {
    SmsLifetime() { DllSMSModuleLoad(); }
    ~SmsLifetime() { DllSMSModuleUnload(); }
} s_smsLifetime;
}  // namespace
