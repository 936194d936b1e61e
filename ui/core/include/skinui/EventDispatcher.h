#pragma once

#include <memory>
#include <vector>

#include "toolkit/Mutex.h"

class wxCommandEvent;
class wxEvtHandler;

namespace UIKit {

// Posts a copy of an event to every registered handler; each copy is
// delivered later on the GUI thread. Dispatching may happen on any thread.
// The list is guarded for the whole of a dispatch, so once RemoveListener has
// returned no further copy is queued for that handler, and a handler that
// removes itself before it is destroyed never receives an event afterwards.
class EventDispatcher {
public:
    EventDispatcher();
    virtual ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    virtual void Start() {}
    virtual void Stop() {}

    // Nothing changes when the handler is already registered.
    void AddListener(wxEvtHandler* handler);
    // Nothing changes when the handler is not registered.
    void RemoveListener(wxEvtHandler* handler);
    // Queues a clone of `event` on every listener, in registration order.
    void DispatchEvent(wxCommandEvent& event);

    // A snapshot, for diagnostics and tests.
    std::vector<wxEvtHandler*> Listeners() const;

    // Expires when the dispatcher is destroyed: a listener that may outlive
    // it checks this before it removes itself.
    std::weak_ptr<const void> Lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const void> m_lifetime = std::make_shared<char>(0);
    std::vector<wxEvtHandler*> m_listeners;
    Toolkit::Mutex m_mutex;
};

}  // namespace UIKit
