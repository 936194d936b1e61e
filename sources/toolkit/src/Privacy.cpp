/*
 * Removes group and other access from the user's files and checks the owner and mode of plugin
 * files and folders. NarrowUserFolders takes its two trees from PathManager and does nothing
 * without an instance. The plugin checks only read file status and change nothing.
 */
#include "toolkit/Privacy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace Toolkit {

namespace {

// The owner must be this user or root, and neither group nor others may write: 0755 passes, 0775
// fails.
bool IsTrusted(const struct stat& st) {
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Works on descriptors opened without following links, so that a link put
// in the tree meanwhile narrows nothing outside it.
void NarrowAt(int parent, const char* name, int depth) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) return;
    if (S_ISLNK(st.st_mode)) return;
    // Keeps the owner's bits and the special bits: 0644 becomes 0600 and 0755 becomes 0700.
    if ((st.st_mode & 077) != 0) fchmodat(parent, name, st.st_mode & 07700, 0);
    if (!S_ISDIR(st.st_mode) || depth > 32) return;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // On success the stream owns the descriptor and closedir closes it; only the failure path
    // closes it by hand.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        NarrowAt(dirfd(dir), child.c_str(), depth + 1);
    }
    closedir(dir);
}

}  // namespace

void Privacy::KeepNewFilesPrivate() { umask(077); }

void Privacy::Narrow(const TString<wchar_t>& path) {
    if (path.empty()) return;
    NarrowAt(AT_FDCWD, UTF8::ToUTF8(path).c_str(), 0);
}

void Privacy::NarrowUserFolders() {
    smart_ptr<PathManager> paths = PathManager::GetInstance();
    if (!paths.IsValid()) return;
    Narrow(paths->GetUserLocalDataDir());
    Narrow(paths->GetApplicationDataPath());
}

bool Privacy::IsTrustedPluginDirectory(const TString<wchar_t>& directory) {
    struct stat st;
    if (directory.empty() || stat(UTF8::ToUTF8(directory).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return IsTrusted(st);
}

bool Privacy::IsTrustedPluginFile(const TString<wchar_t>& path) {
    struct stat st;
    // A link fails this test because lstat sees the link itself, whereas the folder check uses
    // stat and judges the target.
    if (path.empty() || lstat(UTF8::ToUTF8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return IsTrusted(st);
}

bool Privacy::IsTrustedLibrary(const TString<wchar_t>& path) {
    // A bare file name is checked against the current folder, /x.so against / and /opt/p/x.so
    // against /opt/p.
    const size_t slash = path.rfind(L'/');
    const TString<wchar_t> folder =
        slash == TString<wchar_t>::npos ? TString<wchar_t>(L".")
                                        : (slash == 0 ? TString<wchar_t>(L"/") : TString<wchar_t>(path.substr(0, slash)));
    return IsTrustedPluginDirectory(folder) && IsTrustedPluginFile(path);
}

}  // namespace Toolkit
