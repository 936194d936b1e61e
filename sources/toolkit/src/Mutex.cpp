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
    if (locked) pthread_mutex_lock(&m_mutex);
}

MutexInternal::~MutexInternal() { pthread_mutex_destroy(&m_mutex); }

bool MutexInternal::Lock(unsigned timeoutMs) const {
    if (timeoutMs == INFINITE_TIMEOUT) return pthread_mutex_lock(&m_mutex) == 0;
    const unsigned attempts = timeoutMs / 10;
    int rc = EBUSY;
    for (unsigned i = 0; i <= attempts; ++i) {
        rc = pthread_mutex_trylock(&m_mutex);
        if (rc != EBUSY) break;
        Thread::Sleep(10);
    }
    return rc == 0;
}

bool MutexInternal::Unlock() const { return pthread_mutex_unlock(&m_mutex) == 0; }

}  // namespace Toolkit
