/*
 * Probes discovered ports periodically on a pool of worker threads and turns the results into
 * found and lost events. For a port reported through OnPortFound, DispatchJob makes a
 * CheckingOperation, pins it to a worker if the port asks for that, and queues it. A worker runs
 * DoOperation, which probes the port, stores its identity in the port record and notifies
 * Checking, which passes the event to its own listeners. m_lock guards the jobs and the pool and
 * is taken before a port's record lock. A stop discards both, and the next start builds them
 * again.
 */
#include "portscan/Checking.h"

#include <cstdio>
#include <cstdlib>

#include "portscan/DiscoveryControl.h"
#include "portscan/Plugin.h"
#include "portscan/Port.h"
#include "toolkit/InstanceSlot.h"
#include "toolkit/Logger.h"
#include "toolkit/Thread.h"

namespace Detection {

namespace {
unsigned g_usualPeriod = CheckingOperation::UsualCheckingFrequency;
unsigned g_fastPeriod = CheckingOperation::FastCheckingFrequency;
}  // namespace

// The defaults are restored first, so an earlier setting does not linger. Both numbers must parse
// and be above zero: "2000,500" sets the two periods, while "2000" or "0,500" leaves the defaults.
void CheckingOperation::ReadPeriods() {
    g_usualPeriod = UsualCheckingFrequency;
    g_fastPeriod = FastCheckingFrequency;
    const char* seam = std::getenv("MOBILEDASH_CHECK_PERIODS_MS");
    unsigned usual = 0, fast = 0;
    if (seam != nullptr && std::sscanf(seam, "%u,%u", &usual, &fast) == 2 && usual > 0 && fast > 0) {
        g_usualPeriod = usual;
        g_fastPeriod = fast;
    }
}

unsigned CheckingOperation::UsualPeriod() { return g_usualPeriod; }
unsigned CheckingOperation::FastPeriod() { return g_fastPeriod; }

// A working thread id of 0 means that the job may run on whichever worker takes it.
CheckingOperation::CheckingOperation(unsigned short port, unsigned int workingThreadId)
    : Toolkit::BackgroundOperation(UsualPeriod()), m_port(port), m_workingThreadId(workingThreadId) {}

void CheckingOperation::AddCheckingOperationListener(const Toolkit::smart_ptr<CheckingOperationEvent>& listener) {
    Toolkit::EventNotifier<CheckingOperationEvent>::AddListener(listener);
}

void CheckingOperation::RemoveCheckingOperationListener(const Toolkit::smart_ptr<CheckingOperationEvent>& listener) {
    Toolkit::EventNotifier<CheckingOperationEvent>::RemoveListener(listener);
}

void CheckingOperation::SetWorkingThreadId(unsigned int id) {
    Toolkit::MutexLocker lock(m_idLock);
    m_workingThreadId = id;
}

unsigned int CheckingOperation::GetWorkingThreadId() const {
    Toolkit::MutexLocker lock(m_idLock);
    return m_workingThreadId;
}

void CheckingOperation::NotifyFound() {
    unsigned short port = m_port;
    Toolkit::EventNotifier<CheckingOperationEvent>::Notify(
        [port](Toolkit::smart_ptr<CheckingOperationEvent>& l) { l->OnCheckingPortFound(port); });
}

void CheckingOperation::NotifyLost() {
    unsigned short port = m_port;
    Toolkit::EventNotifier<CheckingOperationEvent>::Notify(
        [port](Toolkit::smart_ptr<CheckingOperationEvent>& l) { l->OnCheckingPortLost(port); });
}

void CheckingOperation::DoOperation() {
    PortProtocol protocol = PortProtocolNone;
    Toolkit::smart_ptr<ComCore::ITransport> transport;
    {
        // The record is locked just long enough to read the protocol and get a transport; holding
        // it through the probe would block other users of the record.
        PortLocker locker(m_port, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Port> port = locker.GetPort();
        if (port.IsValid()) {
            protocol = port->info.protocol;
            transport = port->GetTransport();
        }
    }

    // Discovery is stopping: the port is about to be announced lost, so it
    // must not be announced found (without a probe) after that.
    Toolkit::smart_ptr<DiscoveryControl> control = DiscoveryControl::GetInstance();
    if (!control.IsValid() || !control->IsStarted()) return;

    Toolkit::smart_ptr<IChecker> checker = IChecker::CreateInstance(protocol);
    if (!checker.IsValid()) {
        // Announced again, it would be added to its device again at every period.
        if (m_announcedUnchecked) return;
        m_announcedUnchecked = true;
        TK_LOG(1, L"No checker for port " << m_port);
        NotifyFound();
        return;
    }

    // Whoever holds the port (a device channel in the middle of an exchange)
    // keeps it: the probe waits for its next period.
    if (!PortManager::GetInstance()->RequestPortAccess(m_port, 500)) return;
    // An empty transport makes Check return false, so such a port is reported lost; the validity
    // tests in the failure branch below cover that case.
    bool ok = checker->Check(transport, false);
    PortManager::GetInstance()->ReleasePortAccess(m_port);

    const void* thread = reinterpret_cast<const void*>(Toolkit::Thread::GetCurrentId());
    if (ok) {
        TK_LOG(2, L"Checking port " << m_port << L" on thread " << thread << L" succeeded");
        bool force = false;
        {
            // The lock was dropped during the probe, so the record is fetched again. The identity
            // must be stored before NotifyFound, because listeners read it from the record, and
            // the lock must be released by then so that they can take it.
            PortLocker locker(m_port, Toolkit::INFINITE_TIMEOUT);
            Toolkit::smart_ptr<Port> port = locker.GetPort();
            if (port.IsValid()) {
                port->info.imei = checker->GetIMEI();
                port->info.manufacturer = checker->GetManufacturer();
                port->info.model = checker->GetModel();
                force = port->info.forcerecheck;
            }
        }
        // A success also undoes the fast period set by RefreshNeeded, unless the port asks for
        // forced rechecks.
        SetPeriodicity(force ? FastPeriod() : UsualPeriod());
        NotifyFound();
    } else {
        // Events follow each completed probe, not just a change of state, so listeners can get the
        // same one repeatedly.
        NotifyLost();
        int code = transport.IsValid() ? static_cast<int>(transport->GetLastError().GetError()) : 0;
        int internal = transport.IsValid() ? transport->GetLastError().GetInternalError() : 0;
        TK_LOG(2, L"Checking port " << m_port << L" on thread " << thread
                                    << L" failed and is not recoverable, error : " << code << L" (" << internal
                                    << L")");
        SetPeriodicity(FastPeriod());
    }
}

// The thread is started in the body, once m_id is set, because IsOperationSupported compares
// against it.
CheckingProcess::CheckingProcess(unsigned int id) : Toolkit::BackgroundProcess<CheckingOperation>(false), m_id(id) {
    Start();
}

// DispatchJob queues new jobs through the first worker alone, so it relies on workers built from
// another one serving the same queue.
CheckingProcess::CheckingProcess(const CheckingProcess& other, unsigned int id)
    : Toolkit::BackgroundProcess<CheckingOperation>(other, false), m_id(id) {
    Start();
}

// The thread calls BeforeOperation: stop it while this part still exists.
CheckingProcess::~CheckingProcess() { Stop(); }

// A job pinned to worker 3 is refused by worker 2, while an unpinned job (0) is accepted by both.
bool CheckingProcess::IsOperationSupported(Toolkit::smart_ptr<CheckingOperation> job) const {
    unsigned int wanted = job->GetWorkingThreadId();
    return wanted == 0 || wanted == m_id;
}

// The pin may change between taking the job and running it.
bool CheckingProcess::BeforeOperation(Toolkit::smart_ptr<CheckingOperation> job) { return IsOperationSupported(job); }

bool CheckingProcess::IsSingleThreadCheckingHost(const TString<wchar_t>& host) const {
    Toolkit::MutexLocker lock(m_hostsLock);
    for (const auto& h : m_hosts)
        if (h == host) return true;
    return false;
}

// Duplicates are dropped, so the count that DispatchJob balances on is the number of distinct
// hosts.
void CheckingProcess::AddSingleThreadCheckingDevicePath(const TString<wchar_t>& host) {
    Toolkit::MutexLocker lock(m_hostsLock);
    for (const auto& h : m_hosts)
        if (h == host) return;
    m_hosts.push_back(host);
}

unsigned int CheckingProcess::GetSingleThreadCheckingDevicePathCount() const {
    Toolkit::MutexLocker lock(m_hostsLock);
    return static_cast<unsigned int>(m_hosts.size());
}

Toolkit::smart_ptr<Checking>* Checking::s_pInstance = nullptr;

void Checking::CreateInstance() {
    if (!Toolkit::IsInstalled(s_pInstance))
        Toolkit::InstallInstance(s_pInstance, new Toolkit::smart_ptr<Checking>(new Checking));
}

Toolkit::smart_ptr<Checking> Checking::GetInstance() { return Toolkit::CopyInstance(s_pInstance); }

void Checking::ReleaseInstance() {
    // The jobs hold handles to the checking: stop them while it is reachable.
    {
        // The inner scope drops this handle before the slot is emptied below.
        Toolkit::smart_ptr<Checking> self = GetInstance();
        if (self.IsValid()) self->OnDiscoveryRunning(false);
    }
    delete Toolkit::TakeInstance(s_pInstance);
}

Checking::Checking() { CheckingOperation::ReadPeriods(); }

Checking::~Checking() {
    Toolkit::MutexLocker lock(m_lock);
    m_pool.clear();
    m_jobs.clear();
}

// Goes through the singleton slot, so it yields a usable handle just while the instance is
// installed. Stopping must therefore come before the slot is emptied, or the listeners could not
// be removed.
Toolkit::smart_ptr<CheckingOperationEvent> Checking::Self() const {
    return GetInstance().StaticCast<CheckingOperationEvent>();
}

void Checking::OnPortFound(uint16_t port) { DispatchJob(port); }

void Checking::OnPortLost(uint16_t port) {
    // The job goes first: once it has no listener no probe still running can
    // announce the port found after this loss.
    RemoveJob(port);
    Notify([port](Toolkit::smart_ptr<DiscoveryEvent>& l) { l->OnPortLost(port); });
}

// Called from a worker thread during a probe, like OnCheckingPortLost. Neither takes m_lock: a
// stop holds that lock while it ends the workers, and waiting for it here could deadlock.
void Checking::OnCheckingPortFound(unsigned short port) {
    Notify([port](Toolkit::smart_ptr<DiscoveryEvent>& l) { l->OnPortFound(port); });
}

void Checking::OnCheckingPortLost(unsigned short port) {
    Notify([port](Toolkit::smart_ptr<DiscoveryEvent>& l) { l->OnPortLost(port); });
}

namespace {

// VID_vvvv&PID_pppp of an instance path, the key that pins one device's ports to one worker.
TString<wchar_t> SingleThreadHost(const TString<wchar_t>& instancePath) {
    TString<wchar_t> upper = instancePath;
    upper.ToUpper();
    size_t start = upper.find(L"VID_");
    if (start == TString<wchar_t>::npos) start = upper.find(L"VEN_");
    if (start == TString<wchar_t>::npos) {
        TK_LOG(1, L"Unable to dispatch job on single thread, job will be dispatched on the first available thread");
        return L"DispatchError";
    }
    // Cuts at the second '&': in "USB\VID_1234&PID_5678&MI_02\..." start is 4, amp 12 and end 21,
    // so the key is the 17 characters "VID_1234&PID_5678". The interfaces of one device thus share
    // a key. Without a second '&' the key runs to the end of the path.
    size_t amp = upper.find(L'&', start);
    size_t end = amp == TString<wchar_t>::npos ? amp : upper.find(L'&', amp + 1);
    return TString<wchar_t>(upper.substr(start, end == TString<wchar_t>::npos ? end : end - start));
}

}  // namespace

// The first look at the record ends before m_lock is taken, which keeps the lock order. Callers
// must not hold the port's record lock, as that would reverse it. OnDiscoveryRunning calls this
// with m_lock held, so that mutex has to be recursive.
void Checking::DispatchJob(unsigned short port) {
    {
        PortLocker locker(port, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Port> record = locker.GetPort();
        if (!record.IsValid() || record->info.features == 0 || record->info.powerport) {
            TK_LOG(1, L"Port " << port << L" will not be dispatched since it has no capabilities or it is a power port");
            return;
        }
    }
    Toolkit::MutexLocker lock(m_lock);
    Toolkit::smart_ptr<CheckingOperation> job;
    bool isNew = false;
    auto it = m_jobs.find(port);
    if (it == m_jobs.end()) {
        job = new CheckingOperation(port, 0);
        job->AddCheckingOperationListener(Self());
        m_jobs[port] = job;
        // Runs after the insertion, so that the new job counts towards the pool size.
        UpdateThreadPool();
        isNew = true;
    } else {
        job = it->second;
        // A port found again keeps its job; clearing the last run date makes the job due afresh.
        job->ResetLastOperationDate();
    }
    // The pin is worked out anew on each dispatch, starting from "no particular worker".
    job->SetWorkingThreadId(0);

    PortLocker locker(port, Toolkit::INFINITE_TIMEOUT);
    Toolkit::smart_ptr<Port> record = locker.GetPort();
    if (record.IsValid() && record->info.singlethreadchecking) {
        TString<wchar_t> host = SingleThreadHost(record->status.instancePath);
        unsigned int chosen = 0;
        unsigned int fewest = 0xFFFFFFFF;
        bool held = false;
        // A worker that already has the host wins outright; otherwise the one with the fewest
        // hosts does, the first seen on a tie. With host counts 2, 0, 0 for workers 1, 2, 3,
        // worker 2 is chosen. Since 0 is not a worker id, chosen stays 0 just when the pool is
        // empty.
        for (auto& worker : m_pool) {
            if (worker.second->IsSingleThreadCheckingHost(host)) {
                job->SetWorkingThreadId(worker.first);
                held = true;
                break;
            }
            unsigned int count = worker.second->GetSingleThreadCheckingDevicePathCount();
            if (count < fewest) {
                fewest = count;
                chosen = worker.first;
            }
        }
        if (!held && chosen != 0) {
            m_pool[chosen]->AddSingleThreadCheckingDevicePath(host);
            job->SetWorkingThreadId(chosen);
        }
    }
    // Queued last, once the pin is set; queued earlier, the job could be taken by a worker it is
    // not meant for.
    if (isNew && !m_pool.empty()) m_pool.begin()->second->AddOperation(job, true);
}

// An unknown port is ignored, so a loss may be reported for a port that was not dispatched. The
// pool keeps its size, and the workers keep their host lists.
void Checking::RemoveJob(unsigned short port) {
    Toolkit::MutexLocker lock(m_lock);
    auto it = m_jobs.find(port);
    if (it == m_jobs.end()) return;
    Toolkit::smart_ptr<CheckingOperation> job = it->second;
    job->CancelOperation();
    job->RemoveCheckingOperationListener(Self());
    m_jobs.erase(it);
    UpdateThreadPool();
}

void Checking::UpdateThreadPool() {
    Toolkit::MutexLocker lock(m_lock);
    unsigned int candidate = static_cast<unsigned int>(m_pool.size()) + 1;
    // Grows the pool to one worker per job, with a minimum of two: one job gives workers 1 and 2,
    // three jobs give 1, 2 and 3. It does not shrink the pool; that happens at a stop. The id
    // search skips 0, which stands for "unpinned".
    while (m_pool.size() < m_jobs.size() || m_pool.size() <= 1) {
        while (candidate == 0 || m_pool.count(candidate) != 0) candidate = candidate == 0xFFFFFFFF ? 2 : candidate + 1;
        Toolkit::smart_ptr<CheckingProcess> worker;
        if (m_pool.empty())
            worker = new CheckingProcess(candidate);
        else
            worker = new CheckingProcess(*m_pool.begin()->second, candidate);
        m_pool[candidate] = worker;
    }
}

void Checking::OnDiscoveryRunning(bool running) {
    Toolkit::MutexLocker lock(m_lock);
    if (running) {
        // The ids are copied first, because DispatchJob works on m_jobs itself and must not do so
        // during the loop over it.
        std::vector<unsigned short> ports;
        for (auto& job : m_jobs) {
            job.second->AddCheckingOperationListener(Self());
            ports.push_back(job.first);
        }
        for (unsigned short port : ports) DispatchJob(port);
        return;
    }
    // Destroying the workers stops their threads, so this comes before the jobs lose their
    // listeners and are dropped.
    m_pool.clear();
    for (auto& job : m_jobs) job.second->RemoveCheckingOperationListener(Self());
    // A job left here could never run again (its queue went with the pool):
    // the next start dispatches its ports afresh.
    m_jobs.clear();
}

// Shortens the wait by changing the period of the existing jobs; no probe runs on the calling
// thread.
void Checking::RefreshNeeded() {
    Toolkit::MutexLocker lock(m_lock);
    for (auto& job : m_jobs) job.second->SetPeriodicity(CheckingOperation::FastPeriod());
}

size_t Checking::GetWorkerCount() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_pool.size();
}

size_t Checking::GetJobCount() const {
    Toolkit::MutexLocker lock(m_lock);
    return m_jobs.size();
}

// The result 0 covers two cases: the port has no job, or its job is not pinned.
unsigned int Checking::GetJobWorker(unsigned short port) const {
    Toolkit::MutexLocker lock(m_lock);
    auto it = m_jobs.find(port);
    return it == m_jobs.end() ? 0 : it->second->GetWorkingThreadId();
}

}  // namespace Detection
