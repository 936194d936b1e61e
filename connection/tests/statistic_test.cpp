#include <gtest/gtest.h>

#include <cstdint>

#include "connmgr/ConnectionStatistic.h"

using Connection::ConnectionStatistic;

namespace {

uint32_t s_tick = 0;
uint32_t FakeTick() { return s_tick; }

class StatisticTest : public ::testing::Test {
protected:
    StatisticTest() { ConnectionStatistic::SetTickSource(&FakeTick); }
    ~StatisticTest() override { ConnectionStatistic::SetTickSource(nullptr); }

    ConnectionStatistic Fresh() {
        return ConnectionStatistic(1, L"Modem", 2, L"Home", true, 0, false, 0, 0, 0, 0, 0, Toolkit::DateTime());
    }
    // Monitoring started at tick `start`.
    void Begin(ConnectionStatistic& s, uint32_t start) {
        s_tick = start;
        s.BeginMonitoring();
    }
    void At(ConnectionStatistic& s, uint32_t tick, unsigned long long rx, unsigned long long tx) {
        s_tick = tick;
        s.Update(rx, tx);
    }
};

TEST_F(StatisticTest, ConstructorSpeedsAreTheAverages) {
    ConnectionStatistic stored(1, L"Modem", 2, L"Home", false, 0x8000003, true, 4000, 8000, 2000, 900, 300,
                               Toolkit::DateTime());
    EXPECT_EQ(2000u, stored.GetReceptionSpeed());
    EXPECT_EQ(500u, stored.GetEmittionSpeed());
    EXPECT_EQ(900u, stored.GetReceptionSpeedMax());
    EXPECT_EQ(10000u, stored.GetVolume());
    ConnectionStatistic instant(1, L"Modem", 2, L"Home", false, 0, false, 0, 8000, 2000, 0, 0, Toolkit::DateTime());
    EXPECT_EQ(0u, instant.GetReceptionSpeed());
    EXPECT_EQ(0u, instant.GetEmittionSpeed());
}

// Updates every 100 ms: the speeds change only when the window reaches 500 ms,
// and then count every byte of the window.
TEST_F(StatisticTest, SpeedsComeFromWholeWindows) {
    ConnectionStatistic s = Fresh();
    Begin(s, 1000);
    struct Step {
        uint32_t tick;
        unsigned long long rx, tx;
        unsigned long long speedIn, speedOut;
    } steps[] = {
        {1100, 100, 10, 0, 0},        {1200, 200, 20, 0, 0},    {1300, 300, 30, 0, 0},
        {1400, 400, 40, 0, 0},        {1500, 1000, 100, 2000, 200},  // 1000 bytes in 500 ms
        {1600, 1100, 110, 2000, 200}, {1700, 1200, 120, 2000, 200},
        {1800, 1300, 130, 2000, 200}, {1900, 1400, 140, 2000, 200},
        {2000, 1500, 150, 1000, 100},  // a slower window: the speed drops, the maximum stays
    };
    for (const Step& step : steps) {
        At(s, step.tick, step.rx, step.tx);
        EXPECT_EQ(step.speedIn, s.GetReceptionSpeed()) << step.tick;
        EXPECT_EQ(step.speedOut, s.GetEmittionSpeed()) << step.tick;
    }
    EXPECT_EQ(2000u, s.GetReceptionSpeedMax());
    EXPECT_EQ(200u, s.GetEmittionSpeedMax());
    EXPECT_EQ(1000u, s.GetDuration());
    EXPECT_EQ(1650u, s.GetVolume());
}

TEST_F(StatisticTest, FirstUpdateTakesTheWholeCounters) {
    ConnectionStatistic s = Fresh();
    Begin(s, 50);
    At(s, 650, 6000, 1200);
    EXPECT_EQ(10000u, s.GetReceptionSpeed());
    EXPECT_EQ(2000u, s.GetEmittionSpeed());
}

// A failed counter read gives 0, 0: the sample is left out instead of wrapping
// into a speed of billions of bytes per second.
TEST_F(StatisticTest, BackwardCountersAreSkipped) {
    ConnectionStatistic s = Fresh();
    Begin(s, 0);
    At(s, 500, 5000, 500);
    ASSERT_EQ(10000u, s.GetReceptionSpeed());
    At(s, 600, 0, 0);
    At(s, 700, 5200, 400);  // only the sent counter went back
    EXPECT_EQ(5000u, s.GetReceivedBytes());
    EXPECT_EQ(500u, s.GetEmittedBytes());
    EXPECT_EQ(10000u, s.GetReceptionSpeedMax());
    EXPECT_EQ(1000u, s.GetEmittionSpeedMax());
    // The next good sample counts the whole time since the last good one.
    At(s, 1000, 7500, 1000);
    EXPECT_EQ(5000u, s.GetReceptionSpeed());
    EXPECT_EQ(1000u, s.GetEmittionSpeed());
    EXPECT_EQ(10000u, s.GetReceptionSpeedMax());
    EXPECT_EQ(1000u, s.GetEmittionSpeedMax());
}

TEST_F(StatisticTest, EndGivesTheAveragesOverTheConnection) {
    ConnectionStatistic s = Fresh();
    Begin(s, 0xFFFFFF00u);  // the tick wraps during the connection
    At(s, 0xFFFFFF00u + 600, 3000, 600);
    s_tick = 0xFFFFFF00u + 4000;
    s.EndMonitoring();
    EXPECT_EQ(4000u, s.GetDuration());
    EXPECT_EQ(750u, s.GetReceptionSpeed());
    EXPECT_EQ(150u, s.GetEmittionSpeed());
    EXPECT_EQ(5000u, s.GetReceptionSpeedMax());

    ConnectionStatistic instant = Fresh();
    Begin(instant, 10);
    At(instant, 10, 100, 100);
    instant.EndMonitoring();
    EXPECT_EQ(0u, instant.GetReceptionSpeed());
    EXPECT_EQ(0u, instant.GetEmittionSpeed());
}

TEST_F(StatisticTest, BeginSetsTheStartDate) {
    ConnectionStatistic s(1, L"Modem", 2, L"Home", true, 0, false, 0, 0, 0, 0, 0,
                          Toolkit::DateTime(2020, 1, 1, 0, 0, 0));
    Begin(s, 0);
    EXPECT_GT(s.GetDate().GetYear(), 2020u);
}

}  // namespace
