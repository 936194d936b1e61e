/*
 * Keeps the state that a periodic operation shares with the threads that run, cancel or await it.
 * One mutex guards the period and the last tick, while two events carry the cancel request and the
 * end of a run. Starting and ending change the end event first and notify the handlers afterwards,
 * so a handler already sees the new state. The queries on the events wait with a timeout of zero,
 * which makes them polls.
 */
#include "toolkit/BackgroundOperation.h"

#include "toolkit/Process.h"

namespace Toolkit {

BackgroundOperation::BackgroundOperation(unsigned periodMs)
    : m_period(periodMs), m_cancel(new EventObject(false, false)), m_ended(new EventObject(false, false)) {}

BackgroundOperation::~BackgroundOperation() = default;

unsigned BackgroundOperation::GetPeriodicity() const {
    MutexLocker lock(m_dateMutex);
    return m_period;
}

void BackgroundOperation::SetPeriodicity(unsigned periodMs) {
    MutexLocker lock(m_dateMutex);
    m_period = periodMs;
}

uint32_t BackgroundOperation::GetLastOperationDate() const {
    MutexLocker lock(m_dateMutex);
    return m_lastTick;
}

void BackgroundOperation::UpdateLastOperationDate() {
    MutexLocker lock(m_dateMutex);
    m_lastTick = GetTickCount();
}

void BackgroundOperation::ResetLastOperationDate() {
    MutexLocker lock(m_dateMutex);
    m_lastTick = 0;
}

void BackgroundOperation::CancelOperation() { m_cancel->Signal(); }

bool BackgroundOperation::IsOperationCanceled() const { return m_cancel.Get()->Wait(0); }

void BackgroundOperation::SendOperationStarted() {
    // An end signalled by an earlier run must be cleared before handlers hear of the start, or a
    // Wait begun then could return at once.
    m_ended->Reset();
    Notify([](smart_ptr<BackgroundOperationHandler>& h) { h->OnOperationStarted(); });
}

void BackgroundOperation::SendOperationEnded() {
    m_ended->Signal();
    Notify([](smart_ptr<BackgroundOperationHandler>& h) { h->OnOperationEnded(); });
}

bool BackgroundOperation::Wait() const { return m_ended.Get()->Wait(INFINITE_TIMEOUT); }

bool BackgroundOperation::Wait(unsigned timeoutMs) const { return m_ended.Get()->Wait(timeoutMs); }

bool BackgroundOperation::HasOperationEnded() const { return m_ended.Get()->Wait(0); }

}  // namespace Toolkit
