#include "toolkit/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <typeinfo>

#include "toolkit/ClassName.h"

namespace Toolkit {

std::string ClassName(const std::type_info& type) {
    int status = 0;
    char* plain = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : type.name();
    std::free(plain);
    const auto colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

namespace {
// The first thread that touches the toolkit is taken as the main (GUI) thread.
const pid_t g_mainThread = static_cast<pid_t>(getpid());

struct Start {
    Thread* thread;
    std::string name;
};
}  // namespace

Thread::Thread() = default;

Thread::~Thread() {
    // A thread that never ran ends without running DoWork; a running one is joined.
    bool join = false;
    {
        MutexLocker lock(m_stateMutex);
        join = m_started && !m_joined;
        m_joined = true;
    }
    if (join) pthread_join(m_thread, nullptr);
}

void* Thread::Entry(void* start) {
    auto* begun = static_cast<Start*>(start);
    Thread* t = begun->thread;
    SetCurrentName(begun->name.c_str());
    delete begun;
    int rc = t->DoWork();
    t->m_exitCode = rc;
    t->m_alive = false;
    return nullptr;
}

bool Thread::Run() {
    MutexLocker lock(m_stateMutex);
    if (m_started) return false;
    m_alive = true;
    // The name is taken here, on the caller's thread, while the object is whole.
    auto* start = new Start{this, ClassName(typeid(*this))};
    if (pthread_create(&m_thread, nullptr, &Thread::Entry, start) != 0) {
        delete start;
        m_alive = false;
        return false;
    }
    m_started = true;
    return true;
}

int Thread::Wait() {
    bool join = false;
    {
        MutexLocker lock(m_stateMutex);
        if (!m_started || m_joined || !m_alive) {
            // Ended threads return 0 without being joined here; the destructor joins.
            return 0;
        }
        join = true;
        m_joined = true;
    }
    if (join) pthread_join(m_thread, nullptr);
    return m_exitCode;
}

// POSIX threads cannot be suspended from outside; pausing is not offered.
bool Thread::Pause() { return false; }
bool Thread::Resume() { return false; }

void Thread::Kill() {
    MutexLocker lock(m_stateMutex);
    if (m_started && m_alive) {
        pthread_cancel(m_thread);
        m_alive = false;
    }
}

bool Thread::IsRunning() const { return m_alive; }
bool Thread::IsPaused() const { return false; }
unsigned long Thread::GetId() const { return static_cast<unsigned long>(m_thread); }

void Thread::Sleep(unsigned ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

void Thread::SetCurrentName(const char* name) {
    std::string fitted = name ? name : "";
    if (fitted.size() > 15) fitted.resize(15);
    pthread_setname_np(pthread_self(), fitted.c_str());
}

bool Thread::IsMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == g_mainThread; }

unsigned long Thread::GetCurrentId() { return static_cast<unsigned long>(pthread_self()); }

}  // namespace Toolkit
