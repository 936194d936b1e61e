#pragma once
// Fuzzing a program's SQLite files: an input's lines rewrite cells of a copy
// of a real database before the program reads it. Header-only, for the fuzz
// targets of the deliverables that read such files.
//
// A line "@T.C.R text" stores text in column C of row R of table T (each
// counted from 0, taken modulo what the file has, tables in name order); the
// text "\N" stores NULL, a text that is a whole integer is stored as one.
// Other lines are handed back for the target's own use.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace FuzzRows {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::vector<std::string> Names(sqlite3* db, const std::string& sql) {
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return names;
    while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return names;
}

inline std::string Quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

inline void SetCell(sqlite3* db, unsigned long t, unsigned long c, unsigned long r, const std::string& text) {
    const std::vector<std::string> tables =
        Names(db, "select name from sqlite_master where type = 'table' and name not like 'sqlite_%' order by name");
    if (tables.empty()) return;
    const std::string table = tables[t % tables.size()];
    const std::vector<std::string> columns = Names(db, "select name from pragma_table_info(" + Quoted(table) + ")");
    if (columns.empty()) return;
    const std::string sql = "update " + Quoted(table) + " set " + Quoted(columns[c % columns.size()]) +
                            " = ?1 where rowid = (select rowid from " + Quoted(table) +
                            " order by rowid limit 1 offset (?2 % max(1, (select count(*) from " + Quoted(table) +
                            "))))";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (text == "\\N")
        sqlite3_bind_null(st, 1);
    else if (!text.empty() && end && *end == '\0' && errno == 0)
        sqlite3_bind_int64(st, 1, number);
    else
        sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(r));
    sqlite3_step(st);
    sqlite3_finalize(st);
}

// Writes `base` to `path`, applies the input's "@" lines and gives the others.
inline std::vector<std::string> Apply(const std::string& path, const std::string& base, const uint8_t* data,
                                      size_t size) {
    WriteAll(path, base);
    std::vector<std::string> rest;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) abort();
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long t = 0, c = 0, r = 0;
        int used = 0;
        if (line.size() > 1 && line[0] == '@' && sscanf(line.c_str() + 1, "%lu.%lu.%lu %n", &t, &c, &r, &used) == 3 &&
            used > 0) {
            SetCell(db, t, c, r, line.substr(static_cast<size_t>(used) + 1));
        } else {
            rest.push_back(line);
        }
    }
    sqlite3_close(db);
    return rest;
}

// A folder of this process's own for the files a target reads.
inline std::string PrivateFolder(const char* what) {
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-" + what + "-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    return dir;
}

}  // namespace FuzzRows
