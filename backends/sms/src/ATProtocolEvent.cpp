/*
 * Turns two kinds of unsolicited modem lines into work for the SMS adapter. Each handler pulls
 * named fields out of the reply with a pattern from the model's settings. A notice of a new
 * message carries only a memory and an index, so it queues a job that reads the message later; an
 * acknowledgement carries its data with it and is passed on at once. A reply that cannot be parsed
 * is logged and dropped.
 */
#include "SmsAT.h"

#include "toolkit/Logger.h"
#include "toolkit/RegExp.h"
#include "toolkit/UTF8.h"

namespace Messages {

namespace {

// The named group of a pattern matched against a text; false when the
// pattern does not compile, does not match or lacks the group.
bool Groups(const TString<char>& pattern, const TString<char>& subject, std::map<TString<char>, TString<char>>& out) {
    // A model without a pattern counts as no match.
    if (pattern.empty()) return false;
    try {
        Toolkit::RegExp expression(pattern);
        Toolkit::smart_ptr<Toolkit::MatchResult> match = expression.Match(subject);
        if (!match.IsValid() || !match->Success()) return false;
        // The keys already in the map are the request: the caller puts in the group names and gets
        // their values back. A missing group ends the loop early and may leave earlier entries
        // filled, so the map is to be used only after true.
        for (auto& entry : out) {
            Toolkit::smart_ptr<Toolkit::Group> group = (*match)[entry.first];
            if (!group.IsValid()) return false;
            entry.second = group->Value();
        }
        return true;
    } catch (const Toolkit::RegExpException&) {
        // The pattern is model data, so a bad one is reported as no match instead of throwing into
        // the handling of modem replies.
        return false;
    }
}

}  // namespace

ATSmsReceivedProtocolEvent::ATSmsReceivedProtocolEvent(Devices::Device& device, SmsATAdapter& adapter)
    : ATSmsIndication(device.GetParameters().GetMessagesSettings().GetAtSMSReceivedToken(), device, adapter) {}

void ATSmsReceivedProtocolEvent::Handle(const ComCore::UnsolicitedReply& reply, SmsATAdapter& adapter) {
    const auto& lines = reply.GetReplyLines();
    if (lines.empty()) return;
    const Devices::Parameters& parameters = m_device.GetParameters();
    std::map<TString<char>, TString<char>> groups{{OperationStrings::c_strMemory, ""}, {OperationStrings::c_strId, ""}};
    unsigned long long index = 0;
    bool number = false;
    if (Groups(parameters.GetMessagesSettings().GetAtSMSReceivedExtractor(), lines.front(), groups)) {
        const TString<char>& id = groups[OperationStrings::c_strId];
        // Digits only and at most nine of them, so stoull cannot throw and the largest value,
        // 999999999, survives the later cast to unsigned int. The test for empty is needed because
        // find_first_not_of also returns npos for an empty string.
        number = !id.empty() && id.size() <= 9 && id.find_first_not_of("0123456789") == TString<char>::npos;
        if (number) index = std::stoull(id);
    }
    if (!number) {
        TK_LOG(1, L"Error while parsing SMS received event");
        return;
    }
    const TString<char>& name = groups[OperationStrings::c_strMemory];
    Toolkit::smart_ptr<SmsDeviceAdapterOperation> job;
    // The name decides which memory the index belongs to, as the same index can exist in both. If
    // a model gives both the same name, the SIM is taken.
    if (name == parameters.GetSimMemoryName() || name == parameters.GetDeviceMemoryName()) {
        const PduMemory memory = name == parameters.GetSimMemoryName() ? PDU_MEMORY_SIM : PDU_MEMORY_DEVICE;
        job = new ATSmsImportReceived(adapter, parameters, memory, static_cast<unsigned int>(index));
    } else {
        // A memory the model does not name cannot be read or deleted by index:
        // the memories are read again and what is new is announced.
        TK_LOG(1, L"SMS received in an unknown memory \"" << Toolkit::UTF8::ToUNICODE(name)
                                                          << L"\": reading the memories again");
        job = new ATSmsImport(adapter, parameters);
    }
    // A refused job is only logged here and not tried again.
    if (!adapter.Queue(job, true)) {
        TK_LOG(1, L"SMS retrieval operation has not been added on " << m_device.GetModel() << L" features : "
                                                                     << m_device.GetFeatures());
    }
}

ATSmsAckReceivedProtocolEvent::ATSmsAckReceivedProtocolEvent(Devices::Device& device, SmsATAdapter& adapter)
    : ATSmsIndication(device.GetParameters().GetMessagesSettings().GetAtSMSAckReceivedToken(), device, adapter) {}

void ATSmsAckReceivedProtocolEvent::Handle(const ComCore::UnsolicitedReply& reply, SmsATAdapter& adapter) {
    const auto& lines = reply.GetReplyLines();
    if (lines.empty()) return;
    TString<char> joined;
    // The fields may be spread over several lines, so the pattern sees them as one text. Each line
    // is followed by a space, the last one too: "A" and "B" become "A B ".
    for (const auto& line : lines) joined += line + " ";
    std::map<TString<char>, TString<char>> groups{{OperationStrings::c_strData, ""}};
    if (!Groups(m_device.GetParameters().GetMessagesSettings().GetAtSMSAckReceivedExtractor(), joined, groups)) {
        TK_LOG(1, L"Error while parsing SMS ACK received event");
        return;
    }
    adapter.SendSmsAckReceived(SmsAck::Create(groups[OperationStrings::c_strData]));
}

}  // namespace Messages
