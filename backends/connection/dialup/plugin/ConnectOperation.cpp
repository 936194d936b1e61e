/*
 * Carries one dial-up connection from start to finish inside DoOperation. The modem port is opened
 * through the protocol object, the profile and slot are flattened into UTF-8 DialSettings, and the
 * session's Run then blocks until wvdial is gone. Statuses come back through a callback into
 * UpdateStatus, whose true result means stop.
 */
#include "ConnectOperation.h"

#include "handset/Device.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace Connection {

namespace {

std::string Utf8(const TString<wchar_t>& text) { return Toolkit::UTF8::ToUTF8(text).c_str(); }

}  // namespace

ConnectOperation::ConnectOperation(ConnectionModule& module, Toolkit::smart_ptr<ConnectionProfile> profile)
    : ConnectionJob(module, profile),
      m_dialupProtocol(new ComCore::DialupProtocol()),
      m_session(Dialup::WvdialConfiguration::DefaultDirectory()) {
    SetProtocol(m_dialupProtocol.StaticCast<ComCore::IProtocol>());
}

ConnectOperation::~ConnectOperation() = default;

void ConnectOperation::DoOperation() {
    if (UpdateStatus(StatusStarting, true)) {
        UpdateStatus(StatusDisconnected, true);
        return;
    }
    // Frees the device node for wvdial.
    if (!m_dialupProtocol->Open()) {
        TK_LOG(0, L"Unable to open DialupProtocol");
        UpdateStatus(StatusModemInitError, true);
        return;
    }
    const Devices::ConnectionSettings& connection = m_parameters->GetConnectionSettings();
    Dialup::DialSettings settings;
    Toolkit::smart_ptr<Devices::CommunicationSlot> slot = GetCommunicationSlot();
    // Without a valid slot no path is set; CheckSettings refuses an empty modem, and Run then
    // reports StatusModemInitError.
    if (slot.IsValid()) settings.modem = Utf8(slot->path);
    settings.context = connection.GetContext();
    TString<wchar_t> dial;
    // Needs the context chosen above: number and AT+CGDCONT line must refer to the same one.
    connection.GetDialNumber(dial, settings.context);
    settings.dialNumber = Utf8(dial);
    settings.apn = Utf8(m_profile->GetAPN());
    settings.user = Utf8(m_profile->GetUser());
    settings.password = Utf8(m_profile->GetPassword());

    // The result is dropped because Run has already reported its final status through the
    // callback.
    m_session.Run(settings, [this](ConnectionStatus status) { return UpdateStatus(status, true); });
    m_dialupProtocol->Close();
}

void ConnectOperation::Cancel() {
    m_session.Cancel();
    ConnectionJob::Cancel();
}

void ConnectOperation::GetStats(unsigned long long& received, unsigned long long& sent) {
    // uint64_t and unsigned long long can be distinct types, so the caller's references cannot be
    // passed on directly.
    uint64_t rx = 0, tx = 0;
    m_session.GetStats(rx, tx);
    received = rx;
    sent = tx;
}

}  // namespace Connection

CONNECTION_PLUGIN_EXPORT bool GetConnectionPlugin(Toolkit::smart_ptr<Connection::ConnectionJob>& job,
                                                  Connection::ConnectionPluginParameters& parameters) {
    job = new Connection::ConnectOperation(parameters.module, parameters.profile);
    return true;
}
