/*
 * Wraps a recursive pthread mutex and records its owner and depth. This lets a holder give up all
 * its levels with UnlockAll and take them back by passing the returned count to RelockAll.
 */
#include "toolkit/Mutex.h"

#include <cerrno>

#include "toolkit/Thread.h"

namespace Toolkit {

MutexInternal::MutexInternal(bool locked) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (locked) Lock();
}

MutexInternal::~MutexInternal() { pthread_mutex_destroy(&m_mutex); }

bool MutexInternal::Lock(unsigned timeoutMs) const {
    int rc = EBUSY;
    if (timeoutMs == INFINITE_TIMEOUT) {
        rc = pthread_mutex_lock(&m_mutex);
    } else {
        // A timeout of 25 gives 25 / 10 = 2, so up to three tries with a 10 ms sleep after each
        // busy one. A timeout of 0 still tries once.
        const unsigned attempts = timeoutMs / 10;
        for (unsigned i = 0; i <= attempts; ++i) {
            rc = pthread_mutex_trylock(&m_mutex);
            if (rc != EBUSY) break;
            Thread::Sleep(10);
        }
    }
    if (rc != 0) return false;
    if (m_holds.load() == 0) m_owner.store(pthread_self());
    m_holds.store(m_holds.load() + 1);
    return true;
}

bool MutexInternal::Unlock() const {
    if (HeldByCaller() == 0) return pthread_mutex_unlock(&m_mutex) == 0;
    // Lowered while the mutex is still held, since after the unlock another thread may be updating
    // the count.
    m_holds.store(m_holds.load() - 1);
    return pthread_mutex_unlock(&m_mutex) == 0;
}

unsigned MutexInternal::HeldByCaller() const {
    // The owner is only meaningful while some thread holds the lock; a thread
    // reads its own id there only while it is that holder.
    unsigned holds = m_holds.load();
    if (holds == 0) return 0;
    return pthread_equal(m_owner.load(), pthread_self()) ? holds : 0;
}

unsigned MutexInternal::UnlockAll() const {
    unsigned holds = HeldByCaller();
    for (unsigned i = 0; i < holds; ++i) Unlock();
    return holds;
}

void MutexInternal::RelockAll(unsigned holds) const {
    for (unsigned i = 0; i < holds; ++i) Lock();
}

}  // namespace Toolkit
