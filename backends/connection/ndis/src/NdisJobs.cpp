/*
 * Builds the AT command sequences that start or stop a packet data context, and sends them over
 * one AT port. The constructors fetch the commands and fill in their parameters, and any failure
 * there is kept in m_errorCode. DoOperation later reads that code to decide whether to open the
 * port.
 */
#include "NdisJobs.h"

#include <string>
#include "toolkit/UTF8.h"

namespace Connection {

namespace {

TString<char> Utf8(const TString<wchar_t>& text) { return Toolkit::UTF8::ToUTF8(text); }

TString<char> Decimal(unsigned value) { return TString<char>(std::to_string(value).c_str()); }

}  // namespace

NdisConnectionJob::NdisConnectionJob(const Devices::Parameters& parameters)
    : ATCommunicationJob(parameters.GetCommunicationSettings(), 0) {}

bool NdisConnectionJob::TakeCommands(const Devices::Parameters& parameters,
                                     std::initializer_list<Devices::ATCmdId> ids) {
    for (Devices::ATCmdId id : ids) {
        Toolkit::smart_ptr<ComCore::ATCommand> command = parameters.GetAtCmdSettings().GetCommand(id);
        if (!command.IsValid()) {
            // Drops the commands already taken, so a job never holds part of a sequence.
            m_commands.clear();
            m_errorCode = c_missingCommand;
            return false;
        }
        m_commands.push_back(command);
    }
    return true;
}

// Stops at the first refused value, so m_rejected names the earliest one in sending order.
void NdisConnectionJob::CheckParameters() {
    for (const auto& command : m_commands) {
        if (!command->HasRejectedParam()) continue;
        m_rejected = command->GetRejectedParam();
        m_errorCode = c_refusedValue;
        return;
    }
}

void NdisConnectionJob::DoOperation() {
    // Both codes come from the constructor; returning here keeps them for the caller and leaves
    // the port unopened.
    if (m_errorCode == c_missingCommand || m_errorCode == c_refusedValue) return;
    Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
    if (!protocol->Open()) {
        m_errorCode = c_commandFailed;
        return;
    }
    m_errorCode = c_success;
    for (auto& command : m_commands) {
        if (!protocol->SendCommand(*command)) {
            // The remaining commands are skipped, but the port is still closed below.
            m_errorCode = c_commandFailed;
            break;
        }
    }
    protocol->Close();
}

NdisStartConnection::NdisStartConnection(const Devices::Parameters& parameters, const ConnectionProfile& profile)
    : NdisConnectionJob(parameters) {
    // The order of this list fixes the indices used below: 0 defines the context, 1 sets its
    // login, 2 activates it.
    if (!TakeCommands(parameters, {Devices::CGDCONT_S, Devices::SetNdisContext, Devices::ActivateNdisConnection}))
        return;
    const TString<char> context = Decimal(parameters.GetConnectionSettings().GetContext());
    const TString<char> user = Utf8(profile.GetUser());
    const TString<char> password = Utf8(profile.GetPassword());
    m_commands[0]->SetParam("context", context);
    m_commands[0]->SetParam("apn", Utf8(profile.GetAPN()));
    m_commands[1]->SetParam("cid", context);
    // The user name is tested first: no user gives "0" whatever the password, "guest" without a
    // password gives "2", and "someone" with "secret" gives "1".
    m_commands[1]->SetParam("auth", user.empty() ? "0" : password.empty() ? "2" : "1");
    m_commands[1]->SetParam("user", user);
    // Never shown by the AT stream's log.
    m_commands[1]->SetSecretParam("pwd", password);
    m_commands[2]->SetParam("cid", context);
    m_commands[2]->SetParam("state", "1");
    CheckParameters();
}

NdisStopConnection::NdisStopConnection(const Devices::Parameters& parameters, const ConnectionProfile& profile)
    : NdisConnectionJob(parameters) {
    (void)profile;
    // Deactivating needs just the context number, so nothing from the profile enters the command.
    if (!TakeCommands(parameters, {Devices::ActivateNdisConnection})) return;
    m_commands[0]->SetParam("cid", Decimal(parameters.GetConnectionSettings().GetContext()));
    m_commands[0]->SetParam("state", "0");
}

}  // namespace Connection
