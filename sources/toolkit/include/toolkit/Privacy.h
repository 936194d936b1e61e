#pragma once

#include "toolkit/TString.h"

namespace Toolkit {

// What the programs keep (messages, contacts, the modem's identity, logins)
// is the user's alone, and code is run only from files nobody else can change.
class Privacy {
public:
    // Files and folders made from now on are the owner's alone (umask 077).
    static void KeepNewFilesPrivate();
    // Takes the rights of group and others off `path` and, for a folder,
    // off everything below it that this user owns. Links are not followed.
    static void Narrow(const TString<wchar_t>& path);
    // Narrows the folders the programs keep the user's data in (the path
    // singleton's), files an earlier run or version left open included.
    static void NarrowUserFolders();

    // A folder plug-ins may be loaded from: a folder (or a link to one) owned
    // by this user or root that neither group nor others can write.
    static bool IsTrustedPluginDirectory(const TString<wchar_t>& directory);
    // A plug-in file: a plain file (not a link) owned by this user or root
    // that neither group nor others can write.
    static bool IsTrustedPluginFile(const TString<wchar_t>& path);
    // A single library named by its path: the file and its folder trusted.
    static bool IsTrustedLibrary(const TString<wchar_t>& path);
};

}  // namespace Toolkit
