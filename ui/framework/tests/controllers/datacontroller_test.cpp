// The record controller: queued store operations on its worker, progress
// re-posted to the windows, and the data-source and delegate defaults.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "skinui/DataAdapterController.h"
#include "skinui/IDataSource.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/Runner.h"
#include "testsupport/TestEnv.h"

namespace {

using TestSupport::WaitFor;

// The stored record. Its number is what the tests use to tell which record a call or a callback
// carried.
struct Note {
    explicit Note(int n) : n(n) {}
    int n;
};
using NotePtr = Toolkit::smart_ptr<Note>;
using Notes = std::vector<NotePtr>;

// A store that logs what it is asked, reports progress like a real one, and
// can be held inside an export until released.
class NoteStore : public Data::IDataAdapter<Note> {
public:
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Takes effect at the next export to reach its wait; calls other than an export are not held.
    void Hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
    }
    // The lock is dropped before the notification, so the woken export does not run straight into
    // a mutex still held here.
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hold = false;
        }
        m_changed.notify_all();
    }
    // True from the moment an export has stopped in the store until it wakes again. A test waits
    // on this before it relies on the worker being busy.
    bool Holding() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }
    // These three are used by the worker without the mutex: a test sets the first two before it
    // queues an operation, and reads lastState once the end of the export has come through.
    Data::DataAdapterError clearResult = Data::DATA_ADAPTER_OK;
    bool failExport = false;
    Data::DataProgressionState lastState = Data::DATA_PROGRESSION_RUNNING;

protected:
    Data::DataAdapterError InitializeAdapter() override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoImport(Records&) override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoExport(const Records& records) override {
        // Logged before the hold, so a held export is already listed in Calls().
        Log("export", records);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Copies the request, so m_held stays false when nobody asked for a hold; the wait
            // below then returns at once.
            m_held = m_hold;
            m_changed.wait(lock, [this] { return !m_hold; });
            m_held = false;
        }
        SendProgressBegin();
        // Reports one record at a time with a position counted from 1: two records give (0, 2, 1)
        // and then (0, 2, 2).
        for (size_t i = 0; i < records.size(); ++i) {
            // A failing record starts as running, because the listener may change this variable
            // through the call below; that is how a cancellation comes back to the store.
            Data::DataProgressionState state = failExport ? Data::DATA_PROGRESSION_RUNNING
                                                          : Data::DATA_PROGRESSION_COMPLETED;
            if (failExport) {
                SendProgressError(Data::DATA_ADAPTER_MEMORY_FULL, state, records[i]);
                lastState = state;
                // Leaves the loop but not the function: the end of progress is still sent, and
                // tests wait for that event after a cancelled export too.
                if (state == Data::DATA_PROGRESSION_CANCEL) break;
                continue;
            }
            SendProgress(0, static_cast<unsigned>(records.size()), static_cast<unsigned>(i + 1), state, records[i]);
        }
        SendProgressEnd(Data::DATA_PROGRESSION_COMPLETED);
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoClear() override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoClear(const Records& records) override {
        Log("clear", records);
        // The call is logged whatever the result, so a test can tell a clear that failed from one
        // that was never made.
        return clearResult;
    }
    Data::DataAdapterError DoUpdate(const UpdateList&) override { return Data::DATA_ADAPTER_OK; }
    Data::DataAdapterError DoGetDataCount(unsigned long long&, unsigned long long&) override {
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoBeginAsyncProcess() override {
        Log("begin", {});
        return Data::DATA_ADAPTER_OK;
    }
    Data::DataAdapterError DoTerminateAsyncProcess() override {
        Log("terminate", {});
        return Data::DATA_ADAPTER_OK;
    }

private:
    // Joins the name and the record numbers, as in "export 1 2". The text is built before the
    // mutex is taken, which then covers only the shared list.
    void Log(const char* what, const Records& records) {
        std::string line = what;
        for (const auto& r : records) line += " " + std::to_string(r->n);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(line);
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    bool m_hold = false;
    bool m_held = false;
};

// What a controller was told, kept apart so that it can be read once the
// controller has gone.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> seen;
    // Counts operations of any kind, while `seen` gets a line for each record created or removed.
    int operationsDone = 0;
};

// Turns the controller's callbacks into journal lines. The empty overrides have no part in these
// tests.
class NoteController : public UIKit::DataAdapterController<NoteStore, Note> {
public:
    explicit NoteController(Toolkit::smart_ptr<NoteStore> store)
        : DataAdapterController(Toolkit::smart_ptr<Devices::Device>(), store, L"") {}
    // The worker has to be cut off here and not in a base destructor: by then m_journal would be
    // destroyed and virtual calls would no longer reach the overrides of this class.
    ~NoteController() override { StopWorker(); }
    // Hands out shared ownership, so a test that takes it beforehand can still read the journal
    // after the controller's end.
    std::shared_ptr<Journal> GetJournal() const { return m_journal; }
    void Synchronize() override { m_synchronized = true; }
    void decorateItemAtRowIndex(unsigned int&, UIKit::Control&) override {}
    void doAddItem() override {}
    void doEditItemFromRowIndex(unsigned int) override {}
    void doDeleteItemFromRowIndex(unsigned int) override {}
    void OnDataCreated(NotePtr note) override { Log("created " + std::to_string(note->n)); }
    void OnDataRemoved(NotePtr note) override { Log("removed " + std::to_string(note->n)); }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(m_journal->mutex);
        return m_journal->seen;
    }

protected:
    // Comes from the worker, so the count is changed under the journal's own mutex, and a waiting
    // test has to take that mutex as well.
    void OnOperationDone(Operation, const Items&) override {
        std::lock_guard<std::mutex> lock(m_journal->mutex);
        ++m_journal->operationsDone;
    }

private:
    void Log(const std::string& s) {
        std::lock_guard<std::mutex> lock(m_journal->mutex);
        m_journal->seen.push_back(s);
    }
    std::shared_ptr<Journal> m_journal = std::make_shared<Journal>();
};

// The progress events a window receives.
class ProgressWindow : public wxEvtHandler {
public:
    // One handler serves all six types. It stores a copy of the event, since wxWidgets deletes a
    // queued event once it has been handled.
    ProgressWindow() {
        for (auto type : {UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_BEGIN,
                          UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_END, UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS,
                          UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_ERROR,
                          UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_INIT_BEGIN,
                          UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_INIT_END})
            Bind(type, [this](UIKit::DataAdapterProgressEvent& e) { events.push_back(e); });
    }
    // Runs the queued events on the calling thread. Until a test calls this, whatever the worker
    // has posted stays out of `events`.
    void Pump() {
        if (wxAppConsole* app = wxAppConsole::GetInstance()) app->ProcessPendingEvents();
    }
    size_t Count(wxEventType type) const {
        size_t n = 0;
        for (const auto& e : events) n += e.GetEventType() == type;
        return n;
    }
    // Needs no mutex: it is filled inside Pump and read by the same thread.
    std::vector<UIKit::DataAdapterProgressEvent> events;
};

// Member order matters: wxWidgets is up before the store, the controller and the window are made,
// and goes down after them.
class DataControllerTest : public ::testing::Test {
protected:
    // Links the chain under test: the store reports to the controller, which posts to the window.
    DataControllerTest() : m_store(new NoteStore), m_controller(new NoteController(m_store)) {
        m_store->AddListener(m_controller.StaticCast<Data::IDataProgression<Note>>());
        m_controller->AddListener(&m_window);
    }
    // Both links are undone while all three objects still exist. m_controller is used without a
    // check, so a test that gives it up must put another in its place.
    ~DataControllerTest() override {
        m_controller->RemoveListener(&m_window);
        m_store->RemoveListener(m_controller.StaticCast<Data::IDataProgression<Note>>());
    }
    // For conditions that count window events, which arrive only through Pump. Conditions on the
    // store or the journal alone can use WaitFor directly.
    bool Pumped(const std::function<bool()>& condition) {
        return WaitFor([&] {
            m_window.Pump();
            return condition();
        });
    }

    wxInitializer m_wx;
    Toolkit::smart_ptr<NoteStore> m_store;
    Toolkit::smart_ptr<NoteController> m_controller;
    ProgressWindow m_window;
};

TEST_F(DataControllerTest, QueuedOperationsRunInOrderAndReportTheirRecords) {
    m_controller->AddOperation(NoteController::Export, {NotePtr(new Note(1)), NotePtr(new Note(2))});
    m_controller->AddOperation(NoteController::Clear, {NotePtr(new Note(3))});
    m_controller->AddOperation(NoteController::BeginAsyncProcess, {});
    m_controller->AddOperation(NoteController::TerminateAsyncProcess, {});
    // Both parts are needed: the end event belongs to the first operation alone, and the store's
    // calls do not show that the window's queue was emptied. With the fourth call logged, the
    // clear before it has finished, so "removed 3" is in place.
    ASSERT_TRUE(Pumped([&] {
        return m_store->Calls().size() == 4 && m_window.Count(UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_END) == 1;
    }));
    EXPECT_EQ((std::vector<std::string>{"export 1 2", "clear 3", "begin", "terminate"}), m_store->Calls());
    EXPECT_EQ((std::vector<std::string>{"created 1", "created 2", "removed 3"}), m_controller->Seen());
    // Progress (first, last, position) arrives as (position, first, last, unknown).
    ASSERT_EQ(2u, m_window.Count(UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS));
    const UIKit::DataAdapterProgressEvent* second = nullptr;
    // The loop goes on to the last match, so `second` is the event of the second record. It was
    // sent as (0, 2, 2), hence position 2, first 0 and last 2 below.
    for (const auto& e : m_window.events)
        if (e.GetEventType() == UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS) second = &e;
    EXPECT_EQ(2u, second->First());
    EXPECT_EQ(0u, second->Second());
    EXPECT_EQ(2u, second->Third());
    EXPECT_EQ(0xFFFFFFFFu, second->Fourth());
}

TEST_F(DataControllerTest, AFailedClearRemovesNothing) {
    m_store->clearResult = Data::DATA_ADAPTER_COMMUNICATION;
    m_controller->AddOperation(NoteController::Clear, {NotePtr(new Note(7))});
    // The store logs the call before it returns its error. Waiting for the worker to stop as well
    // gives the controller time to act on that error before Seen() is read.
    ASSERT_TRUE(WaitFor([&] { return m_store->Calls().size() == 1 && !m_controller->IsRunning(); }));
    EXPECT_TRUE(m_controller->Seen().empty());
}

TEST_F(DataControllerTest, AStoreErrorCancelsOnlyAQueuedOperation) {
    // Outside any queued operation: nothing posted, the state left alone.
    Data::DataProgressionState state = Data::DATA_PROGRESSION_RUNNING;
    m_controller->OnProgressError(Data::DATA_ADAPTER_FAILED, state, NotePtr(new Note(1)));
    EXPECT_EQ(Data::DATA_PROGRESSION_RUNNING, state);

    // Has to be set before the export is queued, as the worker reads it without a lock.
    m_store->failExport = true;
    m_controller->AddOperation(NoteController::Export, {NotePtr(new Note(1)), NotePtr(new Note(2))});
    // The end event is posted after the store has written lastState, so the value read next is
    // final.
    ASSERT_TRUE(Pumped([&] { return m_window.Count(UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_END) == 1; }));
    EXPECT_EQ(Data::DATA_PROGRESSION_CANCEL, m_store->lastState);
    // Two records were queued and both would fail; a single error event shows that the store
    // stopped after record 1.
    ASSERT_EQ(1u, m_window.Count(UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_ERROR)) << "cancelled at the first";
    for (const auto& e : m_window.events) {
        if (e.GetEventType() == UIKit::DataAdapterEvent::EVT_WORKING_PROGRESS_ERROR) {
            EXPECT_EQ(static_cast<unsigned>(Data::DATA_ADAPTER_MEMORY_FULL), e.Fourth());
        }
    }
    EXPECT_TRUE(m_controller->Seen().empty());
}

TEST_F(DataControllerTest, QueuingNeverWaitsForARunningOperation) {
    m_store->Hold();
    m_controller->AddOperation(NoteController::Export, {NotePtr(new Note(1))});
    ASSERT_TRUE(WaitFor([&] { return m_store->Holding(); }));
    // The GUI thread queues while the modem is busy: it must come back at once.
    auto queued = std::async(std::launch::async, [&] {
        // Runs on a thread of its own, so that a call that blocks makes the wait below time out
        // instead of hanging the test.
        m_controller->AddOperation(NoteController::Clear, {NotePtr(new Note(2))});
    });
    EXPECT_EQ(std::future_status::ready, queued.wait_for(std::chrono::seconds(20)));
    // Comes before the wait for the queuing thread: if that thread were blocked behind the export,
    // only this could free it.
    m_store->Release();
    queued.wait();
    ASSERT_TRUE(WaitFor([&] { return m_store->Calls().size() == 2 && !m_controller->IsRunning(); }));
    EXPECT_EQ((std::vector<std::string>{"export 1", "clear 2"}), m_store->Calls());
}

// The GUI thread lets the controller go while the store still waits on the
// modem: it does not wait for the store, the operations queued still reach
// it (a message queued for sending still goes), and nothing calls back into
// the controller gone.
TEST_F(DataControllerTest, DestroyedWhileTheStoreHoldsAnOperationGoesAtOnce) {
    // Taken while the controller exists; it is the only way to see afterwards whether anything was
    // called on it.
    std::shared_ptr<Journal> journal = m_controller->GetJournal();
    m_store->Hold();
    m_controller->AddOperation(NoteController::Export, {NotePtr(new Note(1))});
    m_controller->AddOperation(NoteController::Clear, {NotePtr(new Note(2))});
    // The hold was set before queuing, so the export is sure to stop inside the store, with the
    // clear still waiting behind it.
    ASSERT_TRUE(WaitFor([&] { return m_store->Holding(); }));
    // Drops the registrations as well as the fixture's handle, on another thread, so that a
    // destructor waiting for the store shows up as a timeout.
    auto destroyed = std::async(std::launch::async, [&] {
        m_controller->RemoveListener(&m_window);
        m_store->RemoveListener(m_controller.StaticCast<Data::IDataProgression<Note>>());
        m_controller = Toolkit::smart_ptr<NoteController>();
    });
    const bool gone = destroyed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(gone) << "the controller waited for the store";
    // The export is still inside the store, so the controller really went during the operation and
    // not after it.
    EXPECT_TRUE(m_store->Holding());
    m_store->Release();
    destroyed.wait();
    // Waits for the worker left behind. Before this the clear may not have run yet, and an empty
    // journal would prove nothing.
    UIKit::Runner::JoinAll();
    EXPECT_EQ((std::vector<std::string>{"export 1", "clear 2"}), m_store->Calls());
    {
        std::lock_guard<std::mutex> lock(journal->mutex);
        // front() is evaluated only when the check fails, and then there is an element to show.
        EXPECT_TRUE(journal->seen.empty()) << journal->seen.front();
        EXPECT_EQ(0, journal->operationsDone);
    }
    // The fixture's destructor removes listeners through m_controller and needs a valid one.
    m_controller = Toolkit::smart_ptr<NoteController>(new NoteController(m_store));
}

// A controller that stays hears of every operation's end.
TEST_F(DataControllerTest, EveryQueuedOperationsEndReachesTheController) {
    m_controller->AddOperation(NoteController::Export, {NotePtr(new Note(1))});
    m_controller->AddOperation(NoteController::Clear, {NotePtr(new Note(2))});
    std::shared_ptr<Journal> journal = m_controller->GetJournal();
    // The count is read under the journal's mutex. Seen() locks the same mutex, so it is called
    // only after this wait has let go of it.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(journal->mutex);
        return journal->operationsDone == 2;
    }));
    EXPECT_EQ((std::vector<std::string>{"created 1", "removed 2"}), m_controller->Seen());
}

TEST(DataSource, SelectionKeepsItsOrderWithoutDuplicates) {
    UIKit::ListCtrlDataSource source(L"");
    EXPECT_FALSE(source.Descriptor().IsValid());
    // The steps build on one another, and the whole selection is compared after each. Selecting 3
    // twice keeps one entry, deselecting 9 changes nothing, and 5, 2, 7 stay in the order
    // selected, so that taking out 2 leaves 5, 7.
    struct Step {
        char op;  // s select, d deselect, a all
        unsigned row;
        std::vector<unsigned> after;
    } steps[] = {
        {'s', 3, {3}}, {'s', 3, {3}}, {'d', 3, {}},    {'d', 9, {}},        {'a', 0, {}},
        {'s', 5, {5}}, {'s', 2, {5, 2}}, {'s', 7, {5, 2, 7}}, {'d', 2, {5, 7}}, {'a', 0, {}},
    };
    for (const Step& s : steps) {
        if (s.op == 's') source.doSelectedIndex(s.row);
        if (s.op == 'd') source.doDeselectedIndex(s.row);
        if (s.op == 'a') source.doDeselectedAll();
        EXPECT_EQ(s.after, source.Selection()) << s.op << s.row;
        EXPECT_EQ(s.after.size(), source.getSelectedRowCount());
    }
}

TEST(ListDelegate, DefaultsAndMultiSelection) {
    UIKit::ListCtrlDelegate delegate;
    // Both are passed as variables the delegate can change. The plain delegate declines to sort,
    // while the record controller further down replaces 4 and true with 0 and false.
    unsigned row = 4;
    bool ascending = true;
    EXPECT_TRUE(delegate.shouldRefresh());
    EXPECT_FALSE(delegate.shouldSelectIndex(row));
    EXPECT_FALSE(delegate.shouldSortAtIndex(row, ascending));
    EXPECT_FALSE(delegate.shouldDoMultiSelection());
    // Begin switches the mode on, and either apply or cancel ends it; it is begun twice here to
    // try both ways out.
    delegate.beginMultiSelection();
    EXPECT_TRUE(delegate.shouldDoMultiSelection());
    delegate.applyMultiSelection();
    EXPECT_FALSE(delegate.shouldDoMultiSelection());
    delegate.beginMultiSelection();
    delegate.cancelMultiSelection();
    EXPECT_FALSE(delegate.shouldDoMultiSelection());
    EXPECT_EQ(UIKit::AnimationNone, delegate.BackAnimation());

    // The record controller's list is not rebuilt at each show and sorts newest first.
    wxInitializer wx;
    NoteController controller{Toolkit::smart_ptr<NoteStore>(new NoteStore)};
    EXPECT_FALSE(controller.shouldRefresh());
    EXPECT_TRUE(controller.shouldSortAtIndex(row, ascending));
    EXPECT_EQ(0u, row);
    EXPECT_FALSE(ascending);
}

}  // namespace
