#include "connectui/UsageFigures.h"

#include "connectui/IConnectSettings.h"
#include "connmgr/ConnectionStatisticsManager.h"

namespace UIIConnect {

std::atomic<unsigned long> UsageFigures::s_settingsGeneration{1};
std::atomic<unsigned long> UsageFigures::s_historyGeneration{1};

void MonthWindow(const Toolkit::DateTime& date, Toolkit::DateTime& start, Toolkit::DateTime& end) {
    const unsigned year = date.GetYear();
    const unsigned month = date.GetMonth();
    start = Toolkit::DateTime(year, month, 1, 0, 0, 0);
    end = month == 12 ? Toolkit::DateTime(year + 1, 1, 1, 0, 0, 0) : Toolkit::DateTime(year, month + 1, 1, 0, 0, 0);
}

unsigned int StatisticsRefreshStep(size_t rows) { return rows > 44 ? static_cast<unsigned int>(rows / 15) : 5; }

UsageFigures& UsageFigures::Instance() {
    static UsageFigures figures;
    return figures;
}

void UsageFigures::HistoryChanged() { ++s_historyGeneration; }
void UsageFigures::SettingsChanged() { ++s_settingsGeneration; }

UsageLimits UsageFigures::Limits() {
    Toolkit::MutexLocker lock(m_mutex);
    const unsigned long generation = s_settingsGeneration.load();
    if (m_haveLimits && generation == m_limitsGeneration) return m_limits;
    UsageLimits limits;
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    if (settings.IsValid()) {
        settings->GetUsageLimits(limits.volumeMiB, limits.durationMinutes, limits.warnVolume, limits.warnDuration);
    } else {
        limits.volumeMiB = IConnectSettings::c_uDefaultVolumeMax;
        limits.durationMinutes = IConnectSettings::c_uDefaultDurationMax;
    }
    ++m_settingsReads;
    m_limits = limits;
    m_limitsGeneration = generation;
    m_haveLimits = true;
    return limits;
}

bool UsageFigures::MonthTotals(unsigned long long& durationMs, unsigned long long& volumeBytes) {
    Toolkit::DateTime now;
    now.Now();
    const unsigned int key = now.GetYear() * 12 + now.GetMonth();
    Toolkit::MutexLocker lock(m_mutex);
    const unsigned long generation = s_historyGeneration.load();
    if (!m_haveMonth || key != m_monthKey || generation != m_monthGeneration) {
        Toolkit::DateTime start, end;
        MonthWindow(now, start, end);
        Toolkit::smart_ptr<Connection::ConnectionStatistic> sums;
        Toolkit::smart_ptr<Connection::ConnectionStatisticsManager> store =
            Connection::ConnectionStatisticsManager::GetInstance();
        m_monthValid = store.IsValid() && store->GetStatistic(sums, start, end) ==
                                              Connection::ConnectionStatisticsManager::c_success &&
                       sums.IsValid();
        m_monthDuration = m_monthValid ? sums->GetDuration() : 0;
        m_monthVolume = m_monthValid ? sums->GetVolume() : 0;
        ++m_historyReads;
        m_monthKey = key;
        m_monthGeneration = generation;
        m_haveMonth = true;
    }
    durationMs = m_monthDuration;
    volumeBytes = m_monthVolume;
    return m_monthValid;
}

}  // namespace UIIConnect
