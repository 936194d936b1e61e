/*
 * Keeps a contact list per modem in memory and carries adds, updates and deletes to the modem on
 * worker threads. An operation finds the adapter for the IMEI, a worker writes through it, and
 * only after success is the list in memory changed and the end event sent. A failed write is
 * queued under its modem until TakeFailure hands it to a screen and FailureSeen drops it. The load
 * lock keeps a full read and a modem write apart; the contacts lock guards lists, workers and
 * failures, and is taken second when both are needed.
 */
#include "ContactControler.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "Delegates.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "phonebook/DeviceContactAdapter.h"
#include "phonebook/PersistentContactAdapters.h"
#include "skinui/DCControler.h"
#include "toolkit/Logger.h"

namespace UIIContact {

using Toolkit::smart_ptr;

// The numbers come from wxNewEventType at run time, so they hold for this run only and must not be
// stored.
const wxEventTypeTag<wxCommandEvent> ContactControler::EVT_CONTACT_PROGRESS_END(wxNewEventType());
// Carries the error code, the IMEI and the action, so a handler can tell which modem's screen it
// concerns.
const wxEventTypeTag<wxCommandEvent> ContactControler::EVT_CONTACT_PROGRESS_ERROR(wxNewEventType());
// Sent when a read finds no adapter. A write without an adapter goes through Refused and arrives
// as EVT_CONTACT_PROGRESS_ERROR instead.
const wxEventTypeTag<wxCommandEvent> ContactControler::EVT_CONTACT_NO_ADAPTER(wxNewEventType());

UIKIT_SINGLETON_DEFINE(ContactControler)

namespace {
// The handle may be invalid, so each caller tests it before use.
smart_ptr<Contacts::PersistentContactAdapters> Registry() {
    return Contacts::PersistentContactAdapters::GetInstance();
}
}  // namespace

// ---------------------------------------------------------------------------

ContactWorker::ContactWorker(AdapterHandle adapter, ContactWorkerAction action, const ContactList& contacts,
                             unsigned long long imei, unsigned losses)
    : m_contacts(contacts), m_action(action), m_adapter(adapter), m_imei(imei), m_losses(losses) {}

// Used for updates: each pair holds the stored contact first and the edited one second. The plain
// contact list stays empty.
ContactWorker::ContactWorker(AdapterHandle adapter, ContactWorkerAction action, const ContactPairs& pairs,
                             unsigned long long imei, unsigned losses)
    : m_pairs(pairs), m_action(action), m_adapter(adapter), m_imei(imei), m_losses(losses) {}

// The thread uses the members, so it must end before they go. Dropping the last handle to a worker
// can therefore block, and must not happen under m_contactsLock, which the worker's last calls
// take.
ContactWorker::~ContactWorker() { Wait(); }

// The return value is 0 on every path; the outcome is told through the Finish methods or
// OperationFailed.
int ContactWorker::DoWork() {
    smart_ptr<ContactControler> controler = ContactControler::GetInstance();
    // Start passes an empty adapter for this action, so it is handled before the adapter is
    // tested.
    if (m_action == ContactImportPim) {
        if (smart_ptr<Contacts::PersistentContactAdapters> registry = Registry(); registry.IsValid())
            registry->InitAndImportAllPim();
        return 0;
    }
    if (!m_adapter.IsValid() || !controler.IsValid()) return 0;
    // Without this test the final else branches below would treat another action, such as
    // ContactRead, as an update.
    if (m_action != ContactAdd && m_action != ContactDelete && m_action != ContactUpdate) return 0;
    Data::DataAdapterError result = Data::DATA_ADAPTER_OK;
    {
        // A phonebook read in progress ends first: its list would otherwise
        // replace what this operation changes.
        Toolkit::MutexLocker load(controler->LoadLock());
        if (m_action == ContactAdd)
            result = m_adapter->Export(m_contacts);
        else if (m_action == ContactDelete)
            result = m_adapter->Clear(m_contacts);
        else
            result = m_adapter->Update(m_pairs);
    }
    // The load lock is already released here, so a waiting read can go on while the outcome is
    // reported.
    if (result != Data::DATA_ADAPTER_OK) {
        ContactControler::Failure failure;
        failure.action = m_action;
        failure.error = result;
        // This is the count from when the operation was started, not the current one; the
        // difference is what shows a loss in between.
        failure.losses = m_losses;
        failure.edit.imei = m_imei;
        // Only the first contact is kept, which is all that AddContact passes. A failed delete
        // keeps just the IMEI, since the user typed nothing that could be given back.
        if (m_action == ContactAdd && !m_contacts.empty()) failure.edit.typed = m_contacts.front();
        if (m_action == ContactUpdate && !m_pairs.empty()) {
            failure.edit.stored = m_pairs.front().first;
            failure.edit.typed = m_pairs.front().second;
        }
        controler->OperationFailed(m_imei, failure);
        return 0;
    }
    if (m_action == ContactAdd)
        controler->AddContactFinish(m_adapter, m_contacts);
    else if (m_action == ContactDelete)
        controler->DeleteContactFinish(m_adapter, m_contacts);
    else
        controler->UpdateContactFinish(m_adapter, m_pairs);
    return 0;
}

// ---------------------------------------------------------------------------

ContactControler::ContactControler() = default;

ContactControler::~ContactControler() {
    // Workers end before the lists they report to.
    std::vector<smart_ptr<ContactWorker>> workers;
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        workers.swap(m_workers);
    }
    // Joined after the lock is released, as a worker that is just finishing still needs it to
    // report.
    workers.clear();
}

// Sets the functions asked in place of DCControler. Passing an empty function brings DCControler
// back for that lookup.
void ContactControler::SetDeviceLookup(DeviceLookup lookup, SelectedDevice selected) {
    Toolkit::MutexLocker lock(m_lookupLock);
    m_lookup = std::move(lookup);
    m_selected = std::move(selected);
}

smart_ptr<Devices::Device> ContactControler::GetSelectedDevice() const {
    {
        Toolkit::MutexLocker lock(m_lookupLock);
        // The function runs with m_lookupLock held, and its answer is final: an invalid handle
        // does not lead on to DCControler.
        if (m_selected) return m_selected();
    }
    smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    return dc.IsValid() ? dc->GetSelectedDevice() : smart_ptr<Devices::Device>();
}

// Both GetAdapter and IsModemHere rest on this lookup, so a function set for it decides whether a
// modem counts as present.
smart_ptr<Devices::Device> ContactControler::FindDevice(unsigned long long imei) const {
    {
        Toolkit::MutexLocker lock(m_lookupLock);
        if (m_lookup) return m_lookup(imei);
    }
    smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    return dc.IsValid() ? dc->GetDevice(imei) : smart_ptr<Devices::Device>();
}

// Listening begins before the import is started, so a modem found while the import runs is not
// missed. The singleton must already exist, because its own handle is what gets registered.
void ContactControler::Start() {
    if (smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance(); manager.IsValid())
        manager->AddListener(GetInstance().StaticCast<Devices::DeviceEvent>());
    StartWorker(smart_ptr<ContactWorker>(new ContactWorker(AdapterHandle(), ContactImportPim, ContactList())));
}

// Device events are cut off first, then the workers are joined, and the progress listeners go
// last.
void ContactControler::Stop() {
    if (smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance(); manager.IsValid()) {
        smart_ptr<ContactControler> self = GetInstance();
        if (self.IsValid()) manager->RemoveListener(self.StaticCast<Devices::DeviceEvent>());
    }
    // The workers run this plug-in's code: they end before it can be
    // unloaded. The close has ended their modem jobs by now, so the join is
    // short; it is made outside the locks their last calls take.
    std::vector<smart_ptr<ContactWorker>> workers;
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        for (auto& entry : m_contacts) entry.second.clear();
        workers.swap(m_workers);
    }
    workers.clear();
    Toolkit::MutexLocker lock(m_listenerLock);
    m_listeners.clear();
}

// --- devices -----------------------------------------------------------------

void ContactControler::OnDeviceFound(Devices::Device& device) {
    smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
    smart_ptr<Contacts::PersistentContactAdapters> registry = Registry();
    if (!manager.IsValid() || !registry.IsValid()) return;
    // The returned adapter is not needed; the call lets the registry meet the modem now. The
    // device is fetched again by IMEI because the registry takes a shared handle, not a reference.
    registry->GetAdapter(manager->GetDevice(device.GetImei()));
}

void ContactControler::OnDeviceUpdated(Devices::Device& device) { OnDeviceFound(device); }

void ContactControler::OnDeviceLost(Devices::Device& device) {
    const unsigned long long imei = device.GetImei();
    // Done before the lock below, since SetContactsOK takes the same one. The list itself stays in
    // memory and only stops counting as loaded.
    SetContactsOK(imei, false);
    Toolkit::MutexLocker lock(m_contactsLock);
    // A counter rather than a flag, so a modem that was lost and is back again still shows the
    // loss. An operation started at 2 that finds 3 later has lived through one.
    ++m_losses[imei];
    // A failure whose error screen was not yet left is kept again, first:
    // the loss puts Home over that screen.
    std::list<Failure>& kept = m_failures[imei];
    // Walking from the highest id down and pushing to the front keeps the oldest first. With 4 and
    // 7 being told and 9 waiting, the queue becomes 7, 9 and then 4, 7, 9.
    for (auto it = m_telling.rbegin(); it != m_telling.rend(); ++it) {
        if (it->second.first != imei) continue;
        const unsigned id = it->first;
        // An earlier loss may have put it back already, and it must not be told twice.
        if (std::none_of(kept.begin(), kept.end(), [id](const Failure& f) { return f.id == id; }))
            kept.push_front(it->second.second);
    }
    // The lookup above creates an entry even for a modem without failures, so an empty one is
    // removed again.
    if (kept.empty()) m_failures.erase(imei);
}

// --- lists -------------------------------------------------------------------

void ContactControler::SynchroContacts(unsigned long long imei) {
    // The read runs on the caller's thread and holds this lock throughout, so it may first have to
    // wait for a worker's write to end.
    Toolkit::MutexLocker load(m_loadLock);
    if (smart_ptr<Contacts::PersistentContactAdapters> registry = Registry(); registry.IsValid())
        registry->InitAndImportAllPim();
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        // Emptied before the adapter is looked up, so an old list does not stay when the modem is
        // gone.
        m_contacts[imei].clear();
    }
    AdapterHandle adapter = GetAdapter(imei);
    if (!adapter.IsValid()) {
        ContactEvent none(EVT_CONTACT_NO_ADAPTER, Data::DATA_PROGRESSION_FAILED);
        DispatchEvent(none);
        return;
    }
    ContactList read;
    // Made without m_contactsLock, so GetContacts still answers during a slow read, with the
    // emptied list.
    const Data::DataAdapterError result = adapter->Import(read);
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        // Contacts read before an error are kept too, but only a complete read marks the list as
        // loaded.
        m_contacts[imei] = read;
        if (result == Data::DATA_ADAPTER_OK) m_loaded[imei] = true;
    }
    // A failed read is told by its event alone. It is not queued for TakeFailure, as there is no
    // edit to give back.
    if (result == Data::DATA_ADAPTER_OK)
        PostEnd();
    else
        ContactError(result, imei, ContactRead);
}

void ContactControler::GetContacts(unsigned long long imei, ContactList& out) {
    Toolkit::MutexLocker lock(m_contactsLock);
    // The caller gets its own list and can walk it without the lock. An IMEI not known yet gives
    // an empty one.
    out = m_contacts[imei];
}

bool ContactControler::IsContactsOK(unsigned long long imei) {
    Toolkit::MutexLocker lock(m_contactsLock);
    auto it = m_loaded.find(imei);
    return it != m_loaded.end() && it->second;
}

void ContactControler::SetContactsOK(unsigned long long imei, bool loaded) {
    Toolkit::MutexLocker lock(m_contactsLock);
    m_loaded[imei] = loaded;
}

// --- operations ----------------------------------------------------------------

void ContactControler::StartWorker(smart_ptr<ContactWorker> worker) {
    Toolkit::MutexLocker lock(m_contactsLock);
    // Started under the lock, so a quick worker has to wait in its last calls until it is listed
    // in m_workers.
    worker->Run();
    m_workers.push_back(worker);
}

// Each add, update or delete calls this first, so finished workers do not pile up. Running ones
// are left alone.
void ContactControler::ClearWorker() {
    std::vector<smart_ptr<ContactWorker>> finished;
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        // Goes from the end, so an erase moves only entries already looked at. With three workers
        // the order is 2, 1, 0, and erasing 1 shifts only the old 2.
        for (size_t i = m_workers.size(); i-- > 0;) {
            if (m_workers[i]->IsRunning()) continue;
            finished.push_back(m_workers[i]);
            m_workers.erase(m_workers.begin() + static_cast<long>(i));
        }
    }
    // Joined here, outside the lock their last calls may still want.
    finished.clear();
}

void ContactControler::AddContact(unsigned long long imei, ContactHandle contact) {
    ClearWorker();
    AdapterHandle adapter = GetAdapter(imei);
    if (!adapter.IsValid()) {
        // The device is gone: nothing is written anywhere else.
        Refused(imei, ContactAdd, FailedEdit{imei, ContactHandle(), contact});
        return;
    }
    // The loss count is read before the worker runs, so a loss during the write makes a difference
    // later.
    StartWorker(smart_ptr<ContactWorker>(new ContactWorker(adapter, ContactAdd, ContactList{contact}, imei, LossCount(imei))));
}

// The stored contact is needed beside the edited one: it finds the entry to replace in the list,
// and a failure hands both back.
void ContactControler::UpdateContact(unsigned long long imei, ContactHandle stored, ContactHandle edited) {
    ClearWorker();
    AdapterHandle adapter = GetAdapter(imei);
    if (!adapter.IsValid()) {
        Refused(imei, ContactUpdate, FailedEdit{imei, stored, edited});
        return;
    }
    StartWorker(smart_ptr<ContactWorker>(
        new ContactWorker(adapter, ContactUpdate, ContactPairs{ContactPair(stored, edited)}, imei, LossCount(imei))));
}

// All contacts go to one worker, so the whole deletion ends in a single end event or a single
// failure.
void ContactControler::DeleteContacts(unsigned long long imei, const ContactList& contacts) {
    ClearWorker();
    AdapterHandle adapter = GetAdapter(imei);
    if (!adapter.IsValid()) {
        // The device is gone: said, so that the rows waiting for it stop.
        Refused(imei, ContactDelete, FailedEdit{imei, ContactHandle(), ContactHandle()});
        return;
    }
    StartWorker(smart_ptr<ContactWorker>(new ContactWorker(adapter, ContactDelete, contacts, imei, LossCount(imei))));
}

void ContactControler::DeleteContact(unsigned long long imei, ContactHandle contact) {
    DeleteContacts(imei, ContactList{contact});
}

void ContactControler::PostEnd() {
    ContactEvent end(EVT_CONTACT_PROGRESS_END, Data::DATA_PROGRESSION_COMPLETED);
    DispatchEvent(end);
}

void ContactControler::AddContactFinish(AdapterHandle adapter, const ContactList& contacts) {
    // The adapter's device says which list to change. Without a device the list is left alone and
    // no end event is sent.
    smart_ptr<Devices::Device> device = adapter.IsValid() ? adapter->GetDevice() : smart_ptr<Devices::Device>();
    if (!device.IsValid()) return;
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        if (!contacts.empty()) m_contacts[device->GetImei()].push_back(contacts.front());
    }
    PostEnd();
}

void ContactControler::DeleteContactFinish(AdapterHandle adapter, const ContactList& contacts) {
    smart_ptr<Devices::Device> device = adapter.IsValid() ? adapter->GetDevice() : smart_ptr<Devices::Device>();
    if (!device.IsValid()) return;
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        ContactList& list = m_contacts[device->GetImei()];
        for (const ContactHandle& contact : contacts) {
            // A contact no longer in the list, for example after a new read, is passed over.
            auto it = std::find(list.begin(), list.end(), contact);
            if (it != list.end()) list.erase(it);
        }
    }
    PostEnd();
}

void ContactControler::UpdateContactFinish(AdapterHandle adapter, const ContactPairs& pairs) {
    smart_ptr<Devices::Device> device = adapter.IsValid() ? adapter->GetDevice() : smart_ptr<Devices::Device>();
    if (!device.IsValid()) return;
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        ContactList& list = m_contacts[device->GetImei()];
        for (const ContactPair& pair : pairs) {
            auto it = std::find(list.begin(), list.end(), pair.first);
            // If the stored contact is not in the list, the edited one is not added either.
            if (it == list.end()) continue;
            list.erase(it);
            // The edited contact goes to the end of the list and does not keep its old place.
            list.push_back(pair.second);
        }
    }
    PostEnd();
}

// Only sends the event. For a write, OperationFailed has queued the failure before calling this.
void ContactControler::ContactError(Data::DataAdapterError code, unsigned long long imei, ContactWorkerAction action) {
    ContactErrorEvent error(EVT_CONTACT_PROGRESS_ERROR, code, imei, action);
    DispatchEvent(error);
}

namespace {
const wchar_t* ActionName(ContactWorkerAction action) {
    switch (action) {
        case ContactAdd: return L"add";
        case ContactUpdate: return L"update";
        case ContactDelete: return L"delete";
        default: return L"read";
    }
}

std::wstring Code(Data::DataAdapterError error) {
    // The prefix, eight digits and the end mark take 11 of the 16 places. An error value of 5
    // becomes 0x00000005.
    wchar_t text[16];
    swprintf(text, sizeof text / sizeof text[0], L"0x%08x", static_cast<unsigned>(error));
    return text;
}
}  // namespace

// Used when no adapter was found, so no worker ran and there is no loss count to compare. The loss
// is therefore set directly, and TakeFailure does not clear it.
void ContactControler::Refused(unsigned long long imei, ContactWorkerAction action, const FailedEdit& edit) {
    Failure failure;
    failure.action = action;
    failure.error = Data::DATA_ADAPTER_NO_INNER_STORE;
    failure.modemLost = true;
    failure.edit = edit;
    OperationFailed(imei, failure);
}

void ContactControler::OperationFailed(unsigned long long imei, const Failure& failure) {
    TK_LOG(1, L"Contact " << ActionName(failure.action) << L" on the modem " << imei << L" failed (error "
                          << Code(failure.error) << L"), "
                          << (IsModemHere(imei) ? L"the modem is here" : L"the modem is gone")
                          << L": kept to be told on that modem's contacts");
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        Failure kept = failure;
        // Ids rise under the lock, so a higher id means a later failure; OnDeviceLost relies on
        // that order.
        kept.id = ++m_lastFailureId;
        m_failures[imei].push_back(kept);
    }
    // Sent after the failure is queued and the lock released, so a handler can call TakeFailure at
    // once.
    ContactError(failure.error, imei, failure.action);
}

// Hands out the oldest failure of this modem. When none is waiting, it returns false and leaves
// the argument as it was.
bool ContactControler::TakeFailure(unsigned long long imei, Failure& failure) {
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        auto it = m_failures.find(imei);
        if (it == m_failures.end() || it->second.empty()) return false;
        failure = it->second.front();
        it->second.pop_front();
        if (it->second.empty()) m_failures.erase(it);
        // Remembered until FailureSeen is called with this id, so that a loss in the meantime can
        // queue it again.
        m_telling[failure.id] = std::make_pair(imei, failure);
        // Lost since it began: whatever the code, the loss is why.
        if (m_losses[imei] != failure.losses) failure.modemLost = true;
    }
    TK_LOG(1, L"Told on the modem " << imei << L"'s contacts: its contact " << ActionName(failure.action)
                                    << L" failed (error " << Code(failure.error) << L")"
                                    << (failure.modemLost ? L", the modem was lost before it ended" : L""));
    return true;
}

void ContactControler::FailureSeen(unsigned id) {
    Toolkit::MutexLocker lock(m_contactsLock);
    auto telling = m_telling.find(id);
    // An id that is unknown or already seen is ignored, so a second call does no harm.
    if (telling == m_telling.end()) return;
    // Kept again by a loss while its screen was up, and seen all the same.
    auto kept = m_failures.find(telling->second.first);
    if (kept != m_failures.end()) {
        kept->second.remove_if([id](const Failure& f) { return f.id == id; });
        if (kept->second.empty()) m_failures.erase(kept);
    }
    // Erased last, because the search above reads the IMEI through this entry.
    m_telling.erase(telling);
}

unsigned ContactControler::LossCount(unsigned long long imei) {
    Toolkit::MutexLocker lock(m_contactsLock);
    // A modem that was never lost counts as 0.
    return m_losses[imei];
}

bool ContactControler::IsModemHere(unsigned long long imei) const {
    return FindDevice(imei).IsValid();
}

size_t ContactControler::WorkerCount() {
    Toolkit::MutexLocker lock(m_contactsLock);
    // Finished workers are counted too until ClearWorker removes them.
    return m_workers.size();
}

void ContactControler::WaitForWorkers() {
    std::vector<smart_ptr<ContactWorker>> workers;
    {
        Toolkit::MutexLocker lock(m_contactsLock);
        // Copied, not swapped out, so the workers stay listed. The wait is made outside the lock
        // because they need it to finish.
        workers = m_workers;
    }
    for (auto& worker : workers) worker->Wait();
}

// Searches the lists in memory and returns the IMEI of the first one that holds the contact, or 0
// if none does.
unsigned long long ContactControler::FindOwner(const ContactHandle& contact) {
    Toolkit::MutexLocker lock(m_contactsLock);
    for (const auto& entry : m_contacts)
        if (std::find(entry.second.begin(), entry.second.end(), contact) != entry.second.end()) return entry.first;
    return 0;
}

// --- adapter and caps ------------------------------------------------------------

AdapterHandle ContactControler::GetAdapter(unsigned long long imei) {
    // Looked up anew on each call, so a modem that has gone gives an empty handle instead of an
    // old adapter.
    smart_ptr<Devices::Device> device = FindDevice(imei);
    smart_ptr<Contacts::PersistentContactAdapters> registry = Registry();
    if (!device.IsValid() || !registry.IsValid()) return AdapterHandle();
    return registry->GetAdapter(device);
}

smart_ptr<Contacts::ContactsCaps> ContactControler::GetCaps(unsigned long long imei) {
    AdapterHandle adapter = GetAdapter(imei);
    if (!adapter.IsValid()) return smart_ptr<Contacts::ContactsCaps>();
    smart_ptr<Contacts::ContactAdapter> inner = adapter->GetAdapter();
    return inner.IsValid() ? inner->GetCaps() : smart_ptr<Contacts::ContactsCaps>();
}

unsigned int ContactControler::GetFieldLimit(unsigned long long imei, const TString<wchar_t>& text,
                                             unsigned int maxLength) {
    AdapterHandle adapter = GetAdapter(imei);
    smart_ptr<Contacts::ContactAdapter> inner = adapter.IsValid() ? adapter->GetAdapter()
                                                                  : smart_ptr<Contacts::ContactAdapter>();
    // Without an adapter the caller's own maximum stands.
    if (!inner.IsValid()) return maxLength;
    const unsigned int limit = inner->GetMaximumSupportedLengthForData(text, maxLength);
    auto* device = dynamic_cast<Contacts::DeviceContactAdapter*>(inner.Get());
    // The correction below applies only to a modem adapter that left the maximum unchanged;
    // another limit is returned as it is.
    if (device == nullptr || limit != maxLength) return limit;
    // A text the GSM alphabet holds is stored in its form, where an
    // extension character takes two places of the field.
    const size_t stored = device->EncodeForDevice(text, 0xFFFFu, false).size();
    // With a limit of 14 and a text of 5 characters stored in 7 places, 2 are extra and 12 is
    // returned. The result does not go below 0.
    const unsigned int extra = stored > text.size() ? static_cast<unsigned int>(stored - text.size()) : 0;
    return limit > extra ? limit - extra : 0;
}

bool ContactControler::CanAddContact() {
    smart_ptr<Devices::Device> device = GetSelectedDevice();
    // Where the room cannot be known, the answer is yes, and the write itself will show whether
    // the contact fits.
    if (!device.IsValid()) return true;
    smart_ptr<Contacts::ContactsCaps> caps = GetCaps(device->GetImei());
    if (!caps.IsValid()) return true;
    const unsigned int first = caps->GetFieldLength(Contacts::CAPS_FIRST_INDEX);
    const unsigned int last = caps->GetFieldLength(Contacts::CAPS_LAST_INDEX);
    ContactList contacts;
    // Counts the list in memory, so the modem's contacts should have been read before this is
    // asked.
    GetContacts(device->GetImei(), contacts);
    if (last == 0) return true;
    // Both ends of the index range count. With first 1 and last 250 there are 250 places, so a
    // list of 250 contacts gives false.
    return contacts.size() != static_cast<size_t>(last) - first + 1;
}

ContactHandle ContactControler::GetOutLookContactWithPhoneNumber(const TString<wchar_t>& number) {
    smart_ptr<Contacts::PersistentContactAdapters> registry = Registry();
    return registry.IsValid() ? registry->GetPimContactWithPhoneNumber(number) : ContactHandle();
}

// --- pending numbers -----------------------------------------------------------

void ContactControler::AddPendingNumber(const TString<wchar_t>& number) {
    Toolkit::MutexLocker lock(m_contactsLock);
    m_pendingNumbers.push_back(number);
}

bool ContactControler::GetAndRemoveLastPendingNumber(TString<wchar_t>& number) {
    Toolkit::MutexLocker lock(m_contactsLock);
    if (m_pendingNumbers.empty()) return false;
    // The number added last comes out first. With none waiting, the argument is left unchanged.
    number = m_pendingNumbers.back();
    m_pendingNumbers.pop_back();
    return true;
}

// --- delegates -------------------------------------------------------------------

void ContactControler::EditContactDelegate(smart_ptr<Contacts::ContactsCaps> caps, ContactHandle contact,
                                           const TString<wchar_t>& number, UIKit::Control* control) {
    // Without a selected modem no edit screen is opened.
    if (!GetSelectedDevice().IsValid()) return;
    // Held in a member so that the delegate outlives this call; the next edit replaces it.
    m_editDelegate = new ContactEditDelegate(caps, contact, number, control);
    m_editDelegate->doMakeScreenAndDisplay(nullptr);
}

void ContactControler::DeleteContactDelegate(ContactHandle contact, UIKit::Control* control) {
    m_deleteDelegate = new ContactDeleteDelegate();
    // The contact is handed over before the display, so the screen is made with it in place.
    m_deleteDelegate->AddContactToDelete(contact, control);
    m_deleteDelegate->doMakeScreenAndDisplay(nullptr);
}

// --- progress listeners ------------------------------------------------------------

void ContactControler::Register(Data::IDataProgression<Contacts::Contact>* listener) {
    Toolkit::MutexLocker lock(m_listenerLock);
    // The pointer is not owned, so a listener must unregister before it is destroyed. One
    // registered twice is called twice.
    m_listeners.push_back(listener);
}

void ContactControler::Unregister(Data::IDataProgression<Contacts::Contact>* listener) {
    Toolkit::MutexLocker lock(m_listenerLock);
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    // Removes one entry per call, and does nothing for a listener that is not registered.
    if (it != m_listeners.end()) m_listeners.erase(it);
}

size_t ContactControler::ProgressListenerCount() {
    Toolkit::MutexLocker lock(m_listenerLock);
    return m_listeners.size();
}

void ContactControler::OnProgressBegin() {
    Toolkit::MutexLocker lock(m_listenerLock);
    // The lock is held during the calls, so an Unregister from another thread returns only after
    // this round is over.
    for (auto* listener : m_listeners) listener->OnProgressBegin();
}

void ContactControler::OnProgressEnd(Data::DataProgressionState state) {
    Toolkit::MutexLocker lock(m_listenerLock);
    for (auto* listener : m_listeners) listener->OnProgressEnd(state);
}

void ContactControler::OnProgress(unsigned int lower, unsigned int upper, unsigned int position,
                                  Data::DataProgressionState& state, const ContactHandle& contact) {
    Toolkit::MutexLocker lock(m_listenerLock);
    // The state is passed by reference through the whole row: each listener sees what the one
    // before left, and the caller gets the last value.
    for (auto* listener : m_listeners) listener->OnProgress(lower, upper, position, state, contact);
}

}  // namespace UIIContact
