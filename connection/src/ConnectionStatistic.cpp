/*
 * Measures one connection: its duration, bytes in each direction, current speeds and peak speeds.
 * BeginMonitoring takes the start tick, Update is then fed running byte totals, and EndMonitoring
 * replaces the current speeds with averages over the whole duration. A finished record can also be
 * built directly from known values. Each record has a mutex for its counters, while the tick
 * source is common to all records.
 */
#include "connmgr/ConnectionStatistic.h"

#include <atomic>

#include "toolkit/Process.h"

namespace Connection {

namespace {
// Shared by all records, so no single record's mutex could guard it; it is atomic instead.
std::atomic<ConnectionStatistic::TickSource> s_tickSource{&Toolkit::GetTickCount};
constexpr unsigned long long c_window = 500;  // ms
}  // namespace

// A null source restores the system tick, so the stored pointer can be called without a check.
void ConnectionStatistic::SetTickSource(TickSource source) {
    s_tickSource = source ? source : &Toolkit::GetTickCount;
}

ConnectionStatistic::ConnectionStatistic(unsigned long long imei, const TString<wchar_t>& deviceName,
                                         unsigned long long imsi, const TString<wchar_t>& profileName,
                                         bool userProfile, uint32_t networkType, bool roaming,
                                         unsigned long long duration, unsigned long long receivedBytes,
                                         unsigned long long sentBytes, unsigned long long receptionSpeedMax,
                                         unsigned long long emissionSpeedMax, const Toolkit::DateTime& date)
    : m_date(date),
      m_imei(imei),
      m_deviceName(deviceName),
      m_imsi(imsi),
      m_profileName(profileName),
      m_userProfile(userProfile),
      m_networkType(networkType),
      m_roaming(roaming),
      m_duration(duration),
      m_receivedBytes(receivedBytes),
      m_sentBytes(sentBytes),
      m_receptionSpeedMax(receptionSpeedMax),
      m_emissionSpeedMax(emissionSpeedMax) {
    SetAverages();
}

// Bytes times 1000 over milliseconds gives bytes per second: 50000 bytes in 2000 ms is 25000. A
// zero duration gives 0 rather than a division by zero. Takes no lock itself, since EndMonitoring
// already holds it.
void ConnectionStatistic::SetAverages() {
    m_receptionSpeed = m_duration ? m_receivedBytes * 1000 / m_duration : 0;
    m_emissionSpeed = m_duration ? m_sentBytes * 1000 / m_duration : 0;
}

// Counted in 32 bits so that a wrap of the tick still gives the elapsed time.
uint32_t ConnectionStatistic::Elapsed() const { return s_tickSource.load()() - m_startTick; }

Toolkit::DateTime ConnectionStatistic::GetDate() const {
    Toolkit::MutexLocker lock(m_mutex);
    return m_date;
}

// The lock covers the whole expression, so GetVolume adds two counters that belong to the same
// update.
#define LOCKED_GETTER(name, expression)                    \
    unsigned long long ConnectionStatistic::name() const { \
        Toolkit::MutexLocker lock(m_mutex);                \
        return expression;                                 \
    }
LOCKED_GETTER(GetDuration, m_duration)
LOCKED_GETTER(GetReceivedBytes, m_receivedBytes)
LOCKED_GETTER(GetEmittedBytes, m_sentBytes)
LOCKED_GETTER(GetReceptionSpeed, m_receptionSpeed)
LOCKED_GETTER(GetEmittionSpeed, m_emissionSpeed)
LOCKED_GETTER(GetReceptionSpeedMax, m_receptionSpeedMax)
LOCKED_GETTER(GetEmittionSpeedMax, m_emissionSpeedMax)
LOCKED_GETTER(GetVolume, m_receivedBytes + m_sentBytes)
#undef LOCKED_GETTER

void ConnectionStatistic::BeginMonitoring() {
    Toolkit::MutexLocker lock(m_mutex);
    m_date.Now();
    m_startTick = s_tickSource.load()();
    m_windowTime = m_windowReceived = m_windowSent = 0;
}

// Takes totals, not increments. Speeds are recomputed only once the window holds 500 ms: with
// updates at 200, 400 and 600 ms and 30000 bytes received by then, the third gives 30000 * 1000 /
// 600 = 50000 bytes per second and empties the window.
void ConnectionStatistic::Update(unsigned long long received, unsigned long long sent) {
    Toolkit::MutexLocker lock(m_mutex);
    // A total that went backwards would wrap the unsigned subtractions below, so the whole sample
    // is ignored.
    if (received < m_receivedBytes || sent < m_sentBytes) return;
    const unsigned long long now = Elapsed();
    // The time since the previous update; its duration field holds that time.
    m_windowTime += now >= m_duration ? now - m_duration : 0;
    m_windowReceived += received - m_receivedBytes;
    m_windowSent += sent - m_sentBytes;
    if (m_windowTime >= c_window) {
        m_receptionSpeed = m_windowReceived * 1000 / m_windowTime;
        m_emissionSpeed = m_windowSent * 1000 / m_windowTime;
        m_windowTime = m_windowReceived = m_windowSent = 0;
    }
    if (m_receptionSpeed > m_receptionSpeedMax) m_receptionSpeedMax = m_receptionSpeed;
    if (m_emissionSpeed > m_emissionSpeedMax) m_emissionSpeedMax = m_emissionSpeed;
    m_receivedBytes = received;
    m_sentBytes = sent;
    m_duration = Elapsed();
}

void ConnectionStatistic::EndMonitoring() {
    Toolkit::MutexLocker lock(m_mutex);
    m_duration = Elapsed();
    // Only the current speeds become averages; the peaks seen by Update are kept.
    SetAverages();
}

}  // namespace Connection
