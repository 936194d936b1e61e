/*
 * Tests the configuration text, the checks on its values and the life of the file. The first three
 * tests work in memory, varying one accepted set of settings. The fixture tests write into a
 * temporary directory and inspect content, mode and existence, with the log captured for
 * searching. They take the expected content from FormatConfiguration itself, so only the first
 * test pins the complete wording.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dialup/WvdialConfiguration.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"
#include "toolkit/UTF8.h"

using Connection::Dialup::CheckSettings;
using Connection::Dialup::DialSettings;
using Connection::Dialup::SettingsFault;
using Connection::Dialup::WvdialConfiguration;

namespace {

TString<wchar_t> W(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }
std::string N(const TString<wchar_t>& s) { return Toolkit::UTF8::ToUTF8(s); }

// An accepted baseline without user or password; tests change single fields so that a result can
// be traced to that field.
DialSettings Settings() {
    DialSettings s;
    s.modem = "/dev/ttyUSB0";
    s.context = 1;
    s.apn = "internet";
    s.dialNumber = "*99***1#";
    return s;
}

// Compares the whole text, including line order and the space before most line breaks, so any edit
// to FormatConfiguration has to be repeated here.
TEST(WvdialConfigurationTest, TextWithoutUserAndPassword) {
    EXPECT_EQ("[Dialer Defaults]\n"
              "Modem = /dev/ttyUSB0\n"
              "ISDN = off \n"
              "Modem Type = Analog Modem \n"
              "Baud = 460800 \n"
              "Init = ATZ \n"
              "Init2 = ATQ0 V1 E1 S0=0 &C1 &D2 \n"
              "Init3 = AT+CGDCONT=1,\"IP\",\"internet\" \n"
              "Phone = *99***1# \n"
              "Dial Command = ATDT \n"
              "Username = no \n"
              "Password = no \n"
              "Stupid Mode = 1 \n"
              "Carrier Check = on \n"
              "Auto DNS = on \n"
              "Check Def Route = on \n"
              "Auto Reconnect = off \n"
              "Dial Attempts = 1 \n"
              "\n",
              Connection::Dialup::FormatConfiguration(Settings()));
}

// Spaces and "=" inside a value go through unchanged. The line break at the start of each searched
// text proves that the key begins a line.
TEST(WvdialConfigurationTest, UserAndPasswordLines) {
    DialSettings s = Settings();
    s.context = 3;
    s.user = "web user";
    s.password = "s3cret=x";
    const std::string text = Connection::Dialup::FormatConfiguration(s);
    EXPECT_NE(std::string::npos, text.find("\nInit3 = AT+CGDCONT=3,\"IP\",\"internet\" \n"));
    EXPECT_NE(std::string::npos, text.find("\nUsername = web user \nPassword = s3cret=x \n"));
}

TEST(WvdialConfigurationTest, ValuesThatWouldChangeTheFileOrTheCommandAreRefused) {
    // The member pointer lets one table cover all the string fields: each row names the field to
    // overwrite, its new value and the expected fault.
    struct Case {
        std::string DialSettings::*field;
        const char* value;
        SettingsFault fault;
    };
    const Case cases[] = {
        {&DialSettings::apn, "internet\nPPPD Path = /tmp/x", SettingsFault::Apn},
        {&DialSettings::apn, "internet\r", SettingsFault::Apn},
        {&DialSettings::apn, "a\"b", SettingsFault::Apn},
        {&DialSettings::apn, "a;+CFUN=0", SettingsFault::Apn},
        {&DialSettings::apn, "a\\b", SettingsFault::Apn},
        {&DialSettings::apn, "a\tb", SettingsFault::Apn},
        {&DialSettings::user, "bob\nModem = /dev/sda", SettingsFault::User},
        {&DialSettings::user, "bob\x7f", SettingsFault::User},
        {&DialSettings::password, "pw\rInit4 = AT+CFUN=0", SettingsFault::Password},
        {&DialSettings::password, "pw\x1b", SettingsFault::Password},
        {&DialSettings::dialNumber, "*99#\nStupid Mode = on", SettingsFault::DialNumber},
        {&DialSettings::modem, "/dev/ttyUSB0\nBaud = 9600", SettingsFault::Modem},
        {&DialSettings::modem, "", SettingsFault::Modem},
        // accepted: what profiles really hold
        {&DialSettings::apn, "", SettingsFault::None},
        {&DialSettings::apn, "web.operator-1.example", SettingsFault::None},
        {&DialSettings::user, "user@realm", SettingsFault::None},
        {&DialSettings::password, "p;a\"s\\s w=rd", SettingsFault::None},
        {&DialSettings::password, "pässwörd", SettingsFault::None},
    };
    for (const Case& c : cases) {
        // Starting afresh for each row keeps one bad value from hiding the next, since
        // CheckSettings returns only the first fault.
        DialSettings s = Settings();
        s.*(c.field) = c.value;
        EXPECT_EQ(c.fault, CheckSettings(s)) << c.value;
    }
}

class ConfigurationFileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so neither files nor log messages carry over
    // from one test to another.
    TestSupport::TempDir m_dir{"mdwvdial"};
    TestSupport::ScopedCaptureLogger m_log;
};

TEST_F(ConfigurationFileTest, WrittenPrivateIntoAMissingDirectoryAndRemovedWithTheObject) {
    // Two levels do not exist yet, so creating the directory has to create its parent too.
    const std::string dir = m_dir / "local/share";
    std::string path;
    {
        // The inner scope ends the object's life before the last check, while path, declared
        // outside, is still available.
        WvdialConfiguration conf(W(dir));
        ASSERT_EQ(Connection::StatusStarting, conf.CreateFileConnectionProfil(Settings()));
        path = N(conf.GetPath());
        EXPECT_EQ(dir + "/.wvdial_tq.conf", path);
        EXPECT_EQ(Connection::Dialup::FormatConfiguration(Settings()), TestSupport::ReadFile(path));
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        // The mask keeps only the permission bits; st_mode also holds the file type.
        EXPECT_EQ(0600u, st.st_mode & 0777);
    }
    // access must fail now: the destructor has removed the file without an explicit Remove.
    EXPECT_NE(0, access(path.c_str(), F_OK));   // the password does not stay behind
}

TEST_F(ConfigurationFileTest, AnEarlierFileIsReplaced) {
    TestSupport::WriteFile(m_dir / ".wvdial_tq.conf", "[Dialer Defaults]\nPPPD Path = /tmp/evil\nlonger text");
    // Readable by others on purpose: keeping the old file's mode would fail the 0600 check at the
    // end.
    chmod((m_dir / ".wvdial_tq.conf").c_str(), 0644);
    WvdialConfiguration conf(W(m_dir.Path()));
    ASSERT_EQ(Connection::StatusStarting, conf.CreateFileConnectionProfil(Settings()));
    // Equality of the whole content shows that nothing of the earlier text, such as its PPPD Path
    // line, remains.
    EXPECT_EQ(Connection::Dialup::FormatConfiguration(Settings()), TestSupport::ReadFile(m_dir / ".wvdial_tq.conf"));
    struct stat st;
    ASSERT_EQ(0, stat((m_dir / ".wvdial_tq.conf").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(ConfigurationFileTest, RefusedSettingsWriteNothingAndLogNoValue) {
    DialSettings s = Settings();
    // The line break makes HasControl true, so the password is refused before any file is opened.
    s.password = "topsecret\nPPPD Path = /tmp/x";
    WvdialConfiguration conf(W(m_dir.Path()));
    EXPECT_EQ(Connection::StatusModemInitError, conf.CreateFileConnectionProfil(s));
    EXPECT_NE(0, access((m_dir / ".wvdial_tq.conf").c_str(), F_OK));
    // The log has to name the refused field, which comes from SettingName, but must not contain
    // its value.
    EXPECT_TRUE(m_log->Has(L"password"));
    EXPECT_FALSE(m_log->Has(L"topsecret"));
}

TEST_F(ConfigurationFileTest, FileThatCannotBeOpenedIsAnInitialisationError) {
    // A link planted at the name is not followed.
    TestSupport::WriteFile(m_dir / "target", "keep");
    // The directory exists and the settings are valid, so the link is the only obstacle and the
    // failure must come from CreatePrivate.
    ASSERT_EQ(0, symlink((m_dir / "target").c_str(), (m_dir / ".wvdial_tq.conf").c_str()));
    WvdialConfiguration conf(W(m_dir.Path()));
    EXPECT_EQ(Connection::StatusModemInitError, conf.CreateFileConnectionProfil(Settings()));
    EXPECT_TRUE(m_log->Has(L"Unable to open configuration script file for writing"));
    // The status alone would not show whether the target was emptied or overwritten before the
    // failure.
    EXPECT_EQ("keep", TestSupport::ReadFile(m_dir / "target"));
}

}  // namespace
