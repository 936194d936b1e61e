/*
 * Hands over from a running process to its restarted successor, using the existence of a named
 * semaphore as the signal. The old process creates the name and starts the program in
 * ActivateRestartProcess, then removes the name in RestartProcessFinish when it is done. The new
 * process polls in WaitingForPreviousProcessFinish until the name is free, then until it holds the
 * single-instance lock. The semaphore is not waited on or posted here, so its count plays no part.
 */
#include "toolkit/RestartManagment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "toolkit/InstanceSlot.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/Process.h"
#include "toolkit/SingleApplicationInstance.h"
#include "toolkit/SystemInfo.h"
#include "toolkit/UTF8.h"

namespace Toolkit {

const TString<wchar_t> RestartManagment::c_strUniqueIdentifer = L"{6B1F3C52-9E0A-4D7B-8C21-5A93E4F0D7A6}";

smart_ptr<RestartManagment>* RestartManagment::s_pInstance = nullptr;

namespace {
const int c_semaphoreMode = 0600;
const unsigned c_semaphoreValue = 10;

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(RestartManagment::c_retryPause)); }
}  // namespace

void RestartManagment::CreateInstance() {
    if (!IsInstalled(s_pInstance))
        InstallInstance(s_pInstance, new smart_ptr<RestartManagment>(new RestartManagment()));
}

void RestartManagment::ReleaseInstance() { delete TakeInstance(s_pInstance); }

smart_ptr<RestartManagment> RestartManagment::GetInstance() { return CopyInstance(s_pInstance); }

// Both processes must arrive at the same name, so it depends only on the fixed identifier and the
// user id. For user 1000 it ends in "-1000", which keeps users apart.
TString<char> RestartManagment::SemaphoreNameFor(uid_t user) {
    return UTF8::ToUTF8(c_strUniqueIdentifer) + "-" + StringConvert::StringFromUint32(static_cast<unsigned>(user));
}

RestartManagment::RestartManagment() : m_name(SemaphoreNameFor(geteuid())) {}

RestartManagment::RestartManagment(const TString<char>& semaphoreName) : m_name(semaphoreName) {}

RestartManagment::~RestartManagment() {
    // Closes the handle but leaves the name in place; removing it is up to RestartProcessFinish or
    // the waiting process.
    if (m_semaphore) sem_close(m_semaphore);
}

bool RestartManagment::ActivateRestartProcess() {
    TK_LOG(2, L">>> ActivateRestartProcess()");
    // O_EXCL makes this fail if the name already exists, so nothing is started while another
    // restart is pending.
    sem_t* s = sem_open(m_name.c_str(), O_CREAT | O_EXCL, c_semaphoreMode, c_semaphoreValue);
    if (s == SEM_FAILED) {
        TK_LOG(2, L"<<< ActivateRestartProcess(): Failed");
        return false;
    }
    m_semaphore = s;
    TString<wchar_t> path;
    smart_ptr<PathManager> paths = PathManager::GetInstance();
    if (paths.IsValid()) PathManager::AppendPath(path, paths->GetApplicationPath(), paths->GetApplicationName());
    int started = SystemInfo::StartProcess(path, m_arguments, false);
    m_started = started > 0 ? static_cast<pid_t>(started) : 0;
    TK_LOG(2, L"<<< ActivateRestartProcess(" << path << L")=" << true);
    return true;
}

bool RestartManagment::WaitingForPreviousProcessFinish() {
    TK_LOG(2, L">>> WaitingForPreviousProcessFinish()");
    const uint32_t begin = GetTickCount();
    bool cleared = false;
    for (;;) {
        TK_LOG(2, L"WaitingForPreviousProcessFinish...");
        sem_t* s = sem_open(m_name.c_str(), O_CREAT | O_EXCL, c_semaphoreMode, c_semaphoreValue);
        if (s != SEM_FAILED) {
            // Creating the name proved that it was free. It is removed at once, or it would block
            // the next restart.
            sem_unlink(m_name.c_str());
            sem_close(s);
            break;
        }
        // Saved before logging, which could change errno. An existing name, a refused access and
        // an interruption are retried; other errors end the wait.
        const int error = errno;
        if (error != EEXIST && error != EACCES && error != EINTR) {
            TK_LOG(2, L"WaitingForPreviousProcessFinish Failed!. Errno:" << error);
            return false;
        }
        if (TicksSince(begin) >= m_waitLimit) {
            if (cleared) {
                TK_LOG(1, L"WaitingForPreviousProcessFinish: the name cannot be removed");
                return false;
            }
            // The predecessor ended without its exit code: the name is left over.
            TK_LOG(1, L"WaitingForPreviousProcessFinish: name left by a previous process removed");
            sem_unlink(m_name.c_str());
            // The name is removed at most once. begin is not reset, so if the next attempt fails
            // too, the limit is still exceeded and the wait ends with false.
            cleared = true;
            continue;
        }
        Pause();
    }
    // The predecessor may give its single-instance lock back a little after the
    // semaphore; the new process must end up holding it.
    smart_ptr<SingleApplicationInstance> instance = SingleApplicationInstance::GetInstance();
    if (instance.IsValid()) {
        // The lock gets its own clock, so time spent on the semaphore does not shorten this wait.
        const uint32_t lockBegin = GetTickCount();
        while (!instance->TryAcquire()) {
            if (TicksSince(lockBegin) >= m_lockWaitLimit) {
                TK_LOG(1, L"WaitingForPreviousProcessFinish: another instance still holds the lock");
                return false;
            }
            Pause();
        }
    }
    TK_LOG(2, L"<<< WaitingForPreviousProcessFinish()");
    return true;
}

bool RestartManagment::RestartProcessFinish() {
    TK_LOG(2, L">>> RestartProcessFinish()");
    // Unlinking frees the name at once, even while handles are open, and that lets the successor
    // go on.
    sem_unlink(m_name.c_str());
    if (m_semaphore) {
        sem_close(m_semaphore);
        m_semaphore = nullptr;
    }
    TK_LOG(2, L"<<< RestartProcessFinish()");
    return true;
}

}  // namespace Toolkit
