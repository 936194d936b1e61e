// The connection preferences in the configuration file, without a display.
#include <gtest/gtest.h>

#include <functional>

#include "ConnectionFixture.h"
#include "connectui/IConnectSettings.h"
#include "settings/Dictionary.h"
#include "skinui/UIUtil.h"
#include "testsupport/TestEnv.h"

namespace {

using ConnectionTest::W;
using UIIConnect::IConnectSettings;

// Each test starts with its own settings singleton over a data directory that holds no stored
// settings yet, so defaults can be checked without clearing anything first.
class SettingsTest : public ConnectionTest::PathsFixture {
protected:
    SettingsTest() {
        // The directory must exist before a setting is stored, because the configuration file lies
        // inside it. The result is not checked, as a directory that is already there will do.
        mkdir(DataDir().c_str(), 0700);
        IConnectSettings::CreateInstance();
    }
    ~SettingsTest() override { IConnectSettings::ReleaseInstance(); }
    Toolkit::smart_ptr<IConnectSettings> Settings() { return IConnectSettings::GetInstance(); }
    // Opens the same file and section without going through IConnectSettings, so a test can check
    // the key and type that were stored, or store a value of the wrong type.
    Toolkit::smart_ptr<Preferences::Dictionary> Hive() {
        return Preferences::Dictionary::Open(W(DataDir() + "/configuration.cvf"), "Connection", true);
    }
};

TEST_F(SettingsTest, AFreshFileReadsFalseAndTheDefaultLimits) {
    EXPECT_FALSE(Settings()->IsAutoConnectEnabled());
    EXPECT_FALSE(Settings()->IsConnectionInRoamingEnabled());
    EXPECT_FALSE(Settings()->GetWarningOnVolumeOverflow());
    EXPECT_FALSE(Settings()->GetWarningOnDurationOverflow());
    unsigned long long volume = 0, duration = 0;
    Settings()->GetStatisticsMaximums(volume, duration);
    EXPECT_EQ(500u, volume);
    EXPECT_EQ(240u, duration);
}

TEST_F(SettingsTest, EveryFlagIsStoredUnderItsKeyAndSeenByAnotherReader) {
    // Two of the setters return a success value and two return nothing, so the lambdas give all
    // four one shape and check the result where there is one.
    struct Case {
        const char* key;
        std::function<void(IConnectSettings&, bool)> set;
        std::function<bool(IConnectSettings&)> get;
    };
    const Case cases[] = {
        {"Auto", [](IConnectSettings& s, bool v) { EXPECT_TRUE(s.EnableAutoConnect(v)); },
         [](IConnectSettings& s) { return s.IsAutoConnectEnabled(); }},
        {"Roam", [](IConnectSettings& s, bool v) { EXPECT_TRUE(s.EnableConnectionsInRoaming(v)); },
         [](IConnectSettings& s) { return s.IsConnectionInRoamingEnabled(); }},
        {"WarningOnVolumeOverflow", [](IConnectSettings& s, bool v) { s.SetWarningOnVolumeOverflow(v); },
         [](IConnectSettings& s) { return s.GetWarningOnVolumeOverflow(); }},
        {"WarningOnDurationOverflow", [](IConnectSettings& s, bool v) { s.SetWarningOnDurationOverflow(v); },
         [](IConnectSettings& s) { return s.GetWarningOnDurationOverflow(); }},
    };
    IConnectSettings other;  // a second reader, as another screen would be
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // True goes first, since a fresh flag already reads false and a lost write of false would
        // not show. It is written through the singleton and read through the other object, then
        // false goes the opposite way.
        c.set(*Settings(), true);
        EXPECT_TRUE(c.get(other));
        bool stored = false;
        // Reading into a bool checks the stored type as well as the key.
        ASSERT_TRUE(Hive()->Get(c.key, stored));
        EXPECT_TRUE(stored);
        c.set(other, false);
        EXPECT_FALSE(c.get(*Settings()));
    }
}

TEST_F(SettingsTest, LimitsAreDecimalTextAndFallBackEachOnItsOwn) {
    Settings()->SetStatisticsMaximums(300, 90);
    unsigned long long volume = 0, duration = 0;
    Settings()->GetStatisticsMaximums(volume, duration);
    EXPECT_EQ(300u, volume);
    EXPECT_EQ(90u, duration);
    // Read as text on purpose: 300 must be stored as the characters "300", not as a number.
    TString<char> text;
    ASSERT_TRUE(Hive()->Get("VolumeMax", text));
    EXPECT_EQ("300", text);
    ASSERT_TRUE(Hive()->Get("DurationMax", text));
    EXPECT_EQ("90", text);

    // One limit missing, the other stored with the wrong type or as no number.
    struct Case {
        std::function<void(Preferences::Dictionary&)> store;
        unsigned long long volume, duration;
    };
    // The cases build on each other. The first leaves volume "300" and removes the duration,
    // giving 300 and 240. The second makes the volume a number while the duration is still
    // missing, giving 500 and 240. The third stores "lots" and "61", giving 500 and 61.
    const Case cases[] = {
        {[](Preferences::Dictionary& d) { d.Delete("DurationMax"); }, 300, 240},
        {[](Preferences::Dictionary& d) { d.Set("VolumeMax", 1024); }, 500, 240},
        {[](Preferences::Dictionary& d) { d.Set("VolumeMax", "lots"); d.Set("DurationMax", "61"); }, 500, 61},
    };
    for (const Case& c : cases) {
        c.store(*Hive());
        Settings()->GetStatisticsMaximums(volume, duration);
        EXPECT_EQ(c.volume, volume);
        EXPECT_EQ(c.duration, duration);
    }
}

// What the usage figures read: the two limits and the two warnings in one
// opening of the file, each as its own getter gives it.
TEST_F(SettingsTest, UsageLimitsAreOneOpeningAndWhatEachGetterGives) {
    struct Case {
        const char* what;
        std::function<void(IConnectSettings&)> store;
    };
    // Order matters here too: the last case overwrites the values of the one before it, and the
    // checks after the loop read what it left.
    const Case cases[] = {
        {"fresh file", [](IConnectSettings&) {}},
        {"all stored",
         [](IConnectSettings& s) {
             s.SetStatisticsMaximums(300, 90);
             s.SetWarningOnVolumeOverflow(true);
         }},
        {"other types",
         [this](IConnectSettings&) {
             Hive()->Set("VolumeMax", 1024);
             Hive()->Set("DurationMax", "61");
             Hive()->Set("WarningOnVolumeOverflow", 1);
             Hive()->Set("WarningOnDurationOverflow", true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.store(*Settings());
        unsigned long long volume = 0, duration = 0;
        // Both start as true, so a false result shows that the call wrote them.
        bool warnVolume = true, warnDuration = true;
        // Counted after the case has stored its values and before the single getters run, because
        // those may open the file as well.
        const unsigned long opens = Preferences::Dictionary::OpenCount();
        Settings()->GetUsageLimits(volume, duration, warnVolume, warnDuration);
        EXPECT_EQ(opens + 1, Preferences::Dictionary::OpenCount());
        unsigned long long oneVolume = 0, oneDuration = 0;
        Settings()->GetStatisticsMaximums(oneVolume, oneDuration);
        EXPECT_EQ(oneVolume, volume);
        EXPECT_EQ(oneDuration, duration);
        EXPECT_EQ(Settings()->GetWarningOnVolumeOverflow(), warnVolume);
        EXPECT_EQ(Settings()->GetWarningOnDurationOverflow(), warnDuration);
    }
    unsigned long long volume = 0, duration = 0;
    bool warnVolume = false, warnDuration = false;
    Settings()->GetUsageLimits(volume, duration, warnVolume, warnDuration);
    // The volume 1024 was stored as a number, so the default 500 stands, while the text "61" is
    // accepted.
    EXPECT_EQ(500u, volume);
    EXPECT_EQ(61u, duration);
    EXPECT_FALSE(warnVolume) << "a number is no switch";
    EXPECT_TRUE(warnDuration);

    // A file that cannot be opened gives the defaults.
    TestSupport::RefusingFile refused(DataDir() + "/configuration.cvf");
    // If the file could still be opened, the stored 61 and true would come back and the checks
    // below would test nothing.
    ASSERT_TRUE(refused.Refusing());
    warnDuration = true;
    Settings()->GetUsageLimits(volume, duration, warnVolume, warnDuration);
    EXPECT_EQ(500u, volume);
    EXPECT_EQ(240u, duration);
    EXPECT_FALSE(warnVolume);
    EXPECT_FALSE(warnDuration);
}

TEST_F(SettingsTest, AFlagOfAnotherTypeReadsFalse) {
    // The number 1 is not converted to true; only a stored bool counts.
    Hive()->Set("Auto", 1);
    EXPECT_FALSE(Settings()->IsAutoConnectEnabled());
}

TEST_F(SettingsTest, AnUnusableFileGivesTheDefaultsAndStoresNothing) {
    // The data directory is a file: the dictionary cannot be opened.
    rmdir(DataDir().c_str());
    // Removing the directory works only while it is empty, so this test must not store a setting
    // before this point.
    ConnectionTest::RunSql(DataDir(), "create table t(x)");
    IConnectSettings broken;
    EXPECT_FALSE(broken.EnableAutoConnect(true));
    EXPECT_FALSE(broken.IsAutoConnectEnabled());
    unsigned long long volume = 0, duration = 0;
    // This setter's result is not looked at, so the lost write shows only in reading back 500 and
    // 240 instead of 1 and 2.
    broken.SetStatisticsMaximums(1, 2);
    broken.GetStatisticsMaximums(volume, duration);
    EXPECT_EQ(500u, volume);
    EXPECT_EQ(240u, duration);
}

}  // namespace
