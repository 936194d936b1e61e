#pragma once

#include "skinui/UISingleton.h"
#include "toolkit/TString.h"

namespace UIIConnect {

// The user's connection preferences in the "Connection" dictionary of the
// application configuration file. Nothing is cached: every call opens the
// dictionary again, so a value written anywhere is seen at once everywhere.
class IConnectSettings {
    UIKIT_SINGLETON_DECLARE(IConnectSettings)

public:
    static const TString<char> c_strConfigurationHive;
    static const TString<char> c_strVolumeMaxKey;
    static const TString<char> c_strDurationMaxKey;
    static const TString<char> c_strWarningOnVolumeKey;
    static const TString<char> c_strWarningOnDurationKey;
    static const TString<char> c_strAutoConnectKey;
    static const TString<char> c_strRoamingKey;
    static const unsigned long long c_uDefaultVolumeMax = 500;    // MiB
    static const unsigned long long c_uDefaultDurationMax = 240;  // minutes

    IConnectSettings();

    bool IsAutoConnectEnabled() const;
    bool IsConnectionInRoamingEnabled() const;
    bool GetWarningOnVolumeOverflow();
    bool GetWarningOnDurationOverflow();
    void GetStatisticsMaximums(unsigned long long& volumeMax, unsigned long long& durationMax);
    // The two maximums and the two warning switches in one opening of the
    // dictionary, each with the value its own getter gives.
    void GetUsageLimits(unsigned long long& volumeMax, unsigned long long& durationMax, bool& warnVolume,
                        bool& warnDuration);

    bool EnableAutoConnect(bool enable);
    bool EnableConnectionsInRoaming(bool enable);
    void SetWarningOnVolumeOverflow(bool warn);
    void SetWarningOnDurationOverflow(bool warn);
    void SetStatisticsMaximums(unsigned long long volumeMax, unsigned long long durationMax);

    const TString<wchar_t>& GetConfigurationFile() const { return m_path; }

private:
    bool GetBool(const TString<char>& key) const;
    bool SetBool(const TString<char>& key, bool value);

    TString<wchar_t> m_path;
};

}  // namespace UIIConnect
