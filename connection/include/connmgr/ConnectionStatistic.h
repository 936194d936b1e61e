#pragma once

#include <cstdint>

#include "toolkit/DateTime.h"
#include "toolkit/Mutex.h"
#include "toolkit/TString.h"

namespace Connection {

// One connection's record: while it runs, the live view fed with the back-end's
// byte counters (speeds over a 500 ms window); when it ends, a row of the
// statistics store.
class ConnectionStatistic {
public:
    // The millisecond tick the live sampling reads; Toolkit::GetTickCount by
    // default. Tests replace it to drive the speed window.
    using TickSource = uint32_t (*)();
    static void SetTickSource(TickSource source);

    // Speeds start as the averages over `duration` (0 when it is 0).
    // `networkType` is a Devices::NetworkType value.
    ConnectionStatistic(unsigned long long imei, const TString<wchar_t>& deviceName, unsigned long long imsi,
                        const TString<wchar_t>& profileName, bool userProfile, uint32_t networkType, bool roaming,
                        unsigned long long duration, unsigned long long receivedBytes, unsigned long long sentBytes,
                        unsigned long long receptionSpeedMax, unsigned long long emissionSpeedMax,
                        const Toolkit::DateTime& date);
    ConnectionStatistic(const ConnectionStatistic&) = delete;
    ConnectionStatistic& operator=(const ConnectionStatistic&) = delete;

    // The start of the connection; reset when monitoring begins.
    Toolkit::DateTime GetDate() const;
    unsigned long long GetImei() const { return m_imei; }
    const TString<wchar_t>& GetDeviceName() const { return m_deviceName; }
    unsigned long long GetImsi() const { return m_imsi; }
    const TString<wchar_t>& GetProfileName() const { return m_profileName; }
    bool IsUserProfile() const { return m_userProfile; }
    uint32_t GetNetworkType() const { return m_networkType; }
    bool IsRoaming() const { return m_roaming; }

    unsigned long long GetDuration() const;
    unsigned long long GetReceivedBytes() const;
    unsigned long long GetEmittedBytes() const;
    unsigned long long GetReceptionSpeed() const;
    unsigned long long GetEmittionSpeed() const;
    unsigned long long GetReceptionSpeedMax() const;
    unsigned long long GetEmittionSpeedMax() const;
    unsigned long long GetVolume() const;

    void BeginMonitoring();
    // Takes the back-end's counters. A sample whose counters went backwards (a
    // failed read gives 0, 0) is left out: it would wrap into absurd speeds.
    void Update(unsigned long long received, unsigned long long sent);
    // Speeds become the averages over the whole connection.
    void EndMonitoring();

private:
    uint32_t Elapsed() const;
    void SetAverages();

    Toolkit::DateTime m_date;
    const unsigned long long m_imei;
    const TString<wchar_t> m_deviceName;
    const unsigned long long m_imsi;
    const TString<wchar_t> m_profileName;
    const bool m_userProfile;
    const uint32_t m_networkType;
    const bool m_roaming;
    unsigned long long m_duration;
    unsigned long long m_receivedBytes;
    unsigned long long m_sentBytes;
    unsigned long long m_receptionSpeed = 0;
    unsigned long long m_emissionSpeed = 0;
    unsigned long long m_receptionSpeedMax;
    unsigned long long m_emissionSpeedMax;
    unsigned long long m_windowTime = 0;
    unsigned long long m_windowReceived = 0;
    unsigned long long m_windowSent = 0;
    uint32_t m_startTick = 0;
    mutable Toolkit::Mutex m_mutex;
};

}  // namespace Connection
