#include "skinui/WorkerCtrl.h"

#include <condition_variable>
#include <mutex>

#include <wx/window.h>

namespace UIKit {

const wxEventTypeTag<wxCommandEvent> WorkerCtrl::EVT_WORKER_THREAD_STARTED(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> WorkerCtrl::EVT_WORKER_THREAD_FINISHED(wxNewEventType());

struct WorkerCtrl::State {
    std::mutex mutex;
    std::condition_variable idle;
    bool stop = false;
    bool request = false;
    bool started = false;
    // A job of the runner is looping over the requests.
    bool active = false;
    // A run is working; `attached` when it calls into the object.
    bool working = false;
    bool attached = false;
    std::function<void()> detached;
    // Taken at the request, on the requesting thread: a job never casts an
    // object that may be going.
    wxWindow* window = nullptr;
};

WorkerCtrl::WorkerCtrl() : m_state(std::make_shared<State>()) {}

WorkerCtrl::~WorkerCtrl() { Stop(); }

void WorkerCtrl::RequestDoWork() {
    std::function<void()> detached = DetachedWork();
    auto* window = dynamic_cast<wxWindow*>(this);
    // Declared after `detached`: the work replaced goes once the lock is
    // released (what it holds may take other locks as it goes).
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->stop) return;
    m_state->request = true;
    m_state->detached.swap(detached);
    m_state->started = true;
    m_state->window = window;
    if (m_state->active) return;
    m_state->active = true;
    // The job touches the object only while it is not stopped, under the
    // lock, or to run OnDoWork, which Stop waits for.
    m_runner.Start([state = m_state, self = this] {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->stop && state->request) {
            state->request = false;
            state->working = true;
            std::function<void()> work = state->detached;
            state->attached = !work;
            wxWindow* window = state->window;
            if (window) wxQueueEvent(window, new wxCommandEvent(EVT_WORKER_THREAD_STARTED, -1));
            lock.unlock();
            if (work) {
                work();
                work = nullptr;
            } else {
                self->OnDoWork();
            }
            lock.lock();
            state->working = false;
            state->attached = false;
            if (window && !state->stop) wxQueueEvent(window, new wxCommandEvent(EVT_WORKER_THREAD_FINISHED, -1));
            state->idle.notify_all();
        }
        state->active = false;
        std::function<void()> gone;
        gone.swap(state->detached);
        lock.unlock();
    });
}

void WorkerCtrl::Stop() {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->stop = true;
    m_state->request = false;
    m_state->idle.wait(lock, [this] { return !m_state->attached; });
}

bool WorkerCtrl::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->working;
}

bool WorkerCtrl::HasThread() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->started && !m_state->stop;
}

}  // namespace UIKit
