#pragma once

#include <map>
#include <vector>

#include <wx/event.h>

#include "connmgr/ConnectionEvent.h"
#include "connmgr/ConnectionModule.h"
#include "connmgr/ConnectionStatistic.h"
#include "handset/DeviceEvent.h"
#include "skinui/EventDispatcher.h"
#include "skinui/UISingleton.h"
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
};

// The owner of every internet connection: one connection module per modem,
// the rules for starting one, and the fan-out of each status to the windows
// (posted) and to the registered listeners (called on the reporting thread).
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

    std::map<unsigned long long, Toolkit::smart_ptr<ConnectionData>> m_connections;
    Toolkit::Mutex m_operationLock;
    Toolkit::Mutex m_listenerLock;
    mutable Toolkit::Mutex m_mapLock;
    std::vector<Connection::ConnectionEvent*> m_listeners;
};

}  // namespace UIIConnect
