/*
 * Tests a persistent data adapter that puts a cache between its callers and a record store. The
 * fixture links the two in both directions: calls go down from the adapter to the store, while
 * change and progress events come back up and are recorded as strings. Most tests fill the cache
 * with a first import, then change the store or the adapter and import again. The returned ids and
 * the store's call counters together show whether the answer came from the cache or from the
 * store. The last test leaves the adapter aside and checks the helpers that forward one store's
 * events through another.
 */
#include <gtest/gtest.h>

#include "RecordStore.h"
#include "recbase/PersistentDataAdapter.h"

using namespace RecbaseTest;
using namespace Data;

namespace {

// The adapter recognises its device by IMEI, not by object: the loss tests pass separate instances
// that carry the same number.
struct TestDevice {
    explicit TestDevice(unsigned long long imei) : imei(imei) {}
    unsigned long long GetImei() const { return imei; }
    unsigned long long imei;
};

class TestDeviceEvent {
public:
    virtual ~TestDeviceEvent() = default;
    virtual void OnDeviceLost(TestDevice&) {}
};

using Persistent = IPersistentDataAdapter<RecordStore, Rec, TestDevice, TestDeviceEvent>;

// An empty pointer becomes -1 instead of being dereferenced, so an empty record that slipped into
// a list shows up in the comparison.
std::vector<int> Ids(const RecList& list) {
    std::vector<int> ids;
    for (const RecPtr& r : list) ids.push_back(r.IsValid() ? r->id : -1);
    return ids;
}

// The persistent store wired as its owner wires it: listening to the store's
// changes and progress; its own listeners are recorded.
class PersistentTest : public ::testing::Test {
protected:
    void SetUp() override {
        store->records = {MakeRec(1), MakeRec(2)};
        // Changes and progress are two separate listener interfaces, so the adapter has to be
        // registered once for each.
        store->AddListener(persistent.StaticCast<IDataAsyncEvent<Rec>>());
        store->AddListener(persistent.StaticCast<IDataProgression<Rec>>());
        persistent->AddListener(AsChanges(recorder));
        persistent->AddListener(AsProgress(recorder));
    }
    // The adapter is built on the store and the store was given pointers back to the adapter, so
    // both directions are unhooked before the members go away.
    void TearDown() override {
        store->RemoveListener(persistent.StaticCast<IDataAsyncEvent<Rec>>());
        store->RemoveListener(persistent.StaticCast<IDataProgression<Rec>>());
        persistent->RemoveListener(AsChanges(recorder));
        persistent->RemoveListener(AsProgress(recorder));
    }

    // The list starts with record 99 so that the result tells what happened to it: a served import
    // replaces it, a failed one leaves it there.
    RecList Import(DataAdapterError expected = DATA_ADAPTER_OK) {
        RecList list{MakeRec(99)};
        EXPECT_EQ(persistent->Import(list), expected);
        return list;
    }
    unsigned long long Count() {
        // Both outputs start at 7, so a call that forgot to write one of them would be noticed;
        // the capacity is expected to be 0, not left alone.
        unsigned long long count = 7, capacity = 7;
        EXPECT_EQ(persistent->GetDataCount(count, capacity), DATA_ADAPTER_OK);
        EXPECT_EQ(capacity, 0u);
        return count;
    }
    // Changes the store reports on its own, on its thread.
    void StoreCreates(RecPtr r) { store->SendDataCreated(r); }
    void StoreRemoves(RecPtr r) { store->SendDataRemoved(r); }

    Toolkit::smart_ptr<TestDevice> device{new TestDevice(356938035643809ull)};
    Toolkit::smart_ptr<RecordStore> store{new RecordStore};
    // Members are initialised in the order of their declaration, so device and store must stay
    // above this line, which uses both.
    Toolkit::smart_ptr<Persistent> persistent{new Persistent(device, store)};
    RecorderPtr recorder{new Recorder};
};

}  // namespace

TEST_F(PersistentTest, TheStoreIsImportedOnceAndThenTheCacheAnswers) {
    RecList first = Import();
    EXPECT_EQ(Ids(first), (std::vector<int>{1, 2}));
    // The store now holds three records; a second import that still returns two can only have come
    // from the cache.
    store->records.push_back(MakeRec(3));
    RecList second = Import();
    EXPECT_EQ(store->importCalls, 1);
    ASSERT_EQ(second.size(), 2u);
    // Compares the record pointers, not the ids: the cache hands out the same object again.
    EXPECT_TRUE(second[0] == first[0]);
    EXPECT_EQ(Count(), 2u);
    // The count of 2 was taken from the cache, since the store was not asked for one.
    EXPECT_EQ(store->countCalls, 0);
}

// A failure must not count as an import. The caller's list keeps its 99, the count stays 0, and
// the next call goes to the store again, which makes two store imports.
TEST_F(PersistentTest, AFailedFirstImportIsReturnedAndTriedAgain) {
    store->importResult = DATA_ADAPTER_COMMUNICATION;
    RecList failed = Import(DATA_ADAPTER_COMMUNICATION);
    EXPECT_EQ(Ids(failed), (std::vector<int>{99}));
    EXPECT_EQ(Count(), 0u);
    store->importResult = DATA_ADAPTER_OK;
    EXPECT_EQ(Ids(Import()), (std::vector<int>{1, 2}));
    EXPECT_EQ(store->importCalls, 2);
}

// Only the computer's part failed: the device's records are cached and
// returned with the code, and the next import reads again.
TEST_F(PersistentTest, AnImportWhoseLocalStepFailedKeepsTheDevicesRecords) {
    store->importResult = DATA_ADAPTER_LOCAL_STORE_FAILED;
    EXPECT_EQ(Ids(Import(DATA_ADAPTER_LOCAL_STORE_FAILED)), (std::vector<int>{1, 2}));
    EXPECT_EQ(Count(), 2u);
    store->importResult = DATA_ADAPTER_OK;
    EXPECT_EQ(Ids(Import()), (std::vector<int>{1, 2}));
    EXPECT_EQ(store->importCalls, 2);
    // The clean import just before ended the retrying, so this third call is answered from the
    // cache and the counter stays at 2.
    EXPECT_EQ(Ids(Import()), (std::vector<int>{1, 2}));
    EXPECT_EQ(store->importCalls, 2);
}

// If the empty pointer were kept, the ids would read 1, -1, 2.
TEST_F(PersistentTest, EmptyRecordsOfAnImportAreNotCached) {
    store->records = {MakeRec(1), RecPtr(), MakeRec(2)};
    EXPECT_EQ(Ids(Import()), (std::vector<int>{1, 2}));
}

// Only events that alter the cache are passed on. From 1, 2 the first record 3 is added, the
// second one is a duplicate by id, and 42 and 77 are unknown. Removing 1 and replacing 2 leaves 2,
// 3 and exactly three announcements; empty pointers are ignored.
TEST_F(PersistentTest, StoreChangesKeepTheCacheAndAreAnnouncedOnce) {
    Import();
    // Drops whatever the import itself recorded, so that the comparison below sees the store's
    // events alone.
    recorder->calls.clear();
    StoreCreates(MakeRec(3));
    StoreCreates(MakeRec(3, L"equal, another object"));
    StoreCreates(RecPtr());
    StoreRemoves(MakeRec(42));
    StoreRemoves(MakeRec(1));
    StoreRemoves(RecPtr());
    RecPtr changed = MakeRec(2, L"new text");
    store->SendDataUpdated(changed, changed);
    store->SendDataUpdated(MakeRec(77), MakeRec(77));
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Created 3", "Removed 1", "Updated 2 2"}));
    RecList now = Import();
    EXPECT_EQ(Ids(now), (std::vector<int>{2, 3}));
    // The update replaced the cached object itself, although the id stayed the same.
    EXPECT_TRUE(now[0] == changed);
    EXPECT_EQ(store->importCalls, 1);
}

TEST_F(PersistentTest, ALostDeviceLeavesTheCacheAndFailsEverythingElse) {
    Import();
    TestDevice other(1);
    persistent->OnDeviceLost(other);
    EXPECT_TRUE(persistent->GetAdapter().IsValid());
    EXPECT_TRUE(persistent->GetDevice().IsValid());

    // A different object with the fixture's IMEI, which is enough to count as the adapter's own
    // device.
    TestDevice same(356938035643809ull);
    persistent->OnDeviceLost(same);
    EXPECT_FALSE(persistent->GetAdapter().IsValid());
    EXPECT_FALSE(persistent->GetDevice().IsValid());
    EXPECT_EQ(Ids(Import()), (std::vector<int>{1, 2}));
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(persistent->Export({MakeRec(5)}), DATA_ADAPTER_NOT_SUPPORTED);
    EXPECT_EQ(persistent->Clear(), DATA_ADAPTER_NOT_SUPPORTED);
    EXPECT_EQ(persistent->Clear({MakeRec(1)}), DATA_ADAPTER_NOT_SUPPORTED);
    EXPECT_EQ(persistent->Update({}), DATA_ADAPTER_NOT_SUPPORTED);
    EXPECT_EQ(persistent->BeginAsyncProcess(), DATA_ADAPTER_NOT_SUPPORTED);
    EXPECT_EQ(persistent->TerminateAsyncProcess(), DATA_ADAPTER_NOT_SUPPORTED);
    // The counters are added up so that one check shows that none of these refused calls reached
    // the store.
    EXPECT_EQ(store->exportCalls + store->clearCalls + store->clearAllCalls + store->beginCalls, 0);
    // A second loss of the same device changes nothing.
    persistent->OnDeviceLost(same);
    EXPECT_EQ(Count(), 2u);
}

// With nothing cached the import still succeeds and empties the list, rather than failing or
// asking a store whose device is gone.
TEST_F(PersistentTest, ALostDeviceBeforeAnyImportAnswersAnEmptyCache) {
    TestDevice same(356938035643809ull);
    persistent->OnDeviceLost(same);
    EXPECT_TRUE(Import().empty());
    EXPECT_EQ(store->importCalls, 0);
}

TEST_F(PersistentTest, OwnSuccessfulChangesReachTheCache) {
    Import();
    RecPtr three = MakeRec(3);
    // Record 1 is already cached and must not appear twice, and the empty pointer must not be
    // cached at all.
    EXPECT_EQ(persistent->Export({three, MakeRec(1), RecPtr()}), DATA_ADAPTER_OK);
    EXPECT_EQ(Ids(Import()), (std::vector<int>{1, 2, 3}));

    RecPtr newTwo = MakeRec(2, L"edited copy");
    // The old half of the pair is a fresh object, so the cached record is found by equality and
    // then replaced by the new half.
    EXPECT_EQ(persistent->Update({{MakeRec(2), newTwo}}), DATA_ADAPTER_OK);
    RecList now = Import();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_TRUE(now[1] == newTwo);

    // Record 50 is not cached; clearing it along with record 1 does no harm.
    EXPECT_EQ(persistent->Clear({MakeRec(1), MakeRec(50)}), DATA_ADAPTER_OK);
    EXPECT_EQ(Ids(Import()), (std::vector<int>{2, 3}));
    EXPECT_EQ(persistent->Clear(), DATA_ADAPTER_OK);
    EXPECT_TRUE(Import().empty());
    // An emptied cache still counts as imported, so even the import after the full clear did not
    // go back to the store.
    EXPECT_EQ(store->importCalls, 1);
    // Own changes are results, not events: nothing is announced.
    for (const auto& call : recorder->calls) EXPECT_EQ(call.rfind("Created", 0), std::string::npos) << call;
}

TEST_F(PersistentTest, FailedOwnChangesLeaveTheCache) {
    Import();
    store->result = DATA_ADAPTER_COMMUNICATION;
    EXPECT_EQ(persistent->Export({MakeRec(3)}), DATA_ADAPTER_COMMUNICATION);
    EXPECT_EQ(persistent->Clear(), DATA_ADAPTER_COMMUNICATION);
    EXPECT_EQ(persistent->Clear({MakeRec(1)}), DATA_ADAPTER_COMMUNICATION);
    EXPECT_EQ(Ids(Import()), (std::vector<int>{1, 2}));
    EXPECT_EQ(store->importCalls, 1);
}

// After a partial result the cache can no longer be known to match the store, so it has to be read
// afresh. Each round costs two store imports, one to fill the cache and one after the partial
// change, so the four cases end at 8.
TEST_F(PersistentTest, APartlyDoneChangeMakesTheNextImportAskTheStore) {
    struct Case {
        const char* name;
        DataAdapterError (*run)(Persistent&);
    } cases[] = {
        {"export", [](Persistent& p) { return p.Export({MakeRec(3)}); }},
        {"clear", [](Persistent& p) { return p.Clear(); }},
        {"clear list", [](Persistent& p) { return p.Clear({MakeRec(1)}); }},
        {"update", [](Persistent& p) { return p.Update({{MakeRec(1), MakeRec(1)}}); }},
    };
    int imports = 0;
    for (const Case& c : cases) {
        Import();
        ++imports;
        store->result = DATA_ADAPTER_PARTIAL;
        EXPECT_EQ(c.run(*persistent), DATA_ADAPTER_PARTIAL) << c.name;
        store->result = DATA_ADAPTER_OK;
        // Record 8 was never cached, so seeing it proves that the import reached the store.
        store->records = {MakeRec(8)};
        EXPECT_EQ(Ids(Import()), (std::vector<int>{8})) << c.name;
        ++imports;
        EXPECT_EQ(store->importCalls, imports) << c.name;
        store->records = {MakeRec(1), MakeRec(2)};
        // Make the next round import again.
        store->result = DATA_ADAPTER_PARTIAL;
        // This partial clear makes the cache stale again; without it the next round's first import
        // would return the cached 8 and the counter would fall behind.
        persistent->Clear();
        store->result = DATA_ADAPTER_OK;
    }
}

// Two records are exported but one progress step is reported, because the cancel stops the second.
// The recorder's entry still shows state 3, running, as it was registered before the canceller
// that overwrites the state.
TEST_F(PersistentTest, TheStoresProgressReachesTheOwnListenersWhoCanCancel) {
    struct Canceller : IDataProgression<Rec> {
        void OnProgress(unsigned, unsigned, unsigned, DataProgressionState& state, const RecPtr&) override {
            state = DATA_PROGRESSION_CANCEL;
        }
    };
    Toolkit::smart_ptr<IDataProgression<Rec>> canceller(new Canceller);
    persistent->AddListener(canceller);
    EXPECT_EQ(persistent->Export({MakeRec(3), MakeRec(4)}), DATA_ADAPTER_CANCELLED);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"InitBegin", "InitEnd 1", "InitBegin", "InitEnd 1", "Begin",
                                                         "Progress 0 2 1 3 3", "End 4"}));
    persistent->RemoveListener(canceller);
}

TEST_F(PersistentTest, PassThroughOperationsAnswerWithTheStoresResult) {
    store->result = DATA_ADAPTER_BUSY;
    EXPECT_EQ(persistent->BeginAsyncProcess(), DATA_ADAPTER_BUSY);
    EXPECT_EQ(persistent->TerminateAsyncProcess(), DATA_ADAPTER_BUSY);
    // Even an empty update list is handed to the store, otherwise the busy code could not come
    // back.
    EXPECT_EQ(persistent->Update({}), DATA_ADAPTER_BUSY);
    EXPECT_EQ(store->beginCalls, 1);
    EXPECT_EQ(store->terminateCalls, 1);
}

namespace {

// A store wrapping another, re-sending the inner store's events as its own.
class Wrapper : public RecordStore {
public:
    void OnDataCreated(RecPtr r) { SendDataCreated(r); }
    void OnDataRemoved(RecPtr r) { SendDataRemoved(r); }
    // The two records are swapped on purpose: the final "Updated 4 3" for a sent 3, 4 proves that
    // the event passed through this handler.
    void OnDataUpdated(RecPtr a, RecPtr b) { SendDataUpdated(b, a); }
};

}  // namespace

TEST(DataAdapterHelpersTest, InnerEventsBecomeTheOwnersEvents) {
    RecordStore inner;
    Wrapper owner;
    // Both helpers are given the owner and call back into it, so the owner has to exist before
    // them.
    Toolkit::smart_ptr<IDataProgression<Rec>> progress(new DataAdapterEventsHelper<Rec, Wrapper>(owner));
    Toolkit::smart_ptr<IDataAsyncEvent<Rec>> changes(new DataAdapterAsyncEventsHelper<Rec, Wrapper>(owner));
    inner.AddListener(progress);
    inner.AddListener(changes);
    RecorderPtr recorder(new Recorder);
    owner.AddListener(AsProgress(recorder));
    owner.AddListener(AsChanges(recorder));

    DataProgressionState state = DATA_PROGRESSION_RUNNING;
    inner.SendProgressInitBegin();
    inner.SendProgressInitEnd(DATA_PROGRESSION_FAILED);
    inner.SendProgressBegin();
    inner.SendProgressSpinning(state, MakeRec(5));
    inner.SendProgress(0, 3, 1, state, MakeRec(6));
    inner.SendProgressError(DATA_ADAPTER_COMMUNICATION, state, MakeRec(7));
    inner.SendProgressEnd(DATA_PROGRESSION_PARTIAL);
    inner.SendDataCreated(MakeRec(1));
    inner.SendDataRemoved(MakeRec(2));
    inner.SendDataUpdated(MakeRec(3), MakeRec(4));
    // The recorder prints enum values as numbers: 0 is failed, 2 partial, 3 running, and 268435459
    // is the communication error, 0x10000003.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"InitBegin", "InitEnd 0", "Begin", "Spinning 3 5", "Progress 0 3 1 3 6",
                                        "Error 268435459 3 7", "End 2", "Created 1", "Removed 2", "Updated 4 3"}));
    inner.RemoveListener(progress);
    inner.RemoveListener(changes);
    owner.RemoveListener(AsProgress(recorder));
    owner.RemoveListener(AsChanges(recorder));
}
