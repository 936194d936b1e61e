/*
 * Checks the behaviour that IDataAdapter gives its stores, using RecordStore as the store and
 * Recorder as the listener. The first tests queue initialisation results and follow how a failure
 * is answered, retried and kept away from the operation's hook, also with several threads calling
 * at once. The later ones send events and compare the recorded lines, covering argument order,
 * double registration, cancelling and removal during a callback. States appear in those lines as
 * numbers: 1 completed, 2 partial, 3 running, 4 cancel.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RecordStore.h"

using namespace RecbaseTest;
using namespace Data;

namespace {

// Public operations, each run once on a store; the returned code is the
// operation's answer.
struct Operation {
    const char* name;
    DataAdapterError (*run)(RecordStore&);
    // Pointer to the counter of the hook this operation should reach, so one loop can check a
    // different counter for each row.
    int RecordStore::*calls;
};

// Lists are passed empty because the tests using this table look at initialisation and hook
// counts, not at records. A new public operation needs a row here to be covered by the retry test.
const Operation kOperations[] = {
    {"Import", [](RecordStore& s) { RecList l; return s.Import(l); }, &RecordStore::importCalls},
    {"Export", [](RecordStore& s) { return s.Export(RecList{}); }, &RecordStore::exportCalls},
    {"Clear()", [](RecordStore& s) { return s.Clear(); }, &RecordStore::clearAllCalls},
    {"Clear(list)", [](RecordStore& s) { return s.Clear(RecList{}); }, &RecordStore::clearCalls},
    {"Update", [](RecordStore& s) { return s.Update({}); }, &RecordStore::updateCalls},
    {"GetDataCount",
     [](RecordStore& s) {
         unsigned long long count = 0, capacity = 0;
         return s.GetDataCount(count, capacity);
     },
     &RecordStore::countCalls},
    {"BeginAsyncProcess", [](RecordStore& s) { return s.BeginAsyncProcess(); }, &RecordStore::beginCalls},
    {"TerminateAsyncProcess", [](RecordStore& s) { return s.TerminateAsyncProcess(); },
     &RecordStore::terminateCalls},
};

}  // namespace

// Four runs per operation: the first two use up the queued failures and never reach the hook, the
// third initialises and runs, and the fourth runs without initialising again. That gives three
// initialisations but two hook calls.
TEST(DataAdapterTest, FailedInitialisationIsTriedAgainUntilItSucceeds) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        RecordStore store;
        RecorderPtr recorder(new Recorder);
        store.AddListener(AsProgress(recorder));
        store.initResults = {DATA_ADAPTER_COMMUNICATION, DATA_ADAPTER_NOT_INITIALIZED};

        EXPECT_EQ(op.run(store), DATA_ADAPTER_FAILED);
        EXPECT_EQ(op.run(store), DATA_ADAPTER_NOT_INITIALIZED);
        EXPECT_EQ(store.*op.calls, 0);
        EXPECT_EQ(op.run(store), DATA_ADAPTER_OK);
        EXPECT_EQ(op.run(store), DATA_ADAPTER_OK);
        EXPECT_EQ(store.initCalls, 3);
        EXPECT_EQ(store.*op.calls, 2);
        std::vector<std::string> inits;
        // Export also sends Begin and End lines of its own; keeping just the lines that start with
        // "Init" lets all operations share one expectation.
        for (const auto& c : recorder->calls)
            if (c.rfind("Init", 0) == 0) inits.push_back(c);
        EXPECT_EQ(inits, (std::vector<std::string>{"InitBegin", "InitEnd 0", "InitBegin", "InitEnd 0", "InitBegin",
                                                   "InitEnd 1"}));
        store.RemoveListener(AsProgress(recorder));
    }
}

// "Not supported" and "not initialized" pass through unchanged, while the other listed codes are
// folded into DATA_ADAPTER_FAILED, so a caller does not see, for example, DATA_ADAPTER_PARTIAL for
// an operation that never started.
TEST(DataAdapterTest, InitialisationFailuresAreAnsweredByKind) {
    struct Case {
        DataAdapterError init;
        DataAdapterError answer;
    } cases[] = {
        {DATA_ADAPTER_NOT_SUPPORTED, DATA_ADAPTER_NOT_SUPPORTED},
        {DATA_ADAPTER_NOT_INITIALIZED, DATA_ADAPTER_NOT_INITIALIZED},
        {DATA_ADAPTER_COMMUNICATION, DATA_ADAPTER_FAILED},
        {DATA_ADAPTER_MISSING_COMMAND, DATA_ADAPTER_FAILED},
        {DATA_ADAPTER_CANCELLED, DATA_ADAPTER_FAILED},
        {DATA_ADAPTER_PARTIAL, DATA_ADAPTER_FAILED},
    };
    for (const Case& c : cases) {
        RecordStore store;
        store.initResults = {c.init};
        RecList list;
        EXPECT_EQ(store.Import(list), c.answer) << std::hex << c.init;
        EXPECT_EQ(store.importCalls, 0);
        // The queue is empty now, so this succeeds: an earlier failure, even "not supported", is
        // not remembered.
        EXPECT_EQ(store.CheckInit(), DATA_ADAPTER_OK);
    }
}

TEST(DataAdapterTest, AsyncProcessIsNotSupportedByDefault) {
    RecordStore store;
    // Sends the async hooks on to the base class defaults instead of answering with result, which
    // would be OK.
    store.passAsync = true;
    EXPECT_EQ(store.BeginAsyncProcess(), DATA_ADAPTER_NOT_SUPPORTED);
    EXPECT_EQ(store.TerminateAsyncProcess(), DATA_ADAPTER_NOT_SUPPORTED);
    // The refusal comes from the operation, not from initialisation, which succeeded at the first
    // call and was not repeated for the second.
    EXPECT_EQ(store.initCalls, 1);
}

// The store increments initCalls without a lock, so the count of 1 depends on the adapter letting
// one caller initialise while the others wait. The import hook has its own mutex because imports
// may overlap.
TEST(DataAdapterTest, InitialisationRunsOnceForConcurrentCallers) {
    RecordStore store;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            RecList list;
            if (store.Import(list) == DATA_ADAPTER_OK) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 4);
    EXPECT_EQ(store.initCalls, 1);
}

// The sends are called directly, without a public operation, so the Init lines come from the
// test's own calls. The odd mix of numbers makes swapped arguments visible: "Progress 0 9 4 3 1"
// is first, last, position, state and record id.
TEST(DataAdapterTest, EachSendReachesItsListenerOperationWithItsArguments) {
    RecordStore store;
    RecorderPtr recorder(new Recorder);
    store.AddListener(AsProgress(recorder));
    store.AddListener(AsChanges(recorder));
    RecPtr a = MakeRec(1), b = MakeRec(2);
    DataProgressionState state = DATA_PROGRESSION_RUNNING;
    store.SendProgressInitBegin();
    store.SendProgressInitEnd(DATA_PROGRESSION_COMPLETED);
    store.SendProgressBegin();
    store.SendProgressSpinning(state, RecPtr());
    store.SendProgress(0, 9, 4, state, a);
    store.SendProgressError(DATA_ADAPTER_MEMORY_FULL, state, b);
    store.SendProgressEnd(DATA_PROGRESSION_PARTIAL);
    store.SendDataCreated(a);
    store.SendDataRemoved(b);
    store.SendDataUpdated(a, b);
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"InitBegin", "InitEnd 1", "Begin", "Spinning 3 -", "Progress 0 9 4 3 1",
                                        "Error 268435464 3 2", "End 2", "Created 1", "Removed 2", "Updated 1 2"}));
    store.RemoveListener(AsProgress(recorder));
    store.RemoveListener(AsChanges(recorder));
}

// Both AddListener calls get a freshly cast handle to the same object, and it is still called
// once. One removal is then enough, and it affects changes only: "Created 2" is missing while the
// later "Begin" arrives.
TEST(DataAdapterTest, AListenerIsCalledOnceHoweverOftenAdded) {
    RecordStore store;
    RecorderPtr recorder(new Recorder);
    store.AddListener(AsChanges(recorder));
    store.AddListener(AsChanges(recorder));
    store.AddListener(AsProgress(recorder));
    store.SendDataCreated(MakeRec(1));
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Created 1"}));
    store.RemoveListener(AsChanges(recorder));
    store.SendDataCreated(MakeRec(2));
    store.SendProgressBegin();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Created 1", "Begin"}));
    store.RemoveListener(AsProgress(recorder));
}

namespace {

class Canceller : public IDataProgression<Rec> {
public:
    void OnProgress(unsigned, unsigned, unsigned position, DataProgressionState& state, const RecPtr&) override {
        // The state is passed by reference, so this write reaches both the listeners called after
        // this one and the exporting store.
        if (position == 2) state = DATA_PROGRESSION_CANCEL;
    }
};

// Leaves the list from inside its own callback.
class OneShot : public IDataAsyncEvent<Rec> {
public:
    explicit OneShot(RecordStore& store) : store(store) {}
    void OnDataCreated(RecPtr) override {
        ++calls;
        store.RemoveListener(self);
    }
    RecordStore& store;
    // Handle to this same object, set after construction because RemoveListener needs a handle. It
    // forms an ownership cycle that the test has to break.
    Toolkit::smart_ptr<IDataAsyncEvent<Rec>> self;
    int calls = 0;
};

}  // namespace

// The canceller is added first so that the recorder shows its effect within the same report:
// position 2 already carries state 4. The store then stops before record 3, leaving two records
// and ending with "End 4".
TEST(DataAdapterTest, AListenerCancelsThroughTheStateItIsHanded) {
    RecordStore store;
    Toolkit::smart_ptr<IDataProgression<Rec>> canceller(new Canceller);
    RecorderPtr after(new Recorder);
    store.AddListener(canceller);
    store.AddListener(AsProgress(after));
    EXPECT_EQ(store.Export({MakeRec(1), MakeRec(2), MakeRec(3), MakeRec(4)}), DATA_ADAPTER_CANCELLED);
    // The listener after the canceller sees the state it wrote.
    EXPECT_EQ(after->calls, (std::vector<std::string>{"InitBegin", "InitEnd 1", "Begin", "Progress 0 4 1 3 1",
                                                      "Progress 0 4 2 4 2", "End 4"}));
    EXPECT_EQ(store.records.size(), 2u);
    store.RemoveListener(canceller);
    store.RemoveListener(AsProgress(after));
}

// The recorder stands behind the listener that removes itself, so it would miss "Created 1" if the
// removal disturbed the round in progress.
TEST(DataAdapterTest, AListenerMayRemoveItselfWhileCalled) {
    RecordStore store;
    auto* raw = new OneShot(store);
    Toolkit::smart_ptr<IDataAsyncEvent<Rec>> oneShot(raw);
    raw->self = oneShot;
    RecorderPtr recorder(new Recorder);
    store.AddListener(oneShot);
    store.AddListener(AsChanges(recorder));
    store.SendDataCreated(MakeRec(1));
    store.SendDataCreated(MakeRec(2));
    EXPECT_EQ(raw->calls, 1);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Created 1", "Created 2"}));
    // Breaks the cycle so that the object is freed; oneShot still holds it at this point, so the
    // assignment does not destroy the object being assigned to.
    raw->self = Toolkit::smart_ptr<IDataAsyncEvent<Rec>>();
    store.RemoveListener(AsChanges(recorder));
}
