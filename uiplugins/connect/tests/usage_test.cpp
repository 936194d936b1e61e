// The month window, the statistics screen's sums and refresh steps, and the
// cache of the figures the connected and main screens read every refresh.
#include <gtest/gtest.h>

#include "ConnectFixture.h"
#include "connectui/Screens.h"
#include "connectui/UsageFigures.h"
#include "settings/Dictionary.h"

namespace ConnectUiTest {
namespace {

using UIIConnect::UsageFigures;

std::string Iso(const Toolkit::DateTime& d) {
    TString<wchar_t> out;
    d.GetIsoString(out, false);
    return N(out);
}

TEST(MonthWindow, RunsFromTheFirstOfTheMonthToTheSameInstantAMonthLater) {
    struct Case {
        unsigned y, m, d;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {2026, 3, 15, "2026-03-01 00:00:00", "2026-04-01 00:00:00"},
        {2026, 12, 31, "2026-12-01 00:00:00", "2027-01-01 00:00:00"},
        {2024, 2, 29, "2024-02-01 00:00:00", "2024-03-01 00:00:00"},
        {2026, 1, 1, "2026-01-01 00:00:00", "2026-02-01 00:00:00"},
    };
    for (const Case& c : cases) {
        Toolkit::DateTime start, end;
        UIIConnect::MonthWindow(Toolkit::DateTime(c.y, c.m, c.d, 23, 59, 59), start, end);
        EXPECT_EQ(0u, Iso(start).find(c.start)) << Iso(start);
        EXPECT_EQ(0u, Iso(end).find(c.end)) << Iso(end);
    }
}

TEST(StatisticsSums, StepAndAveragesFollowTheRows) {
    const std::pair<size_t, unsigned int> steps[] = {{0, 5}, {1, 5}, {44, 5}, {45, 3}, {100, 6}, {300, 20}};
    for (const auto& s : steps) EXPECT_EQ(s.second, UIIConnect::StatisticsRefreshStep(s.first)) << s.first;

    UIIConnect::StatisticsScreen::Figures sums;
    UIIConnect::StatisticsScreen::AddRow(sums, 0, 1000, 500);
    EXPECT_EQ(0u, sums.downloadSpeed);  // no duration yet: no speed
    EXPECT_EQ(0u, sums.uploadSpeed);
    UIIConnect::StatisticsScreen::AddRow(sums, 2000, 3000, 1500);
    EXPECT_EQ(2000u, sums.duration);
    EXPECT_EQ(6000u, sums.volume);
    EXPECT_EQ(4000u * 1000 / 2000, sums.downloadSpeed);
    EXPECT_EQ(2000u * 1000 / 2000, sums.uploadSpeed);
}

class UsageFiguresTest : public ConnectFixture {};

// The limits are read from the settings file once, and again only after a
// setting was written.
TEST_F(UsageFiguresTest, LimitsAreReadAgainOnlyAfterAWrite) {
    UsageFigures& figures = UsageFigures::Instance();
    const unsigned long reads = figures.SettingsReads();
    EXPECT_EQ(500u, figures.Limits().volumeMiB);
    EXPECT_EQ(240u, figures.Limits().durationMinutes);
    for (int i = 0; i < 10; ++i) figures.Limits();
    EXPECT_EQ(reads + 1, figures.SettingsReads());
    Settings()->SetStatisticsMaximums(1, 2);
    Settings()->SetWarningOnVolumeOverflow(true);
    const unsigned long opens = Preferences::Dictionary::OpenCount();
    const UIIConnect::UsageLimits limits = figures.Limits();
    EXPECT_EQ(opens + 1, Preferences::Dictionary::OpenCount()) << "one opening of the file for the four values";
    EXPECT_EQ(1u << 20, limits.VolumeBytes());
    EXPECT_EQ(120000u, limits.DurationMs());
    EXPECT_TRUE(limits.warnVolume);
    EXPECT_FALSE(limits.warnDuration);
    EXPECT_EQ(reads + 2, figures.SettingsReads());
}

// The month's sums are those of ended connections: read once, and again
// when a connection has ended.
TEST_F(UsageFiguresTest, TheMonthIsReadAgainWhenAConnectionEnds) {
    UsageFigures& figures = UsageFigures::Instance();
    unsigned long long duration = 1, volume = 1;
    figures.MonthTotals(duration, volume);
    EXPECT_EQ(0u, duration);
    EXPECT_EQ(0u, volume);
    const unsigned long reads = figures.HistoryReads();
    for (int i = 0; i < 10; ++i) figures.MonthTotals(duration, volume);
    EXPECT_EQ(reads, figures.HistoryReads());

    // A row written behind the cache's back is not seen...
    Toolkit::DateTime now;
    now.Now();
    Connection::ConnectionStatistic row(c_imei, W("UM3G"), c_imsi, W("p"), true, 0, false, 60000, 3000, 1000, 0, 0,
                                        now);
    ASSERT_EQ(0u, Connection::ConnectionStatisticsManager::GetInstance()->RegisterStatistic(row));
    figures.MonthTotals(duration, volume);
    EXPECT_EQ(0u, duration);
    // ... until a connection ends: a real one, through the controller.
    Plug();
    UseScript("1,2,3,4,w");
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    Controller()->Disconnect(c_imei, true);
    figures.MonthTotals(duration, volume);
    EXPECT_GE(duration, 60000u);
    EXPECT_GE(volume, 4000u);
    EXPECT_GT(figures.HistoryReads(), reads);
}

}  // namespace
}  // namespace ConnectUiTest
