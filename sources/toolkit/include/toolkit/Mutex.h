#pragma once

#include <pthread.h>

namespace Toolkit {

constexpr unsigned INFINITE_TIMEOUT = 0xFFFFFFFFu;

// Recursive lock; a timed Lock polls TryLock in 10 ms slices.
class MutexInternal {
public:
    explicit MutexInternal(bool locked = false);
    virtual ~MutexInternal();
    MutexInternal(const MutexInternal&) = delete;
    MutexInternal& operator=(const MutexInternal&) = delete;

    bool Lock(unsigned timeoutMs = INFINITE_TIMEOUT) const;
    bool Unlock() const;

private:
    mutable pthread_mutex_t m_mutex;
};

class Mutex : public MutexInternal {
public:
    explicit Mutex(bool locked = false) : MutexInternal(locked) {}
    ~Mutex() override = default;
};

class MutexLocker {
public:
    MutexLocker(MutexInternal& mutex, unsigned timeoutMs = INFINITE_TIMEOUT)
        : m_mutex(&mutex), m_locked(mutex.Lock(timeoutMs)) {}
    MutexLocker(const MutexInternal& mutex, unsigned timeoutMs = INFINITE_TIMEOUT)
        : m_mutex(&mutex), m_locked(mutex.Lock(timeoutMs)) {}
    ~MutexLocker() {
        if (m_locked) m_mutex->Unlock();
    }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    const MutexInternal* m_mutex;
    bool m_locked;
};

}  // namespace Toolkit
