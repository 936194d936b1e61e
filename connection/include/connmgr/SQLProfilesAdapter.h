#pragma once

#include "connmgr/ConnectionProfilesManager.h"

namespace Connection {

// Profiles kept in SQLite files: the shipped operator database "profils.db" in
// the configuration directory and the user store in the application data
// directory, created private to the user.
class SQLProfilesAdapter : public ConnectionProfilesManager {
public:
    static const TString<wchar_t> c_operatorDatabaseName;  // "profils.db"

    SQLProfilesAdapter();
    ~SQLProfilesAdapter() override;

    const TString<wchar_t>& GetOperatorDatabasePath() const { return m_operatorDatabasePath; }

    uint32_t GetProfiles(unsigned long long imsi, ProfileList& out) const override;
    uint32_t GetUserProfiles(ProfileList& out) const override;
    uint32_t CreateUserProfile(Toolkit::smart_ptr<ConnectionProfile> profile) override;
    uint32_t DeleteUserProfile(Toolkit::smart_ptr<ConnectionProfile> profile) override;
    uint32_t GetCountries(std::vector<TString<wchar_t>>& out) const override;
    uint32_t GetOperators(const TString<wchar_t>& country,
                          std::vector<std::pair<TString<wchar_t>, TString<wchar_t>>>& out) const override;
    uint32_t GetProfiles(const TString<wchar_t>& country, const TString<wchar_t>& operatorCode,
                         ProfileList& out) const override;
    uint32_t ReplaceUserProfile(Toolkit::smart_ptr<ConnectionProfile> profile) override;

private:
    TString<wchar_t> m_nullText;
    TString<wchar_t> m_operatorDatabasePath;
};

}  // namespace Connection
