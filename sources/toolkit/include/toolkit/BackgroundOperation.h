#pragma once

#include <cstdint>

#include "toolkit/EventNotifier.h"
#include "toolkit/EventObject.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Toolkit {

class BackgroundOperationHandler {
public:
    virtual ~BackgroundOperationHandler() = default;
    virtual void OnOperationStarted() {}
    virtual void OnOperationEnded() {}
};

// Whether a job last run at `last` with `period` is due at `now`: strictly more
// than `period` ms have passed. Elapsed time is compared, so the 49.7-day wrap
// of the tick count does not make jobs due early or late.
inline bool IsOperationDue(uint32_t last, uint32_t period, uint32_t now) {
    return static_cast<uint32_t>(now - last) > period;
}

// A unit of work for a background worker: a period (0 runs once), the tick of
// the last run, a cancel flag and an ended event that callers wait on.
//
// A job cancelled while still queued is dropped without its ended signal, so a
// caller that may cancel waits with a time-out.
class BackgroundOperation : public EventNotifier<BackgroundOperationHandler> {
public:
    explicit BackgroundOperation(unsigned periodMs = 0);
    ~BackgroundOperation() override;

    virtual void DoOperation() = 0;

    unsigned GetPeriodicity() const;
    void SetPeriodicity(unsigned periodMs);
    uint32_t GetLastOperationDate() const;
    void UpdateLastOperationDate();
    void ResetLastOperationDate();

    void CancelOperation();
    bool IsOperationCanceled() const;

    void SendOperationStarted();
    void SendOperationEnded();

    bool Wait() const;
    // True when the job ended within `timeoutMs`.
    bool Wait(unsigned timeoutMs) const;
    bool HasOperationEnded() const;

private:
    unsigned m_period;
    uint32_t m_lastTick = 0;
    smart_ptr<EventObject> m_cancel;
    smart_ptr<EventObject> m_ended;
    Mutex m_dateMutex;
};

}  // namespace Toolkit
