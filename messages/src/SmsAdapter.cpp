/*
 * Forms the common front of the SMS stores: public calls check that the adapter is initialised and
 * then pass to the Do... methods of the concrete store, and received messages and reports go out
 * to the SmsEvent listeners. Three kinds of listener share the names AddListener and
 * RemoveListener; the pointer type decides whether one lands in the event list of this class or in
 * that of the data adapter base.
 */
#include "textmsg/SmsAdapter.h"

namespace Messages {

using EventList = Toolkit::EventNotifier<SmsEvent>;

SmsAdapter::SmsAdapter() : m_caps(new SMSCaps) {}

SmsAdapter::~SmsAdapter() = default;

Data::DataAdapterError SmsAdapter::GetDataCount(SmsMemory memory, unsigned long long& used,
                                                unsigned long long& maximum) {
    // The result of initialisation goes back unchanged when it is not DATA_ADAPTER_OK, so the
    // store's own method is reached only after initialisation succeeded.
    Data::DataAdapterError init = InitResult();
    return init != Data::DATA_ADAPTER_OK ? init : DoGetDataCount(memory, used, maximum);
}

Data::DataAdapterError SmsAdapter::EnableReceivedSmsMonitoring(bool enable) {
    Data::DataAdapterError init = InitResult();
    return init != Data::DATA_ADAPTER_OK ? init : DoEnableReceivedSmsMonitoring(enable);
}

void SmsAdapter::AddListener(const Toolkit::smart_ptr<SmsEvent>& listener) { EventList::AddListener(listener); }

void SmsAdapter::RemoveListener(const Toolkit::smart_ptr<SmsEvent>& listener) {
    EventList::RemoveListener(listener);
}

void SmsAdapter::AddListener(const Toolkit::smart_ptr<Data::IDataAsyncEvent<Sms>>& listener) {
    Data::IDataAdapter<Sms>::AddListener(listener);
}

void SmsAdapter::RemoveListener(const Toolkit::smart_ptr<Data::IDataAsyncEvent<Sms>>& listener) {
    Data::IDataAdapter<Sms>::RemoveListener(listener);
}

void SmsAdapter::AddListener(const Toolkit::smart_ptr<Data::IDataProgression<Sms>>& listener) {
    Data::IDataAdapter<Sms>::AddListener(listener);
}

void SmsAdapter::RemoveListener(const Toolkit::smart_ptr<Data::IDataProgression<Sms>>& listener) {
    Data::IDataAdapter<Sms>::RemoveListener(listener);
}

void SmsAdapter::SendSmsReceived(Toolkit::smart_ptr<Sms> sms) {
    if (!sms.IsValid()) return;
    EventList::Notify([&sms](const Toolkit::smart_ptr<SmsEvent>& l) { l.Get()->OnSmsReceived(sms); });
}

void SmsAdapter::SendSmsAckReceived(Toolkit::smart_ptr<SmsAck> ack) {
    if (!ack.IsValid()) return;
    EventList::Notify([&ack](const Toolkit::smart_ptr<SmsEvent>& l) { l.Get()->OnSmsAckReceived(ack); });
}

Toolkit::smart_ptr<SMSCaps> SmsAdapter::GetCaps() { return m_caps; }

}  // namespace Messages
