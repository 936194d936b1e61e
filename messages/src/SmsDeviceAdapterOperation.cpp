/*
 * Lets a job that runs on the device work on the SMS store it belongs to. It keeps a reference to
 * the store and passes memory, PDU, progress and event calls straight to the store's methods of
 * the same names, so the operations of one store share its memory table and its listeners. The
 * calls run on the thread of whoever makes them, which for a running job is the channel's thread,
 * and the store does its own locking of the memory table.
 */
#include "textmsg/SmsDeviceAdapterOperation.h"

#include "textmsg/SmsDeviceAdapter.h"

namespace Messages {

// The store must outlive the operation; its destructor waits for those that went through
// ExecuteOperation. GetCaps() is asked here, when the operation is made, not when it runs.
SmsDeviceAdapterOperation::SmsDeviceAdapterOperation(SmsDeviceAdapter& adapter, unsigned int period)
    : Devices::CommunicationJob(period), m_adapter(adapter), m_caps(adapter.GetCaps()) {}

SmsDeviceAdapterOperation::~SmsDeviceAdapterOperation() = default;

// PDU_MEMORY_NONE gives the sum of all capacities; a memory not in the table gives 0.
unsigned int SmsDeviceAdapterOperation::SupportMemory(PduMemory memory) const {
    return m_adapter.SupportMemory(memory);
}
bool SmsDeviceAdapterOperation::HasSupportedMemory() const { return m_adapter.HasSupportedMemory(); }
void SmsDeviceAdapterOperation::AddSupportedMemory(PduMemory memory, unsigned int capacity) {
    m_adapter.AddSupportedMemory(memory, capacity);
}
void SmsDeviceAdapterOperation::ClearSupportedMemories() { m_adapter.ClearSupportedMemories(); }
SmsHandle SmsDeviceAdapterOperation::AddPdu(PduHandle pdu) { return m_adapter.AddPdu(pdu); }
SmsHandle SmsDeviceAdapterOperation::RemovePdu(PduHandle pdu) { return m_adapter.RemovePdu(pdu); }

void SmsDeviceAdapterOperation::SendProgressBegin() { m_adapter.SendProgressBegin(); }
// A listener may write to state, for example to cancel, so the operation has to look at it again
// after the call.
void SmsDeviceAdapterOperation::SendProgress(unsigned int first, unsigned int last, unsigned int position,
                                             Data::DataProgressionState& state, const SmsHandle& message) {
    m_adapter.SendProgress(first, last, position, state, message);
}
void SmsDeviceAdapterOperation::SendProgressSpinning(Data::DataProgressionState& state, const SmsHandle& message) {
    m_adapter.SendProgressSpinning(state, message);
}
void SmsDeviceAdapterOperation::SendProgressError(const Data::DataAdapterError& error,
                                                  Data::DataProgressionState& state, const SmsHandle& message) {
    m_adapter.SendProgressError(error, state, message);
}
// The state goes by value here: nothing a listener does at the end comes back to the operation.
void SmsDeviceAdapterOperation::SendProgressEnd(Data::DataProgressionState state) {
    m_adapter.SendProgressEnd(state);
}
void SmsDeviceAdapterOperation::SendDataCreated(SmsHandle message) { m_adapter.SendDataCreated(message); }
void SmsDeviceAdapterOperation::SendDataRemoved(SmsHandle message) { m_adapter.SendDataRemoved(message); }
void SmsDeviceAdapterOperation::SendDataUpdated(SmsHandle first, SmsHandle second) {
    m_adapter.SendDataUpdated(first, second);
}
void SmsDeviceAdapterOperation::SendSmsReceived(SmsHandle message) { m_adapter.SendSmsReceived(message); }
void SmsDeviceAdapterOperation::SendSmsAckReceived(Toolkit::smart_ptr<SmsAck> report) {
    m_adapter.SendSmsAckReceived(report);
}

}  // namespace Messages
