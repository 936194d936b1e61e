#pragma once

#include <atomic>
#include <cstddef>

#include "toolkit/DateTime.h"
#include "toolkit/Mutex.h"

namespace UIIConnect {

// The calendar month that holds `date`: its first day at 00:00:00 and the
// same instant one month later.
void MonthWindow(const Toolkit::DateTime& date, Toolkit::DateTime& start, Toolkit::DateTime& end);

// After how many history rows the statistics screen shows its running sums.
unsigned int StatisticsRefreshStep(size_t rows);

// The user's limits and warning switches (Connection settings).
struct UsageLimits {
    unsigned long long volumeMiB = 0;
    unsigned long long durationMinutes = 0;
    bool warnVolume = false;
    bool warnDuration = false;
    unsigned long long VolumeBytes() const { return volumeMiB << 20; }
    unsigned long long DurationMs() const { return durationMinutes * 60000ULL; }
};

// What the connected and main screens show of the month. The settings file
// and the history are read again only when they may have changed: the
// limits when the settings were written, the month's sums when a
// connection ended (its row enters the history then) or the month turned.
class UsageFigures {
public:
    static UsageFigures& Instance();

    UsageLimits Limits();
    // False when the history gives no sums for the month. Reads the history
    // when the sums kept may be out of date: off the GUI thread.
    bool MonthTotals(unsigned long long& durationMs, unsigned long long& volumeBytes);
    // The sums kept, without reading: Stale when MonthTotals must read first.
    enum class Month { Stale, Missing, Known };
    Month CachedMonthTotals(unsigned long long& durationMs, unsigned long long& volumeBytes);

    // A connection ended, or started after one that did.
    static void HistoryChanged();
    // A connection setting was written.
    static void SettingsChanged();

    // How often each source was read; for tests and the benchmark.
    unsigned long SettingsReads() const { return m_settingsReads; }
    unsigned long HistoryReads() const { return m_historyReads; }

private:
    // The month's key and the history's generation now; true when the sums
    // kept are theirs (then `valid` and the sums are set).
    bool Cached(unsigned int& key, unsigned long& generation, bool& valid, unsigned long long& durationMs,
                unsigned long long& volumeBytes);

    static std::atomic<unsigned long> s_settingsGeneration;
    static std::atomic<unsigned long> s_historyGeneration;

    Toolkit::Mutex m_mutex;
    unsigned long m_limitsGeneration = 0;
    bool m_haveLimits = false;
    UsageLimits m_limits;
    unsigned long m_monthGeneration = 0;
    unsigned int m_monthKey = 0;
    bool m_haveMonth = false;
    bool m_monthValid = false;
    unsigned long long m_monthDuration = 0;
    unsigned long long m_monthVolume = 0;
    std::atomic<unsigned long> m_settingsReads{0};
    std::atomic<unsigned long> m_historyReads{0};
};

}  // namespace UIIConnect
