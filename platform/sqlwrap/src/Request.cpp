/*
 * Runs one prepared statement through a cycle of binding, stepping and reading. Binds count up
 * from placeholder 1, Execute steps to a row or to the end, and reads consume the columns of that
 * row from the left. m_started and m_hasRow tell a fresh statement, one standing on a row and a
 * finished run apart, which decides when the statement is reset. Errors are kept as code and text,
 * and bind errors surface only in Execute.
 */
#include "sqlwrap/Request.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "toolkit/Logger.h"
#include "toolkit/Process.h"
#include "toolkit/UTF8.h"

namespace DB {

Request::Request(Toolkit::smart_ptr<Database> database, const TString<char>& sql)
    : m_database(database), m_sql(sql) {
    if (!m_database.IsValid() || !m_database->IsOpened()) {
        m_lastCode = SQLITE_MISUSE;
        m_error = "database is not open";
        return;
    }
    // Empty SQL prepares without error but leaves m_stmt null, with m_lastCode still 0; Execute
    // then answers 101.
    int rc = sqlite3_prepare_v2(m_database->GetHandle(), sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        SetError(rc);
        TK_LOG(1, L"Unable to prepare request : " << m_error << L" : " << m_sql);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Request::~Request() {
    if (m_stmt) sqlite3_finalize(m_stmt);
}

void Request::SetError(int code) {
    m_lastCode = code;
    if (m_database.IsValid() && m_database->GetHandle())
        m_error = sqlite3_errmsg(m_database->GetHandle());
    else
        m_error = sqlite3_errstr(code);
}

int Request::NextBindIndex() {
    // The first bind after a run starts a new set of parameters.
    if (m_started) {
        // SQLite refuses binds on a statement that is being stepped, so the reset comes first.
        // Clearing makes any placeholder not bound again NULL instead of keeping its old value.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_started = false;
        m_hasRow = false;
        m_bindIndex = 0;
        m_bindError = 0;
    }
    // SQLite numbers parameters from 1: after two binds and an Execute, the next bind goes to 1
    // again, not to 3.
    return ++m_bindIndex;
}

void Request::BindNull() {
    if (!m_stmt) return;
    int rc = sqlite3_bind_null(m_stmt, NextBindIndex());
    // The first error is kept; later binds do not overwrite it.
    if (rc != SQLITE_OK && !m_bindError) m_bindError = rc;
}

void Request::BindInt64(long long value) {
    if (!m_stmt) return;
    int rc = sqlite3_bind_int64(m_stmt, NextBindIndex(), value);
    if (rc != SQLITE_OK && !m_bindError) m_bindError = rc;
}

void Request::BindText(const TString<char>& utf8) {
    if (!m_stmt) return;
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before Execute.
    int rc = sqlite3_bind_text(m_stmt, NextBindIndex(), utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK && !m_bindError) m_bindError = rc;
}

int Request::Execute() {
    if (!m_stmt) {
        // Nothing prepared: an empty text runs to its end, a failed one fails.
        return m_lastCode ? m_lastCode : c_done;
    }
    if (m_bindError) {
        int code = m_bindError;
        m_lastCode = code;
        m_error = sqlite3_errstr(code);
        m_started = true;  // the next bind starts a fresh set
        TK_LOG(1, L"Request parameters rejected : " << m_error << L" : " << m_sql);
        return code;
    }
    // True when this call begins a run, false when it moves on from a row already returned;
    // repeating then would deliver rows twice.
    const bool firstStep = !m_started || !m_hasRow;
    if (m_started && !m_hasRow) sqlite3_reset(m_stmt);  // the last run ended: run anew
    m_started = true;

    sqlite3* db = m_database->GetHandle();
    const uint32_t begin = Toolkit::GetTickCount();
    for (;;) {
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            m_hasRow = true;
            // Each new row is read from its first column again, even if the previous row was read
            // only in part.
            m_column = 0;
            return c_row;
        }
        m_hasRow = false;
        if (rc == SQLITE_DONE) return c_done;
        // SQLite answers BUSY at once, without its busy handler, when waiting
        // could deadlock two writers; outside a transaction and before the
        // first row the statement can simply be tried again.
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && firstStep && sqlite3_get_autocommit(db) &&
            Toolkit::TicksSince(begin) < m_database->GetBusyTimeout()) {
            sqlite3_reset(m_stmt);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Fetched before the reset, while the connection still holds the message of the failed
        // step.
        SetError(rc);
        sqlite3_reset(m_stmt);
        // A constraint violation is returned to the caller but not logged.
        if (rc != SQLITE_CONSTRAINT) TK_LOG(1, L"Request failed : " << m_error << L" : " << m_sql);
        return rc;
    }
}

void Request::Reset() {
    if (m_stmt) sqlite3_reset(m_stmt);
    m_started = false;
    m_hasRow = false;
    // Later binds start at the first placeholder again; those not rebound keep their values,
    // unlike after a bind that follows a run.
    m_bindIndex = 0;
    m_bindError = 0;
}

int Request::NextColumnIndex(bool& present) {
    // The counter advances even for NULL or a missing column, so that chained reads stay in step
    // with the columns.
    int index = m_column++;
    present = m_stmt && m_hasRow && index < sqlite3_column_count(m_stmt);
    return index;
}

bool Request::ReadInt64(long long& value) {
    bool present = false;
    int i = NextColumnIndex(present);
    if (!present || sqlite3_column_type(m_stmt, i) == SQLITE_NULL) return false;
    value = sqlite3_column_int64(m_stmt, i);
    return true;
}

bool Request::ReadText(TString<char>& utf8) {
    bool present = false;
    int i = NextColumnIndex(present);
    if (!present || sqlite3_column_type(m_stmt, i) == SQLITE_NULL) return false;
    const unsigned char* text = sqlite3_column_text(m_stmt, i);
    // Asked after sqlite3_column_text, since that call may convert the value and the size must be
    // that of the UTF-8 form.
    int size = sqlite3_column_bytes(m_stmt, i);
    utf8.assign(reinterpret_cast<const char*>(text), text ? static_cast<size_t>(size) : 0);
    return true;
}

void Request::GetErrorMessage(TString<char>& message) const { message = m_error; }

void Request::GetErrorMessage(TString<wchar_t>& message) const { message = Toolkit::UTF8::ToUNICODE(m_error); }

}  // namespace DB
