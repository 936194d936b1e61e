#pragma once

#include <condition_variable>
#include <mutex>

#include <wx/event.h>

#include "toolkit/Thread.h"

namespace UIKit {

// One background thread that runs OnDoWork each time it is asked to. When
// the object is also a window, each run is announced to it by a started and
// a finished event, on the GUI thread.
//
// The thread starts with the first request, so objects that never ask cost
// nothing. A class deriving from it must call Stop() in its own destructor
// when OnDoWork uses its members: the worker's destructor runs after they
// are gone.
class WorkerCtrl : private Toolkit::Thread {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_WORKER_THREAD_STARTED;
    static const wxEventTypeTag<wxCommandEvent> EVT_WORKER_THREAD_FINISHED;

    WorkerCtrl();
    ~WorkerCtrl() override;

    // Requests made during a run collapse into one further run.
    void RequestDoWork();
    // Ends the thread after a run in progress; no event follows. Idempotent.
    void Stop();
    bool IsRunning() const;
    bool HasThread() const;

protected:
    virtual void OnDoWork() = 0;

private:
    int DoWork() override;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_request = false;
    bool m_working = false;
    bool m_started = false;
};

}  // namespace UIKit
