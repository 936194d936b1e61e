#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "connmgr/ConnectionStatistic.h"
#include "toolkit/DateTime.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Connection {

using StatisticList = std::vector<Toolkit::smart_ptr<ConnectionStatistic>>;

// The process's door to the statistics store: one row per ended connection.
// One instance, made by the library module.
class ConnectionStatisticsManager {
public:
    static constexpr uint32_t c_success = 0;
    static constexpr uint32_t c_notAllDeleted = 0x01000000;
    static constexpr uint32_t c_storeUnavailable = 0x01000001;
    // Registering failed; or a total or date range found no usable row.
    static constexpr uint32_t c_failed = 0x10000000;
    // A period whose start is not before its end.
    static constexpr uint32_t c_badPeriod = 0x10000001;

    static Toolkit::smart_ptr<ConnectionStatisticsManager> GetInstance();
    static void CreateInstance();
    static void ReleaseInstance();

    ConnectionStatisticsManager() = default;
    virtual ~ConnectionStatisticsManager() = default;
    ConnectionStatisticsManager(const ConnectionStatisticsManager&) = delete;
    ConnectionStatisticsManager& operator=(const ConnectionStatisticsManager&) = delete;

    virtual uint32_t RegisterStatistic(const ConnectionStatistic& record) = 0;
    virtual uint32_t DeleteStatistics(const StatisticList& records) = 0;
    // IMEI → device name of every device with a row.
    virtual uint32_t GetDevices(std::map<unsigned long long, TString<wchar_t>>& out) const = 0;
    // (profile name, user profile) of every profile with a row.
    virtual uint32_t GetProfiles(std::list<std::pair<TString<wchar_t>, bool>>& out) const = 0;
    virtual uint32_t GetDateRange(Toolkit::smart_ptr<Toolkit::DateTime>& first,
                                  Toolkit::smart_ptr<Toolkit::DateTime>& last) const = 0;
    // Every row, oldest first.
    virtual uint32_t GetStatistics(StatisticList& out) const = 0;
    // The lists below are newest first.
    virtual uint32_t GetStatistics(StatisticList& out, unsigned long long imei) const = 0;
    virtual uint32_t GetStatistics(StatisticList& out, unsigned long long imsi, bool flag) const = 0;
    virtual uint32_t GetStatistics(StatisticList& out, const Toolkit::DateTime& from,
                                   const Toolkit::DateTime& to) const = 0;
    virtual uint32_t GetStatistics(StatisticList& out, unsigned long long imei, const Toolkit::DateTime& from,
                                   const Toolkit::DateTime& to) const = 0;
    virtual uint32_t GetStatistics(StatisticList& out, const std::pair<TString<wchar_t>, bool>& profile) const = 0;
    // Totals of the connections started within [from, to]: durations and bytes
    // summed, speed maxima the highest; its speeds are the period's averages.
    virtual uint32_t GetStatistic(Toolkit::smart_ptr<ConnectionStatistic>& out, const Toolkit::DateTime& from,
                                  const Toolkit::DateTime& to) const = 0;

private:
    static Toolkit::smart_ptr<ConnectionStatisticsManager>* s_pInstance;
};

}  // namespace Connection
