#pragma once

#include "connmgr/ConnectionStatisticsManager.h"

namespace Connection {

// The statistics store "statistics.cvf" in the application data directory, an
// SQLite file private to the user. Dates are stored as ISO text
// "YYYY-MM-DD HH:MM:SS" (local time) so that periods select by text order.
class SQLStatisticsAdapter : public ConnectionStatisticsManager {
public:
    static const TString<wchar_t> c_storeName;  // "statistics.cvf"

    SQLStatisticsAdapter();
    ~SQLStatisticsAdapter() override;

    const TString<wchar_t>& GetStorePath() const { return m_storePath; }

    // A second connection of the same device started within the same second
    // would collide with the first on the key (date, IMEI): it is stored at
    // the next free second instead of being lost.
    uint32_t RegisterStatistic(const ConnectionStatistic& record) override;
    uint32_t DeleteStatistics(const StatisticList& records) override;
    uint32_t GetDevices(std::map<unsigned long long, TString<wchar_t>>& out) const override;
    uint32_t GetProfiles(std::list<std::pair<TString<wchar_t>, bool>>& out) const override;
    uint32_t GetDateRange(Toolkit::smart_ptr<Toolkit::DateTime>& first,
                          Toolkit::smart_ptr<Toolkit::DateTime>& last) const override;
    uint32_t GetStatistics(StatisticList& out) const override;
    uint32_t GetStatistics(StatisticList& out, unsigned long long imei) const override;
    uint32_t GetStatistics(StatisticList& out, unsigned long long imsi, bool flag) const override;
    uint32_t GetStatistics(StatisticList& out, const Toolkit::DateTime& from,
                           const Toolkit::DateTime& to) const override;
    uint32_t GetStatistics(StatisticList& out, unsigned long long imei, const Toolkit::DateTime& from,
                           const Toolkit::DateTime& to) const override;
    uint32_t GetStatistics(StatisticList& out, const std::pair<TString<wchar_t>, bool>& profile) const override;
    uint32_t GetStatistic(Toolkit::smart_ptr<ConnectionStatistic>& out, const Toolkit::DateTime& from,
                          const Toolkit::DateTime& to) const override;

private:
    TString<char> m_baseQuery;
    TString<wchar_t> m_emptyText;
    TString<wchar_t> m_storePath;
};

}  // namespace Connection
