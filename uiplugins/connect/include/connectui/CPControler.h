#pragma once

#include <map>
#include <utility>
#include <vector>

#include <wx/event.h>

#include "connmgr/ConnectionProfile.h"
#include "handset/DeviceEvent.h"
#include "skinui/EventDispatcher.h"
#include "skinui/UISingleton.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIIConnect {

// A connection profile for the windows (may carry none).
class ProfileEvent : public wxCommandEvent {
public:
    ProfileEvent(int eventType, Toolkit::smart_ptr<Connection::ConnectionProfile> profile)
        : wxCommandEvent(eventType, 0), m_profile(profile) {}
    Toolkit::smart_ptr<Connection::ConnectionProfile> GetProfile() const { return m_profile; }
    wxEvent* Clone() const override { return new ProfileEvent(GetEventType(), m_profile); }

private:
    Toolkit::smart_ptr<Connection::ConnectionProfile> m_profile;
};

// The plug-in's door to connection profiles, and the keeper of each modem's
// default profile: in memory by IMEI, and by IMEI and SIM in the
// "CPControler" dictionary of the configuration file.
class CPControler : public UIKit::EventDispatcher, public Devices::DeviceEvent {
    UIKIT_SINGLETON_DECLARE(CPControler)

public:
    static const wxEventType EVT_PROFILE_HAS_HANGED;
    static const wxEventType EVT_PROFILE_NEW;
    static const wxEventType EVT_PROFILE_DELETE;

    using ProfileList = std::vector<Toolkit::smart_ptr<Connection::ConnectionProfile>>;

    CPControler();
    ~CPControler() override;

    void Start() override;
    void Stop() override;

    void GetUserProfiles(ProfileList& out);
    void GetProfiles(unsigned long long imsi, ProfileList& out);
    void GetProfiles(const TString<wchar_t>& country, const TString<wchar_t>& operatorCode, ProfileList& out);
    void GetOperators(const TString<wchar_t>& country, std::vector<std::pair<TString<wchar_t>, TString<wchar_t>>>& out);
    void GetCountries(std::vector<TString<wchar_t>>& out);

    bool CreateUserProfile(Toolkit::smart_ptr<Connection::ConnectionProfile> profile);
    bool DeleteUserProfile(Toolkit::smart_ptr<Connection::ConnectionProfile> profile);

    // The user profile of that name, or null.
    Toolkit::smart_ptr<Connection::ConnectionProfile> FindUserProfile(const TString<wchar_t>& name);
    enum SaveResult { SaveFailed = 0, Saved = 1, Unchanged = 2 };
    // Stores the profile in place of the user profile of its name as one
    // change (a failure keeps the stored one); a profile stored as it is
    // already is not written again. EVT_PROFILE_NEW follows a write.
    SaveResult SaveUserProfile(Toolkit::smart_ptr<Connection::ConnectionProfile> profile);

    Toolkit::smart_ptr<Connection::ConnectionProfile> GetDefaultProfile(unsigned long long imei) const;
    void SetDefaultProfile(unsigned long long imei, unsigned long long imsi,
                           Toolkit::smart_ptr<Connection::ConnectionProfile> profile);
    bool GetConnectionProfileFromDevice(Devices::Device& device);

    void OnDeviceFound(Devices::Device& device) override;
    void OnDeviceLost(Devices::Device& device) override;
    void OnDeviceUpdated(Devices::Device& device) override;

private:
    bool CreateUserProfile(Toolkit::smart_ptr<Connection::ConnectionProfile> profile, bool notify);
    bool DeleteUserProfile(Toolkit::smart_ptr<Connection::ConnectionProfile> profile, bool notify);
    void Post(wxEventType type, Toolkit::smart_ptr<Connection::ConnectionProfile> profile);
    SaveResult Store(const Toolkit::smart_ptr<Connection::ConnectionProfile>& copy);

    TString<wchar_t> m_configurationFile;
    TString<char> m_dictionaryName;
    std::map<unsigned long long, Toolkit::smart_ptr<Connection::ConnectionProfile>> m_defaults;
    // The defaults map is used by the device thread and the GUI thread.
    mutable Toolkit::Mutex m_defaultsLock;
    // One default choice at a time, so two reports of one modem cannot interleave.
    Toolkit::Mutex m_choiceLock;
};

}  // namespace UIIConnect
