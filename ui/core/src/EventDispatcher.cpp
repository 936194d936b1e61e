#include "skinui/EventDispatcher.h"

#include <algorithm>

#include <wx/event.h>

namespace UIKit {

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::AddListener(wxEvtHandler* handler) {
    if (!handler) return;
    Toolkit::MutexLocker lock(m_mutex);
    if (std::find(m_listeners.begin(), m_listeners.end(), handler) == m_listeners.end())
        m_listeners.push_back(handler);
}

void EventDispatcher::RemoveListener(wxEvtHandler* handler) {
    Toolkit::MutexLocker lock(m_mutex);
    auto it = std::find(m_listeners.begin(), m_listeners.end(), handler);
    if (it != m_listeners.end()) m_listeners.erase(it);
}

void EventDispatcher::DispatchEvent(wxCommandEvent& event) {
    // Held while queueing: a handler leaving the list waits for the dispatch
    // in progress, so it is never queued to after it has gone. Queueing only
    // appends to the handler's pending list; nothing runs here.
    Toolkit::MutexLocker lock(m_mutex);
    for (wxEvtHandler* handler : m_listeners) wxQueueEvent(handler, event.Clone());
}

std::vector<wxEvtHandler*> EventDispatcher::Listeners() const {
    Toolkit::MutexLocker lock(m_mutex);
    return m_listeners;
}

}  // namespace UIKit
