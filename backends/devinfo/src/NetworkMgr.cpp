/*
 * Carries out network requests as jobs on the device's queue while the caller waits for the result
 * code. A public method of NetworkMgr first refuses what the model does not support, then wraps
 * the request in an operation and gives it to PerformOperation. The operation's DoOperation opens
 * the port through an Exchange, sends the model's command and writes any answer straight into the
 * caller's variables, which it holds by reference. Those references hold good because the caller
 * does not return before the job ends. The manager also counts its queued operations, and its
 * destructor waits for that count to reach zero.
 */
#include "devinfo/NetworkMgr.h"

#include "handset/ATCmdSettings.h"
#include "handset/Device.h"
#include "toolkit/RegExp.h"
#include "toolkit/Thread.h"
#include "ModemValues.h"
#include "OperatorList.h"

namespace Devices {

namespace {

// NetworkMgrOperation starts m_error at the literal 1, which must stay equal to NotDone: a job
// that ends without running then reports that it was not done.
enum : int32_t { Done = 0, NotDone = 1, CommandMissing = 2, Failed = 3 };

// Takes the model's command, opens the port; error set when either fails.
class Exchange {
public:
    // Both references must outlive this object. It is a local of DoOperation, so they do.
    Exchange(ComCore::ATProtocol& protocol, int32_t& error) : m_protocol(protocol), m_error(error) {}
    // m_open is set only on success, so the destructor closes the port only if this object opened
    // it.
    bool Open() {
        if (m_protocol.Open()) {
            m_open = true;
            return true;
        }
        m_error = Failed;
        return false;
    }
    // Closes the port on every way out of DoOperation, which is why the early returns there need
    // no Close of their own.
    ~Exchange() {
        if (m_open) m_protocol.Close();
    }

private:
    ComCore::ATProtocol& m_protocol;
    int32_t& m_error;
    bool m_open = false;
};

}  // namespace

// ---- manager ----

NetworkMgr::NetworkMgr(Device& device) : NetworkManager(device) {}

// Each notifier holds a reference to this manager, so it must not go while one is pending. The
// mutex is released during the sleep because OperationDeleted needs it to lower the count; holding
// it would make the wait endless.
NetworkMgr::~NetworkMgr() {
    m_mutex.Lock();
    while (m_operations != 0) {
        m_mutex.Unlock();
        Toolkit::Thread::Sleep(100);
        m_mutex.Lock();
    }
    m_mutex.Unlock();
}

// "00101" passes. "0010" is too short, and "00101," has an allowed length but fails on the comma,
// which would otherwise reach the command text.
bool NetworkMgr::IsOperatorCode(const TString<char>& code) {
    if (code.size() < 5 || code.size() > 6) return false;
    for (char c : code)
        if (c < '0' || c > '9') return false;
    return true;
}

void NetworkMgr::OperationCreated() {
    Toolkit::MutexLocker lock(m_mutex);
    ++m_operations;
}

void NetworkMgr::OperationDeleted() {
    Toolkit::MutexLocker lock(m_mutex);
    // The count is unsigned, so lowering it at zero would wrap round and keep the destructor
    // waiting.
    if (m_operations > 0) --m_operations;
}

// Only an operation the queue accepted is counted. The reference held here keeps it alive until
// this method returns, so its notifier cannot lower the count before it has been raised.
int32_t NetworkMgr::PerformOperation(Toolkit::smart_ptr<NetworkMgrOperation> operation) {
    if (!m_device.AddOperation(operation.StaticCast<CommunicationJob>(), true)) return NotDone;
    OperationCreated();
    operation.SetCustomAction(new OperationDeletedNotifier(*this));
    operation->Wait();
    // Read after Wait, when DoOperation has finished writing it.
    return operation->GetErrorCode();
}

int32_t NetworkMgr::GetOperator(Toolkit::smart_ptr<Operator>& op) {
    // The Devices:: prefix is needed: inside this class the bare name finds the method, not the
    // operation. The same holds for SetOperator, SetMode and GetMode below.
    return PerformOperation(Toolkit::smart_ptr<NetworkMgrOperation>(new Devices::GetOperator(m_device, op)));
}

int32_t NetworkMgr::GetOperators(std::vector<Toolkit::smart_ptr<Operator> >& list) {
    return PerformOperation(Toolkit::smart_ptr<NetworkMgrOperation>(new GetOperatorsListOperation(m_device, list)));
}

// An invalid pointer is a request for automatic selection, not an error, so it skips the code
// test.
int32_t NetworkMgr::SetOperator(Toolkit::smart_ptr<Operator> op) {
    // The code goes into the command text: only a network code gets there.
    if (op.IsValid() && !IsOperatorCode(op->GetCode())) return NotDone;
    return PerformOperation(Toolkit::smart_ptr<NetworkMgrOperation>(new Devices::SetOperator(m_device, op)));
}

int32_t NetworkMgr::SetMode(NetworkMode mode) {
    if (!m_device.GetParameters().GetInfoSettings().HasNetworkModeSupport()) return NotDone;
    return PerformOperation(Toolkit::smart_ptr<NetworkMgrOperation>(new Devices::SetMode(m_device, mode)));
}

int32_t NetworkMgr::GetMode(NetworkMode& mode) {
    if (!m_device.GetParameters().GetInfoSettings().HasNetworkModeSupport()) {
        // Set here because no operation is created on this path, and it is the operation's
        // constructor that otherwise resets the output.
        mode = NetworkModeUnknown;
        return NotDone;
    }
    return PerformOperation(Toolkit::smart_ptr<NetworkMgrOperation>(new Devices::GetMode(m_device, mode)));
}

int32_t NetworkMgr::GetNetworkSelection(NetworkSelectionMode& selection, NetworkAcquisitionMode& acquisition) {
    if (!m_device.GetParameters().GetInfoSettings().HasNetworkSelectionSupport()) {
        // The fallback for an unsupported model is automatic for both values, the same as the
        // operation's own starting values.
        selection = NetworkSelectionAutomatic;
        acquisition = NetworkAcquisitionAutomatic;
        return NotDone;
    }
    return PerformOperation(
        Toolkit::smart_ptr<NetworkMgrOperation>(new GetSelectionMode(m_device, selection, acquisition)));
}

int32_t NetworkMgr::SetNetworkSelection(NetworkSelectionMode selection, NetworkAcquisitionMode acquisition) {
    if (!m_device.GetParameters().GetInfoSettings().HasNetworkSelectionSupport()) return NotDone;
    return PerformOperation(
        Toolkit::smart_ptr<NetworkMgrOperation>(new SetSelectionMode(m_device, selection, acquisition)));
}

// ---- operations ----

NetworkMgrOperation::NetworkMgrOperation(const Device& device)
    : ATCommunicationJob(device.GetParameters().GetCommunicationSettings(), c_atFeature, 0), m_device(device) {}

bool NetworkMgrOperation::Group(const ComCore::ATCommand& command, const char* name, TString<char>& value) {
    return command.HasReply() && command.GetReply().GetParam(name, value);
}

// Text for which the conversion stores nothing reads as 0, so callers that must tell an absent
// value from 0 test the group first.
unsigned NetworkMgrOperation::Number(const TString<char>& text) {
    unsigned value = 0;
    Toolkit::StringConvert::ToUint32(text, value);
    return value;
}

const InfoSettings& NetworkMgrOperation::Settings() const { return m_device.GetParameters().GetInfoSettings(); }

GetMode::GetMode(const Device& device, NetworkMode& mode) : NetworkMgrOperation(device), m_mode(mode) {
    // Runs on the caller's thread before queuing, so the caller gets a defined value even if the
    // queue refuses the job.
    m_mode = NetworkModeUnknown;
}

void GetMode::DoOperation() {
    ComCore::ATProtocol& protocol = *GetATProtocol();
    Exchange exchange(protocol, m_error);
    if (!exchange.Open()) return;
    Toolkit::smart_ptr<ComCore::ATCommand> command = m_device.GetParameters().GetAtCmdSettings().GetCommand(
        Devices::GetNetworkMode);
    if (!command.IsValid()) {
        m_error = CommandMissing;
        return;
    }
    TString<char> value;
    if (!protocol.SendCommand(*command) || !Group(*command, "mode", value)) {
        m_error = Failed;
        return;
    }
    // A number missing from the map leaves NetworkModeUnknown, and the result is still Done
    // because the modem did answer.
    FromModemValue(Settings().GetNetworkModeMapping(), Number(value), m_mode);
    m_error = Done;
}

SetMode::SetMode(const Device& device, NetworkMode mode) : NetworkMgrOperation(device), m_mode(mode) {}

void SetMode::DoOperation() {
    // Looked up before the port is opened: a mode the model cannot express costs no traffic.
    const auto& map = Settings().GetNetworkModeMapping();
    auto it = map.find(m_mode);
    if (it == map.end()) {
        m_error = NotDone;
        return;
    }
    ComCore::ATProtocol& protocol = *GetATProtocol();
    Exchange exchange(protocol, m_error);
    if (!exchange.Open()) return;
    Toolkit::smart_ptr<ComCore::ATCommand> command =
        m_device.GetParameters().GetAtCmdSettings().GetCommand(SetNetworkMode);
    if (!command.IsValid()) {
        m_error = CommandMissing;
        return;
    }
    command->SetParam("mode", Toolkit::StringConvert::StringFromUint32(it->second));
    m_error = protocol.SendCommand(*command) ? Done : Failed;
}

GetSelectionMode::GetSelectionMode(const Device& device, NetworkSelectionMode& selection,
                                   NetworkAcquisitionMode& acquisition)
    : NetworkMgrOperation(device), m_selection(selection), m_acquisition(acquisition) {
    // Defaults for a refused job, a failed query or a number the maps do not hold.
    m_selection = NetworkSelectionAutomatic;
    m_acquisition = NetworkAcquisitionAutomatic;
}

void GetSelectionMode::DoOperation() {
    ComCore::ATProtocol& protocol = *GetATProtocol();
    Exchange exchange(protocol, m_error);
    if (!exchange.Open()) return;
    Toolkit::smart_ptr<ComCore::ATCommand> command =
        m_device.GetParameters().GetAtCmdSettings().GetCommand(Devices::GetNetworkSelectionMode);
    if (!command.IsValid()) {
        m_error = CommandMissing;
        return;
    }
    TString<char> mode, order;
    if (!protocol.SendCommand(*command) || !Group(*command, "mode", mode)) {
        m_error = Failed;
        return;
    }
    const unsigned selection = Number(mode);
    // A modem that reports no acquisition order packs both settings into one number, so that
    // number is looked up in both maps. A reply with mode 2 alone searches each map for 2.
    const unsigned acquisition = Group(*command, "acqorder", order) ? Number(order) : selection;
    FromModemValue(Settings().GetNetworkSelectionMapping(), selection, m_selection);
    FromModemValue(Settings().GetNetworkAcquisitionMapping(), acquisition, m_acquisition);
    m_error = Done;
}

SetSelectionMode::SetSelectionMode(const Device& device, NetworkSelectionMode selection,
                                   NetworkAcquisitionMode acquisition)
    : NetworkMgrOperation(device), m_selection(selection), m_acquisition(acquisition) {}

void SetSelectionMode::DoOperation() {
    const auto& selections = Settings().GetNetworkSelectionMapping();
    auto selection = selections.find(m_selection);
    // A selection the model cannot express falls back to automatic. The member itself is changed
    // because the choice of parameter below depends on it. If automatic is not mapped either, the
    // job ends without touching the port.
    if (selection == selections.end()) {
        m_selection = NetworkSelectionAutomatic;
        selection = selections.find(m_selection);
        if (selection == selections.end()) {
            m_error = NotDone;
            return;
        }
    }
    const auto& acquisitions = Settings().GetNetworkAcquisitionMapping();
    auto acquisition = acquisitions.find(m_acquisition);
    // The acquisition falls back in the same way, independently of the selection.
    if (acquisition == acquisitions.end()) {
        m_acquisition = NetworkAcquisitionAutomatic;
        acquisition = acquisitions.find(m_acquisition);
        if (acquisition == acquisitions.end()) {
            m_error = NotDone;
            return;
        }
    }
    const TString<char> selectionValue = Toolkit::StringConvert::StringFromUint32(selection->second);
    const TString<char> acquisitionValue = Toolkit::StringConvert::StringFromUint32(acquisition->second);

    ComCore::ATProtocol& protocol = *GetATProtocol();
    Exchange exchange(protocol, m_error);
    if (!exchange.Open()) return;
    Toolkit::smart_ptr<ComCore::ATCommand> command =
        m_device.GetParameters().GetAtCmdSettings().GetCommand(SetNetworkSelectionMode);
    if (!command.IsValid()) {
        m_error = CommandMissing;
        return;
    }
    // Without this placeholder the command has room for one number. With automatic selection
    // mapped to 2 and the wanted acquisition to 13, such a command gets mode 13, since 2 would
    // lose the acquisition; a command with the placeholder gets mode 2 and acqorder 13. Any
    // selection other than automatic takes precedence and sends its own number.
    const bool hasOrder = command->GetCommand().find("{acqorder}") != TString<char>::npos;
    command->SetParam("acqorder", acquisitionValue);
    if (hasOrder)
        command->SetParam("mode", selectionValue);
    else if (m_selection == NetworkSelectionAutomatic && m_acquisition != NetworkAcquisitionAutomatic)
        command->SetParam("mode", acquisitionValue);
    else
        command->SetParam("mode", selectionValue);
    m_error = protocol.SendCommand(*command) ? Done : Failed;
}

GetOperator::GetOperator(const Device& device, Toolkit::smart_ptr<Operator>& op)
    : NetworkMgrOperation(device), m_operator(op) {
    // Cleared before queuing, so after a failure the caller holds an invalid pointer and not an
    // earlier operator.
    m_operator = Toolkit::smart_ptr<Operator>();
}

void GetOperator::DoOperation() {
    ComCore::ATProtocol& protocol = *GetATProtocol();
    Exchange exchange(protocol, m_error);
    if (!exchange.Open()) return;
    const ATCmdSettings& commands = m_device.GetParameters().GetAtCmdSettings();
    Toolkit::smart_ptr<ComCore::ATCommand> query = commands.GetCommand(COPS_Q);
    Toolkit::smart_ptr<ComCore::ATCommand> format = commands.GetCommand(SetOperatorFormat);
    if (!query.IsValid()) {
        m_error = CommandMissing;
        return;
    }
    TString<char> formatText, name, value;
    // Both groups are required, so a reply that carries only a mode, as when no operator is
    // selected, ends as Failed.
    if (!protocol.SendCommand(*query) || !Group(*query, "format", formatText) || !Group(*query, "name", name)) {
        m_error = Failed;
        return;
    }
    unsigned nameFormat = Number(formatText);
    // Read before the format command: a second query replaces the replies.
    int32_t mode = -1, act = -1;
    // The -1 set above remains when a group is absent, which keeps it distinct from a reported 0.
    if (Group(*query, "mode", value)) mode = static_cast<int32_t>(Number(value));
    if (Group(*query, "act", value)) act = static_cast<int32_t>(Number(value));
    // A name not in long form is asked for again after the format command. If either command
    // fails, the first answer stands and the result is still Done.
    if (nameFormat != 0 && format.IsValid()) {
        format->SetParam("code", "3");
        if (protocol.SendCommand(*format) && protocol.SendCommand(*query)) {
            // Each group replaces its first value only when the second reply has it.
            if (Group(*query, "format", formatText)) nameFormat = Number(formatText);
            Group(*query, "name", name);
            if (Group(*query, "mode", value)) mode = static_cast<int32_t>(Number(value));
            if (Group(*query, "act", value)) act = static_cast<int32_t>(Number(value));
        }
    }
    m_operator = new Operator(name, static_cast<OperatorNameType>(nameFormat), static_cast<OperatorMode>(mode),
                              static_cast<PLMN>(act));
    m_error = Done;
}

SetOperator::SetOperator(const Device& device, Toolkit::smart_ptr<Operator> op)
    : NetworkMgrOperation(device), m_operator(op) {}

void SetOperator::DoOperation() {
    ComCore::ATProtocol& protocol = *GetATProtocol();
    Exchange exchange(protocol, m_error);
    if (!exchange.Open()) return;
    const ATCmdSettings& commands = m_device.GetParameters().GetAtCmdSettings();
    // The validity of the operator picks the command: manual selection with a code, or automatic
    // selection, which is given no parameters.
    Toolkit::smart_ptr<ComCore::ATCommand> command =
        commands.GetCommand(m_operator.IsValid() ? SetOperatorManual : SetAutomaticOperator);
    if (!command.IsValid()) {
        m_error = CommandMissing;
        return;
    }
    if (m_operator.IsValid()) {
        // The code is not checked here; NetworkMgr::SetOperator has done so before queuing.
        command->SetParam("code", m_operator->GetCode());
        // The optional argument brings its own comma, so that nothing is left behind when there is
        // no access technology: a mode of 7 gives ",7" and PlmnNone gives empty text.
        command->SetParam("ext", m_operator->GetPlmnMode() == PlmnNone
                                     ? TString<char>()
                                     : TString<char>(",") + Toolkit::StringConvert::StringFromInt32(
                                                                m_operator->GetPlmnMode()));
    }
    // The outcome is fixed here. The format command below is sent whether or not the selection
    // worked, and its own failure does not alter the result.
    m_error = protocol.SendCommand(*command) ? Done : Failed;
    Toolkit::smart_ptr<ComCore::ATCommand> format = commands.GetCommand(SetOperatorFormat);
    if (format.IsValid()) {
        format->SetParam("code", "3");
        protocol.SendCommand(*format);
    }
}

GetOperatorsListOperation::GetOperatorsListOperation(const Device& device,
                                                     std::vector<Toolkit::smart_ptr<Operator> >& list)
    : NetworkMgrOperation(device), m_list(list) {}

void GetOperatorsListOperation::DoOperation() {
    // Emptied when the job runs, not in the constructor, so a job that never gets its turn leaves
    // the caller's list as it was.
    m_list.clear();
    ComCore::ATProtocol& protocol = *GetATProtocol();
    Exchange exchange(protocol, m_error);
    if (!exchange.Open()) return;
    const ATCmdSettings& commands = m_device.GetParameters().GetAtCmdSettings();
    Toolkit::smart_ptr<ComCore::ATCommand> command = commands.GetCommand(Devices::GetOperatorsList);
    if (!command.IsValid()) {
        m_error = CommandMissing;
        return;
    }
    if (!protocol.SendCommand(*command)) {
        m_error = Failed;
        return;
    }
    const ComCore::ATCommand::Replies& replies = command->GetReplies();
    // Modems answer in two shapes. Two or more replies hold one operator each and are read below;
    // a single reply holds the whole list and is split with the model's pattern.
    if (replies.size() < 2) {
        Toolkit::smart_ptr<Toolkit::RegExp> pattern = commands.GetExtendedReplyPattern(ExtRepOperatorData);
        if (!pattern.IsValid()) {
            m_error = CommandMissing;
            return;
        }
        // With no reply at all the list stays empty and the result is Done: finding no operators
        // is not a failure.
        if (!replies.empty()) m_list = ParseOperatorList(replies.front()->GetReply(), *pattern);
        m_error = Done;
        return;
    }
    for (const auto& reply : replies) {
        // Declared inside the loop so that a group missing from one reply cannot inherit the text
        // of the reply before it.
        TString<char> status, name, shortName, code, act;
        reply->GetParam("status", status);
        reply->GetParam("name", name);
        reply->GetParam("short", shortName);
        reply->GetParam("code", code);
        // An absent or empty group becomes -1, because 0 is itself a valid access technology
        // (GSM).
        int32_t plmn = reply->GetParam("act", act) && !act.empty() ? static_cast<int32_t>(Number(act)) : -1;
        m_list.push_back(Toolkit::smart_ptr<Operator>(
            new Operator(name, shortName, code, static_cast<OperatorStatus>(Number(status)), static_cast<PLMN>(plmn))));
    }
    m_error = Done;
}

}  // namespace Devices
