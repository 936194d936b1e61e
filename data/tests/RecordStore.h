/*
 * Supplies in-memory doubles for adapter tests: a store whose answers are set beforehand, and a
 * listener that turns the calls it receives into lines of text. A test fills in the result fields
 * and calls a public operation inherited from IDataAdapter; once initialisation has succeeded,
 * that operation reaches the matching protected hook here, which counts itself and answers.
 * Progress sent by the export hook travels through the adapter's listeners to the recorder, whose
 * lines a test compares in order.
 */
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "recbase/DataAdapter.h"

namespace RecbaseTest {

// A record with an identity: equal when the ids are equal.
struct Rec {
    Rec(int id, const std::wstring& text = L"") : id(id), text(text) {}
    // The text is left out of the comparison: MakeRec(1, L"a") and MakeRec(1, L"b") are equal, so
    // a lookup by value finds the earlier version of a changed record.
    bool operator==(const Rec& other) const { return id == other.id; }
    int id;
    std::wstring text;
};

using RecPtr = Toolkit::smart_ptr<Rec>;
using RecList = std::vector<RecPtr>;

inline RecPtr MakeRec(int id, const std::wstring& text = L"") { return RecPtr(new Rec(id, text)); }

// A store that keeps records in memory, answers with the results it is
// given, and counts what it was asked.
class RecordStore : public Data::IDataAdapter<Rec> {
public:
    using Data::IDataAdapter<Rec>::Records;

    // Each initialisation takes one entry from the front: with two failures queued, the first two
    // attempts fail and the third succeeds.
    std::deque<Data::DataAdapterError> initResults;  // 0 once empty
    // Answer shared by the operations other than import, which has its own below; a cancelled
    // export does not use it.
    Data::DataAdapterError result = Data::DATA_ADAPTER_OK;
    Data::DataAdapterError importResult = Data::DATA_ADAPTER_OK;
    RecList records;
    // The counters rise when a hook runs, not when the public operation is called, so a call
    // stopped by failed initialisation leaves its operation's counter unchanged.
    int initCalls = 0;
    int importCalls = 0;
    int exportCalls = 0;
    int clearAllCalls = 0;
    int clearCalls = 0;
    int updateCalls = 0;
    int countCalls = 0;
    int beginCalls = 0;
    int terminateCalls = 0;
    bool passAsync = false;  // use the default async operations
    std::mutex importLock;

protected:
    Data::DataAdapterError InitializeAdapter() override {
        ++initCalls;
        if (initResults.empty()) return Data::DATA_ADAPTER_OK;
        Data::DataAdapterError r = initResults.front();
        initResults.pop_front();
        return r;
    }
    Data::DataAdapterError DoImport(RecList& out) override {
        // Imports may come from several threads at once.
        std::lock_guard<std::mutex> guard(importLock);
        ++importCalls;
        // A store whose own local step failed still hands the device's records.
        if (importResult == Data::DATA_ADAPTER_OK || importResult == Data::DATA_ADAPTER_LOCAL_STORE_FAILED) out = records;
        return importResult;
    }
    // Reports one progress per record; stops when a listener asks to cancel.
    Data::DataAdapterError DoExport(const RecList& in) override {
        ++exportCalls;
        SendProgressBegin();
        Data::DataProgressionState state = Data::DATA_PROGRESSION_RUNNING;
        unsigned done = 0;
        for (const RecPtr& r : in) {
            // The state is looked at before the next record is stored. A cancel written during
            // record 2 of 4 therefore leaves two records, while one written during the last record
            // is not noticed and the export ends as completed.
            if (state == Data::DATA_PROGRESSION_CANCEL) {
                SendProgressEnd(Data::DATA_PROGRESSION_CANCEL);
                return Data::DATA_ADAPTER_CANCELLED;
            }
            records.push_back(r);
            // The position counts from 1, so the last report of four records carries 4 of 4.
            SendProgress(0, static_cast<unsigned>(in.size()), ++done, state, r);
        }
        SendProgressEnd(Data::DATA_PROGRESSION_COMPLETED);
        return result;
    }
    Data::DataAdapterError DoClear() override {
        // Counts and answers without emptying records, so a test can tell the call itself from its
        // effect on a cache.
        ++clearAllCalls;
        return result;
    }
    Data::DataAdapterError DoClear(const RecList&) override {
        ++clearCalls;
        return result;
    }
    Data::DataAdapterError DoUpdate(const UpdateList&) override {
        ++updateCalls;
        return result;
    }
    Data::DataAdapterError DoGetDataCount(unsigned long long& count, unsigned long long& capacity) override {
        ++countCalls;
        count = records.size();
        capacity = 250;
        return result;
    }
    Data::DataAdapterError DoBeginAsyncProcess() override {
        ++beginCalls;
        return passAsync ? Data::IDataAdapter<Rec>::DoBeginAsyncProcess() : result;
    }
    Data::DataAdapterError DoTerminateAsyncProcess() override {
        ++terminateCalls;
        return passAsync ? Data::IDataAdapter<Rec>::DoTerminateAsyncProcess() : result;
    }
};

// Writes every call it receives as one line of text.
class Recorder : public Data::IDataProgression<Rec>, public Data::IDataAsyncEvent<Rec> {
public:
    std::vector<std::string> calls;

    // An empty handle becomes "-", so events without a record can be logged without dereferencing
    // it.
    static std::string Id(const RecPtr& r) { return r.IsValid() ? std::to_string(r->id) : "-"; }

    void OnProgressInitBegin() override { calls.push_back("InitBegin"); }
    void OnProgressInitEnd(Data::DataProgressionState s) override { calls.push_back("InitEnd " + std::to_string(s)); }
    void OnProgressBegin() override { calls.push_back("Begin"); }
    void OnProgressEnd(Data::DataProgressionState s) override { calls.push_back("End " + std::to_string(s)); }
    void OnProgressSpinning(Data::DataProgressionState& s, const RecPtr& r) override {
        calls.push_back("Spinning " + std::to_string(s) + " " + Id(r));
    }
    void OnProgress(unsigned first, unsigned last, unsigned position, Data::DataProgressionState& s,
                    const RecPtr& r) override {
        calls.push_back("Progress " + std::to_string(first) + " " + std::to_string(last) + " " +
                        std::to_string(position) + " " + std::to_string(s) + " " + Id(r));
    }
    void OnProgressError(Data::DataAdapterError e, Data::DataProgressionState& s, const RecPtr& r) override {
        calls.push_back("Error " + std::to_string(e) + " " + std::to_string(s) + " " + Id(r));
    }
    void OnDataCreated(RecPtr r) override { calls.push_back("Created " + Id(r)); }
    void OnDataRemoved(RecPtr r) override { calls.push_back("Removed " + Id(r)); }
    void OnDataUpdated(RecPtr a, RecPtr b) override { calls.push_back("Updated " + Id(a) + " " + Id(b)); }
};

using RecorderPtr = Toolkit::smart_ptr<Recorder>;

// The recorder has two listener bases and the adapter takes a handle to one base at a time, so a
// test registers it separately for progress and for changes.
inline Toolkit::smart_ptr<Data::IDataProgression<Rec>> AsProgress(const RecorderPtr& r) {
    return r.StaticCast<Data::IDataProgression<Rec>>();
}
inline Toolkit::smart_ptr<Data::IDataAsyncEvent<Rec>> AsChanges(const RecorderPtr& r) {
    return r.StaticCast<Data::IDataAsyncEvent<Rec>>();
}

}  // namespace RecbaseTest
