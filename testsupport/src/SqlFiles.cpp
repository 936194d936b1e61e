/*
 * Runs SQL against a database file and copies files for tests. Both SQL helpers open a connection
 * of their own and close it before returning, so no state carries over between calls. RunSql
 * reports through its text, empty meaning success, while QuerySql gives an empty result for a
 * failure as well as for no rows.
 */
#include "testsupport/SqlFiles.h"

#include <sqlite3.h>

#include <fstream>

namespace TestSupport {

std::string RunSql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        // The message text belongs to the connection, so it is copied before the close frees it.
        std::string message = db ? sqlite3_errmsg(db) : "cannot open " + file;
        sqlite3_close(db);
        return message;
    }
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = rc == SQLITE_OK ? "" : (error ? error : "error " + std::to_string(rc));
    sqlite3_free(error);
    sqlite3_close(db);
    return message;
}

std::string QuerySql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string rows;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The program's write may hold the file for a moment.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK) {
            while (sqlite3_step(query) == SQLITE_ROW) {
                // SQL NULL comes back as a null pointer and becomes an empty line: 'a' then NULL
                // gives "a\n\n".
                const unsigned char* value = sqlite3_column_text(query, 0);
                rows += std::string(value ? reinterpret_cast<const char*>(value) : "") + "\n";
            }
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return rows;
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    return static_cast<bool>(out);
}

}  // namespace TestSupport
