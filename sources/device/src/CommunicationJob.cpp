#include "handset/CommunicationJob.h"

#include "handset/CommunicationChannel.h"
#include "handset/ProtocolEvents.h"
#include "handset/Settings.h"
#include "toolkit/Assert.h"

namespace Devices {

CommunicationJob::CommunicationJob(unsigned int periodicity) : Toolkit::BackgroundOperation(periodicity) {}

CommunicationJob::~CommunicationJob() = default;

void CommunicationJob::Attach(Toolkit::smart_ptr<CommunicationSlot> slot,
                              Toolkit::smart_ptr<ProtocolEventsManager> events) {
    Toolkit::ASSERT(slot.IsValid() && slot->port != 0);
    m_slot = slot;
    if (!m_protocol.IsValid()) return;
    if (slot.IsValid()) m_protocol->SetParent(slot->transport);
    if (events.IsValid() && slot.IsValid() && slot->protocolEvents)
        m_protocol->AddListener(events.StaticCast<ComCore::IProtocolEvent>());
}

void CommunicationJob::Detach(Toolkit::smart_ptr<ProtocolEventsManager> events) {
    m_slot = Toolkit::smart_ptr<CommunicationSlot>();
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
