#include "toolkit/SystemInfo.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <wx/platinfo.h>

#include "toolkit/CmdLineParser.h"
#include "toolkit/InstanceSlot.h"
#include "toolkit/UTF8.h"

namespace Toolkit {

smart_ptr<SystemInfo>* SystemInfo::s_pInstance = nullptr;

SystemInfo::SystemInfo() = default;

const wxPlatformInfo& SystemInfo::Platform() const { return wxPlatformInfo::Get(); }

void SystemInfo::CreateInstance() {
    if (!IsInstalled(s_pInstance)) InstallInstance(s_pInstance, new smart_ptr<SystemInfo>(new SystemInfo()));
}

void SystemInfo::ReleaseInstance() { delete TakeInstance(s_pInstance); }

smart_ptr<SystemInfo> SystemInfo::GetInstance() { return CopyInstance(s_pInstance); }

int SystemInfo::PlatformFromOsId(int osId) {
    switch (osId) {
        case 1: case 2: case 3:
            return PlatformMac;
        case 4: case 8: case 60:
            return PlatformWindows;
        case 64: case 128: case 256: case 512: case 1024: case 2048: case 4096: case 8128:
            return PlatformUnix;
        default:
            return PlatformOther;
    }
}

int SystemInfo::GetPlatform() const { return PlatformFromOsId(static_cast<int>(Platform().GetOperatingSystemId())); }

int SystemInfo::GetOSMajorVersion() const { return Platform().GetOSMajorVersion(); }

int SystemInfo::GetOSMinorVersion() const { return Platform().GetOSMinorVersion(); }

int SystemInfo::StartProcess(const TString<wchar_t>& path, const TString<wchar_t>& args, bool wait) {
    // Everything the child needs is made before the fork: after it the child of
    // this multi-threaded process may neither allocate nor take a lock.
    std::vector<TString<wchar_t>> tokens;
    CmdLineParser::Tokenize(args, tokens);
    std::vector<TString<char>> narrow;
    narrow.reserve(tokens.size() + 1);
    narrow.push_back(UTF8::ToUTF8(path));
    for (const auto& t : tokens) narrow.push_back(UTF8::ToUTF8(t));
    smart_ptr<char*, smart_ptr_array_policy> argv(new char*[narrow.size() + 1]);
    for (size_t i = 0; i < narrow.size(); ++i) argv.Get()[i] = const_cast<char*>(narrow[i].c_str());
    argv.Get()[narrow.size()] = nullptr;
    const char* file = narrow[0].c_str();
    // The child keeps only stdin, stdout and stderr: the parent's tty, sockets
    // and files are not all close-on-exec and must not live on in the program.
    const long maxFd = sysconf(_SC_OPEN_MAX);

    pid_t pid = fork();
    if (pid < 0) return errno;
    if (pid == 0) {
        if (close_range(3, ~0u, 0) != 0) {
            for (long fd = 3; fd < maxFd; ++fd) close(static_cast<int>(fd));
        }
        execv(file, argv.Get());
        _exit(errno);
    }
    if (!wait) return pid;
    pid_t r;
    do {
        r = waitpid(pid, nullptr, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace Toolkit
