#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/init.h>

#include <cstdlib>
#include <string>

#include "testsupport/FakeSysfs.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "toolkit/TString.h"
#include "toolkit/UTF8.h"

// Readable failure messages for wide texts.
inline void PrintTo(const TString<wchar_t>& s, std::ostream* os) { *os << Toolkit::UTF8::ToUTF8(s); }

namespace DetectionTest {

using W = TString<wchar_t>;

inline W Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }
inline std::string Narrow(const W& s) { return Toolkit::UTF8::ToUTF8(s); }

// Runs SQL text on a database file, creating it; fails the test on error.
inline void RunSql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, rc) << message;
}

// A private HOME and TMPDIR, wx set up, and the application paths created with
// the configuration directory pointed at `configDir` (the build's by default).
class PathsFixture : public ::testing::Test {
protected:
    void UsePaths(const std::string& configDir = TestSupport::ConfigDir()) {
        Toolkit::PathManager::CreateInstance();
        Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(configDir));
        // The plug-ins directory is <ressources>/plugins.
        std::string plugins = TestSupport::PluginsDir();
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(
            Wide(plugins.substr(0, plugins.rfind('/'))));
    }
    void TearDown() override { Toolkit::PathManager::ReleaseInstance(); }

    TestSupport::ScopedHome m_home;
    wxInitializer m_wx;
};

// A fake machine: a sysfs tree to lay over /sys in a private mount namespace,
// and a device directory watched and listed in place of /dev.
class FakeMachineFixture : public PathsFixture {
protected:
    void SetUp() override {
        // The test command runs as root, which can make private mount namespaces.
        ASSERT_TRUE(TestSupport::FakeSysfs::NamespacesAvailable())
            << "private mount namespaces are needed to lay a fake sysfs over /sys";
        UsePaths();
        setenv("MOBILEDASH_DEVICE_ROOT", m_dev.Path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("MOBILEDASH_DEVICE_ROOT");
        PathsFixture::TearDown();
    }

    TestSupport::FakeSysfs m_sysfs;
    TestSupport::FakeDevDir m_dev;
};

}  // namespace DetectionTest
