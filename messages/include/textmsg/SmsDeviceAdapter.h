#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "textmsg/SmsAdapter.h"
#include "textmsg/SmsAssembler.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Devices {
class Device;
}

namespace Messages {

class SmsDeviceAdapter;
class SmsDeviceAdapterOperation;

// Tells the adapter that one of its operations has been released.
class OperationDeletedNotifier : public Toolkit::smart_ptr_custom_action {
public:
    explicit OperationDeletedNotifier(SmsDeviceAdapter& adapter) : m_adapter(adapter) {}
    void AfterRelease() override;

private:
    SmsDeviceAdapter& m_adapter;
};

// The base of SMS stores that drive a modem: PDU assembly across readings,
// the memories the modem supports with their capacities, and operations run
// as device jobs that the caller waits for. The store is not destroyed while
// an operation it handed to the device is still alive.
class SmsDeviceAdapter : public SmsAdapter {
public:
    // How often a waiting caller looks whether its job was dropped unrun.
    static constexpr unsigned c_dropCheckMs = 200;

    explicit SmsDeviceAdapter(Devices::Device& device);
    // Waits until every operation handed to the device has been released.
    ~SmsDeviceAdapter() override;
    SmsDeviceAdapter(const SmsDeviceAdapter&) = delete;
    SmsDeviceAdapter& operator=(const SmsDeviceAdapter&) = delete;

    Devices::Device& GetDevice() const { return m_device; }

    SmsHandle AddPdu(PduHandle pdu) { return m_assembler.AddPdu(pdu); }
    SmsHandle RemovePdu(PduHandle pdu) { return m_assembler.RemovePdu(pdu); }
    void ClearPdu() { m_assembler.ClearPdu(); }

    void AddSupportedMemory(PduMemory memory, unsigned int capacity);
    // The capacity of memory 1 or 2 (0: not supported); for memory 0 the total.
    unsigned int SupportMemory(PduMemory memory) const;
    bool HasSupportedMemory() const;
    void ClearSupportedMemories();

    // Queues the operation on the device's priority queue and waits for its
    // end: its code, 0x10000002 when it is empty or no channel takes it, and
    // 0x10000003 when the device drops it unrun.
    Data::DataAdapterError ExecuteOperation(Toolkit::smart_ptr<SmsDeviceAdapterOperation> operation);
    // Counts the operation as alive until its last handle is released.
    void TrackOperation(Toolkit::smart_ptr<SmsDeviceAdapterOperation>& operation);

    void OperationCreated();
    void OperationDeleted();
    unsigned int GetLiveOperations() const;

private:
    Devices::Device& m_device;
    SmsAssembler m_assembler;
    mutable Toolkit::Mutex m_lock;
    std::map<PduMemory, unsigned int> m_memories;
    // The live count has its own lock so that the destructor can sleep on it.
    mutable std::mutex m_liveLock;
    std::condition_variable m_liveChanged;
    unsigned int m_live = 0;
};

}  // namespace Messages
