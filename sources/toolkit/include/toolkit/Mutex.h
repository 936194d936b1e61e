#pragma once

#include <pthread.h>

#include <atomic>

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

    // How many times the calling thread holds the lock (0 when another
    // thread holds it or nobody does).
    unsigned HeldByCaller() const;
    // Gives up every hold of the calling thread at once; returns how many
    // holds it gave up, for RelockAll.
    unsigned UnlockAll() const;
    // Takes the lock `holds` times again (after UnlockAll).
    void RelockAll(unsigned holds) const;

private:
    mutable pthread_mutex_t m_mutex;
    // Written only by the holding thread, under the lock.
    mutable std::atomic<pthread_t> m_owner{};
    mutable std::atomic<unsigned> m_holds{0};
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

// Releases every hold the calling thread has on a lock for the scope's time and
// takes them back at its end. Several of them taken innermost lock first give
// their locks back in the documented order (outermost first) as they unwind.
class MutexReleaser {
public:
    explicit MutexReleaser(const MutexInternal& mutex) : m_mutex(&mutex), m_holds(mutex.UnlockAll()) {}
    ~MutexReleaser() { m_mutex->RelockAll(m_holds); }
    MutexReleaser(const MutexReleaser&) = delete;
    MutexReleaser& operator=(const MutexReleaser&) = delete;
    unsigned Holds() const { return m_holds; }

private:
    const MutexInternal* m_mutex;
    unsigned m_holds;
};

}  // namespace Toolkit
