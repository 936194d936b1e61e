#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include <wx/event.h>

#include "handset/DeviceEvent.h"
#include "phonebook/Contact.h"
#include "phonebook/ContactsCaps.h"
#include "phonebook/PersistentContactAdapter.h"
#include "recbase/DataAdapter.h"
#include "skinui/EventDispatcher.h"
#include "skinui/UISingleton.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"
#include "toolkit/Thread.h"

namespace Devices {
class Device;
}
namespace UIKit {
class Control;
}

namespace UIIContact {

class ContactEditDelegate;
class ContactDeleteDelegate;

using ContactHandle = Toolkit::smart_ptr<Contacts::Contact>;
using ContactList = std::vector<ContactHandle>;
using ContactPair = std::pair<ContactHandle, ContactHandle>;
using ContactPairs = std::list<ContactPair>;
using AdapterHandle = Toolkit::smart_ptr<Contacts::PersistentContactAdapter>;

// The outcome of a contact operation, posted to the screens.
class ContactEvent : public wxCommandEvent {
public:
    ContactEvent(wxEventType type, Data::DataProgressionState state) : wxCommandEvent(type, 0), m_state(state) {}
    Data::DataProgressionState GetState() const { return m_state; }
    wxEvent* Clone() const override { return new ContactEvent(*this); }

private:
    Data::DataProgressionState m_state;
};

enum ContactWorkerAction { ContactRead = 0, ContactAdd = 1, ContactDelete = 2, ContactUpdate = 3, ContactImportPim = 4 };

// A failed read, add, update or delete, for the modem of `imei`.
class ContactErrorEvent : public wxCommandEvent {
public:
    ContactErrorEvent(wxEventType type, Data::DataAdapterError error, unsigned long long imei = 0,
                      ContactWorkerAction action = ContactRead)
        : wxCommandEvent(type, 0), m_error(error), m_imei(imei), m_action(action) {}
    Data::DataAdapterError GetError() const { return m_error; }
    unsigned long long GetImei() const { return m_imei; }
    ContactWorkerAction GetAction() const { return m_action; }
    wxEvent* Clone() const override { return new ContactErrorEvent(*this); }

private:
    Data::DataAdapterError m_error;
    unsigned long long m_imei;
    ContactWorkerAction m_action;
};

// One contact operation on a thread of its own.
class ContactWorker : public Toolkit::Thread {
public:
    // `losses`: the modem's losses so far (ContactControler::LossCount), to
    // tell whether it was lost while the operation ran.
    ContactWorker(AdapterHandle adapter, ContactWorkerAction action, const ContactList& contacts,
                  unsigned long long imei = 0, unsigned losses = 0);
    ContactWorker(AdapterHandle adapter, ContactWorkerAction action, const ContactPairs& pairs,
                  unsigned long long imei = 0, unsigned losses = 0);
    // Joins the thread.
    ~ContactWorker() override;

protected:
    int DoWork() override;

private:
    ContactList m_contacts;
    ContactPairs m_pairs;
    ContactWorkerAction m_action;
    AdapterHandle m_adapter;
    unsigned long long m_imei;
    unsigned m_losses;  // the modem's losses when the operation was asked
};

// The plug-in's one road to the contacts library: each device's contact
// list by IMEI, the operations on worker threads, the numbers other
// plug-ins asked to save, and the outcome posted to the screens.
class ContactControler : public UIKit::EventDispatcher,
                         public Data::IDataProgression<Contacts::Contact>,
                         public Devices::DeviceEvent {
    UIKIT_SINGLETON_DECLARE(ContactControler)

public:
    static const wxEventTypeTag<wxCommandEvent> EVT_CONTACT_PROGRESS_END;
    static const wxEventTypeTag<wxCommandEvent> EVT_CONTACT_PROGRESS_ERROR;
    static const wxEventTypeTag<wxCommandEvent> EVT_CONTACT_NO_ADAPTER;

    // How the controller finds devices: by IMEI, and the one selected. The
    // device-connection controller by default; tests give their own.
    using DeviceLookup = std::function<Toolkit::smart_ptr<Devices::Device>(unsigned long long imei)>;
    using SelectedDevice = std::function<Toolkit::smart_ptr<Devices::Device>()>;

    ContactControler();
    ~ContactControler() override;

    void Start() override;
    void Stop() override;

    void SetDeviceLookup(DeviceLookup lookup, SelectedDevice selected);
    Toolkit::smart_ptr<Devices::Device> GetSelectedDevice() const;

    // Reads the device's phonebook (on a worker thread, never the GUI's).
    void SynchroContacts(unsigned long long imei);
    void GetContacts(unsigned long long imei, ContactList& out);
    bool IsContactsOK(unsigned long long imei);
    void SetContactsOK(unsigned long long imei, bool loaded);

    // Each starts a worker and returns at once; a load in progress is waited
    // for by the worker, not by the caller.
    void AddContact(unsigned long long imei, ContactHandle contact);
    void UpdateContact(unsigned long long imei, ContactHandle stored, ContactHandle edited);
    void DeleteContacts(unsigned long long imei, const ContactList& contacts);
    void DeleteContact(unsigned long long imei, ContactHandle contact);

    void AddContactFinish(AdapterHandle adapter, const ContactList& contacts);
    void UpdateContactFinish(AdapterHandle adapter, const ContactPairs& pairs);
    void DeleteContactFinish(AdapterHandle adapter, const ContactList& contacts);
    // Posts a failed read, add, update or delete of the modem to the screens.
    void ContactError(Data::DataAdapterError code, unsigned long long imei = 0, ContactWorkerAction action = ContactRead);
    // Taken by each worker for its adapter call: it waits for a load in progress.
    Toolkit::Mutex& LoadLock() { return m_loadLock; }

    // The device whose list holds the contact (by handle), 0 when none does.
    unsigned long long FindOwner(const ContactHandle& contact);
    // A typed contact whose write failed, so that the form can be opened
    // again with it, for the same modem and entry.
    struct FailedEdit {
        unsigned long long imei = 0;
        ContactHandle stored;  // empty for a new contact
        ContactHandle typed;
    };
    // An add, update or delete that failed: it belongs to its modem until a
    // contacts screen showing that modem has told it (and given the form
    // back), however long the modem stays away.
    struct Failure {
        ContactWorkerAction action = ContactAdd;
        Data::DataAdapterError error = Data::DATA_ADAPTER_OK;
        bool modemLost = false;  // the modem went away after the operation began
        unsigned losses = 0;     // the modem's losses when the operation began
        unsigned id = 0;         // set when kept
        FailedEdit edit;         // add and update: what was typed
    };
    // Kept, logged with its cause, and said to the screens.
    void OperationFailed(unsigned long long imei, const Failure& failure);
    // The oldest failure kept for the modem; false when there is none. It is
    // being told until FailureSeen: should the modem be lost before (its
    // loss sends the user Home, over the error), it is kept again.
    bool TakeFailure(unsigned long long imei, Failure& failure);
    // The user left the error screen that told it.
    void FailureSeen(unsigned id);
    // Whether the modem is here (the device-connection controller has it).
    bool IsModemHere(unsigned long long imei) const;
    // How many times the modem was lost so far.
    unsigned LossCount(unsigned long long imei);
    // A contacts error screen was asked for and not yet left: a reading that
    // ends meanwhile does not move the main screen on over it (its slide
    // would come after the error's). Set and read on the GUI thread.
    void SetErrorShown(bool shown) { m_errorShown = shown; }
    bool IsErrorShown() const { return m_errorShown; }

    AdapterHandle GetAdapter(unsigned long long imei);
    Toolkit::smart_ptr<Contacts::ContactsCaps> GetCaps(unsigned long long imei);
    // The length a field of `maxLength` allows for `text` once stored on the
    // device (fewer characters for text outside the GSM alphabet).
    unsigned int GetFieldLimit(unsigned long long imei, const TString<wchar_t>& text, unsigned int maxLength);
    bool CanAddContact();
    ContactHandle GetOutLookContactWithPhoneNumber(const TString<wchar_t>& number);

    void AddPendingNumber(const TString<wchar_t>& number);
    bool GetAndRemoveLastPendingNumber(TString<wchar_t>& number);

    void EditContactDelegate(Toolkit::smart_ptr<Contacts::ContactsCaps> caps, ContactHandle contact,
                             const TString<wchar_t>& number, UIKit::Control* control);
    void DeleteContactDelegate(ContactHandle contact, UIKit::Control* control);

    void Register(Data::IDataProgression<Contacts::Contact>* listener);
    void Unregister(Data::IDataProgression<Contacts::Contact>* listener);
    size_t ProgressListenerCount();
    // Workers started and not yet cleared away (diagnostics and tests).
    size_t WorkerCount();
    // Waits until every started worker has ended.
    void WaitForWorkers();

    void OnDeviceFound(Devices::Device& device) override;
    void OnDeviceLost(Devices::Device& device) override;
    void OnDeviceUpdated(Devices::Device& device) override;
    void OnDeviceInformationUpdated(Devices::Device&) override {}
    void OnDeviceInitCompleted(Devices::Device&) override {}

    void OnProgressInitBegin() override {}
    void OnProgressInitEnd(Data::DataProgressionState) override {}
    void OnProgressBegin() override;
    void OnProgressEnd(Data::DataProgressionState state) override;
    void OnProgress(unsigned int lower, unsigned int upper, unsigned int position, Data::DataProgressionState& state,
                    const ContactHandle& contact) override;
    void OnProgressError(Data::DataAdapterError, Data::DataProgressionState&, const ContactHandle&) override {}
    void OnProgressSpinning(Data::DataProgressionState&, const ContactHandle&) override {}

private:
    // An operation refused at once: its modem was already gone.
    void Refused(unsigned long long imei, ContactWorkerAction action, const FailedEdit& edit);
    void ClearWorker();
    void StartWorker(Toolkit::smart_ptr<ContactWorker> worker);
    void PostEnd();
    Toolkit::smart_ptr<Devices::Device> FindDevice(unsigned long long imei) const;

    Toolkit::smart_ptr<ContactEditDelegate> m_editDelegate;
    Toolkit::smart_ptr<ContactDeleteDelegate> m_deleteDelegate;
    std::list<TString<wchar_t>> m_pendingNumbers;
    std::map<unsigned long long, std::list<Failure>> m_failures;  // under m_contactsLock
    std::map<unsigned, std::pair<unsigned long long, Failure>> m_telling;  // by id; under m_contactsLock
    unsigned m_lastFailureId = 0;                                           // under m_contactsLock
    std::atomic<bool> m_errorShown{false};
    std::vector<Toolkit::smart_ptr<ContactWorker>> m_workers;
    Toolkit::Mutex m_listenerLock;
    Toolkit::Mutex m_contactsLock;   // lists, flags, pending numbers, workers: held briefly
    Toolkit::Mutex m_loadLock;       // held for a whole phonebook read
    std::vector<Data::IDataProgression<Contacts::Contact>*> m_listeners;
    std::map<unsigned long long, ContactList> m_contacts;
    std::map<unsigned long long, bool> m_loaded;
    std::map<unsigned long long, unsigned> m_losses;  // under m_contactsLock
    DeviceLookup m_lookup;
    SelectedDevice m_selected;
    mutable Toolkit::Mutex m_lookupLock;
};

}  // namespace UIIContact
