/*
 * Sends a batch of messages through the modem by two routes. DoOperation sorts the messages by the
 * memory they name, moves those of an unsupported memory to another list, then opens the port once
 * for the whole run. StoreAndSendSms writes each part to a modem memory and sends it from there by
 * index, while SendSms transmits the parts directly. Both report a finished message through Done
 * or NotSent, whose m_done and m_lastFailure decide the batch's final state. A cancellation can
 * stop the run between two parts, leaving the message in hand unreported.
 */
#include <limits>
#include <set>

#include "SmsAT.h"
#include "toolkit/DateTime.h"

namespace Messages {

// The batch is held by reference, so the caller's vector must outlive the job.
ATSmsExport::ATSmsExport(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters,
                         const std::vector<SmsHandle>& messages)
    : ATSmsJob(adapter, parameters), m_messages(messages), m_total(static_cast<unsigned int>(messages.size())) {}

void ATSmsExport::Done(const SmsHandle& message) {
    m_state = Data::DATA_PROGRESSION_COMPLETED;
    ++m_done;
    SendProgress(0, m_total, m_done, m_state, message);
}

// Fail sets m_state to failed but does not stop the job: the loops test only for cancellation, so
// the next message is still tried. m_lastFailure becomes the result when nothing at all was sent.
void ATSmsExport::NotSent(const SmsHandle& message, Data::DataAdapterError code) {
    message.Get()->SetStatus(PDU_STORED_UNSENT);
    m_lastFailure = code;
    ++m_failed;
    Fail(code, message);
}

void ATSmsExport::DoOperation() {
    m_state = Data::DATA_PROGRESSION_RUNNING;
    m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
    SendProgressBegin();
    // m_state is set to running before each call, so a true result means it turned to cancelled
    // since then. The lambda ends the progress but closes nothing, so it may be used only before
    // Open.
    auto cancelled = [this] {
        SendProgressSpinning(m_state, SmsHandle());
        if (!Cancelled()) return false;
        m_errorCode = Data::DATA_ADAPTER_CANCELLED;
        SendProgressEnd(Data::DATA_PROGRESSION_CANCEL);
        return true;
    };
    if (cancelled()) return;
    std::vector<SmsHandle> simList, deviceList, sendList;
    for (const SmsHandle& message : m_messages) {
        if (!message.IsValid()) continue;
        switch (message->GetMemory()) {
            case PDU_MEMORY_SIM: simList.push_back(message); break;
            case PDU_MEMORY_DEVICE: deviceList.push_back(message); break;
            default: sendList.push_back(message); break;
        }
    }
    // All five commands are required whatever route the batch takes, because the sending loops use
    // what Fetch gives them without a check. SetSmsMemory is not among them: StoreAndSendSms tests
    // it itself.
    if (!Fetch(Devices::SendPdu1).IsValid() || !Fetch(Devices::SendPdu2).IsValid() ||
        !Fetch(Devices::WritePdu1).IsValid() || !Fetch(Devices::WritePdu2).IsValid() ||
        !Fetch(Devices::SendStoredPdu).IsValid()) {
        m_errorCode = Data::DATA_ADAPTER_MISSING_COMMAND;
        SendProgressEnd(Data::DATA_PROGRESSION_FAILED);
        return;
    }
    m_state = Data::DATA_PROGRESSION_RUNNING;
    if (cancelled()) return;
    const bool sim = SupportMemory(PDU_MEMORY_SIM) != 0;
    const bool device = SupportMemory(PDU_MEMORY_DEVICE) != 0;
    // Messages of an unsupported memory move to the other memory, or to direct sending when
    // neither is supported. With only the SIM supported, 2 device and 3 SIM messages all end in
    // simList; with neither, all 5 join sendList.
    if (!device) {
        auto& target = sim ? simList : sendList;
        target.insert(target.end(), deviceList.begin(), deviceList.end());
        deviceList.clear();
    }
    if (!sim) {
        auto& target = device ? deviceList : sendList;
        target.insert(target.end(), simList.begin(), simList.end());
        simList.clear();
    }
    m_state = Data::DATA_PROGRESSION_RUNNING;
    if (cancelled()) return;
    if (!Open()) {
        Fail(Data::DATA_ADAPTER_COMMUNICATION);
        CodeFromState();
        SendProgressEnd(m_state);
        return;
    }
    if (sim && !simList.empty()) StoreAndSendSms(PDU_MEMORY_SIM, simList);
    if (device && !deviceList.empty() && !Cancelled()) StoreAndSendSms(PDU_MEMORY_DEVICE, deviceList);
    if (!Cancelled() && !sendList.empty()) SendSms(sendList);
    // The result tells about the whole batch, not the last message: every
    // message's own outcome went to the progress listeners.
    if (!Cancelled()) {
        // With 5 messages, 5 done is completed, 3 is partial and 0 is failed with the last
        // failure's code. An empty batch gives 0 == 0 and so completes.
        if (m_done == m_total) {
            m_state = Data::DATA_PROGRESSION_COMPLETED;
        } else if (m_done != 0) {
            m_state = Data::DATA_PROGRESSION_PARTIAL;
        } else {
            m_state = Data::DATA_PROGRESSION_FAILED;
            m_errorCode = m_lastFailure;
        }
    }
    Close();
    CodeFromState();
    SendProgressEnd(m_state);
}

void ATSmsExport::StoreAndSendSms(PduMemory memory, const std::vector<SmsHandle>& messages) {
    Toolkit::DateTime now;
    now.Now();
    Command select = Fetch(Devices::SetSmsMemory);
    if (select.IsValid()) select->SetParam(OperationStrings::c_strMemory, MemoryName(memory));
    if (!Send(select) || !select->HasReply()) {
        // The memory's messages are not sent: each is reported as such.
        Fail(Data::DATA_ADAPTER_COMMUNICATION);
        for (SmsHandle message : messages) NotSent(message, Data::DATA_ADAPTER_COMMUNICATION);
        return;
    }
    // Number leaves its target alone when the reply lacks the figure. These defaults then make the
    // memory look empty and unlimited, so the fullness test below holds nothing back.
    unsigned long long used = 0;
    unsigned long long max = std::numeric_limits<unsigned long long>::max();
    Number(select->GetReply(), OperationStrings::c_strUsed, used);
    Number(select->GetReply(), OperationStrings::c_strMax, max);
    // Once set, this stays set for the rest of the list. With 18 of 20 used, a message with 2
    // unsent parts fits exactly, but one with 3 gives 21 > 20; a single-part message after it
    // stays unsent too, though it would fit.
    bool full = false;
    for (SmsHandle message : messages) {
        if (Cancelled()) return;
        const std::vector<PduHandle> parts = message->GetAllPdu();
        // Parts sent on an earlier try are not sent again.
        unsigned long long count = 0;
        for (const PduHandle& part : parts)
            if (part.IsValid() && part->GetStatus() != PDU_STORED_SENT) ++count;
        // Once the memory is full, this message and the later ones of the
        // memory stay unsent, each reported (later ones are not sent ahead of it).
        full = full || used + count > max;
        if (full) {
            NotSent(message, Data::DATA_ADAPTER_MEMORY_FULL);
            continue;
        }
        // Without this test a message of no parts would pass through the loop below with good
        // still true and be reported as sent.
        if (message->GetPartsNumber() == 0) {
            NotSent(message, Data::DATA_ADAPTER_FAILED);
            continue;
        }
        used += count;
        bool good = true;
        std::set<const Pdu*> written;  // stored on the modem by this try
        for (PduHandle part : parts) {
            if (Cancelled()) return;
            if (!part.IsValid() || !part->GetContent().IsValid() || part->GetStatus() == PDU_STORED_SENT) continue;
            Command write1 = Fetch(Devices::WritePdu1);
            Command write2 = Fetch(Devices::WritePdu2);
            write1->SetParam(OperationStrings::c_strLength, Decimal(part->GetContent()->GetPduSize()));
            write2->SetParam(OperationStrings::c_strData, part->GetContent()->GetString());
            // Sending from memory needs the index the modem gave the part, so a write whose reply
            // has no readable id counts as a failure.
            unsigned long long index = 0;
            if (!Send(write1) || !Send(write2) || !write2->HasReply() ||
                !Number(write2->GetReply(), OperationStrings::c_strId, index)) {
                part->SetStatus(PDU_STORED_UNSENT);
                good = false;
                break;
            }
            // The place is recorded before the send, so a part that was stored but could not be
            // sent still tells where it lies on the modem.
            part->SetId(static_cast<unsigned int>(index));
            part->SetMemory(memory);
            written.insert(part.Get());
            Command send = Fetch(Devices::SendStoredPdu);
            // The index goes back as the number read, never as the modem's text.
            send->SetParam(OperationStrings::c_strId, Decimal(index));
            if (!Send(send)) {
                part->SetStatus(PDU_STORED_UNSENT);
                good = false;
                break;
            }
            part->SetStatus(PDU_STORED_SENT);
        }
        // Once a part failed the message stays unsent: its other parts would
        // reach the recipient as fragments. The parts the modem did not store
        // are marked as on no memory, so that no index is recorded for them.
        if (!good) {
            for (const PduHandle& part : parts)
                if (part.IsValid() && part->GetStatus() != PDU_STORED_SENT && part->GetMemory() == memory &&
                    !written.count(part.Get()))
                    part.Get()->SetMemory(PDU_MEMORY_NONE);
            NotSent(message, Data::DATA_ADAPTER_COMMUNICATION);
            continue;
        }
        message->SetStatus(PDU_STORED_SENT);
        message->SetMessageDate(now);
        Done(message);
    }
}

void ATSmsExport::SendSms(const std::vector<SmsHandle>& messages) {
    Toolkit::DateTime now;
    now.Now();
    for (SmsHandle message : messages) {
        if (Cancelled()) return;
        const std::vector<PduHandle> parts = message->GetAllPdu();
        // A message without parts is reported as not sent, while one whose parts all went out on
        // an earlier try is done without any command.
        bool good = !parts.empty();
        for (PduHandle part : parts) {
            if (Cancelled()) return;
            // A part sent on an earlier try is not sent again.
            if (!part.IsValid() || !part->GetContent().IsValid() || part->GetStatus() == PDU_STORED_SENT) continue;
            Command send1 = Fetch(Devices::SendPdu1);
            Command send2 = Fetch(Devices::SendPdu2);
            send1->SetParam(OperationStrings::c_strLength, Decimal(part->GetContent()->GetPduSize()));
            send2->SetParam(OperationStrings::c_strData, part->GetContent()->GetString());
            if (!Send(send1) || !Send(send2)) {
                part->SetStatus(PDU_STORED_UNSENT);
                good = false;
                break;
            }
            part->SetId(0);
            part->SetMemory(PDU_MEMORY_NONE);
            part->SetStatus(PDU_STORED_SENT);
        }
        if (!good) {
            NotSent(message, Data::DATA_ADAPTER_COMMUNICATION);
            continue;
        }
        message->SetStatus(PDU_STORED_SENT);
        message->SetMessageDate(now);
        Done(message);
    }
}

}  // namespace Messages
