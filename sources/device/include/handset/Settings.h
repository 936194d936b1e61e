#pragma once

#include <cstdint>
#include <map>

#include "atcore/ATProtocol.h"
#include "handset/ChameleonData.h"
#include "handset/NetworkTypes.h"
#include "toolkit/RegExp.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

// A settings group's identifier: the GroupIdx of its keys in the device database.
enum SettingId : uint32_t {
    SettingATCommands = 1,
    SettingConnection = 2,
    SettingContacts = 5,
    SettingCommunication = 6,
    SettingDevice = 11,
    SettingInfo = 11,
    SettingMessages = 12
};

// One settings group of a model, filled once from its rows and then only read.
class ISettings {
public:
    virtual ~ISettings() = default;
    // Absent optional keys keep their defaults; an absent required key throws
    // DeviceConfigException and leaves the group partly filled.
    virtual void LoadFromDataBag(const DeviceSettingsDataBag& bag) = 0;
};

// How a device's channels reach its ports (group 6).
class CommunicationSettings : public ISettings {
public:
    CommunicationSettings();
    void LoadFromDataBag(const DeviceSettingsDataBag& bag) override;

    unsigned int GetPortAccessTimeout() const { return m_portAccessTimeout; }
    unsigned int GetProtocolEventsPoolingPeriod() const { return m_protocolEventPeriod; }
    Toolkit::smart_ptr<ComCore::ATProtocolConfiguration> GetATProtocolConfiguration() const {
        return m_protocolConfiguration;
    }

private:
    unsigned int m_portAccessTimeout = 3000;
    unsigned int m_protocolEventPeriod = 1000;
    Toolkit::smart_ptr<ComCore::ATProtocolConfiguration> m_protocolConfiguration;
};

// Data connection (group 2).
class ConnectionSettings : public ISettings {
public:
    void LoadFromDataBag(const DeviceSettingsDataBag& bag) override;

    // The "Dial" text with its context placeholder ("{" and the three
    // characters after it) replaced by the context in decimal.
    void GetDialNumber(TString<wchar_t>& out, unsigned int context) const;
    void GetDefaultDialNumber(TString<wchar_t>& out) const { GetDialNumber(out, m_context); }
    unsigned int GetContext() const { return m_context; }
    const TString<char>& GetNdisConnectionStatusPattern() const { return m_connectionStatus; }
    const TString<char>& GetNdisConnectionStatusToken() const { return m_connectionStatusToken; }
    // true: the dial-up back-end; false: the NDIS-style one.
    const TString<wchar_t>& GetPluginLib(bool dialup) const { return dialup ? m_pluginLib : m_ndisPluginLib; }
    const TString<wchar_t>& GetPluginEntry(bool dialup) const { return dialup ? m_pluginEntry : m_ndisPluginEntry; }

private:
    TString<wchar_t> m_dial;
    unsigned int m_context = 0;
    bool m_initStringWorkaround = false;
    TString<wchar_t> m_userContext;
    TString<char> m_connectionStatus;
    TString<char> m_connectionStatusToken;
    TString<wchar_t> m_pluginLib;
    TString<wchar_t> m_pluginEntry;
    TString<wchar_t> m_ndisPluginLib;
    TString<wchar_t> m_ndisPluginEntry;
    bool m_ipcpCompression = true;
};

// Phonebooks (group 5).
class ContactsSettings : public ISettings {
public:
    static const TString<char> c_strUCS2Encoding;  // "UCS2"
    static const TString<char> c_strGSMEncoding;   // "GSM"

    void LoadFromDataBag(const DeviceSettingsDataBag& bag) override;

    const TString<wchar_t>& GetDevicePluginLib() const { return m_deviceLib; }
    const TString<wchar_t>& GetSimPluginLib() const { return m_simLib; }
    const TString<wchar_t>& GetPluginEntry() const { return m_entry; }
    bool UseUCS2EncodingForDevice() const { return m_deviceUCS2; }
    bool UseUCS2EncodingForSim() const { return m_simUCS2; }
    const TString<char>& GetDeviceContactsEncoding() const { return m_deviceUCS2 ? c_strUCS2Encoding : c_strGSMEncoding; }
    const TString<char>& GetSimContactsEncoding() const { return m_simUCS2 ? c_strUCS2Encoding : c_strGSMEncoding; }
    bool UseSingleContactRetrieval() const { return m_singleRetrieval; }
    const TString<wchar_t>& GetCharactersToReplace() const { return m_toReplace; }
    const TString<wchar_t>& GetReplacementCharacters() const { return m_replaced; }

private:
    TString<wchar_t> m_deviceLib;
    TString<wchar_t> m_simLib;
    TString<wchar_t> m_entry;
    bool m_deviceUCS2 = false;
    bool m_simUCS2 = false;
    bool m_singleRetrieval = false;
    TString<wchar_t> m_toReplace;
    TString<wchar_t> m_replaced;
};

// What the model offers and how many ports it has (group 11).
class DeviceSettings : public ISettings {
public:
    // Used when the model's rows lack the key: one channel for all ports,
    // initialisation complete with the first port, and the phone part asked
    // three times, a second apart, whether it is ready.
    static constexpr bool c_defaultMultiplex = false;
    static constexpr unsigned int c_defaultMinPort = 1;
    static constexpr unsigned int c_defaultReadyRetryCount = 3;
    static constexpr unsigned int c_defaultReadyRetryDelay = 1000;

    void LoadFromDataBag(const DeviceSettingsDataBag& bag) override;

    bool IsMultiplex() const { return m_multiplex; }
    uint32_t GetFeatures() const { return m_features; }
    unsigned int GetMinNumberOfPorts() const { return m_minPort; }
    unsigned int GetCheckDeviceReadyRetryCount() const { return m_readyRetryCount; }
    unsigned int GetCheckDeviceReadyRetryWait() const { return m_readyRetryDelay; }
    const TString<char>& GetSimMemoryName() const { return m_simMemory; }
    const TString<char>& GetDeviceMemoryName() const { return m_deviceMemory; }

private:
    bool m_multiplex = c_defaultMultiplex;
    uint32_t m_features = 0;
    unsigned int m_minPort = c_defaultMinPort;
    unsigned int m_readyRetryCount = c_defaultReadyRetryCount;
    unsigned int m_readyRetryDelay = c_defaultReadyRetryDelay;
    TString<char> m_simMemory;
    TString<char> m_deviceMemory;
};

// Signal value -> percentage by the model's four thresholds.
class CustomSignalStrength {
public:
    CustomSignalStrength(unsigned int level0, unsigned int level1, unsigned int level2, unsigned int level3, int error);
    // 0, 25, 50, 75 or 100; 0 for the error value.
    unsigned int GetSignalStrength(unsigned int value) const;

private:
    unsigned int m_level0;
    unsigned int m_level1;
    unsigned int m_level2;
    unsigned int m_level3;
    int m_error;
};

// Device information and network back-ends (group 11).
class InfoSettings : public ISettings {
public:
    using NetworkModeMap = std::map<NetworkMode, unsigned int>;
    using NetworkSelectionMap = std::map<NetworkSelectionMode, unsigned int>;
    using NetworkAcquisitionMap = std::map<NetworkAcquisitionMode, unsigned int>;
    using NetworkTypeMap = std::map<TString<char>, NetworkType>;

    void LoadFromDataBag(const DeviceSettingsDataBag& bag) override;

    const TString<wchar_t>& GetPluginLib() const { return m_pluginLib; }
    const TString<wchar_t>& GetPluginEntry() const { return m_pluginEntry; }
    const TString<wchar_t>& GetNetworkPluginLib() const { return m_networkPluginLib; }
    const TString<wchar_t>& GetNetworkPluginEntry() const { return m_networkPluginEntry; }

    // The mode maps hold only the modes the model names; a model without
    // network-mode keys has none and cannot switch modes.
    const NetworkModeMap& GetNetworkModeMapping() const { return m_networkModes; }
    const NetworkSelectionMap& GetNetworkSelectionMapping() const { return m_selectionModes; }
    const NetworkAcquisitionMap& GetNetworkAcquisitionMapping() const { return m_acquisitionModes; }
    bool HasNetworkModeSupport() const { return !m_networkModes.empty(); }
    bool HasNetworkSelectionSupport() const { return !m_selectionModes.empty() && !m_acquisitionModes.empty(); }
    // The type of a reply text, compared exactly; 0 for a text no key lists.
    NetworkType GetNetworkTypeFromMapping(const TString<char>& text) const;

    unsigned int GetRefreshFrequency() const { return m_refresh; }
    const TString<char>& GetRefreshToken() const { return m_refreshToken; }
    Toolkit::smart_ptr<Toolkit::RegExp> GetRefreshRegex() const { return m_refreshRegex; }
    Toolkit::smart_ptr<CustomSignalStrength> GetCustomSignalLevel() const { return m_signal; }

private:
    void ReadNetworkTypes(const DeviceSettingsDataBag& bag, const TString<char>& key, NetworkType type);

    TString<wchar_t> m_pluginLib;
    TString<wchar_t> m_pluginEntry;
    TString<wchar_t> m_networkPluginLib;
    TString<wchar_t> m_networkPluginEntry;
    unsigned int m_refresh = 0;
    TString<char> m_refreshToken;
    Toolkit::smart_ptr<Toolkit::RegExp> m_refreshRegex;
    Toolkit::smart_ptr<CustomSignalStrength> m_signal;
    NetworkModeMap m_networkModes;
    NetworkSelectionMap m_selectionModes;
    NetworkAcquisitionMap m_acquisitionModes;
    NetworkTypeMap m_networkTypes;
};

// SMS (group 12).
class MessagesSettings : public ISettings {
public:
    void LoadFromDataBag(const DeviceSettingsDataBag& bag) override;

    const TString<wchar_t>& GetPluginLib() const { return m_pluginLib; }
    const TString<wchar_t>& GetPluginEntry() const { return m_pluginEntry; }
    unsigned int GetAsyncProcessingPeriodicity() const { return m_periodicity; }
    bool UseSinglePduRetrieval() const { return m_singlePdu; }
    unsigned int GetBaseIndexForDeviceMemory() const { return m_deviceBaseIndex; }
    unsigned int GetBaseIndexForSimMemory() const { return m_simBaseIndex; }
    const TString<char>& GetAtSMSReceivedToken() const { return m_receivedToken; }
    const TString<char>& GetAtSMSReceivedExtractor() const { return m_receivedExtractor; }
    const TString<char>& GetAtSMSAckReceivedToken() const { return m_ackToken; }
    const TString<char>& GetAtSMSAckReceivedExtractor() const { return m_ackExtractor; }

private:
    TString<wchar_t> m_pluginLib;
    TString<wchar_t> m_pluginEntry;
    unsigned int m_periodicity = 1000;
    bool m_singlePdu = false;
    unsigned int m_deviceBaseIndex = 1;
    unsigned int m_simBaseIndex = 1;
    TString<char> m_receivedToken;
    TString<char> m_receivedExtractor;
    TString<char> m_ackToken;
    TString<char> m_ackExtractor;
};

// Groups without keys: made with the others, never loaded or read.
class EventsSettings {
public:
    virtual ~EventsSettings() = default;
};
class TodosSettings {
public:
    virtual ~TodosSettings() = default;
};
class VoiceCallsSettings {
public:
    virtual ~VoiceCallsSettings() = default;
};
class FilesSettings {};

}  // namespace Devices
