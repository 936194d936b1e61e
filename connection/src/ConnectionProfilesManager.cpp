#include "connmgr/ConnectionProfilesManager.h"

#include "connmgr/SQLProfilesAdapter.h"
#include "toolkit/PathManager.h"

namespace Connection {

namespace {
// Constant-initialised: the library's module can create its managers while
// the library is being loaded, before this file's objects are constructed.
constexpr const wchar_t* kDefaultFileName = L"User Profiles.cvf";
}  // namespace

const TString<wchar_t> ConnectionProfilesManager::c_defaultFileName = kDefaultFileName;

Toolkit::smart_ptr<ConnectionProfilesManager>* ConnectionProfilesManager::s_pInstance = nullptr;

Toolkit::smart_ptr<ConnectionProfilesManager> ConnectionProfilesManager::GetInstance() {
    return s_pInstance ? *s_pInstance : Toolkit::smart_ptr<ConnectionProfilesManager>();
}

void ConnectionProfilesManager::CreateInstance() {
    if (!s_pInstance)
        s_pInstance = new Toolkit::smart_ptr<ConnectionProfilesManager>(new SQLProfilesAdapter());
}

void ConnectionProfilesManager::ReleaseInstance() {
    if (s_pInstance) {
        Toolkit::smart_ptr<ConnectionProfilesManager>* instance = s_pInstance;
        s_pInstance = nullptr;
        delete instance;
    }
}

ConnectionProfilesManager::ConnectionProfilesManager() { SetUserProfilesFileName(TString<wchar_t>()); }

ConnectionProfilesManager::~ConnectionProfilesManager() = default;

void ConnectionProfilesManager::SetUserProfilesFileName(const TString<wchar_t>& fileName) {
    // Without the path singleton there is no data directory: the store stays
    // unset and every operation on it fails, rather than writing to the working directory.
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    m_userProfilesPath.clear();
    if (!paths.IsValid()) return;
    Toolkit::PathManager::AppendPath(m_userProfilesPath, paths->GetApplicationDataPath(),
                                     fileName.empty() ? TString<wchar_t>(kDefaultFileName) : fileName);
}

}  // namespace Connection
