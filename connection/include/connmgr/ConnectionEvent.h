#pragma once

#include <cstdint>

namespace Connection {

// Progress of one connection. 0 to 7 are states of a running connection; 8 and
// above end an attempt.
enum ConnectionStatus : uint32_t {
    StatusStarting = 0,
    StatusModemInitializing = 1,
    StatusDialing = 2,               // modem initialised
    StatusNegotiating = 3,           // carrier up, link negotiated and authenticated
    StatusConnected = 4,
    StatusDisconnecting = 5,
    StatusDisconnected = 6,
    StatusConfirmationRequired = 7,  // listeners may refuse through the cancel flag
    StatusError = 8,
    StatusModemInitError = 9,
    StatusDialError = 10,
    StatusAuthenticationError = 11,
    StatusBusy = 12,
    StatusTerminated = 13,           // terminated by the peer, or nothing to disconnect
    StatusRoamingRefused = 15,
    StatusModemUpdating = 16         // refused: the modem's firmware is being updated
};

// Listener of connection progress. `cancel` is the running job's own cancel
// flag: setting it to true stops the connection.
class ConnectionEvent {
public:
    virtual ~ConnectionEvent() = default;
    virtual void OnConnectionProgress(ConnectionStatus status, bool& cancel) {
        (void)status;
        (void)cancel;
    }
};

}  // namespace Connection
