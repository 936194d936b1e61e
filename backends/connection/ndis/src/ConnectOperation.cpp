/*
 * Runs one NDIS connection from start to stop. DoOperation sends the start job through the device,
 * polls every 200 ms until the connection ends, fails or is cancelled, and sends the stop job
 * unless the connection is already down. Changes of status reach it in two ways: DoEvent takes
 * them from the modem's unsolicited replies, and UpdateConnectionState asks the NDIS protocol.
 * Both use Report, whose mutex keeps a look at the status and the report that depends on it
 * together. A second mutex guards the protocol's state and counter calls.
 */
#include "ConnectOperation.h"

#include <chrono>
#include <thread>

#include "NdisJobs.h"
#include "handset/Device.h"
#include "toolkit/DynamicLibrary.h"
#include "toolkit/Logger.h"
#include "toolkit/RegExp.h"

namespace Connection {

namespace {

constexpr unsigned c_pollMs = 200;

// An object of this library. What a run hands to the device's threads keeps
// the library loaded by it: the run is the library's last object of its own,
// and a thread may let go of what it holds after the run has ended.
const char c_inThisLibrary = 0;

void Sleep() { std::this_thread::sleep_for(std::chrono::milliseconds(c_pollMs)); }

// Waits for a start or stop job at most `limitMs`; a job still queued or
// running after that is dropped and counts as not done.
bool WaitFor(Devices::CommunicationJob& job, unsigned limitMs) {
    if (job.Wait(limitMs)) return true;
    job.CancelOperation();
    return false;
}

}  // namespace

NdisConnectionStatusEventHelper::NdisConnectionStatusEventHelper(const TString<char>& token,
                                                                 ConnectOperation& operation)
    : OwnedEventHandler(token, operation) {}

void NdisConnectionStatusEventHelper::Handle(const ComCore::UnsolicitedReply& reply, ConnectOperation& operation) {
    operation.DoEvent(reply);
}

// The handler refers to this object but is shared with the device and may outlive it, which is why
// End and the destructor detach it.
ConnectOperation::ConnectOperation(ConnectionModule& module, Toolkit::smart_ptr<ConnectionProfile> profile)
    : ConnectionJob(module, profile),
      m_statusHandler(new NdisConnectionStatusEventHelper(
          m_parameters->GetConnectionSettings().GetNdisConnectionStatusToken(), *this)),
      m_ndisProtocol(new ComCore::NdisProtocol()) {
    SetProtocol(m_ndisProtocol.StaticCast<ComCore::IProtocol>());
    Toolkit::KeepLoadedWhile(m_statusHandler, &c_inThisLibrary);
}

// Covers runs that returned before End was due, such as one cancelled at its first report. After
// End this is a second Detach.
ConnectOperation::~ConnectOperation() { m_statusHandler->Detach(); }

// Detaches first, so that a reply arriving during the clean-up no longer reaches this object.
// Every way out of DoOperation after the handler has been added must pass through here.
void ConnectOperation::End() {
    m_statusHandler->Detach();
    GetDevice().RemoveProtocolEventHandler(m_statusHandler.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());
    m_ndisProtocol->Close();
}

void ConnectOperation::DoOperation() {
    // UpdateStatus returns true when the run is to stop, so a cancel at the first report ends here
    // with the protocol still unopened.
    if (UpdateStatus(StatusStarting, true)) {
        UpdateStatus(StatusDisconnected, true);
        return;
    }
    if (!m_ndisProtocol->Open()) {
        TK_LOG(0, L"Unable to open protocol");
        // Not a quiet disconnect: nothing could be started.
        UpdateStatus(StatusModemInitError, true);
        return;
    }
    Toolkit::smart_ptr<Devices::CommunicationSlot> slot = GetCommunicationSlot();
    if (slot.IsValid()) m_ndisProtocol->Initialize(slot->thirdText);
    Devices::Device& device = GetDevice();
    // Added before the start job is queued, so a status the modem sends while that job is running
    // is not missed.
    device.AddProtocolEventHandler(m_statusHandler.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());

    Toolkit::smart_ptr<NdisStartConnection> start(new NdisStartConnection(*m_parameters, *m_profile));
    Toolkit::KeepLoadedWhile(start, &c_inThisLibrary);
    if (start->GetErrorCode() == NdisConnectionJob::c_refusedValue) {
        // The value would have changed the command: nothing is sent.
        TK_LOG(0, L"Refused the profile's value for " << start->GetRejectedParam() << L": the modem cannot take it");
        End();
        UpdateStatus(StatusModemInitError, true);
        return;
    }
    if (!device.AddOperation(start.StaticCast<Devices::CommunicationJob>(), true)) {
        End();
        UpdateStatus(StatusModemInitError, true);
        TK_LOG(0, L"Unable to start NDIS");
        return;
    }
    // A job that ran out of time counts as a dial error like one that failed. End comes before the
    // status, so a late reply cannot follow the error with another status.
    if (!WaitFor(*start, c_jobLimitMs) || start->GetErrorCode() != NdisConnectionJob::c_success) {
        End();
        UpdateStatus(StatusDialError, true);
        return;
    }

    ConnectionStatus status = GetStatus();
    // Relies on the order of ConnectionStatus: a value above StatusConfirmationRequired ends the
    // loop, and StatusDisconnected is tested by name. Rereport comes last because its true answer
    // is the request to stop.
    while (status != StatusDisconnected && status <= StatusConfirmationRequired && !Rereport(status)) {
        Sleep();
        UpdateConnectionState();
        status = GetStatus();
    }
    // Disconnected means that the end was already reported and nothing is left to stop. An error
    // status still leads to a stop job.
    if (status != StatusDisconnected) {
        Report(StatusDisconnecting);
        Toolkit::smart_ptr<NdisStopConnection> stop(new NdisStopConnection(*m_parameters, *m_profile));
        Toolkit::KeepLoadedWhile(stop, &c_inThisLibrary);
        if (!device.AddOperation(stop.StaticCast<Devices::CommunicationJob>(), true)) {
            End();
            UpdateStatus(StatusError, true);
            TK_LOG(0, L"Unable to stop NDIS");
            return;
        }
        const bool ended = WaitFor(*stop, c_jobLimitMs);
        // After a failed activation there is no connection whose end the modem could report, so
        // the wait is skipped.
        if (ended && stop->GetErrorCode() == NdisConnectionJob::c_success && !m_activationFailed) {
            // A steady clock, so that a change of the system time neither shortens nor stretches
            // the wait.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(c_disconnectLimitMs);
            status = GetStatus();
            while (status != StatusDisconnected && status < StatusError) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    // The context may still be up: say so rather than "disconnected".
                    TK_LOG(0, L"No disconnection reported by the device");
                    End();
                    UpdateStatus(StatusError, true);
                    return;
                }
                Sleep();
                UpdateConnectionState();
                status = GetStatus();
                Rereport(status);
            }
        } else if (ended && stop->GetErrorCode() == NdisConnectionJob::c_missingCommand) {
            TK_LOG(0, L"Missing stop command");
        }
        UpdateStatus(StatusDisconnected, true);
    }
    End();
}

// Repeats a status the loop has read and tells whether to stop. If DoEvent has reported
// Disconnected since Connected was read, the old value must not overwrite it, so only the cancel
// flag is returned.
bool ConnectOperation::Rereport(ConnectionStatus status) {
    std::lock_guard<std::recursive_mutex> lock(m_reportMutex);
    if (GetStatus() != status) return IsCanceled();
    return UpdateStatus(status, true);
}

// DoEvent may already hold this mutex when it calls here, which is why it is recursive.
void ConnectOperation::Report(ConnectionStatus status) {
    std::lock_guard<std::recursive_mutex> lock(m_reportMutex);
    UpdateStatus(status, true);
}

// Both outputs stay 0 unless the status is connected and the protocol delivers its counters.
void ConnectOperation::GetStats(unsigned long long& received, unsigned long long& sent) {
    received = 0;
    sent = 0;
    if (GetStatus() != StatusConnected) return;
    unsigned long long rx = 0, tx = 0;
    std::lock_guard<std::mutex> lock(m_ndisMutex);
    if (m_ndisProtocol->GetStats(rx, tx)) {
        received = rx;
        sent = tx;
    }
}

void ConnectOperation::UpdateConnectionState() {
    ComCore::NdisConnectedState state = ComCore::NdisStateConnected;
    bool read = false;
    {
        // Released before Report, so whatever runs in response to the status can call GetStats,
        // which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_ndisMutex);
        read = m_ndisProtocol->GetConnectedState(state);
    }
    // A state that cannot be read (the port went with an unplug) is a lost
    // connection too: the run must not wait for a modem that is gone.
    if (!read || state == ComCore::NdisStateDisconnected) Report(StatusDisconnected);
}

void ConnectOperation::DoEvent(const ComCore::UnsolicitedReply& reply) {
    const std::vector<TString<char>>& lines = reply.GetReplyLines();
    const TString<char>& pattern = m_parameters->GetConnectionSettings().GetNdisConnectionStatusPattern();
    bool valid = false;
    unsigned value = 0;
    if (!lines.empty()) {
        try {
            Toolkit::smart_ptr<Toolkit::MatchResult> match = Toolkit::RegExp::Match(lines.front(), pattern);
            Toolkit::smart_ptr<Toolkit::Group> group;
            if (match.IsValid() && match->Success()) group = (*match)[TString<char>("status")];
            // Fewer than ten digits, so at most 999999999, keep stoul and the cast from
            // overflowing. A number above 3, such as 7, is then refused like text that does not
            // match.
            if (group.IsValid() && !group->Value().empty() &&
                group->Value().find_first_not_of("0123456789") == TString<char>::npos && group->Value().size() < 10) {
                value = static_cast<unsigned>(std::stoul(group->Value().c_str()));
                valid = value <= 3;
            }
        } catch (const Toolkit::smart_ptr<Toolkit::RegExpException>&) {
        }
    }
    // A match that throws ends here too, because valid is still false.
    if (!valid) {
        TK_LOG(0, L"Invalid status received from device");
        Report(StatusError);
        return;
    }
    // The look at the current status and the report go together.
    std::lock_guard<std::recursive_mutex> lock(m_reportMutex);
    switch (value) {
        case 0: Report(StatusDisconnected); break;
        case 1:
            // A late 1 or 2 must not take the run back from disconnecting while DoOperation waits
            // for the end.
            if (GetStatus() != StatusDisconnecting) Report(StatusConnected);
            break;
        case 2:
            if (GetStatus() != StatusDisconnecting) Report(StatusDialing);
            break;
        default:
            // Set before the report, so that DoOperation finds the flag once it sees the error
            // status.
            m_activationFailed = true;
            Report(StatusDialError);
            break;
    }
}

}  // namespace Connection

CONNECTION_PLUGIN_EXPORT bool GetConnectionPlugin(Toolkit::smart_ptr<Connection::ConnectionJob>& job,
                                                  Connection::ConnectionPluginParameters& parameters) {
    job = new Connection::ConnectOperation(parameters.module, parameters.profile);
    return true;
}
