#include "handset/CommunicationChannel.h"

#include <algorithm>
#include <chrono>
#include <typeinfo>

#include "handset/ProtocolEvents.h"
#include "toolkit/Assert.h"
#include "toolkit/BenchKnobs.h"
#include "toolkit/ClassName.h"
#include "toolkit/Logger.h"
#include "toolkit/RegExp.h"

namespace Devices {

CommunicationChannel::CommunicationChannel(const Parameters& parameters,
                                           Toolkit::smart_ptr<ProtocolEventsManager> events)
    : m_parameters(parameters), m_events(events), m_queues(new ChannelQueues()) {
    Register();
}

CommunicationChannel::CommunicationChannel(const Parameters& parameters, const CommunicationChannel& other,
                                           Toolkit::smart_ptr<ProtocolEventsManager> events)
    : m_parameters(parameters), m_events(events), m_queues(other.m_queues) {
    Register();
}

void CommunicationChannel::Register() {
    {
        Toolkit::MutexLocker lock(m_queues->mutex);
        m_queues->channels.push_back(this);
    }
    const bool started = Run();
    Toolkit::ASSERT(started);
    (void)started;
}

CommunicationChannel::~CommunicationChannel() {
    // No new job is taken from here on; the running one's reads and writes end at once.
    m_stop = true;
    Toolkit::smart_ptr<CommunicationJob> oneShot;
    {
        Toolkit::MutexLocker lock(m_queues->mutex);
        if (m_current.IsValid() && m_current->transport.IsValid()) m_current->transport->CancelIO();
        if (m_running.IsValid() && m_running->GetPeriodicity() == 0) oneShot = m_running;
    }
    // A one-shot job may keep its port for as long as it runs (a data call
    // does, without reading through the transport): it is told to stop. A
    // periodic one keeps its place for the device's other channels.
    if (oneShot.IsValid()) oneShot->CancelOperation();
    m_queues->waker->Wake();
    Thread::Wait();

    Toolkit::MutexLocker lock(m_queues->mutex);
    CloseCurrentSlot(true);
    auto& channels = m_queues->channels;
    channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
    EndUncoveredJobs();
}

bool CommunicationChannel::Covers(const CommunicationJob& job) const {
    const Detection::Features needed = job.GetFeatures();
    for (const auto& slot : m_slots) {
        if (slot->Covers(needed)) return true;
    }
    return false;
}

bool CommunicationChannel::AddOperation(Toolkit::smart_ptr<CommunicationJob> job, bool priority) {
    if (!job.IsValid()) return false;
    {
        Toolkit::MutexLocker lock(m_queues->mutex);
        if (!Covers(*job)) return false;
        job->SetWaker(m_queues->waker);
        (priority ? m_queues->priority : m_queues->normal).push_back(job);
    }
    m_queues->waker->Wake();
    return true;
}

bool CommunicationChannel::IsOperationSupported(const Toolkit::smart_ptr<CommunicationJob>& job) const {
    Toolkit::MutexLocker lock(m_queues->mutex);
    return job.IsValid() && Covers(*job);
}

Detection::Features CommunicationChannel::GetFeatures() const {
    Toolkit::MutexLocker lock(m_queues->mutex);
    Detection::Features features = 0;
    for (const auto& slot : m_slots) features |= slot->features;
    return features;
}

bool CommunicationChannel::HasSlots() const {
    Toolkit::MutexLocker lock(m_queues->mutex);
    return !m_slots.empty();
}

void CommunicationChannel::CancelJob(Toolkit::smart_ptr<CommunicationJob> job) {
    if (!job.IsValid()) return;
    Toolkit::MutexLocker lock(m_queues->mutex);
    // Under the mutex: taken and not yet prepared, the job is seen cancelled
    // by BeforeOperation; prepared, it runs on the current slot.
    job->CancelOperation();
    if (m_running.Get() == job.Get() && m_current.IsValid() && m_current->transport.IsValid())
        m_current->transport->CancelIO();
}

Toolkit::smart_ptr<CommunicationSlot> CommunicationChannel::GetCurrentSlot() const {
    Toolkit::MutexLocker lock(m_queues->mutex);
    return m_current;
}

std::string CommunicationChannel::RunningJobName() const {
    Toolkit::MutexLocker lock(m_queues->mutex);
    return m_running.IsValid() ? Toolkit::ClassName(typeid(*m_running)) : std::string();
}

bool CommunicationChannel::CreateSlot(unsigned short port, Detection::Features features) {
    Toolkit::MutexLocker lock(m_queues->mutex);
    bool fresh = true;
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        if ((*it)->port == port) {
            m_slots.erase(it);
            fresh = false;
            break;
        }
    }
    Toolkit::smart_ptr<CommunicationSlot> slot(new CommunicationSlot());
    slot->port = port;
    slot->features = features;
    {
        Detection::PortLocker locker(port, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> record = locker.GetPort();
        Toolkit::ASSERT(record.IsValid());
        if (record.IsValid()) {
            slot->transport = record->GetTransport();
            slot->path = record->status.devicePath;
            slot->secondText = record->status.extraText1;
            slot->thirdText = record->status.extraText2;
            slot->releaseAfterJob = record->info.forcerecheck;
            slot->protocolEvents = record->info.protocolevents;
        }
    }
    TK_LOG(2, L"Creating slot for port: " << static_cast<unsigned int>(port) << L" f: " << features << L" p: "
                                          << slot->path << L"n: " << slot->secondText);
    m_slots.push_back(slot);
    m_openBackoffMs = 0;      // a port that comes back is tried at once
    m_queues->waker->Wake();  // queued jobs this channel could not run before may fit now
    return fresh;
}

bool CommunicationChannel::RemoveSlot(unsigned short port) {
    Toolkit::MutexLocker lock(m_queues->mutex);
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        if ((*it)->port == port) {
            m_slots.erase(it);
            EndUncoveredJobs();
            return true;
        }
    }
    return false;
}

void CommunicationChannel::EndUncoveredJobs() {
    const auto& channels = m_queues->channels;
    // A channel without a slot is on its way out (a lost port's, still ending
    // its running job): it will never run a job again, nor keep one waiting
    // (a store's destructor waits for its jobs to be let go).
    bool last = true;
    for (CommunicationChannel* channel : channels) last = last && channel->m_slots.empty();
    for (ChannelQueues::Queue* queue : {&m_queues->priority, &m_queues->normal}) {
        for (auto it = queue->begin(); it != queue->end();) {
            const CommunicationJob& job = **it;
            bool covered = false;
            for (CommunicationChannel* channel : channels) covered = covered || channel->Covers(job);
            if (covered || (!last && job.GetPeriodicity() != 0)) {
                ++it;
                continue;
            }
            // Ended unrun: its results keep the values that say nothing was done.
            Toolkit::smart_ptr<CommunicationJob> ended = *it;
            it = queue->erase(it);
            ended->SendOperationEnded();
        }
    }
}

bool CommunicationChannel::Take(ChannelQueues::Queue& queue, Toolkit::smart_ptr<CommunicationJob>& out,
                                unsigned int& wait) {
    Toolkit::MutexLocker lock(m_queues->mutex);
    if (m_stop) return false;
    const uint32_t now = Toolkit::GetTickCount();
    const int32_t backoffLeft = m_openBackoffMs == 0 ? 0 : static_cast<int32_t>(m_openRetryTick - now);
    for (size_t n = queue.size(); n > 0; --n) {
        Toolkit::smart_ptr<CommunicationJob>& job = queue.front();
        if (job->IsOperationCanceled()) {
            queue.pop_front();
            continue;
        }
        if (Covers(*job)) {
            const unsigned int period = job->GetPeriodicity();
            const uint32_t last = job->GetLastOperationDate();
            if (period != 0 && backoffLeft > 0) {
                // A port would not open lately: periodic jobs wait for the next try.
                wait = std::min<unsigned int>(wait, static_cast<unsigned int>(backoffLeft));
            } else if (period == 0 || last == 0 || Toolkit::IsOperationDue(last, period, now)) {
                out = job;
                m_running = job;
                queue.pop_front();
                return true;
            } else {
                // Due once strictly more than `period` ms have passed since `last`.
                const uint32_t elapsed = now - last;
                wait = std::min<unsigned int>(wait, period - elapsed + 1);
            }
        }
        // Another channel's job, or a periodic one not yet due.
        queue.splice(queue.end(), queue, queue.begin());
    }
    return false;
}

int CommunicationChannel::DoWork() {
    // The last job is held until the next search, so a finished job lives at
    // least until the worker looks for the next one.
    Toolkit::smart_ptr<CommunicationJob> job;
    while (!m_stop) {
        job = Toolkit::smart_ptr<CommunicationJob>();
        const uint64_t seen = m_queues->waker->Generation();
        unsigned int wait = Toolkit::BenchPollMs(c_idlePollMs);
        const bool fromPriority = Take(m_queues->priority, job, wait);
        if (!fromPriority && !Take(m_queues->normal, job, wait)) {
            m_queues->waker->WaitForWork(seen, wait, m_stop);
            continue;
        }
        job->SendOperationStarted();
        if (BeforeOperation(job)) {
            RunJob(*job);
            job->UpdateLastOperationDate();
        }
        AfterOperation(job);
        {
            Toolkit::MutexLocker lock(m_queues->mutex);
            m_running = Toolkit::smart_ptr<CommunicationJob>();
        }
        const uint64_t afterJob = m_queues->waker->Generation();
        job->SendOperationEnded();
        // Put back without waking the others: this worker sees it at its next
        // scan and sleeps until it is due.
        if (job->GetPeriodicity() != 0 && !job->IsOperationCanceled()) {
            Toolkit::MutexLocker lock(m_queues->mutex);
            (fromPriority ? m_queues->priority : m_queues->normal).push_back(job);
        }
        m_queues->waker->WaitForWork(afterJob, c_afterJobPauseMs, m_stop);
    }
    return 0;
}

void CommunicationChannel::RunJob(CommunicationJob& job) {
    // A fault of the model's data (a reply pattern that does not compile) fails
    // that job alone; the worker goes on with the next.
    try {
        job.DoOperation();
    } catch (Toolkit::smart_ptr<Toolkit::RegExpException>& e) {
        TK_LOG(0, L"Job failed, malformed pattern in the device database: " << e->message());
    } catch (std::exception& e) {
        TK_LOG(0, L"Job failed: " << e.what());
    }
}

void CommunicationChannel::OpenFailed() {
    m_openBackoffMs = m_openBackoffMs == 0 ? c_firstOpenBackoffMs : std::min(2 * m_openBackoffMs, c_lastOpenBackoffMs);
    m_openRetryTick = Toolkit::GetTickCount() + m_openBackoffMs;
}

void CommunicationChannel::CloseCurrentSlot(bool close) {
    if (!m_current.IsValid()) return;
    if (close && m_current->transport.IsValid()) m_current->transport->Close();
    Toolkit::smart_ptr<Detection::PortManager> ports = Detection::PortManager::GetInstance();
    if (ports.IsValid()) ports->ReleasePortAccess(m_current->port);
    m_current = Toolkit::smart_ptr<CommunicationSlot>();
}

void CommunicationChannel::SendEchoOff(CommunicationSlot& slot) {
    Toolkit::smart_ptr<ComCore::ATCommand> command = m_parameters.GetAtCmdSettings().GetCommand(ATE0Q0);
    if (!command.IsValid()) return;
    ComCore::ATProtocol protocol(m_parameters.GetCommunicationSettings().GetATProtocolConfiguration());
    protocol.SetParent(slot.transport);
    // Codes waiting on the port, or sent meanwhile, are read here: on a port
    // that carries events they go where a job's would, or they are lost.
    const bool events = slot.protocolEvents && m_events.IsValid();
    if (events) protocol.AddListener(m_events.StaticCast<ComCore::IProtocolEvent>());
    if (protocol.Open()) {
        protocol.SendCommand(*command);
        protocol.Close();
    }
    if (events) protocol.RemoveListener(m_events.StaticCast<ComCore::IProtocolEvent>());
}

bool CommunicationChannel::BeforeOperation(Toolkit::smart_ptr<CommunicationJob> job) {
    Toolkit::MutexLocker lock(m_queues->mutex);
    // Cancelled since it was taken (CancelJob): opening a port for it would
    // undo the cancellation of the port's reads and writes.
    if (job->IsOperationCanceled()) {
        job->Detach(m_events);
        return false;
    }
    const Detection::Features needed = job->GetFeatures();
    if (m_current.IsValid() && m_current->Covers(needed)) {
        job->Attach(m_current, m_events);
        return true;
    }
    CloseCurrentSlot(true);

    Toolkit::smart_ptr<Detection::PortManager> ports = Detection::PortManager::GetInstance();
    const unsigned int timeout = m_parameters.GetCommunicationSettings().GetPortAccessTimeout();
    for (auto& slot : m_slots) {
        if (!slot->Covers(needed) || !ports.IsValid()) continue;
        if (!ports->RequestPortAccess(slot->port, timeout)) continue;
        if (slot->transport.IsValid() && !slot->transport->Open()) {
            ports->ReleasePortAccess(slot->port);
            continue;
        }
        m_current = slot;
        m_openBackoffMs = 0;
        job->Attach(slot, m_events);
        if (slot->Covers(ATCommunicationJob::c_atFeature)) SendEchoOff(*slot);
        return true;
    }
    job->Detach(m_events);
    OpenFailed();
    return false;
}

void CommunicationChannel::AfterOperation(Toolkit::smart_ptr<CommunicationJob> job) {
    Toolkit::MutexLocker lock(m_queues->mutex);
    job->Detach(m_events);
    if (!m_current.IsValid() || !m_current->transport.IsValid()) return;
    const ComCore::CommunicationErrorCode error = m_current->transport->GetLastError().GetError();
    // A job that is not an AT one may have handed the port to another program
    // (wvdial resets the modem and turns its echo on): the next AT job opens
    // the port afresh, which turns the echo off again. An echoed SMS text was
    // taken for the modem's answer, and every send after a connection failed.
    const bool handedOver = (job->GetFeatures() & ATCommunicationJob::c_atFeature) == 0;
    if (error != ComCore::NoError || m_current->releaseAfterJob || handedOver)
        CloseCurrentSlot(error != ComCore::OpenFailed);
}

}  // namespace Devices
