#pragma once

#include <list>

#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Toolkit {

// A listener list. Senders derive from it and notify by walking m_listeners
// under m_mutex (see Notify); listeners run synchronously on the sender's thread.
template <class T>
class EventNotifier {
public:
    using listener_type = smart_ptr<T>;

    EventNotifier() = default;
    virtual ~EventNotifier() = default;
    EventNotifier(const EventNotifier&) = delete;
    EventNotifier& operator=(const EventNotifier&) = delete;

    void AddListener(const smart_ptr<T>& listener) {
        MutexLocker lock(m_mutex);
        for (auto& l : m_listeners) {
            if (l == listener) return;
        }
        m_listeners.push_back(listener);
    }

    void RemoveListener(const smart_ptr<T>& listener) {
        MutexLocker lock(m_mutex);
        for (auto it = m_listeners.begin(); it != m_listeners.end();) {
            if (*it == listener)
                it = m_listeners.erase(it);
            else
                ++it;
        }
    }

protected:
    // Calls fn(listener) for each listener in order, under the list lock.
    template <class Fn>
    void Notify(Fn&& fn) {
        MutexLocker lock(m_mutex);
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) fn(*it);
    }

    std::list<smart_ptr<T>> m_listeners;
    Mutex m_mutex;
};

}  // namespace Toolkit
