#pragma once

#include <cstdint>

#include "toolkit/Mutex.h"
#include "toolkit/TString.h"

struct sqlite3;

namespace DB {

enum class OpenMode {
    ReadWriteCreate,  // user stores: a missing file becomes an empty database
    ReadWrite,        // the file must exist
    ReadOnly          // shipped databases: never written, never created
};

// One connection to an SQLite file. Held in a Toolkit::smart_ptr; the last
// handle (including those kept by requests) closes it.
class Database {
public:
    // Busy databases are waited on this long before a statement gives up.
    static constexpr unsigned c_defaultBusyTimeout = 10000;

    explicit Database(const TString<wchar_t>& path, OpenMode mode = OpenMode::ReadWriteCreate);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool IsOpened() const { return m_db != nullptr; }
    bool IsReadOnly() const { return m_mode == OpenMode::ReadOnly; }
    const TString<wchar_t>& GetPath() const { return m_path; }

    // Row id of the last successful insert through this connection (0 when none).
    long long GetLastInsertId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE through this connection.
    int GetChanges() const;

    // False while an explicit transaction (BEGIN ...) is open on this connection.
    bool IsAutoCommit() const;

    void SetBusyTimeout(unsigned milliseconds);
    unsigned GetBusyTimeout() const { return m_busyTimeout; }

    // Text of the last failure on this connection, or of the failed open.
    void GetErrorMessage(TString<char>& message) const;

    sqlite3* GetHandle() const { return m_db; }

private:
    TString<wchar_t> m_path;
    OpenMode m_mode;
    sqlite3* m_db = nullptr;
    unsigned m_busyTimeout = c_defaultBusyTimeout;
    TString<char> m_openError;
};

}  // namespace DB
