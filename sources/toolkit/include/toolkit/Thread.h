#pragma once

#include <pthread.h>

#include <atomic>

#include "toolkit/Mutex.h"

namespace Toolkit {

// A joinable worker thread; subclasses supply DoWork and stop it with a signal
// of their own before the Thread part is destroyed.
class Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Run();
    int Wait();
    bool Pause();
    bool Resume();
    void Kill();
    bool IsRunning() const;
    bool IsPaused() const;
    unsigned long GetId() const;

    static void Sleep(unsigned ms);
    // Names the calling thread for per-thread tools (top -H, /proc/*/task):
    // `name` cut to the system's 15 characters. A worker started by Run is
    // named after its class.
    static void SetCurrentName(const char* name);
    static bool IsMainThread();
    static unsigned long GetCurrentId();

protected:
    virtual int DoWork() = 0;

private:
    static void* Entry(void* start);

    pthread_t m_thread{};
    Mutex m_stateMutex;
    bool m_started = false;
    bool m_joined = false;
    std::atomic<bool> m_alive{false};
    int m_exitCode = 0;
};

}  // namespace Toolkit
