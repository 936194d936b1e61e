#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "handset/Device.h"
#include "recbase/DataAdapter.h"
#include "skinui/DataAdapterEvents.h"
#include "skinui/IDataSource.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/WorkerCtrl.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace UIKit {

// A list controller over one record store of one device. Store operations
// are queued and run on the controller's own worker thread, so that no
// caller (the GUI thread above all) waits for the modem; the store's
// progress comes back to the registered windows as posted events.
//
// The worker's job holds the queue and the store, not the controller: the
// controller may go while the store still waits on the modem, and the
// operations queued before run to their end without it (a message queued
// for sending still goes). The controller's own callbacks (OnOperationDone,
// a cleared record's removal) run only while it is there.
//
// Locks, in order: the owner lock (held while the job calls back into the
// controller), then the controller's own locks, then the queue lock, a leaf.
// The run lock is held by the job for a whole run, and taken under none.
template <class Adapter, class Record>
class DataAdapterController : public ListCtrlDelegate,
                              public ListCtrlDataSource,
                              public Data::IDataAsyncEvent<Record>,
                              public Data::IDataProgression<Record>,
                              public WorkerCtrl {
public:
    enum Operation { Export = 0, Clear = 1, BeginAsyncProcess = 2, TerminateAsyncProcess = 3 };
    using Item = Toolkit::smart_ptr<Record>;
    using Items = std::vector<Item>;

    DataAdapterController(Toolkit::smart_ptr<Devices::Device> device, Toolkit::smart_ptr<Adapter> adapter,
                          const TString<wchar_t>& templateName)
        : ListCtrlDataSource(templateName), m_device(device), m_adapter(adapter), m_work(std::make_shared<Work>()) {
        m_work->owner = this;
    }

    ~DataAdapterController() override { StopWorker(); }

    // No callback of the worker reaches the controller any more; one in
    // progress ends first (callbacks post events, they never wait on the
    // modem). The store call in progress is not waited for. A derived class
    // whose callbacks use its own members calls it in its destructor.
    void StopWorker() {
        {
            std::lock_guard<std::mutex> lock(m_work->ownerMutex);
            m_work->owner = nullptr;
        }
        WorkerCtrl::Stop();
    }

    // Returns at once; the worker runs the queue in order.
    void AddOperation(Operation operation, const Items& items) {
        {
            Toolkit::MutexLocker lock(m_work->queueMutex);
            m_work->queue.emplace_back(operation, items);
        }
        RequestDoWork();
    }

    Toolkit::smart_ptr<Adapter> GetAdapter() const { return m_adapter; }
    Toolkit::smart_ptr<Devices::Device> GetDevice() const { return m_device; }
    virtual bool IsSynchronized() const { return m_synchronized; }
    virtual void Synchronize() = 0;

    void decorateItemAtRowIndex(unsigned int& row, Control& item) override = 0;
    void doAddItem() override = 0;
    void doEditItemFromRowIndex(unsigned int row) override = 0;
    void doDeleteItemFromRowIndex(unsigned int row) override = 0;

    // A list of records is not rebuilt at every show, and shows the newest first.
    bool shouldRefresh() override { return false; }
    bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending) override {
        firstRow = 0;
        ascending = false;
        return true;
    }

    void OnProgressInitBegin() override { Post(DataAdapterEvent::EVT_WORKING_PROGRESS_INIT_BEGIN, 0, 0, 0); }
    void OnProgressInitEnd(Data::DataProgressionState) override {
        Post(DataAdapterEvent::EVT_WORKING_PROGRESS_INIT_END, 0, 0, 0);
    }
    void OnProgressBegin() override { Post(DataAdapterEvent::EVT_WORKING_PROGRESS_BEGIN, 0, 0, 0); }
    void OnProgressEnd(Data::DataProgressionState) override {
        Post(DataAdapterEvent::EVT_WORKING_PROGRESS_END, 0, 0, 0);
    }
    void OnProgressSpinning(Data::DataProgressionState&, const Item&) override {
        Post(DataAdapterEvent::EVT_WORKING_PROGRESS_SPINNING, 0, 0, 0);
    }
    void OnProgress(unsigned int a, unsigned int b, unsigned int c, Data::DataProgressionState& state,
                    const Item& item) override {
        Post(DataAdapterEvent::EVT_WORKING_PROGRESS, c, a, b);
        if (state != Data::DATA_PROGRESSION_COMPLETED) return;
        Operation running;
        if (!Running(running)) return;
        if (running == Export) this->OnDataCreated(item);
        if (running == Clear) this->OnDataRemoved(item);
    }
    void OnProgressError(Data::DataAdapterError error, Data::DataProgressionState& state, const Item&) override {
        Operation running;
        if (!Running(running)) return;
        Post(DataAdapterEvent::EVT_WORKING_PROGRESS_ERROR, 0, 0, 0, static_cast<unsigned int>(error));
        state = Data::DATA_PROGRESSION_CANCEL;
    }

protected:
    // What the worker's job shares with the controller.
    struct Work {
        Toolkit::Mutex queueMutex;
        std::deque<std::pair<Operation, Items>> queue;
        Operation current = Export;
        bool running = false;
        // One run at a time.
        std::mutex runMutex;
        // The controller while it is there; cleared by StopWorker.
        std::mutex ownerMutex;
        DataAdapterController* owner = nullptr;
    };
    using WorkHandle = std::shared_ptr<Work>;

    // Calls `fn` with the controller, under the owner lock, if it is still
    // there; false when it has gone.
    template <class Fn>
    static bool WithOwner(const WorkHandle& work, Fn&& fn) {
        std::lock_guard<std::mutex> lock(work->ownerMutex);
        if (!work->owner) return false;
        fn(*work->owner);
        return true;
    }
    const WorkHandle& SharedWork() const { return m_work; }

    void OnDoWork() override { RunQueue(m_work, m_adapter); }
    std::function<void()> DetachedWork() override {
        return [work = m_work, adapter = m_adapter] { RunQueue(work, adapter); };
    }

    // The queued operation being run, if any.
    bool Running(Operation& operation) {
        Toolkit::MutexLocker lock(m_work->queueMutex);
        operation = m_work->current;
        return m_work->running;
    }

    // On the worker, once the store has answered a queued operation; its
    // progress and errors have gone to the listeners before.
    virtual void OnOperationDone(Operation, const Items&) {}

    Toolkit::smart_ptr<Devices::Device> m_device;
    Toolkit::smart_ptr<Adapter> m_adapter;
    bool m_synchronized = false;

private:
    // The queue lock is never held across a store call.
    static void RunQueue(const WorkHandle& work, Toolkit::smart_ptr<Adapter> adapter) {
        std::lock_guard<std::mutex> run(work->runMutex);
        for (;;) {
            std::pair<Operation, Items> entry;
            {
                Toolkit::MutexLocker lock(work->queueMutex);
                if (work->queue.empty()) return;
                entry = work->queue.front();
                work->queue.pop_front();
                work->current = entry.first;
                work->running = true;
            }
            RunOperation(work, adapter, entry.first, entry.second);
            {
                Toolkit::MutexLocker lock(work->queueMutex);
                work->running = false;
            }
            WithOwner(work, [&](DataAdapterController& owner) { owner.OnOperationDone(entry.first, entry.second); });
        }
    }

    static void RunOperation(const WorkHandle& work, Toolkit::smart_ptr<Adapter> adapter, Operation operation,
                             const Items& items) {
        if (!adapter.IsValid()) return;
        switch (operation) {
            case Export: adapter->Export(items); break;
            case Clear:
                if (adapter->Clear(items) == Data::DATA_ADAPTER_OK)
                    WithOwner(work, [&](DataAdapterController& owner) {
                        for (const Item& item : items) owner.OnDataRemoved(item);
                    });
                break;
            case BeginAsyncProcess: adapter->BeginAsyncProcess(); break;
            case TerminateAsyncProcess: adapter->TerminateAsyncProcess(); break;
        }
    }

    void Post(wxEventType type, unsigned int first, unsigned int second, unsigned int third,
              unsigned int fourth = 0xFFFFFFFFu) {
        DataAdapterProgressEvent event(type, first, second, third, fourth);
        DispatchEvent(event);
    }

    WorkHandle m_work;
};

}  // namespace UIKit
