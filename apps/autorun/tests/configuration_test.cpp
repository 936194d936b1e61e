/*
 * Checks how an appstart.ini becomes a list of applications and plug-ins, and how an entry's
 * filters match device texts. A test writes the file into a temporary directory first and then
 * builds AppStartConfiguration, whose results are ready once the constructor returns. Refused or
 * missing input is checked through the captured log as well as through the lists.
 */
#include <gtest/gtest.h>

#include "autorun/AppStartConfiguration.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"

using TestSupport::TempDir;
using TestSupport::WriteFile;
using W = TString<wchar_t>;

namespace {

class ConfigurationTest : public ::testing::Test {
protected:
    // Programs and plug-ins get different directories, so a resolved path shows which of the two
    // was used. The tests compare these paths as text and do not run the files.
    LauncherPaths Paths() const {
        LauncherPaths paths;
        paths.applicationPath = W(L"/opt/launcher/bin");
        paths.pluginsPath = W(L"/opt/launcher/plugins");
        paths.configurationPath = Wide(m_dir.Path());
        return paths;
    }
    static W Wide(const std::string& s) { return W(s.begin(), s.end()); }
    // The test that loops over cases counts on a second call replacing the earlier text.
    void WriteIni(const std::string& text) { WriteFile(m_dir / "appstart.ini", text); }

    TempDir m_dir{"autorun-conf"};
    TestSupport::ScopedCaptureLogger m_log;
};

}  // namespace

TEST_F(ConfigurationTest, SectionsBecomeEntriesResolvedAgainstTheirDirectories) {
    // The last line carries the plug-in's only "exec" and has no line end.
    WriteIni(
        "; launcher configuration\n"
        "[app_1]\nexec = dashboard\nargs = -mspath %ms% -quiet\nmod_1 = VID_ABCD\nmod_2=PID_1234\n"
        "[app_2]\nexec=notifier\n"
        "[app_4]\nexec=never\n"
        "[plg_1]\nargs = ignored\ndrv_1 = usbstor\nexec = Example.plugin");
    AppStartConfiguration conf(W(), Paths());

    // Sections app_1, app_2 and app_4 are written, but the missing app_3 ends the list, so "never"
    // is not read.
    ASSERT_EQ(2u, conf.GetApplications().size());
    const AppConf& first = *conf.GetApplications()[0];
    EXPECT_EQ(W(L"/opt/launcher/bin/dashboard"), first.GetExecutablePath());
    EXPECT_EQ(W(L"-mspath %ms% -quiet"), first.GetArguments());
    // The first filter has blanks around its equals sign and the second has none; both must give
    // the bare value.
    EXPECT_EQ((AppConf::StringList{L"VID_ABCD", L"PID_1234"}), first.GetModemFilters());
    EXPECT_TRUE(first.GetDeviceFilters().empty());
    // One modem filter is enough to turn this off. The second application has no filter and so
    // starts for any device.
    EXPECT_FALSE(first.StartAppOnDeviceFound());

    const AppConf& second = *conf.GetApplications()[1];
    EXPECT_EQ(W(L"/opt/launcher/bin/notifier"), second.GetExecutablePath());
    EXPECT_TRUE(second.GetArguments().empty());
    EXPECT_TRUE(second.StartAppOnDeviceFound());

    ASSERT_EQ(1u, conf.GetPlugins().size());
    const AppConf& plugin = *conf.GetPlugins()[0];
    EXPECT_EQ(W(L"/opt/launcher/plugins/Example.plugin"), plugin.GetExecutablePath());
    // The section does have an args line, but arguments are not taken over for plug-ins.
    EXPECT_TRUE(plugin.GetArguments().empty());
    EXPECT_EQ((AppConf::StringList{L"usbstor"}), plugin.GetDriveFilters());
}

TEST_F(ConfigurationTest, AGapInFilterNumbersEndsTheList) {
    WriteIni("[app_1]\nexec=a\nmod_1=one\nmod_3=three\ndev_2=two\n");
    AppStartConfiguration conf(W(), Paths());
    ASSERT_EQ(1u, conf.GetApplications().size());
    // mod_2 is missing, so mod_3 is not reached. The device list has no dev_1 and therefore stays
    // empty.
    EXPECT_EQ((AppConf::StringList{L"one"}), conf.GetApplications()[0]->GetModemFilters());
    EXPECT_TRUE(conf.GetApplications()[0]->GetDeviceFilters().empty());
}

TEST_F(ConfigurationTest, ExecThatIsNotAPlainFileNameIsRefusedAndLogged) {
    // The same bad line goes into an application and a plug-in section. The last case has no exec
    // line at all and has its own message.
    struct Case {
        const char* line;
        const wchar_t* logged;
    } cases[] = {
        {"exec=../../bin/sh", L"'../../bin/sh' is not a file name"},
        {"exec=sub/prog", L"'sub/prog' is not a file name"},
        {"exec=/bin/sh", L"'/bin/sh' is not a file name"},
        {"exec=..", L"'..' is not a file name"},
        {"exec=.", L"'.' is not a file name"},
        {"exec=", L"'' is not a file name"},
        {"args=-x", L"[app_1] has no exec"},
    };
    for (const auto& c : cases) {
        // The refused section does not hide the sections after it.
        WriteIni(std::string("[app_1]\n") + c.line + "\n[app_2]\nexec=good\n[plg_1]\n" + c.line + "\n");
        AppStartConfiguration conf(W(), Paths());
        // A refused section differs from a missing one: numbering goes on to app_2, which becomes
        // the first entry in the list.
        ASSERT_EQ(1u, conf.GetApplications().size()) << c.line;
        EXPECT_EQ(W(L"/opt/launcher/bin/good"), conf.GetApplications()[0]->GetExecutablePath()) << c.line;
        EXPECT_TRUE(conf.GetPlugins().empty()) << c.line;
        // The log is kept across the cases, so the quotes matter: they tell '/bin/sh' from the
        // '../../bin/sh' logged earlier.
        EXPECT_TRUE(m_log->Has(c.logged)) << c.line;
    }
}

// A start path given by the caller is used whole: it may contain slashes and a blank, which the
// exec lines are refused for or would risk splitting on. Neither the applications nor the plug-ins
// in the file are used.
TEST_F(ConfigurationTest, StartPathReplacesTheFile) {
    WriteIni("[app_1]\nexec=dashboard\n[plg_1]\nexec=Example.plugin\n");
    AppStartConfiguration conf(W(L"/home/user/my tools/prog"), Paths());
    ASSERT_EQ(1u, conf.GetApplications().size());
    const AppConf& only = *conf.GetApplications()[0];
    EXPECT_EQ(W(L"/home/user/my tools/prog"), only.GetExecutablePath());
    EXPECT_TRUE(only.GetArguments().empty());
    EXPECT_TRUE(only.StartAppOnDeviceFound());
    EXPECT_TRUE(conf.GetPlugins().empty());
}

// No file is written here, so the constructor has to log the failure and leave both lists empty
// instead of throwing.
TEST_F(ConfigurationTest, MissingFileGivesNothingToManage) {
    AppStartConfiguration conf(W(), Paths());
    EXPECT_TRUE(conf.GetApplications().empty());
    EXPECT_TRUE(conf.GetPlugins().empty());
    EXPECT_TRUE(m_log->Has(L"Unable to open file : "));
}

TEST(AppConfTest, FiltersMatchByContainmentWithoutRegardToCase) {
    AppConf entry;
    // One matching filter is enough. Row 1 fits the first despite its lower case and row 2 fits
    // the second by MI_02. Row 3 has the right VID but another PID and MI_00, so neither fits.
    entry.m_modems = {L"vid_abcd&pid_1234", L"MI_02"};
    struct Case {
        const wchar_t* text;
        bool modem;
    } cases[] = {
        {L"USB\\VID_ABCD&PID_1234&MI_00\\1_ttyACM0", true},
        {L"USB\\VID_FFFF&PID_0001&MI_02\\2_ttyUSB2", true},
        {L"USB\\VID_ABCD&PID_9999&MI_00\\3_ttyACM1", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.modem, entry.IsModemSupported(c.text)) << c.text;
        // Only modem filters: never a drive or a USB device.
        EXPECT_FALSE(entry.IsDriveSupported(c.text)) << c.text;
        EXPECT_FALSE(entry.IsDeviceSupported(c.text)) << c.text;
    }
    EXPECT_FALSE(entry.StartAppOnDeviceFound());

    AppConf any;
    // An empty filter is contained in any text, even an empty one, so it accepts every drive. An
    // empty list, as in the entry above, accepts none.
    any.m_drives = {L""};
    EXPECT_TRUE(any.IsDriveSupported(L"whatever"));
    EXPECT_TRUE(any.IsDriveSupported(L""));
}

TEST_F(ConfigurationTest, ShippedSampleStartsTheDashboardForTheSampleModemOnly) {
    // Reads the sample from the source tree, so a change to its program name or filters has to be
    // made here too.
    WriteIni(TestSupport::ReadFile(TestSupport::SourceDir() + "/apps/autorun/appstart.ini"));
    AppStartConfiguration conf(W(), Paths());
    ASSERT_EQ(1u, conf.GetApplications().size());
    EXPECT_TRUE(conf.GetPlugins().empty());
    const AppConf& dashboard = *conf.GetApplications()[0];
    EXPECT_EQ(W(L"/opt/launcher/bin/mobiledash"), dashboard.GetExecutablePath());
    EXPECT_TRUE(dashboard.IsModemSupported(L"USB\\VID_ABCD&PID_1234&MI_00\\34816_ttyACM0"));
    // Same VID and PID as above but another MI number, which shows that the sample's filter does
    // not depend on that part.
    EXPECT_TRUE(dashboard.IsModemSupported(L"USB\\VID_ABCD&PID_1234&MI_02\\34817_ttyACM1"));
    EXPECT_FALSE(dashboard.IsModemSupported(L"USB\\VID_0001&PID_0002&MI_00\\1_ttyUSB0"));
    EXPECT_FALSE(m_log->Has(L"entry ignored"));
}
