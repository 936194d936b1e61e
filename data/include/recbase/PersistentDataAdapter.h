#pragma once

#include <algorithm>

#include "recbase/DataAdapter.h"

namespace Devices {
class Device;
class DeviceEvent;
}  // namespace Devices

namespace Data {

// A cache in front of a device's record store A of records T: it imports from
// the store once, then answers imports from the cache; keeps the cache current
// from the store's change events and from its own successful operations;
// re-sends the store's events to its own listeners; and lets go of the store
// when its device is lost, keeping what it cached.
//
// Device is any class with GetImei(); DeviceEvent its listener interface with
// a virtual OnDeviceLost(Device&). They default to the device layer's classes,
// which the instantiating library includes.
template <class A, class T, class Device = Devices::Device, class DeviceEvent = Devices::DeviceEvent>
class IPersistentDataAdapter : public IDataAsyncEvent<T>,
                               public IDataProgression<T>,
                               public IDataAdapter<T>,
                               public DeviceEvent {
public:
    using Record = Toolkit::smart_ptr<T>;
    using Records = std::vector<Record>;
    using UpdateList = typename IDataAdapter<T>::UpdateList;
    using Iterator = typename Records::iterator;

    IPersistentDataAdapter(const Toolkit::smart_ptr<Device>& device, const Toolkit::smart_ptr<A>& store)
        : m_store(store), m_device(device) {}
    // The store may refer to its device: it goes first.
    ~IPersistentDataAdapter() override { m_store = Toolkit::smart_ptr<A>(); }

    Toolkit::smart_ptr<A> GetAdapter() const {
        Toolkit::MutexLocker lock(m_cacheLock);
        return m_store;
    }
    Toolkit::smart_ptr<Device> GetDevice() const {
        Toolkit::MutexLocker lock(m_cacheLock);
        return m_device;
    }

    // Changes from the store. A record already cached is not announced twice;
    // an empty record is never cached nor announced.
    void OnDataCreated(Record item) override {
        if (!item.IsValid()) return;
        Toolkit::MutexLocker lock(m_cacheLock);
        if (GetIterator(item) != m_cache.end()) return;
        m_cache.push_back(item);
        this->SendDataCreated(item);
    }
    void OnDataRemoved(Record item) override {
        Toolkit::MutexLocker lock(m_cacheLock);
        Iterator it = GetIterator(item);
        if (it == m_cache.end()) return;
        this->SendDataRemoved(item);
        m_cache.erase(it);
    }
    // A store that hands over a different object than the one cached puts
    // that object in the cache.
    void OnDataUpdated(Record first, Record second) override {
        Toolkit::MutexLocker lock(m_cacheLock);
        Iterator it = GetIterator(first);
        if (it == m_cache.end()) return;
        this->SendDataUpdated(first, second);
        if (second.IsValid()) *it = second;
    }

    // The first cached record equal to the item (T::operator==); end() when
    // none or when the item is empty. Called under the cache lock.
    virtual Iterator GetIterator(Record item) {
        Toolkit::MutexLocker lock(m_cacheLock);
        if (!item.IsValid()) return m_cache.end();
        return std::find_if(m_cache.begin(), m_cache.end(),
                            [&item](const Record& cached) { return cached.IsValid() && *cached == *item; });
    }

    // The store's progress, re-sent to this store's own listeners.
    void OnProgressInitBegin() override { this->SendProgressInitBegin(); }
    void OnProgressInitEnd(DataProgressionState state) override { this->SendProgressInitEnd(state); }
    void OnProgressBegin() override { this->SendProgressBegin(); }
    void OnProgressEnd(DataProgressionState state) override { this->SendProgressEnd(state); }
    void OnProgressSpinning(DataProgressionState& state, const Record& record) override {
        this->SendProgressSpinning(state, record);
    }
    void OnProgress(unsigned int first, unsigned int last, unsigned int position, DataProgressionState& state,
                    const Record& record) override {
        this->SendProgress(first, last, position, state, record);
    }
    void OnProgressError(DataAdapterError error, DataProgressionState& state, const Record& record) override {
        this->SendProgressError(error, state, record);
    }

    // The store is let go outside the cache lock: its going waits for its
    // own notifier, under which its events wait for the cache lock.
    void OnDeviceLost(Device& device) override {
        Toolkit::smart_ptr<A> store;
        Toolkit::smart_ptr<Device> gone;
        {
            Toolkit::MutexLocker lock(m_cacheLock);
            if (!m_device.IsValid() || m_device->GetImei() != device.GetImei()) return;
            store.swap(m_store);
            gone.swap(m_device);
        }
    }

protected:
    DataAdapterError InitializeAdapter() override { return DATA_ADAPTER_OK; }

    DataAdapterError DoImport(Records& records) override {
        Toolkit::MutexLocker importLock(m_importLock);
        Toolkit::smart_ptr<A> store = GetAdapter();
        bool imported = false;
        Records fresh;
        DataAdapterError result = DATA_ADAPTER_OK;
        if (!IsImported() && store.IsValid()) {
            result = store->Import(fresh);
            // Only the computer's own store failed: the device's records
            // are all there and are cached; the code still says so. The next
            // import reads again, so that the computer's part comes back.
            if (result != DATA_ADAPTER_OK && result != DATA_ADAPTER_LOCAL_STORE_FAILED) return result;
            imported = true;
        }
        Toolkit::MutexLocker lock(m_cacheLock);
        if (imported) {
            fresh.erase(std::remove_if(fresh.begin(), fresh.end(), [](const Record& r) { return !r.IsValid(); }),
                        fresh.end());
            m_cache.swap(fresh);
            m_imported = result == DATA_ADAPTER_OK;
        }
        records = m_cache;
        return result;
    }

    // The pass-through operations apply their own success to the cache, since
    // the store reports only the changes it saw on its own. When only part of
    // a batch was handled the cache cannot tell which part, so the next import
    // asks the store again.
    DataAdapterError DoExport(const Records& records) override {
        Toolkit::smart_ptr<A> store = GetAdapter();
        if (!store.IsValid()) return DATA_ADAPTER_NOT_SUPPORTED;
        DataAdapterError result = store->Export(records);
        Toolkit::MutexLocker lock(m_cacheLock);
        if (result == DATA_ADAPTER_OK) {
            for (const Record& record : records) {
                if (record.IsValid() && GetIterator(record) == m_cache.end()) m_cache.push_back(record);
            }
        } else if (DataPartial(result)) {
            m_imported = false;
        }
        return result;
    }

    DataAdapterError DoClear() override {
        Toolkit::smart_ptr<A> store = GetAdapter();
        if (!store.IsValid()) return DATA_ADAPTER_NOT_SUPPORTED;
        DataAdapterError result = store->Clear();
        Toolkit::MutexLocker lock(m_cacheLock);
        if (result == DATA_ADAPTER_OK)
            m_cache.clear();
        else if (DataPartial(result))
            m_imported = false;
        return result;
    }

    DataAdapterError DoClear(const Records& records) override {
        Toolkit::smart_ptr<A> store = GetAdapter();
        if (!store.IsValid()) return DATA_ADAPTER_NOT_SUPPORTED;
        DataAdapterError result = store->Clear(records);
        Toolkit::MutexLocker lock(m_cacheLock);
        if (result == DATA_ADAPTER_OK) {
            for (const Record& record : records) {
                Iterator it = GetIterator(record);
                if (it != m_cache.end()) m_cache.erase(it);
            }
        } else if (DataPartial(result)) {
            m_imported = false;
        }
        return result;
    }

    DataAdapterError DoUpdate(const UpdateList& pairs) override {
        Toolkit::smart_ptr<A> store = GetAdapter();
        if (!store.IsValid()) return DATA_ADAPTER_NOT_SUPPORTED;
        DataAdapterError result = store->Update(pairs);
        Toolkit::MutexLocker lock(m_cacheLock);
        if (result == DATA_ADAPTER_OK) {
            for (const auto& pair : pairs) {
                if (!pair.second.IsValid()) continue;
                Iterator it = GetIterator(pair.first);
                if (it != m_cache.end()) *it = pair.second;
            }
        } else if (DataPartial(result)) {
            m_imported = false;
        }
        return result;
    }

    DataAdapterError DoGetDataCount(unsigned long long& count, unsigned long long& capacity) override {
        Toolkit::MutexLocker lock(m_cacheLock);
        count = m_cache.size();
        capacity = 0;
        return DATA_ADAPTER_OK;
    }

    DataAdapterError DoBeginAsyncProcess() override {
        Toolkit::smart_ptr<A> store = GetAdapter();
        return store.IsValid() ? store->BeginAsyncProcess() : DATA_ADAPTER_NOT_SUPPORTED;
    }

    DataAdapterError DoTerminateAsyncProcess() override {
        Toolkit::smart_ptr<A> store = GetAdapter();
        return store.IsValid() ? store->TerminateAsyncProcess() : DATA_ADAPTER_NOT_SUPPORTED;
    }

    bool IsImported() const {
        Toolkit::MutexLocker lock(m_cacheLock);
        return m_imported;
    }

    mutable Toolkit::Mutex m_cacheLock;
    Toolkit::Mutex m_importLock;
    Toolkit::smart_ptr<A> m_store;
    Records m_cache;
    Toolkit::smart_ptr<Device> m_device;
    bool m_imported = false;
};

// Re-sends an inner store's progress as the owner's own.
template <class T, class O>
class DataAdapterEventsHelper : public IDataProgression<T> {
public:
    explicit DataAdapterEventsHelper(O& owner) : m_owner(owner) {}

    void OnProgressInitBegin() override { m_owner.SendProgressInitBegin(); }
    void OnProgressInitEnd(DataProgressionState state) override { m_owner.SendProgressInitEnd(state); }
    void OnProgressBegin() override { m_owner.SendProgressBegin(); }
    void OnProgressEnd(DataProgressionState state) override { m_owner.SendProgressEnd(state); }
    void OnProgressSpinning(DataProgressionState& state, const Toolkit::smart_ptr<T>& record) override {
        m_owner.SendProgressSpinning(state, record);
    }
    void OnProgress(unsigned int first, unsigned int last, unsigned int position, DataProgressionState& state,
                    const Toolkit::smart_ptr<T>& record) override {
        m_owner.SendProgress(first, last, position, state, record);
    }
    void OnProgressError(DataAdapterError error, DataProgressionState& state,
                         const Toolkit::smart_ptr<T>& record) override {
        m_owner.SendProgressError(error, state, record);
    }

private:
    O& m_owner;
};

// Hands an inner store's changes to the owner's handlers of the same names.
template <class T, class O>
class DataAdapterAsyncEventsHelper : public IDataAsyncEvent<T> {
public:
    explicit DataAdapterAsyncEventsHelper(O& owner) : m_owner(owner) {}

    void OnDataCreated(Toolkit::smart_ptr<T> item) override { m_owner.OnDataCreated(item); }
    void OnDataRemoved(Toolkit::smart_ptr<T> item) override { m_owner.OnDataRemoved(item); }
    void OnDataUpdated(Toolkit::smart_ptr<T> first, Toolkit::smart_ptr<T> second) override {
        m_owner.OnDataUpdated(first, second);
    }

private:
    O& m_owner;
};

}  // namespace Data
