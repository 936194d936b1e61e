/*
 * Polls a modem's state over its AT port and hands the result to the device. The constructor looks
 * up the model's commands once. Each run of DoOperation then opens the port, asks for the broad
 * indicator reply first and sends narrower queries only for what that reply left out, filling
 * fields that SendInformationToDevice passes on at the end. When one of the main queries fails,
 * MustAbandon decides between going on with the old value and closing the port without reporting.
 * The destructor takes the refresh trigger out of use before it cancels and awaits the job.
 */
#include "devinfo/DeviceInfo.h"

#include "encoding/UCS2Encoding.h"
#include "handset/ATCmdSettings.h"
#include "handset/Device.h"
#include "toolkit/UTF8.h"
#include "ModemValues.h"

namespace Devices {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

// A command the model lacks may come back as an invalid pointer, so DoOperation tests each one
// before use.
DeviceInfo::DeviceInfo(Device& device) : DeviceInfoPlugin(device) {
    const Parameters& parameters = device.GetParameters();
    m_protocol = new ComCore::ATProtocol(parameters.GetCommunicationSettings().GetATProtocolConfiguration());
    SetProtocol(m_protocol.StaticCast<ComCore::IProtocol>());
    const ATCmdSettings& commands = parameters.GetAtCmdSettings();
    m_cmdIndicators = commands.GetCommand(CIND_Q);
    m_cmdBattery = commands.GetCommand(CBC_Q);
    m_cmdSignal = commands.GetCommand(CSQ);
    m_cmdOperator = commands.GetCommand(COPS_Q);
    m_cmdRegistration = commands.GetCommand(CREG_Q);
    m_cmdNetworkType = commands.GetCommand(Devices::GetNetworkType);
    m_cmdOperatorFormat = commands.GetCommand(SetOperatorFormat);
    // The parameter stays in the command object, so DoOperation can send it on every run without
    // setting it again.
    if (m_cmdOperatorFormat.IsValid()) m_cmdOperatorFormat->SetParam("code", "3");
    m_cmdNetworkMode = commands.GetCommand(Devices::GetNetworkMode);
    m_cmdUnsolicited = commands.GetCommand(ActivateUnsolDevInfo);
    m_cmdSelectionMode = commands.GetCommand(Devices::GetNetworkSelectionMode);
}

// The order matters: the trigger refers to this job, so it goes first, and the job must have ended
// before the commands and protocol it uses are destroyed.
DeviceInfo::~DeviceInfo() {
    if (m_trigger.IsValid()) {
        // A refresh code being handled finishes first; none reaches this job afterwards.
        m_trigger->Detach();
        m_device.RemoveProtocolEventHandler(m_trigger.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
        m_trigger = Toolkit::smart_ptr<DeviceInfoRefreshTrigger>();
    }
    CancelOperation();
    // A job cancelled before its first turn leaves its queue without an end
    // signal, and one never queued has none either: waiting would never end.
    if (m_hasRun) Wait();
}

// Asked after a query gave nothing, to tell a dead port or a cancelled job from a modem that
// merely refused one command, after which the run goes on.
bool DeviceInfo::MustAbandon() const {
    return m_protocol->GetLastError().GetError() == ComCore::ChannelFailure || IsOperationCanceled();
}

// False covers both a missing command and a failed one. On success the replies are held by the
// command itself, where Group reads them.
bool DeviceInfo::Send(Toolkit::smart_ptr<ComCore::ATCommand> command) {
    return command.IsValid() && m_protocol->SendCommand(*command);
}

bool DeviceInfo::Group(const Toolkit::smart_ptr<ComCore::ATCommand>& command, const char* name,
                       TString<char>& value) {
    // A command sent without a reply line has all its groups absent.
    return command->HasReply() && command->GetReply().GetParam(name, value);
}

// The conversion's result is ignored; text for which it stores nothing counts as 0.
unsigned DeviceInfo::Number(const TString<char>& text) {
    unsigned value = 0;
    Toolkit::StringConvert::ToUint32(text, value);
    return value;
}

// The model's table turns the modem's raw figure into a level. Without a table the level stays as
// it was.
void DeviceInfo::ParseSignalValue(const TString<char>& text) {
    Toolkit::smart_ptr<CustomSignalStrength> levels = m_device.GetParameters().GetInfoSettings().GetCustomSignalLevel();
    if (levels.IsValid()) m_signalLevel = static_cast<int32_t>(levels->GetSignalStrength(Number(text)));
}

TString<char> DeviceInfo::DecodeOperatorName(const TString<char>& name, unsigned format) {
    // "00101" is a network code, not UCS2: only alphanumeric names are
    // decoded, and only when they have the shape of UCS2 hex text.
    if (format == OperatorNameNumeric || name.size() <= 2 || name[0] != '0' || name[1] != '0' || name.size() % 4 != 0)
        return name;
    // One character outside hex returns the name as received. "00410042" has 8 characters, starts
    // with "00" and is all hex, so it becomes "AB".
    for (char c : name)
        if (!IsHex(c)) return name;
    return Toolkit::UTF8::ToUTF8(Encoding::UCS2Encoding::ToUString(name));
}

void DeviceInfo::DoOperation() {
    // Set before the port is opened, because a run that fails to open it also ends and can be
    // waited for.
    m_hasRun = true;
    if (!m_protocol->Open()) return;
    const InfoSettings& settings = m_device.GetParameters().GetInfoSettings();

    // The trigger outlives the run, so the validity test keeps later runs from registering a
    // second one.
    if (!settings.GetRefreshToken().empty() && !m_trigger.IsValid()) {
        m_trigger = new DeviceInfoRefreshTrigger(*this, settings.GetRefreshToken());
        m_device.AddProtocolEventHandler(m_trigger.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
        if (m_cmdUnsolicited.IsValid()) Send(m_cmdUnsolicited);
    }

    // These record what the indicator reply supplied; the queries below are sent only for the
    // gaps.
    bool battery = false, signal = false, roaming = false, charger = false, network = false;
    TString<char> value;

    if (m_cmdIndicators.IsValid()) {
        if (Send(m_cmdIndicators)) {
            if (Group(m_cmdIndicators, "battchg", value)) {
                // The indicator counts in steps of a fifth: 3 becomes 60 and 5 becomes 100.
                m_batteryLevel = static_cast<int32_t>(Number(value) * 20);
                battery = true;
            }
            if (Group(m_cmdIndicators, "signal", value)) {
                ParseSignalValue(value);
                signal = true;
            }
            if (Group(m_cmdIndicators, "roam", value)) {
                m_roaming = value == "1";
                roaming = true;
            }
            if (Group(m_cmdIndicators, "chargerconnected", value)) {
                m_chargerConnected = value == "1";
                charger = true;
            }
            if (Group(m_cmdIndicators, "network", value)) {
                m_networkType = settings.GetNetworkTypeFromMapping(value);
                network = true;
            }
        } else if (MustAbandon()) {
            m_protocol->Close();
            return;
        }
    }

    // One reply carries both values, so if either is missing both are taken from here. The level
    // is used unscaled, unlike the indicator's, and an absent group gives 0 or no charger.
    if (m_cmdBattery.IsValid() && (!battery || !charger)) {
        if (Send(m_cmdBattery)) {
            m_batteryLevel = Group(m_cmdBattery, "bcl", value) ? static_cast<int32_t>(Number(value)) : 0;
            m_chargerConnected = Group(m_cmdBattery, "bcs", value) && Number(value) == 1;
        } else if (MustAbandon()) {
            m_protocol->Close();
            return;
        }
    }

    if (m_cmdSignal.IsValid() && !signal) {
        if (Send(m_cmdSignal) && Group(m_cmdSignal, "rssi", value)) {
            ParseSignalValue(value);
            signal = true;
        } else if (MustAbandon()) {
            m_protocol->Close();
            return;
        }
    }

    if (m_cmdRegistration.IsValid() && !roaming) {
        if (Send(m_cmdRegistration) && Group(m_cmdRegistration, "stat", value)) {
            // In a +CREG reply 5 means registered while roaming; 1, the home network, gives false.
            m_roaming = Number(value) == 5;
            roaming = true;
        } else if (MustAbandon()) {
            m_protocol->Close();
            return;
        }
    }

    // Also sent when only the signal is missing, in which case the network type from the
    // indicators is overwritten too.
    if (m_cmdNetworkType.IsValid() && (!network || !signal)) {
        if (Send(m_cmdNetworkType)) {
            if (Group(m_cmdNetworkType, "network", value)) {
                m_networkType = settings.GetNetworkTypeFromMapping(value);
                // The alternative group is consulted only when the first one maps to no known
                // type.
                if (m_networkType == NetworkTypeUnknown && Group(m_cmdNetworkType, "network_alt", value))
                    m_networkType = settings.GetNetworkTypeFromMapping(value);
            } else {
                m_networkType = NetworkTypeUnknown;
            }
            if (Group(m_cmdNetworkType, "signal", value)) ParseSignalValue(value);
        } else if (MustAbandon()) {
            m_protocol->Close();
            return;
        }
    }

    // A number the model's map does not hold leaves the mode from an earlier run in place.
    if (m_cmdNetworkMode.IsValid() && Send(m_cmdNetworkMode) && Group(m_cmdNetworkMode, "mode", value))
        FromModemValue(settings.GetNetworkModeMapping(), Number(value), m_networkMode);

    if (m_cmdSelectionMode.IsValid() && Send(m_cmdSelectionMode) && Group(m_cmdSelectionMode, "mode", value))
        FromModemValue(settings.GetNetworkSelectionMapping(), Number(value), m_networkSelectionMode);

    if (m_cmdOperator.IsValid() && Send(m_cmdOperator) && Group(m_cmdOperator, "mode", value)) {
        // Kept aside because value is reused for the access technology below.
        TString<char> modeText = value;
        TString<char> name;
        unsigned format = 0;
        int32_t act = -1;
        TString<char> formatText;
        if (Group(m_cmdOperator, "format", formatText) && Group(m_cmdOperator, "name", name)) {
            format = Number(formatText);
            // Format 0 is already the long name. For others the format command is sent and the
            // query repeated; the format is read again because the modem may not have switched,
            // and the name must be judged by its own format.
            if (format != 0 && m_cmdOperatorFormat.IsValid()) {
                Send(m_cmdOperatorFormat);
                if (Send(m_cmdOperator)) {
                    if (Group(m_cmdOperator, "format", formatText)) format = Number(formatText);
                    Group(m_cmdOperator, "name", name);
                } else if (MustAbandon()) {
                    m_protocol->Close();
                    return;
                }
            }
            if (Group(m_cmdOperator, "act", value)) act = static_cast<int32_t>(Number(value));
        }
        int mode = -1;
        Toolkit::StringConvert::ToInt32(modeText, mode);
        name = DecodeOperatorName(name, format);
        // A reply with a mode but no name, as from a modem with no operator, still replaces the
        // previous operator.
        m_operator = new Operator(name, static_cast<OperatorNameType>(format), static_cast<OperatorMode>(mode),
                                  static_cast<PLMN>(act));
    }

    m_protocol->Close();
    SendInformationToDevice();
}

DeviceInfoRefreshTrigger::DeviceInfoRefreshTrigger(DeviceInfo& info, const TString<char>& token)
    : OwnedEventHandler(token, info) {}

// Sends no command on the events thread; resetting the date is what makes the gathering due.
void DeviceInfoRefreshTrigger::Handle(const ComCore::UnsolicitedReply&, DeviceInfo& info) {
    info.ResetLastOperationDate();
}

}  // namespace Devices
