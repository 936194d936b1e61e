#pragma once

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

class wxPlatformInfo;

namespace Toolkit {

// Platform questions and starting other programs. A process singleton made by
// the toolkit module.
class SystemInfo {
public:
    enum Platform { PlatformOther = 0, PlatformWindows = 1, PlatformMac = 2, PlatformUnix = 3 };

    static void CreateInstance();
    static void ReleaseInstance();
    // An empty handle before CreateInstance and after ReleaseInstance.
    static smart_ptr<SystemInfo> GetInstance();

    // Starts `path` (no PATH search, no shell) with `args` split as a command
    // line. Returns the child's id (after waiting for it when `wait`), -1 when
    // the wait failed, or errno when the fork failed. A failed exec ends the
    // child with the error number as its status. The child keeps only
    // descriptors 0 to 2.
    static int StartProcess(const TString<wchar_t>& path, const TString<wchar_t>& args, bool wait);

    int GetPlatform() const;
    int GetOSMajorVersion() const;
    int GetOSMinorVersion() const;
    bool HasAdministratorCredentials() const { return false; }
    bool HasPowerUserCredentials() const { return false; }
    bool CanElevateCredentialsUsingUAC() const { return false; }

    // The code for a wx operating-system identifier.
    static int PlatformFromOsId(int osId);

private:
    SystemInfo();

    // Taken on first use: wx gathers it by running helper programs, which
    // would slow every program's start-up by seconds.
    const wxPlatformInfo& Platform() const;
    static smart_ptr<SystemInfo>* s_pInstance;
};

}  // namespace Toolkit
