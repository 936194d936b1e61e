#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "connmgr/ConnectionProfile.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Connection {

using ProfileList = std::vector<Toolkit::smart_ptr<ConnectionProfile>>;

// The process's door to connection profiles: the operator database (read
// only) and the user's own profiles. One instance, made by the library module.
class ConnectionProfilesManager {
public:
    static constexpr uint32_t c_success = 0;
    // The operator database cannot be opened, or no profile fits the IMSI.
    static constexpr uint32_t c_operatorDatabaseError = 0x01000001;
    // The user store cannot be opened or a statement on it failed.
    static constexpr uint32_t c_userStoreError = 0x10000000;
    // An empty handle or a read-only profile was given to a change.
    static constexpr uint32_t c_invalidProfile = 0x10000001;
    // The profile could not be stored (a user profile of that name exists).
    static constexpr uint32_t c_insertFailed = 0x10000002;

    static const TString<wchar_t> c_defaultFileName;  // "User Profiles.cvf"

    static Toolkit::smart_ptr<ConnectionProfilesManager> GetInstance();
    static void CreateInstance();
    static void ReleaseInstance();

    ConnectionProfilesManager();
    virtual ~ConnectionProfilesManager();
    ConnectionProfilesManager(const ConnectionProfilesManager&) = delete;
    ConnectionProfilesManager& operator=(const ConnectionProfilesManager&) = delete;

    // The user store becomes `fileName` (the default name when empty) in the
    // application data directory.
    void SetUserProfilesFileName(const TString<wchar_t>& fileName);
    const TString<wchar_t>& GetUserProfilesFilePath() const { return m_userProfilesPath; }

    // The operator profiles of the SIM's operator, best merit first.
    virtual uint32_t GetProfiles(unsigned long long imsi, ProfileList& out) const = 0;
    virtual uint32_t GetUserProfiles(ProfileList& out) const = 0;
    // Fails with c_insertFailed when a user profile of that name exists.
    virtual uint32_t CreateUserProfile(Toolkit::smart_ptr<ConnectionProfile> profile) = 0;
    virtual uint32_t DeleteUserProfile(Toolkit::smart_ptr<ConnectionProfile> profile) = 0;
    // Mobile country codes that have connection profiles.
    virtual uint32_t GetCountries(std::vector<TString<wchar_t>>& out) const = 0;
    // (operator name, operator network code) of the country's operators with profiles.
    virtual uint32_t GetOperators(const TString<wchar_t>& country,
                                  std::vector<std::pair<TString<wchar_t>, TString<wchar_t>>>& out) const = 0;
    virtual uint32_t GetProfiles(const TString<wchar_t>& country, const TString<wchar_t>& operatorCode,
                                 ProfileList& out) const = 0;
    // Stores the profile under its name in place of the user profile of that
    // name, if any, as one change: when it fails, the stored profile is kept.
    virtual uint32_t ReplaceUserProfile(Toolkit::smart_ptr<ConnectionProfile> profile) = 0;

protected:
    TString<wchar_t> m_userProfilesPath;

private:
    static Toolkit::smart_ptr<ConnectionProfilesManager>* s_pInstance;
};

}  // namespace Connection
