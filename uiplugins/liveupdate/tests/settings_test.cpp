// The plug-in's settings in the application configuration file.
#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdlib>
#include <functional>

#include "settings/Dictionary.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"
#include "updateui/LiveUpdateSettings.h"
#include "updateui/SettingsScreens.h"

namespace {

using UILiveUpdate::ILiveUpdateSettings;
using W = TString<wchar_t>;

// Builds the surroundings each test needs. The home and wxWidgets are members, so they exist
// before SetUp creates the two singletons and are still there when TearDown releases them.
// GoogleTest makes a new fixture object for every test, so no test gets another's objects.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The path manager comes first and goes last, so the settings store does not outlive it.
        Toolkit::PathManager::CreateInstance();
        ILiveUpdateSettings::CreateInstance();
    }
    void TearDown() override {
        ILiveUpdateSettings::ReleaseInstance();
        Toolkit::PathManager::ReleaseInstance();
    }
    // Asks for the instance on each call instead of keeping it, because one test releases the
    // store and creates another halfway through.
    static Toolkit::smart_ptr<ILiveUpdateSettings> Store() { return ILiveUpdateSettings::GetInstance(); }

    // Members are built in this order and destroyed in reverse, so the scoped home is in place
    // before wxWidgets starts and is removed after it ends.
    TestSupport::ScopedHome m_home;
    wxInitializer m_wx;
};

// Signed, positive when a is the later time. The division drops the fraction: a gap of 5999 ms
// gives 5, so the limit of 5 used below lets through anything under six seconds.
long long SecondsApart(Toolkit::DateTime& a, Toolkit::DateTime& b) {
    return (a.GetMilliseconds() - b.GetMilliseconds()) / 1000;
}

TEST_F(SettingsStore, AFirstStartGivesTheDefaults) {
    // Every variable starts at something other than the expected default, so a getter that leaves
    // its argument untouched fails the test.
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
    // The present is taken a moment after the getter ran, so the two times are compared with some
    // slack.
    EXPECT_LE(std::llabs(SecondsApart(now, *next)), 5);
}

// Values written go to the file: a new store object reads them back.
TEST_F(SettingsStore, ValuesSurviveTheObject) {
    // These values all differ from the defaults checked in the first test (true, 24, true, false,
    // false), so falling back to a default cannot pass for reading the file.
    Store()->SetUpdateValues(false, 48, false);
    Store()->SetTestUrlState(true);
    Store()->SetDownloadPending(true);
    Store()->SetLastVersion(L"2.1.0.7");
    Toolkit::smart_ptr<Toolkit::DateTime> when(new Toolkit::DateTime(2026, 3, 4, 5, 6, 7));
    Store()->SetNextDateTime(when);
    ILiveUpdateSettings::ReleaseInstance();
    ILiveUpdateSettings::CreateInstance();

    // Preset to the opposite of what was stored, for the same reason as in the first test.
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
    // The single-value calls must work on the same stored values as the grouped ones: 48 was
    // written through SetUpdateValues.
    Store()->GetUpdateFrequencyValue(frequency);
    EXPECT_EQ(48, frequency);
    // Checking was stored as false above, so reading true shows that this setter took effect.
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
    // Writes to the store's own file directly, since SetNextDateTime takes a time object and
    // offers no way to store such text.
    auto dict = Preferences::Dictionary::Open(Store()->ConfigurationFile(), "LiveUpdate", true);
    ASSERT_TRUE(dict.IsValid());
    ASSERT_TRUE(dict->Set(TString<char>("DateTimeCheck"), TString<char>("next tuesday")));
    // The handle is let go before the store reads the same file.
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
    // The text would make a valid number if it were converted; expecting 24 rather than 48 shows
    // that it is not.
    ASSERT_TRUE(dict->Set(TString<char>("Frequency"), TString<char>("48")));
    dict = nullptr;
    int frequency = 0;
    Store()->GetUpdateFrequencyValue(frequency);
    EXPECT_EQ(24, frequency);
}

// The controller's start reads every value it needs in one opening, each as
// its own getter gives it: stored, missing, of another type, or from a file
// that refuses to open.
TEST_F(SettingsStore, StartValuesAreOneOpeningAndWhatEachGetterGives) {
    // The cases run in order against one home, each on top of what the one before stored. The
    // first start therefore has to stay first, while nothing has been written yet.
    struct Case {
        const char* what;
        std::function<void()> store;
    };
    const Case cases[] = {
        {"first start", [] {}},
        {"all stored",
         [] {
             Store()->SetUpdateValues(false, 48, false);
             Store()->SetTestUrlState(true);
             Store()->SetLastVersion(L"2.1.0.7");
             Toolkit::smart_ptr<Toolkit::DateTime> when(new Toolkit::DateTime(2027, 3, 4, 5, 6, 7));
             Store()->SetNextDateTime(when);
         }},
        {"other types",
         [] {
             auto dict = Preferences::Dictionary::Open(Store()->ConfigurationFile(), "LiveUpdate", true);
             // Inside a lambda a failed ASSERT leaves just the lambda; the loop below would still
             // go on to its comparisons.
             ASSERT_TRUE(dict.IsValid());
             dict->Set(TString<char>("UpdateChecking"), 0);
             dict->Set(TString<char>("Frequency"), TString<char>("48"));
             dict->Set(TString<char>("UrlTest"), TString<char>("yes"));
             dict->Set(TString<char>("LastVersion"), 7);
             dict->Set(TString<char>("DateTimeCheck"), TString<char>("next tuesday"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        ILiveUpdateSettings::StartValues start;
        // Counted right before the call, because storing the case and the separate getters below
        // may open the file too.
        const unsigned long opens = Preferences::Dictionary::OpenCount();
        Store()->GetStartValues(start);
        EXPECT_EQ(opens + 1, Preferences::Dictionary::OpenCount());
        bool checking = false, resume = false, test = false;
        int frequency = 0;
        W last;
        Toolkit::smart_ptr<Toolkit::DateTime> next;
        Store()->GetUpdateValues(checking, frequency, resume);
        Store()->GetTestUrlState(test);
        Store()->GetLastVersion(last);
        Store()->GetNextDateTime(next);
        EXPECT_EQ(checking, start.checking);
        EXPECT_EQ(frequency, start.frequency);
        EXPECT_EQ(resume, start.resume);
        EXPECT_EQ(test, start.urlTest);
        EXPECT_EQ(last, start.lastVersion);
        ASSERT_TRUE(start.next.IsValid());
        // Where no readable time is stored, both calls answer with the present, each at its own
        // moment, so equality would be too strict.
        EXPECT_LE(std::llabs(SecondsApart(*next, *start.next)), 5);
    }
    // The last case read the defaults for what it broke, the present for the time.
    ILiveUpdateSettings::StartValues start;
    // The loop proves agreement with the getters, not correct values, so the defaults are spelled
    // out here. Resume is left out: the last case did not overwrite it, and the false from the
    // case before is still stored.
    Store()->GetStartValues(start);
    EXPECT_TRUE(start.checking);
    EXPECT_EQ(24, start.frequency);
    EXPECT_FALSE(start.urlTest);
    EXPECT_TRUE(start.lastVersion.empty());

    // A file that cannot be opened: the defaults, and the present as the next check.
    TestSupport::RefusingFile refused(Toolkit::UTF8::ToUTF8(Store()->ConfigurationFile()).c_str());
    ASSERT_TRUE(refused.Refusing());
    // The same object is filled again. Its resume was false from the stored value, so the true
    // expected below shows that a failed opening sets the defaults instead of leaving old
    // contents.
    Store()->GetStartValues(start);
    EXPECT_TRUE(start.checking);
    EXPECT_EQ(24, start.frequency);
    EXPECT_TRUE(start.resume);
    EXPECT_FALSE(start.urlTest);
    EXPECT_TRUE(start.lastVersion.empty());
    Toolkit::DateTime now;
    now.Now();
    ASSERT_TRUE(start.next.IsValid());
    EXPECT_LE(std::llabs(SecondsApart(now, *start.next)), 5);
}

// Whole days, rounded down: 71 hours give 2. A result outside 1 to 7 becomes 1 rather than the
// nearest limit, so 200 hours, which is 8 days, give 1 and not 7; 12, 0 and -24 hours give 1 as
// well.
TEST(FrequencyDays, StoredHoursBecomeDaysWithinTheScreensRange) {
    struct Case {
        int hours, days;
    } cases[] = {{48, 2}, {24, 1}, {168, 7}, {200, 1}, {12, 1}, {0, 1}, {-24, 1}, {71, 2}};
    for (const auto& c : cases) EXPECT_EQ(c.days, UILiveUpdate::DaysFromFrequency(c.hours)) << c.hours;
}

}  // namespace
