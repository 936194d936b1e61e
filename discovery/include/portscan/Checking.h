#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "portscan/DiscoveryEvents.h"
#include "toolkit/BackgroundOperation.h"
#include "toolkit/BackgroundProcess.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Detection {

class CheckingOperationEvent {
public:
    virtual ~CheckingOperationEvent() = default;
    virtual void OnCheckingPortFound(unsigned short /*port*/) {}
    virtual void OnCheckingPortLost(unsigned short /*port*/) {}
};

// One port's periodic probe.
class CheckingOperation : public Toolkit::BackgroundOperation,
                          public Toolkit::EventNotifier<CheckingOperationEvent> {
public:
    static const unsigned FastCheckingFrequency = 5000;
    static const unsigned ForcedRecheckCheckingFrequency = 5000;
    static const unsigned UsualCheckingFrequency = 30000;

    CheckingOperation(unsigned short port, unsigned int workingThreadId);
    ~CheckingOperation() override = default;

    void AddCheckingOperationListener(const Toolkit::smart_ptr<CheckingOperationEvent>& listener);
    void RemoveCheckingOperationListener(const Toolkit::smart_ptr<CheckingOperationEvent>& listener);
    void SetWorkingThreadId(unsigned int id);
    unsigned int GetWorkingThreadId() const;
    unsigned short GetPort() const { return m_port; }

    void DoOperation() override;

    // The periods in force: the values above unless the test seam
    // MOBILEDASH_CHECK_PERIODS_MS ("usual,fast") shortens them; read at start-up.
    static unsigned UsualPeriod();
    static unsigned FastPeriod();
    static void ReadPeriods();

private:
    void NotifyFound();
    void NotifyLost();

    unsigned short m_port;
    unsigned int m_workingThreadId;
    mutable Toolkit::Mutex m_idLock;
    // A port no checker applies to (a network interface) has nothing to probe:
    // it is announced at the job's first run only. Read and written by the
    // worker running the job, one at a time.
    bool m_announcedUnchecked = false;
};

// A checking worker; all workers of the pool share one pair of queues.
class CheckingProcess : public Toolkit::BackgroundProcess<CheckingOperation> {
public:
    explicit CheckingProcess(unsigned int id);
    CheckingProcess(const CheckingProcess& other, unsigned int id);
    ~CheckingProcess() override;

    // A job pinned to another worker stays in the queue for that worker:
    // taking it only to refuse it would keep every other worker spinning.
    bool IsOperationSupported(Toolkit::smart_ptr<CheckingOperation> job) const override;
    bool BeforeOperation(Toolkit::smart_ptr<CheckingOperation> job) override;

    unsigned int GetId() const { return m_id; }
    bool IsSingleThreadCheckingHost(const TString<wchar_t>& host) const;
    void AddSingleThreadCheckingDevicePath(const TString<wchar_t>& host);
    unsigned int GetSingleThreadCheckingDevicePathCount() const;

private:
    unsigned int m_id;
    std::vector<TString<wchar_t>> m_hosts;
    mutable Toolkit::Mutex m_hostsLock;
};

// Probes every found port on a pool of workers and announces it to its own listeners.
class Checking : public DiscoveryEvent,
                 public DiscoveryControlEvent,
                 public CheckingOperationEvent,
                 public Toolkit::EventNotifier<DiscoveryEvent> {
public:
    static void CreateInstance();
    static Toolkit::smart_ptr<Checking> GetInstance();
    static void ReleaseInstance();

    Checking();
    ~Checking() override;

    void OnPortFound(uint16_t port) override;
    void OnPortLost(uint16_t port) override;
    void OnDiscoveryRunning(bool running) override;
    void RefreshNeeded() override;
    void OnCheckingPortFound(unsigned short port) override;
    void OnCheckingPortLost(unsigned short port) override;

    void DispatchJob(unsigned short port);
    void RemoveJob(unsigned short port);
    void UpdateThreadPool();

    // For tests and diagnostics.
    size_t GetWorkerCount() const;
    size_t GetJobCount() const;
    unsigned int GetJobWorker(unsigned short port) const;

private:
    Toolkit::smart_ptr<CheckingOperationEvent> Self() const;

    std::map<unsigned short, Toolkit::smart_ptr<CheckingOperation>> m_jobs;
    std::map<unsigned int, Toolkit::smart_ptr<CheckingProcess>> m_pool;
    mutable Toolkit::Mutex m_lock;

    static Toolkit::smart_ptr<Checking>* s_pInstance;
};

}  // namespace Detection
