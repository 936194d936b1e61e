#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "connmgr/ConnectionEvent.h"
#include "connmgr/ConnectionModule.h"
#include "connmgr/ConnectionStatistic.h"
#include "handset/DeviceEvent.h"
#include "skinui/EventDispatcher.h"
#include "skinui/UISingleton.h"
#include "toolkit/LingeringThreads.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace UIIConnect {

// One connection status for the windows, handled on the GUI thread.
class ConnectionEvent : public wxCommandEvent {
public:
    ConnectionEvent(int eventType, Connection::ConnectionStatus status) : wxCommandEvent(eventType, 0), m_status(status) {}
    Connection::ConnectionStatus GetStatus() const { return m_status; }
    wxEvent* Clone() const override { return new ConnectionEvent(GetEventType(), m_status); }

private:
    Connection::ConnectionStatus m_status;
};

// A modem's entry: its connection module and whether it may still connect on its own.
class ConnectionData {
public:
    ConnectionData(Toolkit::smart_ptr<Connection::ConnectionModule> module, bool autoConnectAllowed)
        : m_module(module), m_autoConnectAllowed(autoConnectAllowed) {}
    Toolkit::smart_ptr<Connection::ConnectionModule> m_module;
    bool m_connectRequested = false;
    bool m_autoConnectAllowed;
    // The modem went and its connection is ending: the entry stays until
    // then, and the modem found again gets a new one.
    bool m_lost = false;
};

// The owner of every internet connection: one connection module per modem,
// the rules for starting one, and the fan-out of each status to the windows
// (posted) and to the registered listeners (called on the reporting thread).
//
// Lock order: the operation lock, then the map lock; the listener lock is
// taken alone. A lost modem's connection is ended on a thread of its own
// (their own lock is a leaf): the device layer delivers
// the loss with its own lock held, and the rest of the program (the device
// panel among it) hears of the loss only once every listener has returned.
class ICControler : public UIKit::EventDispatcher, public Connection::ConnectionEvent, public Devices::DeviceEvent {
    UIKIT_SINGLETON_DECLARE(ICControler)

public:
    static const wxEventType EVT_CONNECTION_STATUS;

    ICControler();
    ~ICControler() override;

    void Start() override;
    void Stop() override;

    Connection::ConnectionStatus Connect(unsigned long long imei);
    Connection::ConnectionStatus Disconnect(unsigned long long imei, bool wait);
    Toolkit::smart_ptr<Connection::ConnectionModule> GetConnection(unsigned long long imei) const;
    Connection::ConnectionStatus GetLastStatus(unsigned long long imei) const;
    Toolkit::smart_ptr<Connection::ConnectionStatistic> GetStats(unsigned long long imei) const;

    void Register(Connection::ConnectionEvent* listener);
    void Unregister(Connection::ConnectionEvent* listener);

    void OnConnectionProgress(Connection::ConnectionStatus status, bool& cancel) override;
    void OnDeviceFound(Devices::Device& device) override;
    void OnDeviceLost(Devices::Device& device) override;
    void OnDeviceInformationUpdated(Devices::Device& device) override;

protected:
    void AutoConnect(Devices::Device& device);
    void DispatchConnectionStatus(Connection::ConnectionStatus status, bool& cancel);
    Toolkit::smart_ptr<ConnectionData> GetCnx(unsigned long long imei) const;

private:
    Toolkit::smart_ptr<Connection::ConnectionEvent> Self() const;
    // Hangs the lost modem's connection up, waits for its end, then drops its entry.
    void EndLostConnection(unsigned long long imei, Toolkit::smart_ptr<ConnectionData> entry);
    // OnDeviceLost's hang-ups.
    Toolkit::LingeringThreads m_endings;

    std::map<unsigned long long, Toolkit::smart_ptr<ConnectionData>> m_connections;
    Toolkit::Mutex m_operationLock;
    Toolkit::Mutex m_listenerLock;
    mutable Toolkit::Mutex m_mapLock;
    std::vector<Connection::ConnectionEvent*> m_listeners;
};

}  // namespace UIIConnect
