#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <wx/init.h>

#include <string>

#include "testsupport/CaptureLogger.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace ConnectionTest {

inline TString<wchar_t> W(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }
inline std::string N(const TString<wchar_t>& s) { return Toolkit::UTF8::ToUTF8(s); }

// Runs an SQL script on the SQLite file at path (created when missing).
inline void RunSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, rc) << message;
}

// First column of the first row of a query, as text ("" when no row or NULL).
inline std::string QueryText(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
            sqlite3_column_text(stmt, 0))
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

inline bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline unsigned FileMode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A temporary HOME with the path singleton pointing its configuration (shipped
// databases) and application data (user stores) into it.
class PathsFixture : public ::testing::Test {
protected:
    PathsFixture() {
        mkdir(ConfigDir().c_str(), 0700);
        Toolkit::PathManager::GetInstance()->SetConfigurationPath(W(ConfigDir()));
        Toolkit::PathManager::GetInstance()->SetApplicationDataPath(W(DataDir()));
    }
    std::string ConfigDir() const { return m_home.Home() + "/config"; }
    std::string DataDir() const { return m_home.Home() + "/data"; }

    TestSupport::ScopedHome m_home;
    wxInitializer m_wx;
    TestSupport::ScopedPaths m_paths;
    TestSupport::ScopedCaptureLogger m_log;
};

}  // namespace ConnectionTest
