/*
 * Keeps the usage limits and the current month's sums in memory, so that callers needn't read the
 * settings or the statistics store each time. Two atomic generation counters mark the kept values
 * as outdated: HistoryChanged and SettingsChanged only raise a counter, and the next request
 * notices the difference and reads again. One mutex guards the kept values, but the slow history
 * read runs outside it.
 */
#include "connectui/UsageFigures.h"

#include "connectui/IConnectSettings.h"
#include "connmgr/ConnectionStatisticsManager.h"

namespace UIIConnect {

std::atomic<unsigned long> UsageFigures::s_settingsGeneration{1};
std::atomic<unsigned long> UsageFigures::s_historyGeneration{1};

// Gives the first instant of the date's month and of the next one. December needs its own case:
// for 15 December 2024 the window runs from 1 December 2024 to 1 January 2025.
void MonthWindow(const Toolkit::DateTime& date, Toolkit::DateTime& start, Toolkit::DateTime& end) {
    const unsigned year = date.GetYear();
    const unsigned month = date.GetMonth();
    start = Toolkit::DateTime(year, month, 1, 0, 0, 0);
    end = month == 12 ? Toolkit::DateTime(year + 1, 1, 1, 0, 0, 0) : Toolkit::DateTime(year, month + 1, 1, 0, 0, 0);
}

// Integer division, used from 45 rows up: 44 rows give 5, 45 give 3 and 150 give 10. The result is
// never zero.
unsigned int StatisticsRefreshStep(size_t rows) { return rows > 44 ? static_cast<unsigned int>(rows / 15) : 5; }

UsageFigures& UsageFigures::Instance() {
    static UsageFigures figures;
    return figures;
}

void UsageFigures::HistoryChanged() { ++s_historyGeneration; }
void UsageFigures::SettingsChanged() { ++s_settingsGeneration; }

UsageLimits UsageFigures::Limits() {
    Toolkit::MutexLocker lock(m_mutex);
    // Taken before the settings are read. If they change during the read, the kept generation is
    // already behind and the next call reads again.
    const unsigned long generation = s_settingsGeneration.load();
    if (m_haveLimits && generation == m_limitsGeneration) return m_limits;
    UsageLimits limits;
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    if (settings.IsValid()) {
        settings->GetUsageLimits(limits.volumeMiB, limits.durationMinutes, limits.warnVolume, limits.warnDuration);
    } else {
        // The warning flags keep the values UsageLimits starts with. These defaults are kept like
        // real limits, until SettingsChanged is called.
        limits.volumeMiB = IConnectSettings::c_uDefaultVolumeMax;
        limits.durationMinutes = IConnectSettings::c_uDefaultDurationMax;
    }
    ++m_settingsReads;
    m_limits = limits;
    m_limitsGeneration = generation;
    m_haveLimits = true;
    return limits;
}

bool UsageFigures::Cached(unsigned int& key, unsigned long& generation, bool& valid, unsigned long long& durationMs,
                         unsigned long long& volumeBytes) {
    Toolkit::DateTime now;
    now.Now();
    // Numbers the months without a gap over the year's end: December 2024 gives 24300 and January
    // 2025 gives 24301. Key and generation are handed back on a miss too, because MonthTotals
    // stores its result under them.
    key = now.GetYear() * 12 + now.GetMonth();
    Toolkit::MutexLocker lock(m_mutex);
    generation = s_historyGeneration.load();
    if (!m_haveMonth || key != m_monthKey || generation != m_monthGeneration) return false;
    valid = m_monthValid;
    durationMs = m_monthDuration;
    volumeBytes = m_monthVolume;
    return true;
}

// Never touches the store. Stale leaves both sums as the caller had them, while Missing means that
// the last read failed and sets them to zero.
UsageFigures::Month UsageFigures::CachedMonthTotals(unsigned long long& durationMs, unsigned long long& volumeBytes) {
    unsigned int key = 0;
    unsigned long generation = 0;
    bool valid = false;
    if (!Cached(key, generation, valid, durationMs, volumeBytes)) return Month::Stale;
    return valid ? Month::Known : Month::Missing;
}

bool UsageFigures::MonthTotals(unsigned long long& durationMs, unsigned long long& volumeBytes) {
    unsigned int key = 0;
    unsigned long generation = 0;
    bool valid = false;
    if (Cached(key, generation, valid, durationMs, volumeBytes)) return valid;
    // Read without the lock: a store held by another connection keeps this
    // read waiting, not the GUI thread asking for the sums kept.
    Toolkit::DateTime start, end;
    Toolkit::DateTime now;
    now.Now();
    MonthWindow(now, start, end);
    Toolkit::smart_ptr<Connection::ConnectionStatistic> sums;
    Toolkit::smart_ptr<Connection::ConnectionStatisticsManager> store =
        Connection::ConnectionStatisticsManager::GetInstance();
    // A failed read is kept as well, with zero sums, so the store isn't asked again until the
    // history or the month changes.
    valid = store.IsValid() &&
            store->GetStatistic(sums, start, end) == Connection::ConnectionStatisticsManager::c_success &&
            sums.IsValid();
    durationMs = valid ? sums->GetDuration() : 0;
    volumeBytes = valid ? sums->GetVolume() : 0;
    ++m_historyReads;
    Toolkit::MutexLocker lock(m_mutex);
    m_monthValid = valid;
    m_monthDuration = durationMs;
    m_monthVolume = volumeBytes;
    // Key and generation date from before the read. If history was added or the month turned
    // meanwhile, they no longer match and the next call reads again.
    m_monthKey = key;
    m_monthGeneration = generation;
    m_haveMonth = true;
    return valid;
}

}  // namespace UIIConnect
