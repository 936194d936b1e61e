/*
 * Creates a model's settings groups and lists those that are loaded from the database. Each listed
 * group is held twice, by its typed member and as an ISettings in m_groups, so loading through the
 * list fills the object the typed member points to. DriverManager::ReadInfo iterates the list and
 * sets the names.
 */
#include "handset/Parameters.h"

namespace Devices {

namespace {

template <class T>
Toolkit::smart_ptr<ISettings> AsSettings(const Toolkit::smart_ptr<T>& group) {
    return group.template StaticCast<ISettings>();
}

}  // namespace

Parameters::Parameters()
    : m_deviceSettings(new DeviceSettings()),
      m_communicationSettings(new CommunicationSettings()),
      m_atCmdSettings(new ATCmdSettings()),
      m_infoSettings(new InfoSettings()),
      m_connectionSettings(new ConnectionSettings()),
      m_messagesSettings(new MessagesSettings()),
      m_contactsSettings(new ContactsSettings()),
      m_eventsSettings(new EventsSettings()),
      m_todosSettings(new TodosSettings()),
      m_filesSettings(new FilesSettings()),
      m_voiceCallsSettings(new VoiceCallsSettings()) {
    m_groups.emplace_back(SettingDevice, AsSettings(m_deviceSettings));
    m_groups.emplace_back(SettingATCommands, AsSettings(m_atCmdSettings));
    m_groups.emplace_back(SettingCommunication, AsSettings(m_communicationSettings));
    m_groups.emplace_back(SettingMessages, AsSettings(m_messagesSettings));
    m_groups.emplace_back(SettingConnection, AsSettings(m_connectionSettings));
    m_groups.emplace_back(SettingContacts, AsSettings(m_contactsSettings));
    m_groups.emplace_back(SettingInfo, AsSettings(m_infoSettings));
}

void Parameters::SetNames(const TString<wchar_t>& manufacturer, const TString<wchar_t>& model,
                          const TString<wchar_t>& brandedFullName) {
    m_manufacturerName = manufacturer;
    m_modelName = model;
    m_brandedFullName = brandedFullName;
}

}  // namespace Devices
