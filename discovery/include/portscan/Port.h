#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "atcore/Channel.h"
#include "atcore/SerialTransport.h"
#include "toolkit/EventObject.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Detection {

struct PortRange {
    uint16_t first;
    uint16_t last;
};

enum PortKind : uint32_t { PortKindNone = 0, PortKindModem = 1, PortKindCom = 2, PortKindNetwork = 5 };

// The protocol spoken on a port; it selects the checker.
enum PortProtocol : uint32_t { PortProtocolNone = 0, PortProtocolAT = 1 };

using Features = uint32_t;

// What discovery found for a port.
struct PortStatus {
    bool present = false;
    bool seen = false;
    PortKind kind = PortKindNone;
    TString<wchar_t> devicePath;
    TString<wchar_t> instancePath;
    TString<wchar_t> extraText1;
    TString<wchar_t> extraText2;
    TString<wchar_t> parentPath;
};

// A port's settings from the device database and its identity from the probe.
struct PortInfo {
    uint64_t imei = 0;
    TString<wchar_t> manufacturer;
    TString<wchar_t> model;
    Features features = 0;
    uint32_t transport = 0;
    PortProtocol protocol = PortProtocolNone;
    uint8_t multiplexgroup = 0;
    ComCore::SerialTransportConfiguration serialConfiguration;
    bool powerport = false;
    bool singlethreadchecking = false;
    bool forcerecheck = false;
    bool waitallready = false;
    bool protocolevents = false;
};

enum TransportKind : uint32_t { TransportSerial = 1, TransportNdis = 2, TransportNull = 3 };

class Port {
public:
    uint16_t id = 0;
    PortStatus status;
    PortInfo info;

    // A new, unopened transport chosen by info.transport; empty for an unknown kind.
    Toolkit::smart_ptr<ComCore::ITransport> GetTransport() const;
    bool RequestAccess(unsigned timeout) const;
    void ReleaseAccess() const;
};

struct PortData {
    Toolkit::smart_ptr<Port> port;
    Toolkit::smart_ptr<Toolkit::Mutex> lock;
    Toolkit::smart_ptr<Toolkit::EventObject> access;
};

// The port table: one record, lock and exclusive-access token per id 0..899.
class PortManager {
public:
    static const PortRange ComPortsRange;
    static const PortRange UserPortsRange;
    static const uint16_t c_nPortCount = 900;

    static void CreateInstance();
    static Toolkit::smart_ptr<PortManager> GetInstance();
    static void ReleaseInstance();

    PortManager();
    virtual ~PortManager();
    PortManager(const PortManager&) = delete;
    PortManager& operator=(const PortManager&) = delete;

    Toolkit::smart_ptr<Port> Lock(uint16_t id, unsigned timeout);
    void Unlock(uint16_t id);
    // The access token goes to its requesters in the order they asked: one
    // given back and asked for again at once by its holder goes to whoever
    // was waiting already. A waiter wakes when the token is given back.
    bool RequestPortAccess(uint16_t id, unsigned timeout);
    void ReleasePortAccess(uint16_t id);
    // How many requests wait for the id's token (for tests and diagnostics).
    size_t GetAccessWaiters(uint16_t id);
    uint16_t FindFreePortInRange(const PortRange& range, const TString<wchar_t>& instancePath);
    static bool IsPortInRange(uint16_t id, const PortRange& range);

private:
    std::vector<PortData> m_ports;
    // Guards the lines and every token's state change; taken last (only a
    // token's own mutex inside it).
    std::mutex m_accessMutex;
    std::condition_variable m_accessChanged;
    std::map<uint16_t, std::deque<uint64_t>> m_accessLines;  // waiting tickets per id, oldest first
    uint64_t m_lastTicket = 0;
    static Toolkit::smart_ptr<PortManager>* s_pInstance;
};

// Holds one port's record lock for its lifetime.
class PortLocker {
public:
    PortLocker(uint16_t id, unsigned timeout);
    ~PortLocker();
    PortLocker(const PortLocker&) = delete;
    PortLocker& operator=(const PortLocker&) = delete;

    Toolkit::smart_ptr<Port> GetPort() const { return m_port; }

private:
    Toolkit::smart_ptr<Port> m_port;
};

}  // namespace Detection
