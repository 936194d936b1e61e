#pragma once

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "atcore/ATCommand.h"
#include "atcore/ATProtocol.h"
#include "handset/ATCmdSettings.h"
#include "handset/Device.h"
#include "handset/Parameters.h"
#include "handset/ProtocolEvents.h"
#include "textmsg/SmsAssembler.h"
#include "textmsg/SmsDeviceAdapter.h"
#include "textmsg/SmsDeviceAdapterOperation.h"
#include "toolkit/Mutex.h"

namespace Messages {

// Names of the command parameters and reply groups the jobs use.
struct OperationStrings {
    static const TString<char> c_strMemory;  // "mem"
    static const TString<char> c_strMax;     // "max"
    static const TString<char> c_strUsed;    // "used"
    static const TString<char> c_strId;      // "id"
    static const TString<char> c_strStatus;  // "status"
    static const TString<char> c_strData;    // "data"
    static const TString<char> c_strLength;  // "len"
};

class SmsATAdapter;
class ATSmsAsyncImport;
class ATSmsReceivedProtocolEvent;
class ATSmsAckReceivedProtocolEvent;

// What every job of the AT store shares: its own AT engine, the model's
// command table and memory names.
class ATSmsJob : public SmsDeviceAdapterOperation {
public:
    // The AT capability joined with the SMS feature.
    static constexpr Detection::Features c_features = 0x10008;

    ATSmsJob(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters, unsigned int period = 0);
    Detection::Features GetFeatures() const override { return c_features; }

protected:
    using Command = Toolkit::smart_ptr<ComCore::ATCommand>;

    Command Fetch(Devices::ATCmdId id) const;
    bool Send(const Command& command);
    bool Open();
    void Close();
    // The model's name of memory 1 (SIM); any other value names the device memory.
    const TString<char>& MemoryName(PduMemory memory) const;
    unsigned int BaseIndex(PduMemory memory) const;
    // The state's code: 2 partial, 4 cancelled, 1 done; 0 keeps the failure's code.
    void CodeFromState();
    // The end of a deletion: all, some or none of `total` deleted (none is a
    // failure, so that callers forget nothing); the progress ends with it.
    void EndDeletion(unsigned int deleted, unsigned int total);
    bool Cancelled() const { return m_state == Data::DATA_PROGRESSION_CANCEL; }
    void Fail(Data::DataAdapterError code, const SmsHandle& message = SmsHandle());

    // The final results by which a modem says an index holds no message
    // (27.005 "invalid memory index", numeric and verbose).
    static const std::set<TString<char>>& EmptyIndexAnswers();

    static bool Number(const ComCore::ATReply& reply, const TString<char>& group, unsigned long long& value);
    static TString<char> Decimal(unsigned long long value);
    // Reads the rows of a listing or read (a status/id header, then its data
    // line) into parts, an id-less header giving `index`. False, with no
    // part and a log line, when the answer is broken or holds fewer rows than
    // `fewest` or more than `most`: nothing of it may be taken.
    static bool Pairs(const ComCore::ATCommand& command, PduMemory memory, unsigned int index, size_t fewest,
                      size_t most, std::vector<PduHandle>& parts);

    Toolkit::smart_ptr<ComCore::ATProtocol> m_protocol;
    const Devices::Parameters& m_parameters;
};

class ATSmsInit : public ATSmsJob {
public:
    ATSmsInit(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters) : ATSmsJob(adapter, parameters) {}
    void DoOperation() override;
};

class ATSmsCount : public ATSmsJob {
public:
    ATSmsCount(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters, SmsMemory memory,
               unsigned long long& used, unsigned long long& maximum);
    void DoOperation() override;

private:
    bool RetrieveSmsCount(const Command& command, SmsMemory memory);
    SmsMemory m_memory;
    unsigned long long& m_used;
    unsigned long long& m_maximum;
};

class ATSmsImport : public ATSmsJob {
public:
    ATSmsImport(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters, std::vector<SmsHandle>& messages);
    // A reading whose messages are announced as arriving ones (after an
    // indication that named no known memory).
    ATSmsImport(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters);
    void DoOperation() override;

private:
    void RetrievePDUFromActiveMemory(PduMemory memory, unsigned int used, unsigned int capacity);
    void ExtractPduData(const std::vector<PduHandle>& parts);

    std::vector<SmsHandle> m_own;
    std::vector<SmsHandle>& m_result;
    std::vector<SmsHandle> m_seen;
    unsigned int m_total = 0;
    unsigned int m_read = 0;
    // A memory was not read whole: the reading is a failure, whatever it read.
    bool m_unread = false;
    bool m_announce;
};

class ATSmsExport : public ATSmsJob {
public:
    ATSmsExport(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters,
                const std::vector<SmsHandle>& messages);
    void DoOperation() override;

private:
    void StoreAndSendSms(PduMemory memory, const std::vector<SmsHandle>& messages);
    void SendSms(const std::vector<SmsHandle>& messages);
    void Done(const SmsHandle& message);
    void NotSent(const SmsHandle& message, Data::DataAdapterError code);

    const std::vector<SmsHandle>& m_messages;
    unsigned int m_done = 0;
    unsigned int m_failed = 0;
    unsigned int m_total;
    Data::DataAdapterError m_lastFailure = Data::DATA_ADAPTER_COMMUNICATION;
};

class ATSmsClear : public ATSmsJob {
public:
    ATSmsClear(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters,
               const std::vector<SmsHandle>& messages);
    void DoOperation() override;

private:
    void DeleteSms(PduMemory memory, const std::vector<SmsHandle>& messages);

    const std::vector<SmsHandle>& m_messages;
    unsigned int m_done = 0;
    unsigned int m_total;
};

class ATSmsClearAll : public ATSmsJob {
public:
    ATSmsClearAll(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters) : ATSmsJob(adapter, parameters) {}
    void DoOperation() override;

private:
    void DeleteAll(PduMemory memory, unsigned int used, unsigned int capacity);

    unsigned int m_deleted = 0;
    unsigned int m_total = 0;
};

class ATSmsEnableReceivedSmsMonitoring : public ATSmsJob {
public:
    ATSmsEnableReceivedSmsMonitoring(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters, bool on);
    void DoOperation() override;

private:
    bool m_on;
};

class ATSmsImportReceived : public ATSmsJob {
public:
    ATSmsImportReceived(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters, PduMemory memory,
                        unsigned int index)
        : ATSmsJob(adapter, parameters), m_memory(memory), m_index(index) {}
    void DoOperation() override;

private:
    PduMemory m_memory;
    unsigned int m_index;
};

class ATSmsAsyncImport : public ATSmsJob {
public:
    ATSmsAsyncImport(SmsDeviceAdapter& adapter, const Devices::Parameters& parameters);
    void DoOperation() override;

private:
    void ChangeActiveMemory();
    void Announce(const SmsHandle& message);
    static bool SameMessage(const Sms& a, const Sms& b);
    static bool SameContent(const PduHandle& a, const PduHandle& b);

    PduMemory m_active = PDU_MEMORY_SIM;
    unsigned int m_index = 1;
    unsigned int m_scanEnd = 0;
    unsigned int m_found = 0;
    unsigned int m_base = 1;
    unsigned int m_last = 0;
    unsigned int m_deviceResume = 0;
    unsigned int m_simResume = 0;
    bool m_emptySlot = false;
    bool m_extended = false;
    std::map<PduHandle, SmsHandle, PduLess> m_slots;
};

// An indication handler of the store. The device's event thread may be inside
// DoEvent while the store goes away: the store detaches its handlers, which
// waits for a call in progress, before anything of it is freed.
class ATSmsIndication : public Devices::OwnedEventHandler<SmsATAdapter> {
public:
    ATSmsIndication(const TString<char>& token, Devices::Device& device, SmsATAdapter& adapter)
        : OwnedEventHandler(token, adapter), m_device(device) {}

protected:
    Devices::Device& m_device;
};

// "+CMTI"-style indication: queues the read of the announced message.
class ATSmsReceivedProtocolEvent : public ATSmsIndication {
public:
    ATSmsReceivedProtocolEvent(Devices::Device& device, SmsATAdapter& adapter);

protected:
    void Handle(const ComCore::UnsolicitedReply& reply, SmsATAdapter& adapter) override;
};

// "+CDS"-style indication: a delivery report handed to the listeners.
class ATSmsAckReceivedProtocolEvent : public ATSmsIndication {
public:
    ATSmsAckReceivedProtocolEvent(Devices::Device& device, SmsATAdapter& adapter);

protected:
    void Handle(const ComCore::UnsolicitedReply& reply, SmsATAdapter& adapter) override;
};

// The SMS store of a modem speaking the PDU-mode commands of 3GPP TS 27.005.
class SmsATAdapter : public SmsDeviceAdapter {
public:
    explicit SmsATAdapter(Devices::Device& device);
    ~SmsATAdapter() override;

    const Devices::Parameters& GetParameters() const { return GetDevice().GetParameters(); }
    // Queues a job of this store without waiting; it counts as alive until released.
    bool Queue(Toolkit::smart_ptr<SmsDeviceAdapterOperation> job, bool priority);

protected:
    Data::DataAdapterError InitializeAdapter() override;
    Data::DataAdapterError DoImport(Records& records) override;
    Data::DataAdapterError DoExport(const Records& records) override;
    Data::DataAdapterError DoClear() override;
    Data::DataAdapterError DoClear(const Records& records) override;
    Data::DataAdapterError DoUpdate(const UpdateList& pairs) override;
    Data::DataAdapterError DoGetDataCount(unsigned long long& used, unsigned long long& maximum) override;
    Data::DataAdapterError DoGetDataCount(SmsMemory memory, unsigned long long& used,
                                          unsigned long long& maximum) override;
    Data::DataAdapterError DoEnableReceivedSmsMonitoring(bool on) override;
    Data::DataAdapterError DoBeginAsyncProcess() override;
    Data::DataAdapterError DoTerminateAsyncProcess() override;

private:
    template <class Job, class... Args>
    Data::DataAdapterError Run(Args&&... args);
    void RemoveHandlers();

    Toolkit::Mutex m_pollingLock;
    Toolkit::smart_ptr<ATSmsAsyncImport> m_polling;
    Toolkit::smart_ptr<ATSmsReceivedProtocolEvent> m_received;
    Toolkit::smart_ptr<ATSmsAckReceivedProtocolEvent> m_ack;
    // Jobs queued without a waiter (new-message reads), cancelled on destruction.
    Toolkit::Mutex m_queuedLock;
    std::vector<Toolkit::smart_ptr<SmsDeviceAdapterOperation>> m_queued;
};

}  // namespace Messages
