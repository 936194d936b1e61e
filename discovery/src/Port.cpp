/*
 * Keeps the table of ports and two separate kinds of exclusion for each entry. Lock and Unlock,
 * wrapped by PortLocker, guard the entry's data, while RequestPortAccess and ReleasePortAccess
 * pass around one access token per port in order of arrival. FindFreePortInRange gives a device
 * path an id, and Port::GetTransport builds the transport that fits the entry.
 */
#include "portscan/Port.h"

#include "atcore/NdisTransport.h"
#include "atcore/SerialTransport.h"
#include "toolkit/InstanceSlot.h"

#include <chrono>

namespace Detection {

// Both ends are included. Id 0 lies in neither range, which lets FindFreePortInRange return 0 for
// "none".
const PortRange PortManager::ComPortsRange = {1, 499};
const PortRange PortManager::UserPortsRange = {500, 899};
const uint16_t PortManager::c_nPortCount;
Toolkit::smart_ptr<PortManager>* PortManager::s_pInstance = nullptr;

Toolkit::smart_ptr<ComCore::ITransport> Port::GetTransport() const {
    switch (info.transport) {
        case TransportSerial:
            return ComCore::SerialTransport::CreateInstance(status.devicePath, info.serialConfiguration);
        case TransportNdis:
            return ComCore::NdisTransport::CreateInstance(status.devicePath);
        case TransportNull:
            return Toolkit::smart_ptr<ComCore::ITransport>(new ComCore::NullTransport(status.devicePath));
        default:
            // A transport kind not listed above gives an empty handle, so callers must test the
            // result.
            return Toolkit::smart_ptr<ComCore::ITransport>();
    }
}

bool Port::RequestAccess(unsigned timeout) const {
    return PortManager::GetInstance()->RequestPortAccess(id, timeout);
}

void Port::ReleaseAccess() const { PortManager::GetInstance()->ReleasePortAccess(id); }

void PortManager::CreateInstance() {
    if (!Toolkit::IsInstalled(s_pInstance))
        Toolkit::InstallInstance(s_pInstance, new Toolkit::smart_ptr<PortManager>(new PortManager));
}

Toolkit::smart_ptr<PortManager> PortManager::GetInstance() { return Toolkit::CopyInstance(s_pInstance); }

void PortManager::ReleaseInstance() {
    delete Toolkit::TakeInstance(s_pInstance);
}

PortManager::PortManager() {
    m_ports.resize(c_nPortCount);
    for (uint16_t i = 0; i < c_nPortCount; ++i) {
        PortData& d = m_ports[i];
        d.access = new Toolkit::EventObject(true, true);
        d.lock = new Toolkit::Mutex(false);
        d.port = new Port;
        d.port->id = i;
    }
}

PortManager::~PortManager() = default;

// A valid handle means the entry is locked and needs an Unlock. An empty one means a bad id or a
// timeout, and there is nothing to unlock.
Toolkit::smart_ptr<Port> PortManager::Lock(uint16_t id, unsigned timeout) {
    if (id >= c_nPortCount) return Toolkit::smart_ptr<Port>();
    if (!m_ports[id].lock->Lock(timeout)) return Toolkit::smart_ptr<Port>();
    return m_ports[id].port;
}

void PortManager::Unlock(uint16_t id) {
    if (id < c_nPortCount) m_ports[id].lock->Unlock();
}

bool PortManager::RequestPortAccess(uint16_t id, unsigned timeout) {
    if (id >= c_nPortCount) return false;
    Toolkit::EventObject& token = *m_ports[id].access;
    std::unique_lock<std::mutex> lock(m_accessMutex);
    auto line = m_accessLines.find(id);
    // The token is taken directly only when nobody is in line; otherwise a newcomer could overtake
    // those waiting.
    if (line == m_accessLines.end() && token.Wait(0)) return true;
    // A zero timeout is a plain try and never joins the line.
    if (timeout == 0) return false;
    const uint64_t ticket = ++m_lastTicket;
    m_accessLines[id].push_back(ticket);
    // Lines are only erased by their last waiter, under this lock.
    std::deque<uint64_t>& mine = m_accessLines[id];
    // The order of the two tests matters, because Wait(0) takes the token. With tickets 7 and 8 in
    // line, a release wakes both, but only 7 may try; 8 sleeps on until 7 has left the line and
    // the token is back.
    const auto turn = [&] { return mine.front() == ticket && token.Wait(0); };
    bool taken = true;
    if (timeout == Toolkit::INFINITE_TIMEOUT)
        m_accessChanged.wait(lock, turn);
    else
        taken = m_accessChanged.wait_for(lock, std::chrono::milliseconds(timeout), turn);
    // Searched by ticket, because a waiter that timed out may stand anywhere in the line.
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        if (*it != ticket) continue;
        mine.erase(it);
        break;
    }
    // A leftover empty line would close the direct path above, and later tries with a zero timeout
    // would fail even with the token free.
    if (mine.empty()) m_accessLines.erase(id);
    // The next in line may take a token given back while this one waited.
    lock.unlock();
    m_accessChanged.notify_all();
    return taken;
}

void PortManager::ReleasePortAccess(uint16_t id) {
    if (id >= c_nPortCount) return;
    {
        std::lock_guard<std::mutex> lock(m_accessMutex);
        m_ports[id].access->Signal();
    }
    // One condition variable serves all ports, so waking a single thread might pick one that
    // cannot go on.
    m_accessChanged.notify_all();
}

size_t PortManager::GetAccessWaiters(uint16_t id) {
    std::lock_guard<std::mutex> lock(m_accessMutex);
    auto it = m_accessLines.find(id);
    return it == m_accessLines.end() ? 0 : it->second.size();
}

uint16_t PortManager::FindFreePortInRange(const PortRange& range, const TString<wchar_t>& instancePath) {
    // The id that last served this instance path, so a replugged device keeps its ids.
    for (unsigned id = range.first; id <= range.last; ++id) {
        // Waits without limit, since skipping a locked entry could miss the device's old id. The
        // second pass only wants a free entry and skips busy ones.
        PortLocker locker(static_cast<uint16_t>(id), Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Port> port = locker.GetPort();
        if (!port.IsValid()) continue;
        if (port->status.instancePath.compareNoCase(instancePath) == 0) {
            port->status.seen = true;
            return port->id;
        }
    }
    for (unsigned id = range.first; id <= range.last; ++id) {
        PortLocker locker(static_cast<uint16_t>(id), 0);
        Toolkit::smart_ptr<Port> port = locker.GetPort();
        if (!port.IsValid()) continue;
        // An id that is seen but not present has already been handed out. With 500 present and 501
        // seen, the next new device in the user range gets 502.
        if (!port->status.present && !port->status.seen) {
            port->status.seen = true;
            return port->id;
        }
    }
    return 0;
}

bool PortManager::IsPortInRange(uint16_t id, const PortRange& range) { return range.first <= id && id <= range.last; }

PortLocker::PortLocker(uint16_t id, unsigned timeout) : m_port(PortManager::GetInstance()->Lock(id, timeout)) {}

PortLocker::~PortLocker() {
    // After a failed Lock the handle is empty, and an Unlock would release a lock this object
    // never got.
    if (m_port.IsValid()) PortManager::GetInstance()->Unlock(m_port->id);
    m_port = Toolkit::smart_ptr<Port>();
}

}  // namespace Detection
