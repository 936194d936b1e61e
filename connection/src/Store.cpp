/*
 * Prepares SQLite store files on disk and hands out database handles for them. Opening for writing
 * first makes the directories and a private file, then lets the database open it; opening for
 * reading stops early if the file is missing. The last two helpers run statements on such a
 * handle.
 */
#include "Store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "sqlwrap/Request.h"
#include "toolkit/UTF8.h"

namespace Connection {
namespace Store {

namespace {

// Makes missing parents first: with only "/a" present, "/a/b/c" recurses to make "/a/b", then
// itself.
bool MakeDirectories(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const auto slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash))) return false;
    // EEXIST passes because another process may create the directory after the stat above.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool MakePrivateFile(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
    // Created 0600 before SQLite sees it: SQLite gives its journal the same mode.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The mode given to open applies only on creation, so an existing 0644 file is narrowed here,
    // if this user owns it.
    if (ok && (st.st_mode & 077) != 0 && st.st_uid == geteuid()) ok = fchmod(fd, 0600) == 0;
    close(fd);
    return ok;
}

}  // namespace

Toolkit::smart_ptr<DB::Database> OpenForWriting(const TString<wchar_t>& path) {
    if (path.empty() || !MakePrivateFile(Toolkit::UTF8::ToUTF8(path))) return Toolkit::smart_ptr<DB::Database>();
    Toolkit::smart_ptr<DB::Database> db(new DB::Database(path, DB::OpenMode::ReadWrite));
    if (!db->IsOpened()) return Toolkit::smart_ptr<DB::Database>();
    return db;
}

Toolkit::smart_ptr<DB::Database> OpenForReading(const TString<wchar_t>& path, bool& absent) {
    absent = false;
    if (path.empty()) return Toolkit::smart_ptr<DB::Database>();
    struct stat st;
    // Only ENOENT counts as absent; another stat failure, such as EACCES, goes on to the open
    // attempt with `absent` still false.
    if (stat(Toolkit::UTF8::ToUTF8(path).c_str(), &st) != 0 && errno == ENOENT) {
        absent = true;
        return Toolkit::smart_ptr<DB::Database>();
    }
    Toolkit::smart_ptr<DB::Database> db(new DB::Database(path, DB::OpenMode::ReadWrite));
    if (!db->IsOpened()) return Toolkit::smart_ptr<DB::Database>();
    return db;
}

bool TableExists(const Toolkit::smart_ptr<DB::Database>& db, const char* table) {
    DB::Request request(db, "select tbl_name from sqlite_master where tbl_name = ?");
    request << DB::StringField(table);
    return request.Execute() == DB::Request::c_row;
}

bool Run(const Toolkit::smart_ptr<DB::Database>& db, const char* sql) {
    DB::Request request(db, sql);
    return request.Execute() == DB::Request::c_done;
}

}  // namespace Store
}  // namespace Connection
