#pragma once

#include "handset/CommunicationJob.h"
#include "recbase/DataAdapter.h"
#include "textmsg/Sms.h"
#include "toolkit/SmartPtr.h"

namespace Messages {

class SmsDeviceAdapter;

// The base of every SMS operation run on a modem as a device job: reaches its
// adapter's assembly, memory table and listeners, and keeps its result code
// for the caller waiting in SmsDeviceAdapter::ExecuteOperation.
class SmsDeviceAdapterOperation : public Devices::CommunicationJob {
public:
    SmsDeviceAdapterOperation(SmsDeviceAdapter& adapter, unsigned int period);
    ~SmsDeviceAdapterOperation() override;

    Data::DataAdapterError GetErrorCode() const { return m_errorCode; }

    unsigned int SupportMemory(PduMemory memory) const;
    bool HasSupportedMemory() const;
    void AddSupportedMemory(PduMemory memory, unsigned int capacity);
    void ClearSupportedMemories();
    SmsHandle AddPdu(PduHandle pdu);
    SmsHandle RemovePdu(PduHandle pdu);

    void SendProgressBegin();
    void SendProgress(unsigned int first, unsigned int last, unsigned int position, Data::DataProgressionState& state,
                      const SmsHandle& message);
    void SendProgressSpinning(Data::DataProgressionState& state, const SmsHandle& message);
    void SendProgressError(const Data::DataAdapterError& error, Data::DataProgressionState& state,
                           const SmsHandle& message);
    void SendProgressEnd(Data::DataProgressionState state);
    void SendDataCreated(SmsHandle message);
    void SendDataRemoved(SmsHandle message);
    void SendDataUpdated(SmsHandle first, SmsHandle second);
    void SendSmsReceived(SmsHandle message);
    void SendSmsAckReceived(Toolkit::smart_ptr<SmsAck> report);

protected:
    Data::DataAdapterError m_errorCode = Data::DATA_ADAPTER_COMMUNICATION;
    Data::DataProgressionState m_state = Data::DATA_PROGRESSION_FAILED;
    SmsDeviceAdapter& m_adapter;
    Toolkit::smart_ptr<SMSCaps> m_caps;
};

}  // namespace Messages
