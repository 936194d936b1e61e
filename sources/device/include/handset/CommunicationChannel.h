#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "atcore/Channel.h"
#include "handset/CommunicationJob.h"
#include "handset/Parameters.h"
#include "portscan/Port.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/Thread.h"

namespace Devices {

class CommunicationChannel;

// The job queues of one device, shared by all its channels, with the channel
// mutex that serialises queue and slot handling.
class ChannelQueues {
public:
    using Queue = std::list<Toolkit::smart_ptr<CommunicationJob>>;

    Queue priority;
    Queue normal;
    Toolkit::Mutex mutex;                       // recursive; the channel mutex
    std::vector<CommunicationChannel*> channels;  // the live channels, under `mutex`

    std::shared_ptr<JobWaker> waker{std::make_shared<JobWaker>()};
};

// A worker thread of one device that runs the device's jobs on its slots (the
// ports of one multiplex group). It keeps one port open while the jobs fit it
// and turns the modem's echo off each time it opens an AT port.
class CommunicationChannel : public Toolkit::Thread {
public:
    // An idle worker sleeps until it is woken (a job queued, reset, cancelled or
    // put back) or the next periodic job it can run falls due, and at most this long.
    static constexpr unsigned int c_idlePollMs = 1000;
    // Pause after a job, cut short when another job is queued.
    static constexpr unsigned int c_afterJobPauseMs = 10;
    // After a port that would not open, periodic jobs wait before the next try:
    // from the first to the last, doubling; back to none once a port opens.
    static constexpr unsigned int c_firstOpenBackoffMs = 10;
    static constexpr unsigned int c_lastOpenBackoffMs = 1000;

    CommunicationChannel(const Parameters& parameters, Toolkit::smart_ptr<ProtocolEventsManager> events);
    // Shares the queues and the mutex of `other` (another multiplex group of the same device).
    CommunicationChannel(const Parameters& parameters, const CommunicationChannel& other,
                         Toolkit::smart_ptr<ProtocolEventsManager> events);
    // Cancels the running job's I/O, stops the worker, closes and releases the
    // open port, and ends the queued jobs that no remaining channel can serve.
    ~CommunicationChannel() override;

    // Queues the job when a slot covers it; false, queuing nothing, otherwise.
    bool AddOperation(Toolkit::smart_ptr<CommunicationJob> job, bool priority);
    bool IsOperationSupported(const Toolkit::smart_ptr<CommunicationJob>& job) const;
    Detection::Features GetFeatures() const;
    bool HasSlots() const;
    // False when the channel had a slot for the port already (it is replaced).
    bool CreateSlot(unsigned short port, Detection::Features features);
    // False when there was no slot for the port. Queued one-shot jobs that no
    // slot of the device covers any more are ended at once, unrun.
    bool RemoveSlot(unsigned short port);

    // Cancels `job` when this channel runs or will run it: one not started
    // yet never runs, a running one's reads and writes end at once (its port
    // is opened afresh for the next job).
    void CancelJob(Toolkit::smart_ptr<CommunicationJob> job);

    Toolkit::smart_ptr<CommunicationSlot> GetCurrentSlot() const;
    // The class name of the job the worker runs now; empty when it runs none.
    std::string RunningJobName() const;

protected:
    bool BeforeOperation(Toolkit::smart_ptr<CommunicationJob> job);
    void AfterOperation(Toolkit::smart_ptr<CommunicationJob> job);
    int DoWork() override;

private:
    void Register();
    // The next job of `queue` that may run now; otherwise lowers `wait` to the
    // time until a periodic job of this channel falls due.
    bool Take(ChannelQueues::Queue& queue, Toolkit::smart_ptr<CommunicationJob>& out, unsigned int& wait);
    bool Covers(const CommunicationJob& job) const;
    void RunJob(CommunicationJob& job);
    // Under the mutex: no covering port could be opened for a job.
    void OpenFailed();
    void CloseCurrentSlot(bool close);
    void SendEchoOff(CommunicationSlot& slot);
    // Under the mutex: ends the queued jobs that no live channel covers; periodic
    // ones only when no channel with a slot is left (one may come back with a
    // new port).
    void EndUncoveredJobs();

    const Parameters& m_parameters;
    Toolkit::smart_ptr<ProtocolEventsManager> m_events;
    Toolkit::smart_ptr<ChannelQueues> m_queues;
    Toolkit::smart_ptr<CommunicationSlot> m_current;
    Toolkit::smart_ptr<CommunicationJob> m_running;  // the job this channel's worker runs, under the mutex
    std::list<Toolkit::smart_ptr<CommunicationSlot>> m_slots;
    std::atomic<bool> m_stop{false};
    // Under the mutex: the current wait after a failed open (0: none) and the
    // tick before which this channel takes no periodic job.
    unsigned int m_openBackoffMs = 0;
    uint32_t m_openRetryTick = 0;
};

}  // namespace Devices
