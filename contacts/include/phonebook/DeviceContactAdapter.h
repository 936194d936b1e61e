#pragma once

#include <cstdint>
#include <set>

#include "handset/CommunicationJob.h"
#include "phonebook/ContactAdapter.h"
#include "phonebook/PhonebookText.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {
class Device;
}

namespace Contacts {

class DeviceContactAdapterOperation;

// The base of the contact stores that live in a modem: the phonebook text
// form of the model, the phonebook indexes known to be in use, whether the
// store has been read once, and the running of one job on the device.
class DeviceContactAdapter : public ContactAdapter {
public:
    explicit DeviceContactAdapter(Devices::Device& device);
    // Waits until no job of this store is alive.
    ~DeviceContactAdapter() override;

    Devices::Device& GetDevice() const { return m_device; }

    // Text for a phonebook field of maxLength characters, after the model's
    // substitutions: GSM bytes, or UCS2 as hexadecimal text.
    TString<char> EncodeForDevice(const TString<wchar_t>& text, unsigned int maxLength, bool useUCS2) const;
    TString<wchar_t> DecodeFromDevice(const TString<char>& text, bool useUCS2) const;
    unsigned int GetMaximumSupportedLengthForData(const TString<wchar_t>& text, unsigned int maxLength) const override;

    void SetFirstImportDone();
    bool IsFirstImportDone() const;

    // True when the index was not in use yet.
    bool AddId(const TString<wchar_t>& id);
    void RemoveId(const TString<wchar_t>& id);
    bool IsIdUsed(const TString<wchar_t>& id) const;
    void ResetIds();

    // Queues the job on the device's priority queue and waits for it; the
    // job's result, 0x10000002 when the device does not take it, 0x10000003
    // when the device drops it without running it (its port went away).
    Data::DataAdapterError ExecuteOperation(Toolkit::smart_ptr<DeviceContactAdapterOperation> job);

    void OperationCreated();
    void OperationDeleted();
    uint32_t GetLiveOperationCount() const;

private:
    Devices::Device& m_device;
    std::set<TString<wchar_t>> m_ids;
    mutable Toolkit::Mutex m_lock;
    bool m_firstImportDone = false;
    uint32_t m_liveJobs = 0;
    PhonebookText m_text;
};

// A phonebook job: runs once on the device and forwards its needs (text
// form, index bookkeeping, progress) to the store that made it.
class DeviceContactAdapterOperation : public Devices::CommunicationJob {
public:
    explicit DeviceContactAdapterOperation(DeviceContactAdapter& adapter);
    ~DeviceContactAdapterOperation() override;

    Data::DataAdapterError GetErrorCode() const { return m_error; }

    TString<wchar_t> DecodeFromDevice(const TString<char>& text, bool useUCS2) const {
        return m_adapter.DecodeFromDevice(text, useUCS2);
    }
    TString<char> EncodeForDevice(const TString<wchar_t>& text, unsigned int maxLength, bool useUCS2) const {
        return m_adapter.EncodeForDevice(text, maxLength, useUCS2);
    }
    bool AddId(const TString<wchar_t>& id) { return m_adapter.AddId(id); }
    void RemoveId(const TString<wchar_t>& id) { m_adapter.RemoveId(id); }
    bool IsIdUsed(const TString<wchar_t>& id) const { return m_adapter.IsIdUsed(id); }
    void ResetIds() { m_adapter.ResetIds(); }

    void SendProgressBegin() { m_adapter.SendProgressBegin(); }
    void SendProgressEnd(Data::DataProgressionState state) { m_adapter.SendProgressEnd(state); }
    void SendProgressSpinning(Data::DataProgressionState& state, const Toolkit::smart_ptr<Contact>& contact) {
        m_adapter.SendProgressSpinning(state, contact);
    }
    void SendProgress(unsigned int first, unsigned int last, unsigned int position, Data::DataProgressionState& state,
                      const Toolkit::smart_ptr<Contact>& contact) {
        m_adapter.SendProgress(first, last, position, state, contact);
    }
    void SendProgressError(const Data::DataAdapterError& error, Data::DataProgressionState& state,
                           const Toolkit::smart_ptr<Contact>& contact) {
        m_adapter.SendProgressError(error, state, contact);
    }

protected:
    Data::DataAdapterError m_error = Data::DATA_ADAPTER_COMMUNICATION;
    Data::DataProgressionState m_state = Data::DATA_PROGRESSION_FAILED;
    DeviceContactAdapter& m_adapter;
};

// Takes a job off its store's live count once the job's last handle is gone.
class OperationDeletedNotifier : public Toolkit::smart_ptr_custom_action {
public:
    explicit OperationDeletedNotifier(DeviceContactAdapter& adapter) : m_adapter(adapter) {}
    void AfterRelease() override { m_adapter.OperationDeleted(); }

private:
    DeviceContactAdapter& m_adapter;
};

}  // namespace Contacts
