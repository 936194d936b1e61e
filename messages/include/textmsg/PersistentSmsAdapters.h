#pragma once

#include <map>

#include "handset/Device.h"
#include "handset/DeviceEvent.h"
#include "recbase/PersistentDataAdapter.h"
#include "textmsg/SmsAdapter.h"
#include "toolkit/LibModule.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace Messages {

// The cached SMS store of one device, kept across the device's loss; it also
// caches the messages that arrive.
class PersistentSmsAdapter : public Data::IPersistentDataAdapter<SmsAdapter, Sms>, public SmsEvent {
public:
    PersistentSmsAdapter(const Toolkit::smart_ptr<Devices::Device>& device, const Toolkit::smart_ptr<SmsAdapter>& store);

    // Cached messages with that status (0: received unread).
    unsigned int GetCountOfStatus(PduStatus status) const;

    // A multi-part message also finds the cached message with its header, so
    // that a part arriving later is not taken for a new message.
    Iterator GetIterator(Record item) override;

    void OnSmsReceived(Toolkit::smart_ptr<Sms> message) override;
    void OnSmsAckReceived(Toolkit::smart_ptr<SmsAck> report) override;

protected:
    // A reading served from the cache still records first the messages that
    // arrived while the local store could not be written.
    Data::DataAdapterError DoImport(Records& records) override;
    // Also switches the modem's new-message indications on. A model without
    // indications (0x10000002) goes on: its messages come by polling.
    Data::DataAdapterError InitializeAdapter() override;
};

// One cached SMS store per device IMEI for the life of the process.
class PersistentSmsAdapters {
public:
    static void CreateInstance();
    static void ReleaseInstance();
    // Empty before CreateInstance and after ReleaseInstance.
    static Toolkit::smart_ptr<PersistentSmsAdapters> GetInstance();

    PersistentSmsAdapters() = default;
    ~PersistentSmsAdapters();
    PersistentSmsAdapters(const PersistentSmsAdapters&) = delete;
    PersistentSmsAdapters& operator=(const PersistentSmsAdapters&) = delete;

    // The device's store, made on first demand; empty for a device without
    // the SMS feature or back-end.
    Toolkit::smart_ptr<PersistentSmsAdapter> GetAdapter(Toolkit::smart_ptr<Devices::Device> device);
    // Detaches the store from everything it listens to.
    void DeletePersistentAdapter(Toolkit::smart_ptr<PersistentSmsAdapter> adapter);

private:
    std::map<unsigned long long, Toolkit::smart_ptr<PersistentSmsAdapter>> m_adapters;
    Toolkit::Mutex m_lock;
};

// The library's module: the registry lives from Initialize to Release.
class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override;
    void Release() override;
};

}  // namespace Messages

extern "C" void DllSMSModuleLoad();
extern "C" void DllSMSModuleUnload();
