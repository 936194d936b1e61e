/*
 * Fills the settings groups from a bag of database rows and answers a few questions derived from
 * them. Most keys are optional: a missing one leaves the member at the value it had before
 * loading. InfoSettings also has mandatory keys, read with GetUint32, whose absence throws and
 * makes DriverManager::ReadInfo drop the model. The derived answers, such as the dial number,
 * signal strength and network type, use the loaded members, so loading comes first.
 */
#include "handset/Settings.h"

#include <algorithm>
#include <vector>

namespace Devices {

// The protocol configuration is created here and is not touched by LoadFromDataBag.
CommunicationSettings::CommunicationSettings()
    : m_protocolConfiguration(new ComCore::ATProtocolConfiguration()) {}

void CommunicationSettings::LoadFromDataBag(const DeviceSettingsDataBag& bag) {
    bag.TrySetUint32("PortAccessTimeout", m_portAccessTimeout);
    bag.TrySetUint32("ProtocolEventPeriod", m_protocolEventPeriod);
}

void ConnectionSettings::LoadFromDataBag(const DeviceSettingsDataBag& bag) {
    bag.TrySetUString("Dial", m_dial);
    bag.TrySetUint32("Context", m_context);
    bag.TrySetBool("InitStringWorkaround", m_initStringWorkaround);
    bag.TrySetUString("GetUserContext", m_userContext);
    bag.TrySetString("ConnectionStatus", m_connectionStatus);
    bag.TrySetString("ConnectionStatusToken", m_connectionStatusToken);
    bag.TrySetUString("PluginLib", m_pluginLib);
    bag.TrySetUString("PluginEntry", m_pluginEntry);
    bag.TrySetUString("NdisPluginLib", m_ndisPluginLib);
    bag.TrySetUString("NdisPluginEntry", m_ndisPluginEntry);
    bag.TrySetBool("IPCPCompression", m_ipcpCompression);
}

// Puts the context number in place of the first placeholder; a text without "{" is returned as it
// is. With "*99***{ID}#" and context 2, the brace is at 6 and the placeholder ends at 10, which
// gives "*99***2#".
void ConnectionSettings::GetDialNumber(TString<wchar_t>& out, unsigned int context) const {
    const size_t brace = m_dial.find(L'{');
    if (brace == TString<wchar_t>::npos) {
        out = m_dial;
        return;
    }
    // The placeholder is the "{" and the three characters after it; one cut
    // short by the end of the text ends there.
    const size_t placeholderEnd = std::min(m_dial.size(), brace + 4);
    // The limit on placeholderEnd keeps the second substr inside the text: "AB{1" has size 4, so
    // the tail starts at 4 and is empty.
    out = TString<wchar_t>(m_dial.substr(0, brace)) + Toolkit::StringConvert::UStringFromUint32(context) +
          TString<wchar_t>(m_dial.substr(placeholderEnd));
}

const TString<char> ContactsSettings::c_strUCS2Encoding = "UCS2";
const TString<char> ContactsSettings::c_strGSMEncoding = "GSM";

void ContactsSettings::LoadFromDataBag(const DeviceSettingsDataBag& bag) {
    bag.TrySetUString("DeviceLib", m_deviceLib);
    bag.TrySetUString("SimLib", m_simLib);
    bag.TrySetUString("Entry", m_entry);
    bag.TrySetBool("DevUseUCS2", m_deviceUCS2);
    bag.TrySetBool("SimUseUCS2", m_simUCS2);
    bag.TrySetBool("SingleContactRetrieval", m_singleRetrieval);
    bag.TrySetUString("ToReplace", m_toReplace);
    bag.TrySetUString("Replaced", m_replaced);
}

void DeviceSettings::LoadFromDataBag(const DeviceSettingsDataBag& bag) {
    bag.TrySetBool("Multiplex", m_multiplex);
    // Unlike the other members, m_features does not keep its earlier value when the key is
    // missing: it becomes 0.
    unsigned int features = 0;
    bag.TrySetUint32("Features", features);
    m_features = features;
    bag.TrySetUint32("MinPort", m_minPort);
    bag.TrySetUint32("ReadyRetryCount", m_readyRetryCount);
    bag.TrySetUint32("ReadyRetryDelay", m_readyRetryDelay);
    bag.TrySetString("SimMem", m_simMemory);
    bag.TrySetString("DeviceMem", m_deviceMemory);
}

CustomSignalStrength::CustomSignalStrength(unsigned int level0, unsigned int level1, unsigned int level2,
                                           unsigned int level3, int error)
    : m_level0(level0), m_level1(level1), m_level2(level2), m_level3(level3), m_error(error) {}

// Turns a raw reading into 0, 25, 50, 75 or 100. Each level is the highest reading of its step, so
// the levels must ascend for every step to be reachable. With levels 5, 10, 15 and 20, a reading
// of 10 gives 25, 11 gives 50 and 21 gives 100.
unsigned int CustomSignalStrength::GetSignalStrength(unsigned int value) const {
    // The error value must be tested first: with an error value of 99 and a top level of 20, it
    // would otherwise count as full strength. The cast lets an error of -1 match a reading of
    // 4294967295.
    if (value == static_cast<unsigned int>(m_error)) return 0;
    if (value <= m_level0) return 0;
    if (value <= m_level1) return 25;
    if (value <= m_level2) return 50;
    if (value <= m_level3) return 75;
    return 100;
}

namespace {

template <class Map, class Mode>
void ReadMode(const DeviceSettingsDataBag& bag, const TString<char>& key, Map& map, Mode mode) {
    unsigned int value = 0;
    if (bag.TrySetUint32(key, value)) map.emplace(mode, value);
}

}  // namespace

// One key can list several texts for the same type: "A;B" makes two entries that both lead to it.
// A missing key adds none.
void InfoSettings::ReadNetworkTypes(const DeviceSettingsDataBag& bag, const TString<char>& key, NetworkType type) {
    TString<char> list;
    if (!bag.TrySetString(key, list)) return;
    std::vector<TString<char>> texts;
    list.GetTokens(";", texts, true);
    for (const auto& text : texts) m_networkTypes.emplace(text, type);  // the first key keeps a text
}

// The mandatory keys are read last, so a throw leaves this group partly filled; ReadInfo then
// discards the whole Parameters object.
void InfoSettings::LoadFromDataBag(const DeviceSettingsDataBag& bag) {
    bag.TrySetUString("InfoPlugin", m_pluginLib);
    bag.TrySetUString("InfoEntry", m_pluginEntry);
    bag.TrySetUString("NetworkPlugin", m_networkPluginLib);
    bag.TrySetUString("NetworkEntry", m_networkPluginEntry);

    // A model that cannot switch modes names none; the network back-end then
    // answers that the model does not support it.
    ReadMode(bag, "NetworkModeFull", m_networkModes, NetworkModeFull);
    ReadMode(bag, "NetworkModeFlight", m_networkModes, NetworkModeFlight);
    ReadMode(bag, "NetworkModeDetach", m_networkModes, NetworkModeDetach);
    ReadMode(bag, "NetworkSelectionModeAutomatic", m_selectionModes, NetworkSelectionAutomatic);
    ReadMode(bag, "NetworkSelectionMode3G", m_selectionModes, NetworkSelection3G);
    ReadMode(bag, "NetworkSelectionMode2G", m_selectionModes, NetworkSelection2G);
    ReadMode(bag, "NetworkAcquisitionModeAutomatic", m_acquisitionModes, NetworkAcquisitionAutomatic);
    ReadMode(bag, "NetworkAcquisitionMode2G", m_acquisitionModes, NetworkAcquisition2G);

    // The order of these calls matters when a text is listed under two keys: one found under both
    // NetworkTypeNoService and NetworkTypeGsm stays NetworkTypeNoService.
    ReadNetworkTypes(bag, "NetworkTypeNoService", NetworkTypeNoService);
    ReadNetworkTypes(bag, "NetworkTypeGsm", NetworkTypeGsm);
    ReadNetworkTypes(bag, "NetworkTypeGprs", NetworkTypeGprs);
    ReadNetworkTypes(bag, "NetworkTypeEdge", NetworkTypeEdge);
    ReadNetworkTypes(bag, "NetworkType3G", NetworkType3G);
    ReadNetworkTypes(bag, "NetworkTypeHSDPA", NetworkTypeHsdpa);
    ReadNetworkTypes(bag, "NetworkTypeHSUPA", NetworkTypeHsupa);

    TString<char> refreshRegex;
    bag.TrySetString("RefreshRegex", refreshRegex);
    // An expression is created even without the key, then from an empty text, so the pointer is
    // set in either case.
    m_refreshRegex = new Toolkit::RegExp(refreshRegex);
    bag.TrySetString("RefreshToken", m_refreshToken);

    // With a refresh code the modem says when something changed, so the
    // periodic run is only a safety net.
    const unsigned int refresh = bag.GetUint32("Refresh");
    // m_refreshToken must be loaded before this line. A Refresh of 30 stays 30 without a token and
    // becomes 300 with one.
    m_refresh = m_refreshToken.empty() ? refresh : refresh * 10;

    // There are no defaults for the four levels and the error value; if any of the five is
    // missing, GetUint32 throws.
    const unsigned int level0 = bag.GetUint32("SignalLevel0");
    const unsigned int level1 = bag.GetUint32("SignalLevel1");
    const unsigned int level2 = bag.GetUint32("SignalLevel2");
    const unsigned int level3 = bag.GetUint32("SignalLevel3");
    // The bag returns the number unsigned, and the cast restores a negative error value such as
    // -1.
    const int error = static_cast<int>(bag.GetUint32("SignalError"));
    m_signal = new CustomSignalStrength(level0, level1, level2, level3, error);
}

// The text must equal a listed one exactly; anything else gives NetworkTypeUnknown.
NetworkType InfoSettings::GetNetworkTypeFromMapping(const TString<char>& text) const {
    auto it = m_networkTypes.find(text);
    return it == m_networkTypes.end() ? NetworkTypeUnknown : it->second;
}

// All keys here are optional, so a model without message rows loads without an error.
void MessagesSettings::LoadFromDataBag(const DeviceSettingsDataBag& bag) {
    bag.TrySetUString("SMSLib", m_pluginLib);
    bag.TrySetUString("SMSEntry", m_pluginEntry);
    bag.TrySetUint32("SMSPeriodicity", m_periodicity);
    bag.TrySetBool("SinglePduRetrieval", m_singlePdu);
    bag.TrySetUint32("SmsDeviceBaseIndex", m_deviceBaseIndex);
    bag.TrySetUint32("SmsSimBaseIndex", m_simBaseIndex);
    bag.TrySetString("ATSmsReceivedTk", m_receivedToken);
    bag.TrySetString("ATSmsReceivedExp", m_receivedExtractor);
    bag.TrySetString("ATSmsAckReceivedTk", m_ackToken);
    bag.TrySetString("ATSmsAckReceivedExp", m_ackExtractor);
}

}  // namespace Devices
