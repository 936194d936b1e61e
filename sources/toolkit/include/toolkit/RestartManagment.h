#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Toolkit {

// Hands the application over to a new copy of itself ("-restart"). The old
// process holds a named POSIX semaphore until it exits; the new one waits
// while the name exists. Only the existence of the name matters.
class RestartManagment {
public:
    // GUID naming the semaphore; the user id is appended so that users never
    // wait on each other.
    static const TString<wchar_t> c_strUniqueIdentifer;
    static constexpr unsigned c_defaultWaitLimit = 30000;  // ms for the predecessor to go
    static constexpr unsigned c_lockWaitLimit = 10000;     // ms for its single-instance lock
    static constexpr unsigned c_retryPause = 100;          // ms between attempts

    static void CreateInstance();
    static void ReleaseInstance();
    // An empty handle before CreateInstance and after ReleaseInstance.
    static smart_ptr<RestartManagment> GetInstance();

    RestartManagment();
    // Another semaphore name (tests run several hand-offs at once).
    explicit RestartManagment(const TString<char>& semaphoreName);
    virtual ~RestartManagment();
    RestartManagment(const RestartManagment&) = delete;
    RestartManagment& operator=(const RestartManagment&) = delete;

    bool ActivateRestartProcess();
    bool WaitingForPreviousProcessFinish();
    bool RestartProcessFinish();

    const TString<char>& GetSemaphoreName() const { return m_name; }
    static TString<char> SemaphoreNameFor(uid_t user);
    // How long the new process waits for the name to go before it takes it as
    // left behind by a crashed predecessor.
    void SetWaitLimit(unsigned milliseconds) { m_waitLimit = milliseconds; }
    // How long it then waits for the single-instance lock to come free.
    void SetLockWaitLimit(unsigned milliseconds) { m_lockWaitLimit = milliseconds; }
    // The new copy's command line: "-restart" first, then the options it is
    // to run with (quoted as the command-line parser reads them). Only
    // "-restart" unless set.
    void SetRestartArguments(const TString<wchar_t>& arguments) { m_arguments = arguments; }
    const TString<wchar_t>& GetRestartArguments() const { return m_arguments; }
    // The process started by the last ActivateRestartProcess, or 0.
    pid_t GetStartedProcessId() const { return m_started; }

private:
    TString<char> m_name;
    sem_t* m_semaphore = nullptr;
    unsigned m_waitLimit = c_defaultWaitLimit;
    unsigned m_lockWaitLimit = c_lockWaitLimit;
    pid_t m_started = 0;
    TString<wchar_t> m_arguments = L"-restart";

    static smart_ptr<RestartManagment>* s_pInstance;
};

}  // namespace Toolkit
