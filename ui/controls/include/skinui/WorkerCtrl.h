#pragma once

#include <functional>
#include <memory>

#include <wx/event.h>

#include "skinui/Runner.h"

namespace UIKit {

// Runs OnDoWork off the GUI thread each time it is asked to, on the runner.
// When the object is also a window, each run is announced to it by a started
// and a finished event, on the GUI thread.
//
// A run calls into the object, so a class deriving from it must call Stop()
// in its own destructor when OnDoWork uses its members: the worker's
// destructor runs after they are gone, and Stop waits for a run in progress.
// A class whose work can hold only what it owns (copies, shared handles)
// hands it over through DetachedWork instead: Stop then never waits, and the
// window can go while the work still waits on the modem.
//
// Locks: the worker's state lock is a leaf, held while an event is queued,
// never while a run works or while detached work is let go (what it holds
// may take other locks as it goes).
class WorkerCtrl {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_WORKER_THREAD_STARTED;
    static const wxEventTypeTag<wxCommandEvent> EVT_WORKER_THREAD_FINISHED;

    WorkerCtrl();
    virtual ~WorkerCtrl();
    WorkerCtrl(const WorkerCtrl&) = delete;
    WorkerCtrl& operator=(const WorkerCtrl&) = delete;

    // Requests made during a run collapse into one further run.
    void RequestDoWork();
    // No run starts any more and no event follows; a run of OnDoWork in
    // progress is waited for, detached work is not. Idempotent.
    void Stop();
    bool IsRunning() const;
    bool HasThread() const;

protected:
    virtual void OnDoWork() = 0;
    // Called on the requesting thread at each request; what it returns runs
    // in place of OnDoWork. Empty (the default): OnDoWork runs.
    virtual std::function<void()> DetachedWork() { return {}; }

private:
    struct State;
    std::shared_ptr<State> m_state;
    Runner m_runner;
};

}  // namespace UIKit
