/*
 * Passes a protocol's channel calls on to its parent, which may be a transport or another
 * protocol, so that protocols can be stacked. Open, Close, Read and Write go one level at a time,
 * and a parent's failure leaves this layer's own error code behind. Unsolicited replies take the
 * same path and are announced by the last protocol in the chain.
 */
#include "atcore/Protocol.h"

namespace ComCore {

void IProtocol::SetParent(Toolkit::smart_ptr<ITransport> parent) { m_parent = parent.StaticCast<IChannel>(); }

void IProtocol::SetParent(Toolkit::smart_ptr<IProtocol> parent) { m_parent = parent.StaticCast<IChannel>(); }

// Walks the parents until one is a transport; a missing parent, or one of neither kind, gives
// null.
ITransport* IProtocol::GetTransport() const {
    IChannel* channel = m_parent.Get();
    while (channel != nullptr) {
        if (auto* transport = dynamic_cast<ITransport*>(channel)) return transport;
        auto* protocol = dynamic_cast<IProtocol*>(channel);
        if (protocol == nullptr) return nullptr;
        channel = protocol->m_parent.Get();
    }
    return nullptr;
}

bool IProtocol::Open() {
    if (m_parent.IsValid() && m_parent->Open()) return true;
    m_lastError.SetError(OpenFailed);
    return false;
}

bool IProtocol::Close() {
    if (m_parent.IsValid() && m_parent->Close()) return true;
    m_lastError.SetError(CloseFailed);
    return false;
}

bool IProtocol::Write(unsigned char const* data, unsigned length, unsigned timeout) {
    if (!m_parent.IsValid()) return false;
    if (m_parent->Write(data, length, timeout)) return true;
    m_lastError.SetError(ChannelFailure);
    return false;
}

bool IProtocol::Read(unsigned char* buffer, unsigned length, unsigned& count, unsigned timeout) {
    if (!m_parent.IsValid()) {
        count = 0;
        return false;
    }
    if (m_parent->Read(buffer, length, count, timeout)) return true;
    m_lastError.SetError(ChannelFailure);
    return false;
}

void IProtocol::ForwardOrSendUnsolicitedReplyEvent(UnsolicitedReply& reply) {
    // Only the protocol whose parent is no protocol notifies, so listeners on the layers above it
    // hear nothing.
    if (auto* parent = dynamic_cast<IProtocol*>(m_parent.Get())) {
        parent->ForwardOrSendUnsolicitedReplyEvent(reply);
        return;
    }
    Notify([&reply](Toolkit::smart_ptr<IProtocolEvent>& listener) { listener->OnUnsolicitedReply(reply); });
}

}  // namespace ComCore
