#pragma once

#include "recbase/DataAdapter.h"
#include "textmsg/Sms.h"
#include "toolkit/EventNotifier.h"

namespace Devices {
class Device;
}

namespace Messages {

// Arriving messages and delivery reports.
class SmsEvent {
public:
    virtual ~SmsEvent() = default;
    virtual void OnSmsReceived(Toolkit::smart_ptr<Sms>) {}
    virtual void OnSmsAckReceived(Toolkit::smart_ptr<SmsAck>) {}
};

// The SMS store of one device: the record store over messages, with counts
// per memory, the modem's new-message indications and the memory capacities.
class SmsAdapter : public Data::IDataAdapter<Sms>, public Toolkit::EventNotifier<SmsEvent> {
public:
    using Data::IDataAdapter<Sms>::GetDataCount;

    SmsAdapter();
    ~SmsAdapter() override;

    // Counts of one memory, or the sums over all memories for memory 0.
    Data::DataAdapterError GetDataCount(SmsMemory memory, unsigned long long& used, unsigned long long& maximum);
    Data::DataAdapterError EnableReceivedSmsMonitoring(bool enable);

    void AddListener(const Toolkit::smart_ptr<SmsEvent>& listener);
    void RemoveListener(const Toolkit::smart_ptr<SmsEvent>& listener);
    void AddListener(const Toolkit::smart_ptr<Data::IDataAsyncEvent<Sms>>& listener);
    void RemoveListener(const Toolkit::smart_ptr<Data::IDataAsyncEvent<Sms>>& listener);
    void AddListener(const Toolkit::smart_ptr<Data::IDataProgression<Sms>>& listener);
    void RemoveListener(const Toolkit::smart_ptr<Data::IDataProgression<Sms>>& listener);

    // An empty message or report is not announced.
    void SendSmsReceived(Toolkit::smart_ptr<Sms> sms);
    void SendSmsAckReceived(Toolkit::smart_ptr<SmsAck> ack);

    virtual Toolkit::smart_ptr<SMSCaps> GetCaps();

    // The device's SMS store, from the back-end its model names ("SMSLib",
    // "SMSEntry"); with `extended`, wrapped in the local message store.
    // Empty for a device without the SMS feature or without a back-end.
    static Toolkit::smart_ptr<SmsAdapter> CreateInstance(Toolkit::smart_ptr<Devices::Device> device, bool extended);
    static Toolkit::smart_ptr<SmsAdapter> LoadPlugin(Devices::Device& device);

protected:
    using Data::IDataAdapter<Sms>::DoGetDataCount;
    virtual Data::DataAdapterError DoGetDataCount(SmsMemory memory, unsigned long long& used,
                                                  unsigned long long& maximum) = 0;
    virtual Data::DataAdapterError DoEnableReceivedSmsMonitoring(bool enable) = 0;

private:
    Toolkit::smart_ptr<SMSCaps> m_caps;
};

}  // namespace Messages
