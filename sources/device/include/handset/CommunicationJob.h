#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "atcore/ATProtocol.h"
#include "atcore/Protocol.h"
#include "portscan/Port.h"
#include "toolkit/BackgroundOperation.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

class CommunicationSettings;
class ProtocolEventsManager;

// One port of a device as its channel uses it.
class CommunicationSlot {
public:
    Detection::Features features = 0;  // the model's features masked by the port's
    uint16_t port = 0;
    TString<wchar_t> path;
    TString<wchar_t> secondText;
    TString<wchar_t> thirdText;
    Toolkit::smart_ptr<ComCore::ITransport> transport;
    bool releaseAfterJob = false;  // closed and released after every job
    bool protocolEvents = false;   // its unsolicited replies go to the device's events manager

    bool Covers(Detection::Features needed) const { return (features & needed) == needed; }
};

// Wakes the idle workers that serve one device's queues: when a job is queued
// or becomes due, and when a worker stops.
class JobWaker {
public:
    void Wake();
    uint64_t Generation();
    // Waits at most `ms` unless the generation moved past `seen` or `stop` is set.
    void WaitForWork(uint64_t seen, unsigned int ms, const std::atomic<bool>& stop);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    uint64_t m_generation = 0;
};

// The one unit of work that reaches a modem: queued on a device, run by one of
// its channels on a port whose features cover GetFeatures(). Results live in
// the derived job's own fields, read after Wait().
class CommunicationJob : public Toolkit::BackgroundOperation {
public:
    explicit CommunicationJob(unsigned int periodicity);
    ~CommunicationJob() override;

    virtual Detection::Features GetFeatures() const = 0;

    // By the channel, under its mutex, once a slot is prepared for a run: the
    // job's protocol speaks through the slot's transport, and unsolicited
    // replies of a port that carries them go to `events`.
    void Attach(Toolkit::smart_ptr<CommunicationSlot> slot, Toolkit::smart_ptr<ProtocolEventsManager> events);
    // After every run, and when no slot could be prepared.
    void Detach(Toolkit::smart_ptr<ProtocolEventsManager> events);

    // The slot of the current run; empty outside a run.
    Toolkit::smart_ptr<CommunicationSlot> GetCommunicationSlot() const { return m_slot; }
    Toolkit::smart_ptr<ComCore::IProtocol> GetProtocol() const { return m_protocol; }

    // As the base's, and the workers of the queue holding the job look at it
    // at once: a reset job runs at their next turn, a cancelled one is dropped.
    void ResetLastOperationDate();
    void CancelOperation();
    // By the channel that queues the job.
    void SetWaker(std::shared_ptr<JobWaker> waker);

protected:
    void SetProtocol(Toolkit::smart_ptr<ComCore::IProtocol> protocol) { m_protocol = protocol; }

private:
    Toolkit::smart_ptr<ComCore::IProtocol> m_protocol;
    Toolkit::smart_ptr<CommunicationSlot> m_slot;
    std::shared_ptr<JobWaker> m_waker;  // read and written atomically
};

// A job that talks AT commands through its own AT engine, kept across runs.
// It always needs the AT-command capability (0x10000).
class ATCommunicationJob : public CommunicationJob {
public:
    static constexpr Detection::Features c_atFeature = 0x10000;

    ATCommunicationJob(const CommunicationSettings& settings, Detection::Features features, unsigned int periodicity);
    ATCommunicationJob(const CommunicationSettings& settings, unsigned int periodicity);

    Detection::Features GetFeatures() const override { return m_features; }
    Toolkit::smart_ptr<ComCore::ATProtocol> GetATProtocol() const { return m_atProtocol; }

protected:
    void Initialize(const CommunicationSettings& settings);

private:
    Detection::Features m_features;
    Toolkit::smart_ptr<ComCore::ATProtocol> m_atProtocol;
};

}  // namespace Devices
