/*
 * Opens an SQLite file, probes it with a query and keeps the connection only when both succeed.
 * Otherwise m_db stays null and m_openError holds the reason, so callers learn of the failure
 * through IsOpened. The other methods test m_db first and give neutral answers without a
 * connection.
 */
#include "sqlwrap/Database.h"

#include <sqlite3.h>

#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace DB {

Database::Database(const TString<wchar_t>& path, OpenMode mode) : m_path(path), m_mode(mode) {
    if (path.empty()) {
        // SQLite would quietly open a private temporary database.
        m_openError = "no database path";
        return;
    }
    int flags = 0;
    switch (mode) {
        case OpenMode::ReadWriteCreate: flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
        case OpenMode::ReadWrite: flags = SQLITE_OPEN_READWRITE; break;
        case OpenMode::ReadOnly: flags = SQLITE_OPEN_READONLY; break;
    }
    const TString<char> file = Toolkit::UTF8::ToUTF8(path);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        // Set before the probe, so that a file locked by another connection is waited on instead
        // of failing at once.
        sqlite3_busy_timeout(db, static_cast<int>(m_busyTimeout));
        // A file that is not a database opens without complaint; find out now.
        rc = sqlite3_exec(db, "select count(*) from sqlite_master;", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // The text belongs to the connection, so it is copied before the close.
        m_openError = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        TK_LOG(1, L"Unable to open database " << path << L" : " << m_openError);
        return;
    }
    m_db = db;
}

Database::~Database() {
    // If statements are still unfinalized, close_v2 puts off the real close until the last one is
    // finalized.
    if (m_db) sqlite3_close_v2(m_db);
}

long long Database::GetLastInsertId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

int Database::GetChanges() const { return m_db ? sqlite3_changes(m_db) : 0; }

bool Database::IsAutoCommit() const { return m_db ? sqlite3_get_autocommit(m_db) != 0 : true; }

void Database::SetBusyTimeout(unsigned milliseconds) {
    m_busyTimeout = milliseconds;
    // SQLite takes an int: 3000000000 is passed on as 2147483647, while m_busyTimeout keeps the
    // full value for the retry loop in Request::Execute.
    if (m_db) sqlite3_busy_timeout(m_db, static_cast<int>(milliseconds > 0x7fffffffu ? 0x7fffffffu : milliseconds));
}

void Database::GetErrorMessage(TString<char>& message) const {
    message = m_db ? TString<char>(sqlite3_errmsg(m_db)) : m_openError;
}

}  // namespace DB
