/*
 * Gathers a modem model's settings groups behind one object and offers them two ways: as a list of
 * SettingId and ISettings pairs for whoever loads them, and as typed handles that the getters
 * read. A value loaded through the list shows in a getter only if both point at the same group
 * object. Nothing here locks, so names and groups must be complete before other threads read them.
 */
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "handset/ATCmdSettings.h"
#include "handset/Settings.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {

// One modem model's configuration: its names and its settings groups. Filled
// once by DriverManager, then only read, from any thread.
class Parameters {
public:
    using GroupList = std::vector<std::pair<SettingId, Toolkit::smart_ptr<ISettings>>>;

    // Every group at its defaults.
    Parameters();

    // All three names have one type, so swapped arguments compile unnoticed; the full name comes
    // last here but first among the fields.
    void SetNames(const TString<wchar_t>& manufacturer, const TString<wchar_t>& model,
                  const TString<wchar_t>& brandedFullName);
    const TString<wchar_t>& GetBrandedFullName() const { return m_brandedFullName; }
    const TString<wchar_t>& GetManufacturerName() const { return m_manufacturerName; }
    const TString<wchar_t>& GetModelName() const { return m_modelName; }

    // The group getters dereference their handle unchecked, so none may be empty; the reference
    // returned is good only while the group lives.
    const ATCmdSettings& GetAtCmdSettings() const { return *m_atCmdSettings; }
    const CommunicationSettings& GetCommunicationSettings() const { return *m_communicationSettings; }
    const InfoSettings& GetInfoSettings() const { return *m_infoSettings; }
    const ConnectionSettings& GetConnectionSettings() const { return *m_connectionSettings; }
    const ContactsSettings& GetContactsSettings() const { return *m_contactsSettings; }
    const MessagesSettings& GetMessagesSettings() const { return *m_messagesSettings; }

    bool IsMultiplex() const { return m_deviceSettings->IsMultiplex(); }
    uint32_t GetFeatures() const { return m_deviceSettings->GetFeatures(); }
    unsigned int GetMinNumberOfPorts() const { return m_deviceSettings->GetMinNumberOfPorts(); }
    unsigned int GetCheckDeviceReadyRetryCount() const { return m_deviceSettings->GetCheckDeviceReadyRetryCount(); }
    unsigned int GetCheckDeviceReadyRetryWait() const { return m_deviceSettings->GetCheckDeviceReadyRetryWait(); }
    const TString<char>& GetSimMemoryName() const { return m_deviceSettings->GetSimMemoryName(); }
    const TString<char>& GetDeviceMemoryName() const { return m_deviceSettings->GetDeviceMemoryName(); }

    // The groups to load, in loading order (group 11 twice: device, then information).
    GroupList::iterator begin() { return m_groups.begin(); }
    // Neither begin() nor end() is const, so a job holding a const Parameters& cannot walk the
    // groups.
    GroupList::iterator end() { return m_groups.end(); }

private:
    TString<wchar_t> m_brandedFullName;
    TString<wchar_t> m_manufacturerName;
    TString<wchar_t> m_modelName;
    // A vector of pairs keeps the loading order and lets one SettingId stand twice, which a map
    // would collapse into one entry.
    GroupList m_groups;
    Toolkit::smart_ptr<DeviceSettings> m_deviceSettings;
    Toolkit::smart_ptr<CommunicationSettings> m_communicationSettings;
    Toolkit::smart_ptr<ATCmdSettings> m_atCmdSettings;
    Toolkit::smart_ptr<InfoSettings> m_infoSettings;
    Toolkit::smart_ptr<ConnectionSettings> m_connectionSettings;
    Toolkit::smart_ptr<MessagesSettings> m_messagesSettings;
    Toolkit::smart_ptr<ContactsSettings> m_contactsSettings;
    Toolkit::smart_ptr<EventsSettings> m_eventsSettings;
    Toolkit::smart_ptr<TodosSettings> m_todosSettings;
    Toolkit::smart_ptr<FilesSettings> m_filesSettings;
    Toolkit::smart_ptr<VoiceCallsSettings> m_voiceCallsSettings;
};

}  // namespace Devices
