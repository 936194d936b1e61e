/*
 * Connects the SMS store interface to a modem driven by AT commands. Each request becomes a job:
 * the import, export, clear and count calls build one through Run and return the result of
 * executing it, while reads asked for by indications go through Queue and wait their turn on the
 * device. A long-running poll is kept apart in m_polling, under its own lock. Indication handlers
 * are registered with the device only while monitoring is on, and the destructor stops the poll,
 * the handlers and the queued reads in that order.
 */
#include "SmsAT.h"

#include "toolkit/Logger.h"

namespace Messages {

// Both events are created here but hear nothing until monitoring is switched on. The device must
// still exist when the adapter is destroyed, because the destructor removes them from it.
SmsATAdapter::SmsATAdapter(Devices::Device& device)
    : SmsDeviceAdapter(device),
      m_received(new ATSmsReceivedProtocolEvent(device, *this)),
      m_ack(new ATSmsAckReceivedProtocolEvent(device, *this)) {}

SmsATAdapter::~SmsATAdapter() {
    DoTerminateAsyncProcess();
    RemoveHandlers();
    // An indication being handled right now finishes before this goes on, and
    // none reaches this store afterwards.
    m_received->Detach();
    m_ack->Detach();
    // Reads queued by indications and not yet run are dropped; the base then
    // waits for the ones running.
    std::vector<Toolkit::smart_ptr<SmsDeviceAdapterOperation>> queued;
    {
        // The list is emptied under the lock and the jobs are cancelled outside it, so a
        // cancellation never runs while m_queuedLock is held.
        Toolkit::MutexLocker lock(m_queuedLock);
        queued.swap(m_queued);
    }
    unsigned int dropped = 0;
    for (auto& job : queued) {
        // Finished jobs can still be listed, since Queue prunes only when it adds another; they
        // are not counted as dropped.
        if (job->HasOperationEnded()) continue;
        job->CancelOperation();
        ++dropped;
    }
    if (dropped) TK_LOG(3, L"Dropping " << dropped << L" queued SMS retrieval(s)");
}

void SmsATAdapter::RemoveHandlers() {
    GetDevice().RemoveProtocolEventHandler(m_received.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());
    GetDevice().RemoveProtocolEventHandler(m_ack.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());
}

bool SmsATAdapter::Queue(Toolkit::smart_ptr<SmsDeviceAdapterOperation> job, bool priority) {
    // Tracked before the device gets it, because the job may start as soon as it is queued.
    TrackOperation(job);
    if (!GetDevice().AddOperation(job.StaticCast<Devices::CommunicationJob>(), priority)) return false;
    Toolkit::MutexLocker lock(m_queuedLock);
    // Pruning on each addition keeps the list from growing with every message received: with two
    // ended jobs and one waiting, it holds two entries after the push.
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        if ((*it)->HasOperationEnded())
            it = m_queued.erase(it);
        else
            ++it;
    }
    m_queued.push_back(job);
    return true;
}

template <class Job, class... Args>
Data::DataAdapterError SmsATAdapter::Run(Args&&... args) {
    // Lvalues are forwarded as lvalues, so a job can fill the caller's records or counters
    // directly.
    Toolkit::smart_ptr<SmsDeviceAdapterOperation> job(new Job(*this, GetParameters(), std::forward<Args>(args)...));
    return ExecuteOperation(job);
}

Data::DataAdapterError SmsATAdapter::InitializeAdapter() {
    Data::DataAdapterError code = Run<ATSmsInit>();
    // Not supported is passed on as it is; any other failure becomes "not initialized".
    if (code == Data::DATA_ADAPTER_OK || code == Data::DATA_ADAPTER_NOT_SUPPORTED) return code;
    return Data::DATA_ADAPTER_NOT_INITIALIZED;
}

Data::DataAdapterError SmsATAdapter::DoImport(Records& records) { return Run<ATSmsImport>(records); }

Data::DataAdapterError SmsATAdapter::DoExport(const Records& records) { return Run<ATSmsExport>(records); }

Data::DataAdapterError SmsATAdapter::DoClear(const Records& records) { return Run<ATSmsClear>(records); }

Data::DataAdapterError SmsATAdapter::DoClear() { return Run<ATSmsClearAll>(); }

Data::DataAdapterError SmsATAdapter::DoUpdate(const UpdateList&) { return Data::DATA_ADAPTER_NOT_SUPPORTED; }

Data::DataAdapterError SmsATAdapter::DoGetDataCount(SmsMemory memory, unsigned long long& used,
                                                    unsigned long long& maximum) {
    return Run<ATSmsCount>(memory, used, maximum);
}

Data::DataAdapterError SmsATAdapter::DoGetDataCount(unsigned long long& used, unsigned long long& maximum) {
    // No particular memory means the total of both: capacities of 50 and 255 give a maximum of
    // 305.
    return DoGetDataCount(PDU_MEMORY_NONE, used, maximum);
}

Data::DataAdapterError SmsATAdapter::DoEnableReceivedSmsMonitoring(bool on) {
    if (GetParameters().GetMessagesSettings().GetAtSMSReceivedToken().empty()) {
        TK_LOG(1, L"The model announces no new messages: they are found by reading the memories");
        return Data::DATA_ADAPTER_NOT_SUPPORTED;
    }
    if (on) {
        // Registered before the modem is told to start, so an indication that follows its answer
        // at once is not missed.
        GetDevice().AddProtocolEventHandler(m_received.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());
        GetDevice().AddProtocolEventHandler(m_ack.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());
    }
    const Data::DataAdapterError code = Run<ATSmsEnableReceivedSmsMonitoring>(on);
    // When switching off, the handlers stay until the command has been answered, then go whatever
    // the answer was.
    if (code != Data::DATA_ADAPTER_OK || !on) RemoveHandlers();
    // The store works without indications: new messages come by reading.
    if (code != Data::DATA_ADAPTER_OK)
        TK_LOG(1, L"The modem did not switch its SMS indications " << (on ? L"on" : L"off") << L" (code " << code
                                                                     << L"): new messages come by reading");
    return Data::DATA_ADAPTER_OK;
}

Data::DataAdapterError SmsATAdapter::DoBeginAsyncProcess() {
    // Held from the check to the assignment, so two simultaneous starts cannot both queue a poll.
    Toolkit::MutexLocker lock(m_pollingLock);
    if (m_polling.IsValid()) return Data::DATA_ADAPTER_BUSY;
    Toolkit::smart_ptr<ATSmsAsyncImport> job(new ATSmsAsyncImport(*this, GetParameters()));
    Toolkit::smart_ptr<SmsDeviceAdapterOperation> operation = job.StaticCast<SmsDeviceAdapterOperation>();
    TrackOperation(operation);
    // A refused job is not kept: the next call may try again.
    if (!GetDevice().AddOperation(job.StaticCast<Devices::CommunicationJob>(), false))
        return Data::DATA_ADAPTER_NOT_SUPPORTED;
    m_polling = job;
    return Data::DATA_ADAPTER_OK;
}

Data::DataAdapterError SmsATAdapter::DoTerminateAsyncProcess() {
    Toolkit::MutexLocker lock(m_pollingLock);
    if (!m_polling.IsValid()) return Data::DATA_ADAPTER_NOT_SUPPORTED;
    m_polling->CancelOperation();
    // Clearing the handle lets the next start queue a new poll instead of answering busy.
    m_polling = Toolkit::smart_ptr<ATSmsAsyncImport>();
    return Data::DATA_ADAPTER_OK;
}

}  // namespace Messages

// C linkage keeps the name unmangled, so it can be looked up in a loaded library.
extern "C" bool GetSmsAdapter(Toolkit::smart_ptr<Messages::SmsAdapter>& adapter, Devices::Device& device) {
    adapter = Toolkit::smart_ptr<Messages::SmsAdapter>(new Messages::SmsATAdapter(device));
    return true;
}
