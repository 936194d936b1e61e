/*
 * Picks the default connection profile of each modem and keeps it among the user profiles. Device
 * events lead to GetConnectionProfileFromDevice, which takes the name remembered for the modem and
 * SIM, or else the first profile of the operator, and hands it to SetDefaultProfile. That stores a
 * copy, records it in m_defaults under m_defaultsLock, writes its name to the configuration file
 * and posts a change event. The lists of profiles come from ConnectionProfilesManager. Device
 * events arrive only between Start and Stop.
 */
#include "connectui/CPControler.h"

#include "connectui/ProfileFlows.h"
#include "connmgr/ConnectionProfilesManager.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "settings/Dictionary.h"
#include "skinui/UIUtil.h"

namespace UIIConnect {

UIKIT_SINGLETON_DEFINE(CPControler)

const wxEventType CPControler::EVT_PROFILE_HAS_HANGED = wxNewEventType();
const wxEventType CPControler::EVT_PROFILE_NEW = wxNewEventType();
const wxEventType CPControler::EVT_PROFILE_DELETE = wxNewEventType();

namespace {

using Profile = Toolkit::smart_ptr<Connection::ConnectionProfile>;

Toolkit::smart_ptr<Connection::ConnectionProfilesManager> Profiles() {
    return Connection::ConnectionProfilesManager::GetInstance();
}

// A copy that is never read-only, as every default is also a user profile.
Profile WritableCopy(const Connection::ConnectionProfile& p) {
    // A new object, so a later edit of p does not reach the profile kept here. It is built
    // argument by argument: a field added to ConnectionProfile has to be passed here too, or the
    // copy loses it.
    return Profile(new Connection::ConnectionProfile(p.GetName(), p.GetOperator(), p.GetAPN(), p.GetUser(),
                                                     p.GetPassword(), p.GetDns(), p.GetSecondaryDns(), p.GetProxy(),
                                                     false));
}

}  // namespace

CPControler::CPControler() : m_dictionaryName("CPControler") {
    UIKit::Util::GetApplicationConfigurationFile(m_configurationFile);
}

CPControler::~CPControler() = default;

void CPControler::Start() {
    Toolkit::smart_ptr<Devices::DeviceManager> devices = Devices::DeviceManager::GetInstance();
    if (devices.IsValid()) devices->AddListener(GetInstance().StaticCast<Devices::DeviceEvent>());
}

void CPControler::Stop() {
    Toolkit::smart_ptr<Devices::DeviceManager> devices = Devices::DeviceManager::GetInstance();
    if (devices.IsValid()) devices->RemoveListener(GetInstance().StaticCast<Devices::DeviceEvent>());
}

void CPControler::Post(wxEventType type, Profile profile) {
    ProfileEvent event(type, profile);
    DispatchEvent(event);
}

// Cleared before the manager is asked, so without a manager the caller gets an empty list and not
// its old content. The other list getters do the same.
void CPControler::GetUserProfiles(ProfileList& out) {
    out.clear();
    if (auto manager = Profiles(); manager.IsValid()) manager->GetUserProfiles(out);
}

void CPControler::GetProfiles(unsigned long long imsi, ProfileList& out) {
    out.clear();
    if (auto manager = Profiles(); manager.IsValid()) manager->GetProfiles(imsi, out);
}

void CPControler::GetProfiles(const TString<wchar_t>& country, const TString<wchar_t>& operatorCode, ProfileList& out) {
    out.clear();
    if (auto manager = Profiles(); manager.IsValid()) manager->GetProfiles(country, operatorCode, out);
}

void CPControler::GetOperators(const TString<wchar_t>& country,
                               std::vector<std::pair<TString<wchar_t>, TString<wchar_t>>>& out) {
    out.clear();
    if (auto manager = Profiles(); manager.IsValid()) manager->GetOperators(country, out);
}

void CPControler::GetCountries(std::vector<TString<wchar_t>>& out) {
    out.clear();
    if (auto manager = Profiles(); manager.IsValid()) manager->GetCountries(out);
}

bool CPControler::CreateUserProfile(Profile profile) { return CreateUserProfile(profile, true); }
bool CPControler::DeleteUserProfile(Profile profile) { return DeleteUserProfile(profile, true); }

bool CPControler::CreateUserProfile(Profile profile, bool notify) {
    if (notify) Post(EVT_PROFILE_NEW, profile);
    auto manager = Profiles();
    return manager.IsValid() && manager->CreateUserProfile(profile) == Connection::ConnectionProfilesManager::c_success;
}

bool CPControler::DeleteUserProfile(Profile profile, bool notify) {
    if (notify) Post(EVT_PROFILE_DELETE, profile);
    auto manager = Profiles();
    return manager.IsValid() && manager->DeleteUserProfile(profile) == Connection::ConnectionProfilesManager::c_success;
}

// The name is the key of a user profile: the first exact match wins, and an invalid pointer means
// there is none.
Profile CPControler::FindUserProfile(const TString<wchar_t>& name) {
    ProfileList users;
    GetUserProfiles(users);
    for (const Profile& user : users)
        if (user.IsValid() && user->GetName() == name) return user;
    return Profile();
}

// Needs a valid copy, which is dereferenced at once. Unchanged means an equal profile of that name
// was already stored and nothing was written; a missing manager counts as SaveFailed.
CPControler::SaveResult CPControler::Store(const Profile& copy) {
    Profile stored = FindUserProfile(copy->GetName());
    if (stored.IsValid() && SameProfile(*stored, *copy)) return Unchanged;
    auto manager = Profiles();
    if (!manager.IsValid() || manager->ReplaceUserProfile(copy) != Connection::ConnectionProfilesManager::c_success)
        return SaveFailed;
    return Saved;
}

// An empty name is refused because Store finds profiles by name. Listeners hear only of a real
// write: saving the same profile twice gives Saved with an event, then Unchanged without one.
CPControler::SaveResult CPControler::SaveUserProfile(Profile profile) {
    if (!profile.IsValid() || profile->GetName().empty()) return SaveFailed;
    Profile copy = WritableCopy(*profile);
    const SaveResult result = Store(copy);
    if (result == Saved) Post(EVT_PROFILE_NEW, copy);
    return result;
}

// The answer is invalid both for a modem never seen and for one whose default was cleared when it
// was lost.
Profile CPControler::GetDefaultProfile(unsigned long long imei) const {
    Toolkit::MutexLocker lock(m_defaultsLock);
    auto found = m_defaults.find(imei);
    return found == m_defaults.end() ? Profile() : found->second;
}

// An invalid profile clears the default in memory only. The name in the configuration file stays,
// so a modem that is unplugged and comes back gets its former choice again.
void CPControler::SetDefaultProfile(unsigned long long imei, unsigned long long imsi, Profile profile) {
    if (!profile.IsValid()) {
        {
            Toolkit::MutexLocker lock(m_defaultsLock);
            m_defaults[imei] = Profile();
        }
        Post(EVT_PROFILE_HAS_HANGED, Profile());
        return;
    }
    Profile copy = WritableCopy(*profile);
    // Kept among the user profiles under its own name, in place of one of
    // that name, as one change: a failed write never loses the stored one.
    // Unchanged, it is not written again.
    Store(copy);
    {
        // The lock covers the map alone and is released before Post, since listeners call
        // GetDefaultProfile, which takes it too.
        Toolkit::MutexLocker lock(m_defaultsLock);
        m_defaults[imei] = copy;
    }
    // Names are kept by modem, then by SIM: for imei 111 and imsi 222 with the profile Work,
    // section 111 holds key 222 with the value Work. Another SIM in the same modem has its own
    // key.
    Toolkit::smart_ptr<Preferences::Dictionary> hive =
        Preferences::Dictionary::Open(m_configurationFile, m_dictionaryName, true);
    if (hive.IsValid()) {
        Toolkit::smart_ptr<Preferences::Dictionary> modem = hive->Set(TString<char>(imei));
        TString<wchar_t> stored;
        // Device updates come through here as well, so the name is written only when the stored
        // value is missing, of another type or different.
        if (modem.IsValid() && !(modem->GetType(TString<char>(imsi)) == Preferences::TypeString &&
                                 modem->Get(TString<char>(imsi), stored) && stored == copy->GetName()))
            modem->Set(TString<char>(imsi), copy->GetName());
    }
    Post(EVT_PROFILE_HAS_HANGED, copy);
}

// The choice lock spans the reading and the setting, so two device events cannot mix their
// choices. False means no profile was found, and the default is then left as it was.
bool CPControler::GetConnectionProfileFromDevice(Devices::Device& device) {
    Toolkit::MutexLocker choice(m_choiceLock);
    const unsigned long long imei = device.GetImei();
    const unsigned long long imsi = device.GetImsi();
    Toolkit::smart_ptr<Preferences::Dictionary> hive =
        Preferences::Dictionary::Open(m_configurationFile, m_dictionaryName, true);
    if (hive.IsValid()) {
        TString<wchar_t> wanted;
        Toolkit::smart_ptr<Preferences::Dictionary> modem = hive->Set(TString<char>(imei));
        if (modem.IsValid() && modem->GetType(TString<char>(imsi)) == Preferences::TypeString)
            modem->Get(TString<char>(imsi), wanted);
        // Dropped before SetDefaultProfile, which opens the same dictionary itself.
        hive = Toolkit::smart_ptr<Preferences::Dictionary>();
        if (!wanted.empty()) {
            ProfileList users;
            GetUserProfiles(users);
            for (const Profile& user : users) {
                if (user.IsValid() && user->GetName() == wanted) {
                    SetDefaultProfile(imei, imsi, user);
                    return true;
                }
            }
        }
    }
    ProfileList operators;
    GetProfiles(imsi, operators);
    // Only the first operator profile counts, even when the list holds several.
    if (operators.empty() || !operators.front().IsValid()) return false;
    // A user profile that bears the operator profile's name is the user's
    // own: it is taken as it is, never overwritten from the database.
    Profile own = FindUserProfile(operators.front()->GetName());
    SetDefaultProfile(imei, imsi, own.IsValid() ? own : operators.front());
    return true;
}

void CPControler::OnDeviceFound(Devices::Device& device) { GetConnectionProfileFromDevice(device); }
// An update makes the choice again, so the default follows a changed IMSI.
void CPControler::OnDeviceUpdated(Devices::Device& device) { GetConnectionProfileFromDevice(device); }
void CPControler::OnDeviceLost(Devices::Device& device) {
    SetDefaultProfile(device.GetImei(), device.GetImsi(), Profile());
}

}  // namespace UIIConnect
