#include "skinui/WorkerCtrl.h"

#include <wx/window.h>

namespace UIKit {

const wxEventTypeTag<wxCommandEvent> WorkerCtrl::EVT_WORKER_THREAD_STARTED(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> WorkerCtrl::EVT_WORKER_THREAD_FINISHED(wxNewEventType());

WorkerCtrl::WorkerCtrl() = default;

WorkerCtrl::~WorkerCtrl() { Stop(); }

void WorkerCtrl::RequestDoWork() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) return;
    m_request = true;
    if (!m_started) {
        m_started = true;
        Run();
    }
    m_wake.notify_one();
}

void WorkerCtrl::Stop() {
    bool join = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stop) join = m_started;
        m_stop = true;
        m_wake.notify_one();
    }
    if (join) Wait();
}

bool WorkerCtrl::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_working;
}

bool WorkerCtrl::HasThread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started && !m_stop;
}

int WorkerCtrl::DoWork() {
    for (;;) {
        wxWindow* window = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_request; });
            if (m_stop) return 0;
            m_request = false;
            m_working = true;
            window = dynamic_cast<wxWindow*>(this);
            if (window) wxQueueEvent(window, new wxCommandEvent(EVT_WORKER_THREAD_STARTED, -1));
        }
        OnDoWork();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (window && !m_stop) wxQueueEvent(window, new wxCommandEvent(EVT_WORKER_THREAD_FINISHED, -1));
        m_working = false;
    }
}

}  // namespace UIKit
