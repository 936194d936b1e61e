/*
 * Provides a flag that threads set, clear and wait for, with the mutex guarding m_signalled and
 * Wait polling it between sleeps.
 */
#include "toolkit/EventObject.h"

#include "toolkit/BenchKnobs.h"
#include "toolkit/Thread.h"

namespace Toolkit {

EventObject::EventObject(bool autoReset, bool signalled) : m_signalled(signalled), m_autoReset(autoReset) {}

void EventObject::Signal() {
    MutexLocker lock(m_mutex);
    m_signalled = true;
}

void EventObject::Reset() {
    MutexLocker lock(m_mutex);
    m_signalled = false;
}

// With a slice of 200, a timeout of 500 sleeps 200, 200 and 100, then checks once more before
// giving up; 0 checks once.
bool EventObject::Wait(unsigned timeoutMs) {
    const unsigned slice = BenchPollMs(200);
    unsigned remaining = timeoutMs;
    for (;;) {
        {
            MutexLocker lock(m_mutex);
            if (m_signalled) {
                if (m_autoReset) m_signalled = false;
                return true;
            }
        }
        if (remaining == INFINITE_TIMEOUT) {
            Thread::Sleep(slice);
        } else if (remaining > slice) {
            remaining -= slice;
            Thread::Sleep(slice);
        } else if (remaining == 0) {
            return false;
        } else {
            Thread::Sleep(remaining);
            remaining = 0;
        }
    }
}

}  // namespace Toolkit
