/*
 * Defines the contract between a store of records and its callers: result codes, progress and
 * change listeners, and a base class that turns each public operation into a virtual Do call. A
 * public operation first goes through InitResult and CheckInit, which initialise the store on
 * first use, and continues only if that succeeded. Derived stores implement the Do operations and
 * report through the Send functions. Progress and change listeners live in two separate lists,
 * each with its own lock, while a third lock guards the initialisation status.
 */
#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "toolkit/EventNotifier.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Data {

// State of a running store operation. A progress listener writes
// DATA_PROGRESSION_CANCEL into the state it is handed to stop the operation.
enum DataProgressionState : uint32_t {
    DATA_PROGRESSION_FAILED = 0,
    DATA_PROGRESSION_COMPLETED = 1,
    DATA_PROGRESSION_PARTIAL = 2,
    DATA_PROGRESSION_RUNNING = 3,
    DATA_PROGRESSION_CANCEL = 4,
};

// Result of every store operation. Callers test the bits, not the values.
enum DataAdapterError : uint32_t {
    DATA_ADAPTER_OK = 0x00000000u,
    // The two marker bits sort codes into classes and the low digits tell codes of one class
    // apart. 0x01000001 therefore counts as partial and 0x10000003 as failed.
    DATA_ADAPTER_PARTIAL_BIT = 0x01000000u,
    DATA_ADAPTER_PARTIAL = 0x01000000u,
    DATA_ADAPTER_LOCAL_STORE_FAILED = 0x01000001u,
    DATA_ADAPTER_FAILURE_BIT = 0x10000000u,
    DATA_ADAPTER_FAILED = 0x10000000u,
    // A cancelled operation carries the failure bit, so DataFailed is true for it even if some
    // records were already handled.
    DATA_ADAPTER_CANCELLED = 0x10000001u,
    DATA_ADAPTER_NOT_SUPPORTED = 0x10000002u,
    DATA_ADAPTER_COMMUNICATION = 0x10000003u,
    DATA_ADAPTER_MISSING_COMMAND = 0x10000004u,
    DATA_ADAPTER_NOT_INITIALIZED = 0x10000005u,
    DATA_ADAPTER_LOCAL_UPDATE_FAILED = 0x10000007u,
    DATA_ADAPTER_MEMORY_FULL = 0x10000008u,
    DATA_ADAPTER_NOT_IMPORTED = 0x10000009u,
    DATA_ADAPTER_NO_INNER_STORE = 0x1000000au,
    DATA_ADAPTER_BUSY = 0x1000000bu,
};

inline bool DataFailed(uint32_t code) { return (code & DATA_ADAPTER_FAILURE_BIT) != 0; }
// Failure takes precedence: a code with both bits set, such as 0x11000000, is failed and not
// partial.
inline bool DataPartial(uint32_t code) { return !DataFailed(code) && (code & DATA_ADAPTER_PARTIAL_BIT) != 0; }

// Progress of a store's operations.
template <class T>
class IDataProgression {
public:
    virtual ~IDataProgression() = default;
    // The callbacks have empty bodies, so a listener overrides just those it needs.
    virtual void OnProgressInitBegin() {}
    virtual void OnProgressInitEnd(DataProgressionState) {}
    virtual void OnProgressBegin() {}
    virtual void OnProgressEnd(DataProgressionState) {}
    virtual void OnProgressSpinning(DataProgressionState&, const Toolkit::smart_ptr<T>&) {}
    // The numbers arrive as SendProgress passes them: first, last, then current position.
    virtual void OnProgress(unsigned int, unsigned int, unsigned int, DataProgressionState&,
                            const Toolkit::smart_ptr<T>&) {}
    virtual void OnProgressError(DataAdapterError, DataProgressionState&, const Toolkit::smart_ptr<T>&) {}
};

// Changes a store saw on its own (not the results of the caller's operations).
template <class T>
class IDataAsyncEvent {
public:
    virtual ~IDataAsyncEvent() = default;
    virtual void OnDataCreated(Toolkit::smart_ptr<T>) {}
    virtual void OnDataRemoved(Toolkit::smart_ptr<T>) {}
    // Gets the two records in the order given to SendDataUpdated, with the old one first and the
    // new one second where the tests send it.
    virtual void OnDataUpdated(Toolkit::smart_ptr<T>, Toolkit::smart_ptr<T>) {}
};

// IDataAdapter inherits the same notifier template twice, for two listener types. Members such as
// m_mutex and m_listeners then exist twice, and code in the adapter has to name the base it means.
template <class T>
class DataProgressionNotifier : public Toolkit::EventNotifier<IDataProgression<T>> {};

template <class T>
class DataAsyncEventNotifier : public Toolkit::EventNotifier<IDataAsyncEvent<T>> {};

// The generic store of records of type T. Stores initialise lazily: every
// public operation first makes sure InitializeAdapter has succeeded once.
template <class T>
class IDataAdapter : public DataProgressionNotifier<T>, public DataAsyncEventNotifier<T> {
public:
    using Record = Toolkit::smart_ptr<T>;
    using Records = std::vector<Record>;
    using UpdateList = std::list<std::pair<Record, Record>>;
    using ProgressList = DataProgressionNotifier<T>;
    using ChangeList = DataAsyncEventNotifier<T>;

    IDataAdapter() = default;
    ~IDataAdapter() override = default;

    // If initialisation fails, DoImport is not called and records keeps what it held. The other
    // operations follow the same pattern.
    DataAdapterError Import(Records& records) {
        DataAdapterError init = InitResult();
        return init != DATA_ADAPTER_OK ? init : DoImport(records);
    }
    DataAdapterError Export(const Records& records) {
        DataAdapterError init = InitResult();
        return init != DATA_ADAPTER_OK ? init : DoExport(records);
    }
    DataAdapterError Clear() {
        DataAdapterError init = InitResult();
        return init != DATA_ADAPTER_OK ? init : DoClear();
    }
    DataAdapterError Clear(const Records& records) {
        DataAdapterError init = InitResult();
        return init != DATA_ADAPTER_OK ? init : DoClear(records);
    }
    DataAdapterError Update(const UpdateList& pairs) {
        DataAdapterError init = InitResult();
        return init != DATA_ADAPTER_OK ? init : DoUpdate(pairs);
    }
    // The two outputs are left unwritten when initialisation fails, so test the result before
    // using them.
    DataAdapterError GetDataCount(unsigned long long& count, unsigned long long& capacity) {
        DataAdapterError init = InitResult();
        return init != DATA_ADAPTER_OK ? init : DoGetDataCount(count, capacity);
    }
    DataAdapterError BeginAsyncProcess() {
        DataAdapterError init = InitResult();
        return init != DATA_ADAPTER_OK ? init : DoBeginAsyncProcess();
    }
    // Stopping also goes through initialisation, so calling this on an unused store initialises it
    // first.
    DataAdapterError TerminateAsyncProcess() {
        DataAdapterError init = InitResult();
        return init != DATA_ADAPTER_OK ? init : DoTerminateAsyncProcess();
    }

    // Both bases have functions with these names, which would make an unqualified call ambiguous.
    // Declaring them here turns them into overloads chosen by the listener's interface type.
    void AddListener(const Toolkit::smart_ptr<IDataAsyncEvent<T>>& l) { ChangeList::AddListener(l); }
    void RemoveListener(const Toolkit::smart_ptr<IDataAsyncEvent<T>>& l) { ChangeList::RemoveListener(l); }
    void AddListener(const Toolkit::smart_ptr<IDataProgression<T>>& l) { ProgressList::AddListener(l); }
    void RemoveListener(const Toolkit::smart_ptr<IDataProgression<T>>& l) { ProgressList::RemoveListener(l); }

    // The status after making sure initialisation was tried: a failed
    // initialisation is tried again by every later call until one succeeds.
    DataAdapterError CheckInit() {
        // Held through InitializeAdapter and both notifications, so concurrent first calls wait
        // for one attempt to finish instead of starting their own. The progress list's lock is
        // taken inside this one.
        Toolkit::MutexLocker lock(m_initLock);
        // Success is final: m_status is assigned only below, and that line is no longer reached
        // once the status is OK.
        if (m_status == DATA_ADAPTER_OK) return DATA_ADAPTER_OK;
        SendProgressInitBegin();
        m_status = InitializeAdapter();
        SendProgressInitEnd(m_status == DATA_ADAPTER_OK ? DATA_PROGRESSION_COMPLETED : DATA_PROGRESSION_FAILED);
        return m_status;
    }

    // Each calls the matching On operation on every listener of its list, in
    // registration order, on the calling thread, under that list's lock. The
    // walk is over a copy, so a listener may add or remove listeners.
    void SendProgressInitBegin() {
        NotifyProgress([](IDataProgression<T>& l) { l.OnProgressInitBegin(); });
    }
    void SendProgressInitEnd(DataProgressionState state) {
        NotifyProgress([state](IDataProgression<T>& l) { l.OnProgressInitEnd(state); });
    }
    void SendProgressBegin() {
        NotifyProgress([](IDataProgression<T>& l) { l.OnProgressBegin(); });
    }
    void SendProgressEnd(DataProgressionState state) {
        NotifyProgress([state](IDataProgression<T>& l) { l.OnProgressEnd(state); });
    }
    // All listeners work on the caller's one state variable. Each sees what earlier ones wrote,
    // and the caller reads the value left by the last writer, so it should look at state after the
    // call.
    void SendProgressSpinning(DataProgressionState& state, const Record& record) {
        NotifyProgress([&](IDataProgression<T>& l) { l.OnProgressSpinning(state, record); });
    }
    void SendProgress(unsigned int first, unsigned int last, unsigned int position, DataProgressionState& state,
                      const Record& record) {
        NotifyProgress([&](IDataProgression<T>& l) { l.OnProgress(first, last, position, state, record); });
    }
    // The lambda can capture its arguments by reference because NotifyProgress runs it before
    // returning and does not keep it.
    void SendProgressError(DataAdapterError error, DataProgressionState& state, Record record) {
        NotifyProgress([&](IDataProgression<T>& l) { l.OnProgressError(error, state, record); });
    }
    void SendDataCreated(Record record) {
        NotifyChange([&](IDataAsyncEvent<T>& l) { l.OnDataCreated(record); });
    }
    void SendDataRemoved(Record record) {
        NotifyChange([&](IDataAsyncEvent<T>& l) { l.OnDataRemoved(record); });
    }
    void SendDataUpdated(Record first, Record second) {
        NotifyChange([&](IDataAsyncEvent<T>& l) { l.OnDataUpdated(first, second); });
    }

protected:
    // The public operations call these only after initialisation succeeded, so an implementation
    // reached that way need not check for it again.
    virtual DataAdapterError DoImport(Records& records) = 0;
    virtual DataAdapterError DoExport(const Records& records) = 0;
    virtual DataAdapterError DoClear() = 0;
    virtual DataAdapterError DoClear(const Records& records) = 0;
    virtual DataAdapterError DoUpdate(const UpdateList& pairs) = 0;
    virtual DataAdapterError DoGetDataCount(unsigned long long& count, unsigned long long& capacity) = 0;
    // Not pure, unlike the operations above, so a store without a background process can leave
    // both out and still answer properly.
    virtual DataAdapterError DoBeginAsyncProcess() { return DATA_ADAPTER_NOT_SUPPORTED; }
    virtual DataAdapterError DoTerminateAsyncProcess() { return DATA_ADAPTER_NOT_SUPPORTED; }
    // Nothing but DATA_ADAPTER_OK counts as initialised. Even a partial result such as 0x01000000
    // makes the operation answer DATA_ADAPTER_FAILED, and the next call tries again.
    virtual DataAdapterError InitializeAdapter() = 0;

    // What a public operation answers for the initialisation: 0 to go on,
    // 0x10000002 and 0x10000005 as they are, any other failure as 0x10000000.
    DataAdapterError InitResult() {
        // The exact cause is available from CheckInit alone: a store that fails with 0x10000003
        // makes Import answer 0x10000000.
        DataAdapterError status = CheckInit();
        if (status == DATA_ADAPTER_OK || status == DATA_ADAPTER_NOT_SUPPORTED || status == DATA_ADAPTER_NOT_INITIALIZED)
            return status;
        return DATA_ADAPTER_FAILED;
    }

private:
    template <class Fn>
    void NotifyProgress(Fn&& fn) {
        Toolkit::MutexLocker lock(ProgressList::m_mutex);
        if (ProgressList::m_listeners.empty()) return;
        // A listener that changes the list would otherwise invalidate the loop's iterators. One
        // removed during the walk is still called in this round, and one added waits for the next.
        auto listeners = ProgressList::m_listeners;
        for (auto& l : listeners) fn(*l);
    }
    template <class Fn>
    void NotifyChange(Fn&& fn) {
        // Uses the change list's own lock, so sending a change does not wait for a progress
        // notification on another thread.
        Toolkit::MutexLocker lock(ChangeList::m_mutex);
        if (ChangeList::m_listeners.empty()) return;
        auto listeners = ChangeList::m_listeners;
        for (auto& l : listeners) fn(*l);
    }

    // Any value other than OK makes the first CheckInit call run InitializeAdapter.
    DataAdapterError m_status = DATA_ADAPTER_NOT_INITIALIZED;
    Toolkit::Mutex m_initLock;
};

}  // namespace Data
