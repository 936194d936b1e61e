// The plug-in's settings in the application configuration file.
#include <gtest/gtest.h>
#include <wx/init.h>

#include "settings/Dictionary.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "updateui/LiveUpdateSettings.h"
#include "updateui/SettingsScreens.h"

namespace {

using UILiveUpdate::ILiveUpdateSettings;
using W = TString<wchar_t>;

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        Toolkit::PathManager::CreateInstance();
        ILiveUpdateSettings::CreateInstance();
    }
    void TearDown() override {
        ILiveUpdateSettings::ReleaseInstance();
        Toolkit::PathManager::ReleaseInstance();
    }
    static Toolkit::smart_ptr<ILiveUpdateSettings> Store() { return ILiveUpdateSettings::GetInstance(); }

    TestSupport::ScopedHome m_home;
    wxInitializer m_wx;
};

long long SecondsApart(Toolkit::DateTime& a, Toolkit::DateTime& b) {
    return (a.GetMilliseconds() - b.GetMilliseconds()) / 1000;
}

TEST_F(SettingsStore, AFirstStartGivesTheDefaults) {
    bool checking = false, resume = false, test = true, pending = true;
    int frequency = 0;
    W last = L"x";
    Store()->GetUpdateValues(checking, frequency, resume);
    Store()->GetTestUrlState(test);
    Store()->GetDownloadPending(pending);
    Store()->GetLastVersion(last);
    EXPECT_TRUE(checking);
    EXPECT_EQ(24, frequency);
    EXPECT_TRUE(resume);
    EXPECT_FALSE(test);
    EXPECT_FALSE(pending);
    EXPECT_TRUE(last.empty());
    Toolkit::smart_ptr<Toolkit::DateTime> next;
    Store()->GetNextDateTime(next);
    ASSERT_TRUE(next.IsValid());
    Toolkit::DateTime now;
    now.Now();
    EXPECT_LE(std::llabs(SecondsApart(now, *next)), 5);
}

// Values written go to the file: a new store object reads them back.
TEST_F(SettingsStore, ValuesSurviveTheObject) {
    Store()->SetUpdateValues(false, 48, false);
    Store()->SetTestUrlState(true);
    Store()->SetDownloadPending(true);
    Store()->SetLastVersion(L"2.1.0.7");
    Toolkit::smart_ptr<Toolkit::DateTime> when(new Toolkit::DateTime(2026, 3, 4, 5, 6, 7));
    Store()->SetNextDateTime(when);
    ILiveUpdateSettings::ReleaseInstance();
    ILiveUpdateSettings::CreateInstance();

    bool checking = true, resume = true, test = false, pending = false;
    int frequency = 0;
    W last;
    Store()->GetUpdateValues(checking, frequency, resume);
    Store()->GetTestUrlState(test);
    Store()->GetDownloadPending(pending);
    Store()->GetLastVersion(last);
    EXPECT_FALSE(checking);
    EXPECT_EQ(48, frequency);
    EXPECT_FALSE(resume);
    EXPECT_TRUE(test);
    EXPECT_TRUE(pending);
    EXPECT_EQ(W(L"2.1.0.7"), last);
    Store()->GetUpdateFrequencyValue(frequency);
    EXPECT_EQ(48, frequency);
    Store()->SetUpdateCheckValue(true);
    Store()->GetUpdateCheckValue(checking);
    EXPECT_TRUE(checking);

    Toolkit::smart_ptr<Toolkit::DateTime> next;
    Store()->GetNextDateTime(next);
    EXPECT_TRUE(*next == *when);
    // An empty handle leaves the stored time alone.
    Store()->SetNextDateTime(Toolkit::smart_ptr<Toolkit::DateTime>());
    Store()->GetNextDateTime(next);
    EXPECT_TRUE(*next == *when);
}

// A stored time that does not parse counts as the present, so a check becomes due.
TEST_F(SettingsStore, AnUnreadableNextCheckTimeIsThePresent) {
    auto dict = Preferences::Dictionary::Open(Store()->ConfigurationFile(), "LiveUpdate", true);
    ASSERT_TRUE(dict.IsValid());
    ASSERT_TRUE(dict->Set(TString<char>("DateTimeCheck"), TString<char>("next tuesday")));
    dict = nullptr;
    Toolkit::smart_ptr<Toolkit::DateTime> next;
    Store()->GetNextDateTime(next);
    Toolkit::DateTime now;
    now.Now();
    EXPECT_LE(std::llabs(SecondsApart(now, *next)), 5);
}

// A key stored with another type reads as its default.
TEST_F(SettingsStore, AKeyOfAnotherTypeGivesItsDefault) {
    auto dict = Preferences::Dictionary::Open(Store()->ConfigurationFile(), "LiveUpdate", true);
    ASSERT_TRUE(dict.IsValid());
    ASSERT_TRUE(dict->Set(TString<char>("Frequency"), TString<char>("48")));
    dict = nullptr;
    int frequency = 0;
    Store()->GetUpdateFrequencyValue(frequency);
    EXPECT_EQ(24, frequency);
}

TEST(FrequencyDays, StoredHoursBecomeDaysWithinTheScreensRange) {
    struct Case {
        int hours, days;
    } cases[] = {{48, 2}, {24, 1}, {168, 7}, {200, 1}, {12, 1}, {0, 1}, {-24, 1}, {71, 2}};
    for (const auto& c : cases) EXPECT_EQ(c.days, UILiveUpdate::DaysFromFrequency(c.hours)) << c.hours;
}

}  // namespace
