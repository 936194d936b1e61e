/*
 * Keeps the connection preferences in one hive of the application's configuration file. The path
 * is fetched once, in the constructor, and each read or write opens the hive anew, so no value is
 * held here between calls. Reads never report a failure: a flag falls back to false and a limit to
 * its default. Writes tell UsageFigures that the settings changed, so that it does not go on with
 * older values.
 */
#include "connectui/IConnectSettings.h"

#include <cstdlib>

#include "connectui/UsageFigures.h"
#include "settings/Dictionary.h"
#include "skinui/UIUtil.h"

namespace UIIConnect {

UIKIT_SINGLETON_DEFINE(IConnectSettings)

const TString<char> IConnectSettings::c_strConfigurationHive = "Connection";
// The two limits are stored as decimal text, the four flags below as booleans. The readers check
// the stored type, so a value written as another type counts as absent.
const TString<char> IConnectSettings::c_strVolumeMaxKey = "VolumeMax";
const TString<char> IConnectSettings::c_strDurationMaxKey = "DurationMax";
const TString<char> IConnectSettings::c_strWarningOnVolumeKey = "WarningOnVolumeOverflow";
const TString<char> IConnectSettings::c_strWarningOnDurationKey = "WarningOnDurationOverflow";
const TString<char> IConnectSettings::c_strAutoConnectKey = "Auto";
const TString<char> IConnectSettings::c_strRoamingKey = "Roam";

namespace {

// The handle can be invalid, so each caller checks it before use.
Toolkit::smart_ptr<Preferences::Dictionary> OpenHive(const TString<wchar_t>& path) {
    return Preferences::Dictionary::Open(path, IConnectSettings::c_strConfigurationHive, true);
}

// A limit stored as decimal text; anything else gives the default.
unsigned long long ReadLimit(Preferences::Dictionary& hive, const TString<char>& key, unsigned long long fallback) {
    if (hive.GetType(key) != Preferences::TypeString) return fallback;
    TString<char> text;
    if (!hive.Get(key, text)) return fallback;
    text.Trim();
    // Needed because strtoull accepts a sign and stops quietly at the first other character: "-1"
    // would become the largest 64-bit number and "12 MB" would become 12. Here both give the
    // fallback, as does blank text, while "500" gives 500 and "0" is a valid limit of 0.
    if (text.empty() || text.find_first_not_of("0123456789") != TString<char>::npos) return fallback;
    // A number too long for 64 bits comes back as the largest unsigned long long, not as the
    // fallback.
    return std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

IConnectSettings::IConnectSettings() {
    UIKit::Util::GetApplicationConfigurationFile(m_path);
    // Another file, maybe: what was read from an earlier one is not kept.
    UsageFigures::SettingsChanged();
}

namespace {

// A missing key, another type and a failed read all give false, so the caller cannot tell them
// from a stored false.
bool ReadBool(const Preferences::Dictionary& hive, const TString<char>& key) {
    bool value = false;
    if (hive.GetType(key) != Preferences::TypeBoolean) return false;
    if (!hive.Get(key, value)) return false;
    return value;
}

}  // namespace

bool IConnectSettings::GetBool(const TString<char>& key) const {
    Toolkit::smart_ptr<Preferences::Dictionary> hive = OpenHive(m_path);
    // The validity test comes first, so an invalid handle is never dereferenced.
    return hive.IsValid() && ReadBool(*hive, key);
}

// The result says whether the value was written. UsageFigures is told in either case.
bool IConnectSettings::SetBool(const TString<char>& key, bool value) {
    Toolkit::smart_ptr<Preferences::Dictionary> hive = OpenHive(m_path);
    const bool written = hive.IsValid() && hive->Set(key, value);
    UsageFigures::SettingsChanged();
    return written;
}

bool IConnectSettings::IsAutoConnectEnabled() const { return GetBool(c_strAutoConnectKey); }
bool IConnectSettings::IsConnectionInRoamingEnabled() const { return GetBool(c_strRoamingKey); }
bool IConnectSettings::GetWarningOnVolumeOverflow() { return GetBool(c_strWarningOnVolumeKey); }
bool IConnectSettings::GetWarningOnDurationOverflow() { return GetBool(c_strWarningOnDurationKey); }

void IConnectSettings::GetStatisticsMaximums(unsigned long long& volumeMax, unsigned long long& durationMax) {
    // Set before the hive is opened, so the caller gets usable limits even when it does not open.
    volumeMax = c_uDefaultVolumeMax;
    durationMax = c_uDefaultDurationMax;
    Toolkit::smart_ptr<Preferences::Dictionary> hive = OpenHive(m_path);
    if (!hive.IsValid()) return;
    volumeMax = ReadLimit(*hive, c_strVolumeMaxKey, c_uDefaultVolumeMax);
    durationMax = ReadLimit(*hive, c_strDurationMaxKey, c_uDefaultDurationMax);
}

// Reads both limits and both warning flags through one opening of the hive, where the separate
// getters would open it three times.
void IConnectSettings::GetUsageLimits(unsigned long long& volumeMax, unsigned long long& durationMax,
                                      bool& warnVolume, bool& warnDuration) {
    volumeMax = c_uDefaultVolumeMax;
    durationMax = c_uDefaultDurationMax;
    warnVolume = warnDuration = false;
    Toolkit::smart_ptr<Preferences::Dictionary> hive = OpenHive(m_path);
    if (!hive.IsValid()) return;
    volumeMax = ReadLimit(*hive, c_strVolumeMaxKey, c_uDefaultVolumeMax);
    durationMax = ReadLimit(*hive, c_strDurationMaxKey, c_uDefaultDurationMax);
    warnVolume = ReadBool(*hive, c_strWarningOnVolumeKey);
    warnDuration = ReadBool(*hive, c_strWarningOnDurationKey);
}

bool IConnectSettings::EnableAutoConnect(bool enable) { return SetBool(c_strAutoConnectKey, enable); }
bool IConnectSettings::EnableConnectionsInRoaming(bool enable) { return SetBool(c_strRoamingKey, enable); }
// Unlike the two setters above, the warning setters do not pass on whether the write worked.
void IConnectSettings::SetWarningOnVolumeOverflow(bool warn) { SetBool(c_strWarningOnVolumeKey, warn); }
void IConnectSettings::SetWarningOnDurationOverflow(bool warn) { SetBool(c_strWarningOnDurationKey, warn); }

void IConnectSettings::SetStatisticsMaximums(unsigned long long volumeMax, unsigned long long durationMax) {
    Toolkit::smart_ptr<Preferences::Dictionary> hive = OpenHive(m_path);
    if (!hive.IsValid()) return;
    // Written as text because ReadLimit takes no other type: 2048 is stored as "2048" and read
    // back as 2048.
    hive->Set(c_strVolumeMaxKey, TString<char>(volumeMax));
    hive->Set(c_strDurationMaxKey, TString<char>(durationMax));
    // Told once, after both writes, so that a reader woken by it finds the new pair. When the hive
    // does not open, this is not reached, unlike in SetBool.
    UsageFigures::SettingsChanged();
}

}  // namespace UIIConnect
