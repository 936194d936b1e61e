#pragma once

#include <deque>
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
        : ListCtrlDataSource(templateName), m_device(device), m_adapter(adapter) {}

    // The run in progress ends before anything of the controller goes.
    ~DataAdapterController() override { StopWorker(); }

    // Ends the worker after the run in progress. A derived class whose
    // callbacks use its own members calls it in its destructor.
    void StopWorker() { WorkerCtrl::Stop(); }

    // Returns at once; the worker runs the queue in order.
    void AddOperation(Operation operation, const Items& items) {
        {
            Toolkit::MutexLocker lock(m_queueMutex);
            m_queue.emplace_back(operation, items);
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
    void OnDoWork() override {
        // One run at a time; the queue's lock is never held across a store call.
        std::lock_guard<std::mutex> run(m_runMutex);
        for (;;) {
            std::pair<Operation, Items> entry;
            {
                Toolkit::MutexLocker lock(m_queueMutex);
                if (m_queue.empty()) return;
                entry = m_queue.front();
                m_queue.pop_front();
                m_current = entry.first;
                m_running = true;
            }
            RunOperation(entry.first, entry.second);
            {
                Toolkit::MutexLocker lock(m_queueMutex);
                m_running = false;
            }
            OnOperationDone(entry.first, entry.second);
        }
    }

    // The queued operation being run, if any.
    bool Running(Operation& operation) {
        Toolkit::MutexLocker lock(m_queueMutex);
        operation = m_current;
        return m_running;
    }

    // On the worker, once the store has answered a queued operation; its
    // progress and errors have gone to the listeners before.
    virtual void OnOperationDone(Operation, const Items&) {}

    Toolkit::smart_ptr<Devices::Device> m_device;
    Toolkit::smart_ptr<Adapter> m_adapter;
    bool m_synchronized = false;

private:
    void RunOperation(Operation operation, const Items& items) {
        if (!m_adapter.IsValid()) return;
        switch (operation) {
            case Export: m_adapter->Export(items); break;
            case Clear:
                if (m_adapter->Clear(items) == Data::DATA_ADAPTER_OK)
                    for (const Item& item : items) this->OnDataRemoved(item);
                break;
            case BeginAsyncProcess: m_adapter->BeginAsyncProcess(); break;
            case TerminateAsyncProcess: m_adapter->TerminateAsyncProcess(); break;
        }
    }

    void Post(wxEventType type, unsigned int first, unsigned int second, unsigned int third,
              unsigned int fourth = 0xFFFFFFFFu) {
        DataAdapterProgressEvent event(type, first, second, third, fourth);
        DispatchEvent(event);
    }

    std::deque<std::pair<Operation, Items>> m_queue;
    Operation m_current = Export;
    bool m_running = false;
    Toolkit::Mutex m_queueMutex;
    std::mutex m_runMutex;
};

}  // namespace UIKit
