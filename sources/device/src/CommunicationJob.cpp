/*
 * Links jobs to the worker that runs them and to the slot whose transport they use. Resetting or
 * cancelling a job updates the base operation first, then wakes the waiting worker through a
 * shared JobWaker. Attach ties the job's protocol to a slot and Detach undoes the slot and
 * listener; AT jobs build their protocol on construction, so it exists before either call.
 */
#include "handset/CommunicationJob.h"

#include "handset/CommunicationChannel.h"
#include "handset/ProtocolEvents.h"
#include "handset/Settings.h"
#include <chrono>

#include "toolkit/Assert.h"

namespace Devices {

void JobWaker::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
    }
    m_wake.notify_all();
}

uint64_t JobWaker::Generation() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

// Pass a generation read before looking for work: if it was 4 and a Wake made it 5 meanwhile, the
// wait returns at once instead of losing that wake. Setting stop notifies nobody, so without a
// Wake it may go unseen until ms runs out.
void JobWaker::WaitForWork(uint64_t seen, unsigned int ms, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_generation != seen || stop.load(); });
}

void CommunicationJob::ResetLastOperationDate() {
    Toolkit::BackgroundOperation::ResetLastOperationDate();
    // The local shared_ptr keeps the waker alive through Wake even if SetWaker replaces it on
    // another thread.
    if (std::shared_ptr<JobWaker> waker = std::atomic_load(&m_waker)) waker->Wake();
}

void CommunicationJob::CancelOperation() {
    Toolkit::BackgroundOperation::CancelOperation();
    if (std::shared_ptr<JobWaker> waker = std::atomic_load(&m_waker)) waker->Wake();
}

void CommunicationJob::SetWaker(std::shared_ptr<JobWaker> waker) { std::atomic_store(&m_waker, waker); }

CommunicationJob::CommunicationJob(unsigned int periodicity) : Toolkit::BackgroundOperation(periodicity) {}

CommunicationJob::~CommunicationJob() = default;

void CommunicationJob::Attach(Toolkit::smart_ptr<CommunicationSlot> slot,
                              Toolkit::smart_ptr<ProtocolEventsManager> events) {
    Toolkit::ASSERT(slot.IsValid() && slot->port != 0);
    m_slot = slot;
    // A job without a protocol still keeps its slot.
    if (!m_protocol.IsValid()) return;
    if (slot.IsValid()) m_protocol->SetParent(slot->transport);
    if (events.IsValid() && slot.IsValid() && slot->protocolEvents)
        m_protocol->AddListener(events.StaticCast<ComCore::IProtocolEvent>());
}

void CommunicationJob::Detach(Toolkit::smart_ptr<ProtocolEventsManager> events) {
    m_slot = Toolkit::smart_ptr<CommunicationSlot>();
    // Requested even if Attach added no listener, as the slot's flag is no longer at hand.
    if (m_protocol.IsValid() && events.IsValid())
        m_protocol->RemoveListener(events.StaticCast<ComCore::IProtocolEvent>());
}

ATCommunicationJob::ATCommunicationJob(const CommunicationSettings& settings, Detection::Features features,
                                       unsigned int periodicity)
    : CommunicationJob(periodicity), m_features(features | c_atFeature) {
    Initialize(settings);
}

ATCommunicationJob::ATCommunicationJob(const CommunicationSettings& settings, unsigned int periodicity)
    : CommunicationJob(periodicity), m_features(c_atFeature) {
    Initialize(settings);
}

void ATCommunicationJob::Initialize(const CommunicationSettings& settings) {
    m_atProtocol = new ComCore::ATProtocol(settings.GetATProtocolConfiguration());
    SetProtocol(m_atProtocol.StaticCast<ComCore::IProtocol>());
}

}  // namespace Devices
