#pragma once

#include "toolkit/Mutex.h"

namespace Toolkit {

// A polled event flag: waits test it in 200 ms slices.
class EventObject {
public:
    EventObject(bool autoReset, bool signalled);
    void Signal();
    void Reset();
    bool Wait(unsigned timeoutMs);

private:
    bool m_signalled;
    bool m_autoReset;
    Mutex m_mutex;
};

}  // namespace Toolkit
