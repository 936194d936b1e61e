/*
 * Keeps one connection module for each modem present, starts and ends its connection, and passes
 * its statuses on to the windows and to registered listeners. Finding a modem makes an entry in
 * m_connections and may connect it automatically; losing it marks the entry and ends the
 * connection on a separate thread. m_operationLock puts connects and disconnects one after the
 * other, m_mapLock guards the map and m_listenerLock the listeners. The map lock is taken inside
 * the operation lock, never the other way round.
 */
#include "connectui/ICControler.h"

#include <algorithm>

#include "connectui/CPControler.h"
#include "connectui/IConnectSettings.h"
#include "connectui/UsageFigures.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "handset/Operator.h"

namespace UIIConnect {

UIKIT_SINGLETON_DEFINE(ICControler)

const wxEventType ICControler::EVT_CONNECTION_STATUS = wxNewEventType();

namespace {

const Detection::Features c_dataFeature = 0x1;

// Missing settings count as a refusal. The setting is read at each call, so a change applies to
// the next connection.
bool RoamingAllowed() {
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    return settings.IsValid() && settings->IsConnectionInRoamingEnabled();
}

bool AutoConnectEnabled() {
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    return settings.IsValid() && settings->IsAutoConnectEnabled();
}

}  // namespace

ICControler::ICControler() { UsageFigures::HistoryChanged(); }
// The ending threads use this object, so they must be finished before its members go.
ICControler::~ICControler() { m_endings.JoinAll(); }

// One way to name this object as a listener, so that what Connect adds is what the later calls
// remove.
Toolkit::smart_ptr<Connection::ConnectionEvent> ICControler::Self() const {
    return GetInstance().StaticCast<Connection::ConnectionEvent>();
}

void ICControler::Start() {
    Toolkit::smart_ptr<Devices::DeviceManager> devices = Devices::DeviceManager::GetInstance();
    if (devices.IsValid()) devices->AddListener(GetInstance().StaticCast<Devices::DeviceEvent>());
}

// The device listener goes first, so that no new modem enters the map while it is being emptied.
void ICControler::Stop() {
    Toolkit::smart_ptr<Devices::DeviceManager> devices = Devices::DeviceManager::GetInstance();
    if (devices.IsValid()) devices->RemoveListener(GetInstance().StaticCast<Devices::DeviceEvent>());
    // The connections end outside the map lock: their statuses go on reaching
    // listeners meanwhile, and nothing those do may wait on this thread.
    std::map<unsigned long long, Toolkit::smart_ptr<ConnectionData>> entries;
    {
        Toolkit::MutexLocker lock(m_mapLock);
        // Once the map is empty, Connect and Disconnect answer StatusDialError, and a lost
        // connection that is still ending finds nothing left to erase.
        entries.swap(m_connections);
    }
    for (auto& entry : entries) {
        Toolkit::smart_ptr<Connection::ConnectionModule> module = entry.second->m_module;
        if (!module.IsValid()) continue;
        // The listener is removed only after this waiting call, so the last statuses are still
        // passed on.
        module->Disconnect();
        module->RemoveListener(Self());
    }
    // Outside the map lock, which EndLostConnection needs in order to finish.
    m_endings.JoinAll();
}

// The pointer returned keeps the entry alive after the lock is released, even if it is erased from
// the map meanwhile.
Toolkit::smart_ptr<ConnectionData> ICControler::GetCnx(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_mapLock);
    auto found = m_connections.find(imei);
    return found == m_connections.end() ? Toolkit::smart_ptr<ConnectionData>() : found->second;
}

Connection::ConnectionStatus ICControler::Connect(unsigned long long imei) {
    // Looked up before the operation lock: device events arrive under the
    // device manager's lock and take the operation lock (automatic connection).
    Toolkit::smart_ptr<Devices::DeviceManager> devices = Devices::DeviceManager::GetInstance();
    Toolkit::smart_ptr<Devices::Device> device = devices.IsValid() ? devices->GetDevice(imei)
                                                                    : Toolkit::smart_ptr<Devices::Device>();
    Toolkit::MutexLocker operation(m_operationLock);
    Toolkit::smart_ptr<ConnectionData> entry = GetCnx(imei);
    if (!entry.IsValid()) return Connection::StatusDialError;
    // Set before the checks, so a refused request counts as well. Automatic connection then leaves
    // this entry alone until the modem is found anew and gets a fresh one.
    entry->m_connectRequested = true;
    Toolkit::smart_ptr<Connection::ConnectionModule> module = entry->m_module;
    if (!module.IsValid()) return Connection::StatusDialError;
    if (!device.IsValid() || (device->GetFeatures() & c_dataFeature) == 0) return Connection::StatusDialError;
    if (device->IsRoaming() && !RoamingAllowed()) {
        // The module has not been started and reports nothing, so the refusal is broadcast from
        // here. The call needs a cancel flag, but its value is not read afterwards.
        bool cancel = true;
        OnConnectionProgress(Connection::StatusRoamingRefused, cancel);
        return Connection::StatusRoamingRefused;
    }
    Toolkit::smart_ptr<CPControler> profiles = CPControler::GetInstance();
    Toolkit::smart_ptr<Connection::ConnectionProfile> profile =
        profiles.IsValid() ? profiles->GetDefaultProfile(imei) : Toolkit::smart_ptr<Connection::ConnectionProfile>();
    if (!profile.IsValid()) return Connection::StatusAuthenticationError;
    // Added before the start, or the first statuses could be missed.
    module->AddListener(Self());
    return module->ConnectAsync(profile);
}

// With wait, the operation lock is held until the connection has ended and the result is the final
// one. Without it, StatusStarting only means the request was passed on, and the listener stays to
// relay the statuses that follow.
Connection::ConnectionStatus ICControler::Disconnect(unsigned long long imei, bool wait) {
    Toolkit::MutexLocker operation(m_operationLock);
    Toolkit::smart_ptr<ConnectionData> entry = GetCnx(imei);
    if (!entry.IsValid() || !entry->m_module.IsValid()) return Connection::StatusDialError;
    if (wait) {
        const Connection::ConnectionStatus result = entry->m_module->Disconnect();
        entry->m_module->RemoveListener(Self());
        return result;
    }
    entry->m_module->DisconnectAsync();
    return Connection::StatusStarting;
}

Toolkit::smart_ptr<Connection::ConnectionModule> ICControler::GetConnection(unsigned long long imei) const {
    Toolkit::smart_ptr<ConnectionData> entry = GetCnx(imei);
    return entry.IsValid() ? entry->m_module : Toolkit::smart_ptr<Connection::ConnectionModule>();
}

// A modem without an entry counts as disconnected, so callers need no separate case for it.
Connection::ConnectionStatus ICControler::GetLastStatus(unsigned long long imei) const {
    Toolkit::smart_ptr<Connection::ConnectionModule> module = GetConnection(imei);
    return module.IsValid() ? module->GetLastStatus() : Connection::StatusDisconnected;
}

Toolkit::smart_ptr<Connection::ConnectionStatistic> ICControler::GetStats(unsigned long long imei) const {
    Toolkit::smart_ptr<Connection::ConnectionModule> module = GetConnection(imei);
    return module.IsValid() ? module->GetStats() : Toolkit::smart_ptr<Connection::ConnectionStatistic>();
}

// A listener is kept once, however often it registers. Only the bare pointer is held, so its owner
// must unregister it before it is destroyed.
void ICControler::Register(Connection::ConnectionEvent* listener) {
    Toolkit::MutexLocker lock(m_listenerLock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void ICControler::Unregister(Connection::ConnectionEvent* listener) {
    Toolkit::MutexLocker lock(m_listenerLock);
    auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (found != m_listeners.end()) m_listeners.erase(found);
}

// The lock is held during the calls, so once Unregister returns on another thread, that listener
// is no longer being called. A listener must not register or unregister from inside its callback,
// as that would change the list being walked. All share one cancel flag, and each sees what the
// one before left in it.
void ICControler::DispatchConnectionStatus(Connection::ConnectionStatus status, bool& cancel) {
    Toolkit::MutexLocker lock(m_listenerLock);
    for (Connection::ConnectionEvent* listener : m_listeners) listener->OnConnectionProgress(status, cancel);
}

void ICControler::OnConnectionProgress(Connection::ConnectionStatus status, bool& cancel) {
    // A call's row enters the history before its end (6 or an error) is
    // told; a run that ended silently leaves it with its job's end, so a new
    // start looks again too.
    if (status == Connection::StatusStarting || status == Connection::StatusDisconnected ||
        status >= Connection::StatusError)
        UsageFigures::HistoryChanged();
    UIIConnect::ConnectionEvent event(EVT_CONNECTION_STATUS, status);
    // Windows are told by this event, which carries no cancel flag; only the listeners called next
    // can ask to cancel.
    DispatchEvent(event);
    DispatchConnectionStatus(status, cancel);
}

void ICControler::OnDeviceFound(Devices::Device& device) {
    {
        Toolkit::MutexLocker lock(m_mapLock);
        auto found = m_connections.find(device.GetImei());
        // A lost entry still ending belongs to the modem as it was.
        if (found == m_connections.end() || found->second->m_lost) {
            Toolkit::smart_ptr<Connection::ConnectionModule> module(new Connection::ConnectionModule(device));
            m_connections[device.GetImei()] = new ConnectionData(module, AutoConnectEnabled());
        }
    }
    // Outside the map lock, because AutoConnect takes the operation lock and then the map lock
    // through GetCnx.
    AutoConnect(device);
}

void ICControler::OnDeviceLost(Devices::Device& device) {
    // Called with the device layer's lock held, and every other listener of
    // the loss waits behind this one: the connection ends on a thread of its
    // own, its last statuses still reaching the listeners.
    const unsigned long long imei = device.GetImei();
    Toolkit::smart_ptr<ConnectionData> entry;
    {
        Toolkit::MutexLocker lock(m_mapLock);
        auto found = m_connections.find(imei);
        // A second loss of the same modem stops here, so an entry is ended by one thread only.
        if (found == m_connections.end() || found->second->m_lost) return;
        entry = found->second;
        entry->m_lost = true;
    }
    // The entry is captured by value, which keeps it and its module alive until the thread is
    // done.
    m_endings.Start([this, imei, entry] { EndLostConnection(imei, entry); });
}

void ICControler::EndLostConnection(unsigned long long imei, Toolkit::smart_ptr<ConnectionData> entry) {
    if (entry->m_module.IsValid()) {
        entry->m_module->Disconnect();
        entry->m_module->RemoveListener(Self());
    }
    Toolkit::MutexLocker lock(m_mapLock);
    auto found = m_connections.find(imei);
    // The modem may have come back during the disconnect. Its imei then leads to a new entry, the
    // comparison fails and the new connection stays in the map.
    if (found != m_connections.end() && found->second == entry) m_connections.erase(found);
}

void ICControler::OnDeviceInformationUpdated(Devices::Device& device) { AutoConnect(device); }

// Connects a modem at most once for each entry. Conditions that are not met yet simply return, and
// the next information update tries again.
void ICControler::AutoConnect(Devices::Device& device) {
    if ((device.GetFeatures() & c_dataFeature) == 0 || !AutoConnectEnabled()) return;
    Toolkit::MutexLocker operation(m_operationLock);
    Toolkit::smart_ptr<ConnectionData> entry = GetCnx(device.GetImei());
    // m_autoConnectAllowed was fixed when the modem was found, so turning the setting on later
    // takes effect only when the modem is found again.
    if (!entry.IsValid() || !entry->m_autoConnectAllowed || !entry->m_module.IsValid()) return;
    // Also keeps a connection the user has ended from being started again.
    if (entry->m_connectRequested) return;
    if (entry->m_module->GetLastStatus() != Connection::StatusDisconnected) return;
    Toolkit::smart_ptr<Devices::Operator> op = device.GetOperator();
    if (!op.IsValid() || op->GetName().empty()) return;
    // Tested here although Connect tests it too: there the refusal would be broadcast as an error
    // and the request marked as made.
    if (device.IsRoaming() && !RoamingAllowed()) return;
    // Left for an information update after the flash: Connect would be
    // refused now, and the request would switch automatic connection off.
    if (device.IsBeingUpdated()) return;
    // Connect takes the operation lock again on this thread, so that lock has to be recursive.
    Connect(device.GetImei());
}

}  // namespace UIIConnect
