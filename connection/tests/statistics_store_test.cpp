/*
 * Checks the connection statistics store from both sides: finished connections go in through the
 * adapter, then come back as lists, period totals, known devices and profiles, and a date range.
 * Rows are written by Register and read back mostly as ISO date texts through Dates, because the
 * date is part of a row's key and also shows the sort order. Some tests go behind the adapter with
 * raw SQL or file checks on the same path. The last ones cover a store that does not exist yet,
 * one without its table, and one that cannot be opened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConnectionFixture.h"
#include "connmgr/ConnectionStatisticsManager.h"
#include "connmgr/SQLStatisticsAdapter.h"

using namespace ConnectionTest;
using Connection::ConnectionStatistic;
using Connection::ConnectionStatisticsManager;
using Connection::SQLStatisticsAdapter;
using Connection::StatisticList;
using Toolkit::DateTime;
using Toolkit::smart_ptr;

namespace {

// A plain aggregate, so the tests fill it by position. Reordering the fields would silently swap
// values of the same type, such as the IMEI and the IMSI.
struct Row {
    DateTime date;
    unsigned long long imei;
    const wchar_t* device;
    unsigned long long imsi;
    const wchar_t* profile;
    bool user;
    // The duration is in milliseconds, the volumes are in bytes and the speeds in bytes per
    // second.
    unsigned long long duration, in, out, speedInMax, speedOutMax;
};

// Network type and roaming are the same for every row, so no test can tell rows apart by them. The
// date is the constructor's last argument although it comes first in Row.
ConnectionStatistic Record(const Row& r) {
    return ConnectionStatistic(r.imei, r.device, r.imsi, r.profile, r.user, 0x8000003, true, r.duration, r.in, r.out,
                               r.speedInMax, r.speedOutMax, r.date);
}

// With false the text has a blank between date and time, the same form as the store's Date column.
std::string Iso(const DateTime& d) {
    TString<char> text;
    d.GetIsoString(text, false);
    return text;
}

// Keeps the order of the list, so one comparison checks both which rows were selected and how they
// were sorted.
std::vector<std::string> Dates(const StatisticList& list) {
    std::vector<std::string> dates;
    for (const auto& s : list) dates.push_back(Iso(s->GetDate()));
    return dates;
}

class StatisticsStoreTest : public PathsFixture {
protected:
    std::string Store() const { return DataDir() + "/statistics.cvf"; }
    // ASSERT_EQ leaves only this helper: after a failed insert the calling test still runs on,
    // with the failure recorded.
    void Register(const Row& row) { ASSERT_EQ(0u, m_adapter.RegisterStatistic(Record(row))); }

    // Constructed anew for each test, after the PathsFixture base.
    SQLStatisticsAdapter m_adapter;
};

TEST_F(StatisticsStoreTest, OneRowPerConnectionWithItsValuesAndAnIsoDate) {
    EXPECT_EQ(Store(), N(m_adapter.GetStorePath()));
    Register({DateTime(2026, 3, 4, 5, 6, 7), 356938035643809ull, L"Modem ünd", 208011234567890ull, L"Home", true,
              65000, 1048576, 65536, 90000, 8000});
    // Octal 0600: only the owner may read and write the file.
    EXPECT_EQ(0600u, FileMode(Store()));
    // Stored as ISO text so that periods select by comparing texts.
    EXPECT_EQ("2026-03-04 05:06:07", QueryText(Store(), "select \"Date\" from ConnectionStatistics"));
    // Fifteen digits do not fit in 32 bits, so this also shows that the number is stored whole.
    EXPECT_EQ("356938035643809", QueryText(Store(), "select Imei from ConnectionStatistics"));

    StatisticList all;
    ASSERT_EQ(0u, m_adapter.GetStatistics(all));
    ASSERT_EQ(1u, all.size());
    const ConnectionStatistic& s = *all[0];
    EXPECT_EQ("2026-03-04 05:06:07", Iso(s.GetDate()));
    EXPECT_EQ(356938035643809ull, s.GetImei());
    EXPECT_EQ("Modem ünd", N(s.GetDeviceName()));
    EXPECT_EQ(208011234567890ull, s.GetImsi());
    EXPECT_EQ("Home", N(s.GetProfileName()));
    EXPECT_TRUE(s.IsUserProfile());
    EXPECT_EQ(0x8000003u, s.GetNetworkType());
    EXPECT_TRUE(s.IsRoaming());
    EXPECT_EQ(65000u, s.GetDuration());
    EXPECT_EQ(1048576u, s.GetReceivedBytes());
    EXPECT_EQ(65536u, s.GetEmittedBytes());
    EXPECT_EQ(90000u, s.GetReceptionSpeedMax());
    EXPECT_EQ(8000u, s.GetEmittionSpeedMax());
    // The average is not part of the Row; it follows from bytes and milliseconds by integer
    // division: 1048576 * 1000 / 65000 = 16131.
    EXPECT_EQ(1048576u * 1000 / 65000, s.GetReceptionSpeed());
}

// The key is (date, IMEI): a second connection of the same modem in the same
// second is kept one second later; another modem keeps its own second.
TEST_F(StatisticsStoreTest, ConnectionsStartedInTheSameSecondAreAllKept) {
    const DateTime when(2026, 5, 1, 10, 0, 0);
    Register({when, 1, L"A", 10, L"P", false, 1000, 1, 1, 0, 0});
    Register({when, 1, L"A", 10, L"P", false, 2000, 2, 2, 0, 0});
    // Both 10:00:00 and 10:00:01 are taken by now, so this row has to move on twice and ends at
    // 10:00:02.
    Register({when, 1, L"A", 10, L"P", false, 3000, 3, 3, 0, 0});
    Register({when, 2, L"B", 20, L"P", false, 4000, 4, 4, 0, 0});
    StatisticList one, two;
    // The ull suffix picks the overload that filters by IMEI.
    ASSERT_EQ(0u, m_adapter.GetStatistics(one, 1ull));
    ASSERT_EQ(0u, m_adapter.GetStatistics(two, 2ull));
    // A list for one modem comes newest first.
    EXPECT_EQ((std::vector<std::string>{"2026-05-01 10:00:02", "2026-05-01 10:00:01", "2026-05-01 10:00:00"}),
              Dates(one));
    ASSERT_EQ(3u, one.size());
    // The durations tie each date to its registration: the first row kept its second and the third
    // one moved furthest.
    EXPECT_EQ(3000u, one[0]->GetDuration());
    EXPECT_EQ(1000u, one[2]->GetDuration());
    EXPECT_EQ((std::vector<std::string>{"2026-05-01 10:00:00"}), Dates(two));
}

TEST_F(StatisticsStoreTest, PeriodTotalsAcrossAMonthBoundary) {
    Register({DateTime(2026, 1, 31, 23, 59, 59), 1, L"A", 10, L"P", false, 1000, 100, 10, 500, 50});
    Register({DateTime(2026, 2, 1, 0, 0, 0), 1, L"A", 10, L"P", false, 2000, 200, 20, 700, 40});
    Register({DateTime(2026, 2, 15, 12, 30, 0), 2, L"B", 20, L"Q", true, 3000, 300, 30, 600, 90});
    Register({DateTime(2026, 3, 1, 0, 0, 0), 2, L"B", 20, L"Q", true, 4000, 400, 40, 900, 99});
    // Both ends of a period count: January ends exactly on the first row and "custom" exactly on
    // the third. Volumes and durations are summed, while each maximum is taken on its own:
    // February gives 2000 + 3000 = 5000 ms, with 700 from one row and 90 from the other.
    struct Case {
        const char* what;
        DateTime from, to;
        unsigned long long duration, in, out, speedInMax, speedOutMax;
    } cases[] = {
        {"January", DateTime(2026, 1, 1, 0, 0, 0), DateTime(2026, 1, 31, 23, 59, 59), 1000, 100, 10, 500, 50},
        {"February", DateTime(2026, 2, 1, 0, 0, 0), DateTime(2026, 2, 28, 23, 59, 59), 5000, 500, 50, 700, 90},
        {"1 February", DateTime(2026, 2, 1, 0, 0, 0), DateTime(2026, 2, 1, 23, 59, 59), 2000, 200, 20, 700, 40},
        {"custom", DateTime(2026, 1, 31, 12, 0, 0), DateTime(2026, 2, 15, 12, 30, 0), 6000, 600, 60, 700, 90},
        {"empty", DateTime(2025, 1, 1, 0, 0, 0), DateTime(2025, 12, 31, 23, 59, 59), 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        smart_ptr<ConnectionStatistic> total;
        ASSERT_EQ(0u, m_adapter.GetStatistic(total, c.from, c.to)) << c.what;
        // A period without rows still gives an object, filled with zeros.
        ASSERT_TRUE(total.IsValid()) << c.what;
        EXPECT_EQ(c.duration, total->GetDuration()) << c.what;
        EXPECT_EQ(c.in, total->GetReceivedBytes()) << c.what;
        EXPECT_EQ(c.out, total->GetEmittedBytes()) << c.what;
        EXPECT_EQ(c.speedInMax, total->GetReceptionSpeedMax()) << c.what;
        EXPECT_EQ(c.speedOutMax, total->GetEmittionSpeedMax()) << c.what;
        // The average comes from the summed values, for February 500 * 1000 / 5000 = 100. The
        // condition avoids dividing by zero for the empty period.
        EXPECT_EQ(c.duration ? c.in * 1000 / c.duration : 0, total->GetReceptionSpeed()) << c.what;
    }
    StatisticList february;
    ASSERT_EQ(0u, m_adapter.GetStatistics(february, DateTime(2026, 2, 1, 0, 0, 0), DateTime(2026, 2, 28, 23, 59, 59)));
    EXPECT_EQ((std::vector<std::string>{"2026-02-15 12:30:00", "2026-02-01 00:00:00"}), Dates(february));
    // The same list is passed again, so the earlier result must be replaced and not appended to.
    ASSERT_EQ(0u, m_adapter.GetStatistics(february, 1ull, DateTime(2026, 2, 1, 0, 0, 0),
                                          DateTime(2026, 2, 28, 23, 59, 59)));
    EXPECT_EQ((std::vector<std::string>{"2026-02-01 00:00:00"}), Dates(february));
}

TEST_F(StatisticsStoreTest, ListsByDeviceSimAndProfile) {
    // The rows overlap on purpose: modem 1 appears under two names, SIM 10 in two modems, and
    // profile "Home" both as a user profile and not.
    Register({DateTime(2026, 1, 1, 8, 0, 0), 1, L"First name", 10, L"Home", true, 1, 1, 1, 0, 0});
    Register({DateTime(2026, 1, 2, 8, 0, 0), 1, L"Second name", 11, L"Web", false, 1, 1, 1, 0, 0});
    Register({DateTime(2026, 1, 3, 8, 0, 0), 2, L"Other", 10, L"Home", false, 1, 1, 1, 0, 0});

    StatisticList out;
    // Without a filter the list runs oldest first, unlike the filtered lists below.
    ASSERT_EQ(0u, m_adapter.GetStatistics(out));
    EXPECT_EQ((std::vector<std::string>{"2026-01-01 08:00:00", "2026-01-02 08:00:00", "2026-01-03 08:00:00"}),
              Dates(out));
    // With the extra flag the number is matched against the IMSI, so 10 finds rows of both modems.
    ASSERT_EQ(0u, m_adapter.GetStatistics(out, 10ull, true));
    EXPECT_EQ((std::vector<std::string>{"2026-01-03 08:00:00", "2026-01-01 08:00:00"}), Dates(out));
    // A profile is identified by its name together with the user flag.
    ASSERT_EQ(0u, m_adapter.GetStatistics(out, std::make_pair(TString<wchar_t>(L"Home"), true)));
    EXPECT_EQ((std::vector<std::string>{"2026-01-01 08:00:00"}), Dates(out));
    ASSERT_EQ(0u, m_adapter.GetStatistics(out, std::make_pair(TString<wchar_t>(L"Home"), false)));
    EXPECT_EQ((std::vector<std::string>{"2026-01-03 08:00:00"}), Dates(out));

    std::map<unsigned long long, TString<wchar_t>> devices;
    ASSERT_EQ(0u, m_adapter.GetDevices(devices));
    // The map is keyed by IMEI, so the two names of modem 1 give one entry.
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("Other", N(devices[2]));

    std::list<std::pair<TString<wchar_t>, bool>> profiles;
    ASSERT_EQ(0u, m_adapter.GetProfiles(profiles));
    // "Home" counts twice, once for each value of the user flag, and "Web" once.
    EXPECT_EQ(3u, profiles.size());

    smart_ptr<DateTime> first, last;
    ASSERT_EQ(0u, m_adapter.GetDateRange(first, last));
    EXPECT_EQ("2026-01-01 08:00:00", Iso(*first));
    EXPECT_EQ("2026-01-03 08:00:00", Iso(*last));
}

TEST_F(StatisticsStoreTest, DeleteRemovesTheGivenRows) {
    Register({DateTime(2026, 1, 1, 8, 0, 0), 1, L"A", 10, L"P", false, 1, 1, 1, 0, 0});
    Register({DateTime(2026, 1, 1, 8, 0, 0), 1, L"A", 10, L"P", false, 2, 1, 1, 0, 0});  // kept at 08:00:01
    Register({DateTime(2026, 1, 2, 8, 0, 0), 1, L"A", 10, L"P", false, 3, 1, 1, 0, 0});
    StatisticList all;
    m_adapter.GetStatistics(all);
    ASSERT_EQ(3u, all.size());
    // The first two entries are the oldest, at 08:00:00 and 08:00:01. The second can be found only
    // by the date it was stored under, not the one it was registered with.
    ASSERT_EQ(0u, m_adapter.DeleteStatistics({all[0], all[1]}));
    m_adapter.GetStatistics(all);
    EXPECT_EQ((std::vector<std::string>{"2026-01-02 08:00:00"}), Dates(all));
}

TEST_F(StatisticsStoreTest, PeriodMustStartBeforeItEnds) {
    Register({DateTime(2026, 1, 1, 8, 0, 0), 1, L"A", 10, L"P", false, 1, 1, 1, 0, 0});
    const DateTime at(2026, 1, 1, 8, 0, 0);
    // Starts with one element, so that the empty list below proves that a refused query clears it.
    StatisticList out{smart_ptr<ConnectionStatistic>(new ConnectionStatistic(0, L"", 0, L"", false, 0, false, 0, 0, 0,
                                                                             0, 0, DateTime()))};
    // Equal ends are refused too, even though a row exists at that very second.
    EXPECT_EQ(ConnectionStatisticsManager::c_badPeriod, m_adapter.GetStatistics(out, at, at));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ConnectionStatisticsManager::c_badPeriod,
              m_adapter.GetStatistics(out, 1ull, DateTime(2026, 2, 1, 0, 0, 0), at));
}

// Before the first connection ended there is no store: queries answer as for
// an empty table and create nothing.
TEST_F(StatisticsStoreTest, EmptyStore) {
    StatisticList out;
    EXPECT_EQ(0u, m_adapter.GetStatistics(out));
    EXPECT_EQ(0u, m_adapter.GetStatistics(out, 1ull));
    EXPECT_TRUE(out.empty());
    // Both handles start out set, so the checks below show that the failed call resets them.
    smart_ptr<DateTime> first(new DateTime()), last(new DateTime());
    // With no rows there is no range to give, so this fails where the list queries succeed.
    EXPECT_EQ(ConnectionStatisticsManager::c_failed, m_adapter.GetDateRange(first, last));
    EXPECT_FALSE(first.IsValid());
    EXPECT_FALSE(last.IsValid());
    smart_ptr<ConnectionStatistic> total;
    EXPECT_EQ(0u, m_adapter.GetStatistic(total, DateTime(2026, 1, 1, 0, 0, 0), DateTime(2026, 2, 1, 0, 0, 0)));
    ASSERT_TRUE(total.IsValid());
    EXPECT_EQ(0u, total->GetVolume());
    EXPECT_FALSE(FileExists(Store()));

    // A store whose table is missing reads the same.
    mkdir(DataDir().c_str(), 0700);
    // Creates the file with an unrelated table only.
    RunSql(Store(), "create table Other (x);");
    EXPECT_EQ(0u, m_adapter.GetStatistics(out));
    EXPECT_EQ(ConnectionStatisticsManager::c_failed, m_adapter.GetDateRange(first, last));
}

TEST_F(StatisticsStoreTest, UnusableStoreIsReported) {
    mkdir(DataDir().c_str(), 0700);
    // A directory in the place of the file keeps the store from being opened.
    mkdir(Store().c_str(), 0700);
    EXPECT_EQ(ConnectionStatisticsManager::c_failed,
              m_adapter.RegisterStatistic(Record({DateTime(), 1, L"A", 1, L"P", false, 1, 1, 1, 0, 0})));
    StatisticList out;
    // Reading reports a different code than the failed registration above.
    EXPECT_EQ(ConnectionStatisticsManager::c_storeUnavailable, m_adapter.GetStatistics(out));
    smart_ptr<ConnectionStatistic> total;
    EXPECT_EQ(ConnectionStatisticsManager::c_storeUnavailable,
              m_adapter.GetStatistic(total, DateTime(2026, 1, 1, 0, 0, 0), DateTime(2026, 2, 1, 0, 0, 0)));
}

}  // namespace
