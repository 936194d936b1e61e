/*
 * Keeps one conversation per correspondent in a table of slots and tells the list on screen, by
 * slot number, what changed. Synchronize fills the table from the store, and the store's notices
 * then keep it current, while user actions open the edit, delete and new-message screens. Read
 * marks and sends go through the worker; a send's outcome is gathered while it runs and told when
 * the operation ends. m_mutex guards the slots and the current screens, and the same thread takes
 * it again in nested calls. It is released before listeners are attached or detached, before the
 * store is called and before a screen is displayed.
 */
#include <algorithm>

#include "handset/Device.h"
#include "phonebook/PersistentContactAdapters.h"
#include "skinui/Appearance.h"
#include "toolkit/UTF8.h"
#include "Labels.h"
#include "smsui/Controllers.h"
#include "textmsg/SmsAdapterExtender.h"
#include "smsui/Controls.h"
#include "toolkit/Logger.h"

namespace UISMS {

SMSThreadAdapterController::SMSThreadAdapterController(Toolkit::smart_ptr<Devices::Device> device,
                                                       Toolkit::smart_ptr<Messages::PersistentSmsAdapter> adapter,
                                                       const W& rowTemplate)
    : SmsController(device, adapter, rowTemplate) {}

// The order matters: ReleaseEditController may still move the open conversation into m_leaving
// when its reply is in flight, so m_leaving is emptied after it. The swap takes the list out under
// the lock, and the detaching then runs without m_mutex.
SMSThreadAdapterController::~SMSThreadAdapterController() {
    StopWorker();
    ReleaseEditController();
    // With the list, the conversations it kept for their replies go: a reply
    // still waiting ends in the store alone.
    std::vector<Toolkit::smart_ptr<EditSMSThreadController>> leaving;
    {
        Toolkit::MutexLocker lock(m_mutex);
        leaving.swap(m_leaving);
    }
    for (auto& gone : leaving) AttachToAdapter(gone.StaticCast<SmsController>(), gone.StaticCast<Messages::SmsEvent>(), false);
}

// The IMEI serves as the modem's part of the key for drafts. Without a device the key is 0.
unsigned long long SMSThreadAdapterController::Modem() const {
    Toolkit::smart_ptr<Devices::Device> device = GetDevice();
    return device.IsValid() ? device->GetImei() : 0;
}

// The index is a slot in m_threads, not a position among the visible rows; the two differ as soon
// as a deleted conversation has left an empty slot. Several callers post while they hold m_mutex.
void SMSThreadAdapterController::PostData(wxEventType type, unsigned int index) {
    UIKit::DataAdapterDataEvent event(type, index);
    DispatchEvent(event);
}

void SMSThreadAdapterController::PostStatus() {
    UIKit::DataAdapterStatusEvent event(UIKit::DataAdapterEvent::EVT_STATUS_CHANGED);
    DispatchEvent(event);
}

// Expects m_mutex to be held by the caller; FindThread is the same search with the lock. Numbers
// are compared by HasEqualPhoneNumber rather than as plain text, and slots left empty by deletions
// are passed over.
unsigned int SMSThreadAdapterController::FindSlot(const W& number) const {
    for (size_t i = 0; i < m_threads.size(); ++i)
        if (m_threads[i].IsValid() && m_threads[i]->HasEqualPhoneNumber(number)) return static_cast<unsigned int>(i);
    return c_noSlot;
}

// Looks for the very same conversation object, not for an equal number. A handle kept from a
// deleted conversation therefore finds nothing, even if a new conversation with that number has
// begun since.
unsigned int SMSThreadAdapterController::SlotOf(const ThreadHandle& record) const {
    for (size_t i = 0; i < m_threads.size(); ++i)
        if (m_threads[i].IsValid() && m_threads[i].Get() == record.Get()) return static_cast<unsigned int>(i);
    return c_noSlot;
}

// Expects m_mutex to be held and the number to have no slot yet, since duplicates are not looked
// for here. The first empty slot is used again before the table grows: with A, empty, C the new
// conversation gets slot 1, and with A, B, C it gets slot 3. Existing conversations never move, so
// slot numbers already given to rows and events stay right.
unsigned int SMSThreadAdapterController::CreateThread(const W& number) {
    ThreadHandle record(new SMSThread(number));
    // Done before the record has a slot: the DoUpdateThread inside finds none and posts nothing,
    // so no update goes out for a row that has not been announced.
    LookUpContact(record);
    for (size_t i = 0; i < m_threads.size(); ++i)
        if (!m_threads[i].IsValid()) {
            m_threads[i] = record;
            return static_cast<unsigned int>(i);
        }
    m_threads.push_back(record);
    return static_cast<unsigned int>(m_threads.size() - 1);
}

// Fills in a missing contact and leaves a known one alone; replacing a contact that has changed is
// the work of RefreshContacts. When the number is not found the record stays as it was, and a
// later call tries again.
void SMSThreadAdapterController::LookUpContact(const ThreadHandle& handle) {
    ThreadHandle record = handle;
    if (!record.IsValid() || record->HasContact()) return;
    Toolkit::smart_ptr<Contacts::PersistentContactAdapters> contacts = Contacts::PersistentContactAdapters::GetInstance();
    if (!contacts.IsValid()) return;
    Toolkit::smart_ptr<Contacts::Contact> contact;
    Toolkit::smart_ptr<Contacts::Photo> photo;
    if (!contacts->GetContactInfo(GetDevice(), record->GetPhoneNumber(), contact, photo)) return;
    record->SetContact(contact);
    record->SetPhoto(photo);
    DoUpdateThread(record);
}

// Looks up every conversation again, also those that have a contact, and posts an update just for
// the slots whose contact or displayed name came out different.
void SMSThreadAdapterController::RefreshContacts() {
    Toolkit::smart_ptr<Contacts::PersistentContactAdapters> contacts = Contacts::PersistentContactAdapters::GetInstance();
    if (!contacts.IsValid()) return;
    Toolkit::MutexLocker lock(m_mutex);
    for (size_t slot = 0; slot < m_threads.size(); ++slot) {
        ThreadHandle record = m_threads[slot];
        if (!record.IsValid()) continue;
        Toolkit::smart_ptr<Contacts::Contact> contact;
        Toolkit::smart_ptr<Contacts::Photo> photo;
        // The answer is not tested on purpose of the loop: whatever contact holds afterwards, an
        // invalid one included, replaces the old one.
        contacts->GetContactInfo(GetDevice(), record->GetPhoneNumber(), contact, photo);
        // The same contact may have been renamed in place: its name is read again.
        const bool same = contact.Get() == record->GetContact().Get();
        const W before = record->GetDisplayName();
        record->SetContact(contact);
        if (!same) record->SetPhoto(photo);
        if (!same || before != record->GetDisplayName())
            PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, static_cast<unsigned int>(slot));
    }
}

// The store is imported before m_mutex is taken. Its listeners are called under the store's own
// lock and then take m_mutex, so importing with m_mutex held would take the two locks in the
// opposite order and could deadlock.
void SMSThreadAdapterController::Synchronize() {
    Items messages;
    Toolkit::smart_ptr<Messages::PersistentSmsAdapter> adapter = GetAdapter();
    // The modem's messages come even when the computer's store cannot be
    // used; the user hears of that once.
    if (adapter.IsValid() && adapter->Import(messages) == Data::DATA_ADAPTER_LOCAL_STORE_FAILED) ShowStoreFailure();
    // The phone books are loaded before the messages are grouped, so that the lookups made for new
    // and known conversations below can already find names. The imported list itself is not used.
    Toolkit::smart_ptr<Contacts::PersistentContactAdapters> contacts = Contacts::PersistentContactAdapters::GetInstance();
    if (contacts.IsValid()) {
        contacts->InitAndImportAllPim();
        Toolkit::smart_ptr<Contacts::PersistentContactAdapter> book = contacts->GetAdapter(GetDevice());
        if (book.IsValid()) {
            Data::IDataAdapter<Contacts::Contact>::Records list;
            book->Import(list);
        }
    }
    {
        Toolkit::MutexLocker lock(m_mutex);
        bool changed = false;
        for (const SmsHandle& message : messages) {
            if (!message.IsValid()) continue;
            const W number = Correspondent(*message);
            unsigned int slot = FindSlot(number);
            if (slot == c_noSlot) {
                slot = CreateThread(number);
                changed = true;
            } else {
                // A conversation begun by an earlier notice may have been created before the phone
                // book was loaded, so its missing contact is looked up again.
                LookUpContact(m_threads[slot]);
            }
            unsigned int index = 0;
            if (m_threads[slot]->AddMessage(message, index)) changed = true;
        }
        // getRowCount takes m_mutex a second time on this thread, so the mutex has to remain
        // recursive. With no conversation at all the flag stays false.
        m_synchronized = getRowCount() > 0;
        // Only what the store brought anew rebuilds the list's rows: the
        // notices have shown the rest already, and rebuilding a long list
        // costs every row's windows again.
        if (changed) m_refreshPending = true;
    }
    // Both calls come after the lock is released, because the memory check may open a screen.
    PostStatus();
    CheckMemorySpace();
}

// Reading the flag also clears it, so one pending refresh is answered with true once. Test and
// reset share one lock, or a request made between them would be lost.
bool SMSThreadAdapterController::shouldRefresh() {
    Toolkit::MutexLocker lock(m_mutex);
    bool pending = m_refreshPending;
    m_refreshPending = false;
    return pending;
}

// Counts the occupied slots, which can be fewer than the table's size: four slots with one empty
// give 3, although the last conversation still sits in slot 3. The result must not be used as a
// bound for slot numbers.
unsigned int SMSThreadAdapterController::getRowCount() {
    Toolkit::MutexLocker lock(m_mutex);
    unsigned int count = 0;
    for (const ThreadHandle& record : m_threads) count += record.IsValid() ? 1 : 0;
    return count;
}

// The row goes in as a wish and comes back as the slot really used. With A, empty, C, asking for
// row 1 returns 2 and draws C; past the last conversation it returns c_noSlot and leaves the item
// untouched. A caller walking the list has to continue from the returned value, or C would be
// drawn twice.
void SMSThreadAdapterController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    Toolkit::MutexLocker lock(m_mutex);
    while (row < m_threads.size() && !m_threads[row].IsValid()) ++row;
    if (row >= m_threads.size()) {
        row = c_noSlot;
        return;
    }
    SMSListItemCtrl* control = dynamic_cast<SMSListItemCtrl*>(&item);
    if (!control) {
        // A skin error must not take the dashboard down.
        TK_LOG(0, L"SMSThreadAdapterController: the row " << TString<wchar_t>(item.GetName().wc_str())
                                                          << L" is not a conversation row; left empty");
        return;
    }
    control->SetInformation(m_threads[row]);
    // The control's id carries the slot, so slot 2 becomes c_firstRowId + 2 and the row can be
    // traced back to its conversation even with empty slots before it.
    control->SetId(static_cast<int>(c_firstRowId + row));
    control->SetIndicator(UIKit::ListItemCtrl::IndicatorNext);
}

// During a multiple selection a click goes to the base class alone; otherwise it also opens the
// conversation.
void SMSThreadAdapterController::doSelectedIndex(unsigned int slot) {
    SmsController::doSelectedIndex(slot);
    if (!shouldDoMultiSelection()) doEditItemFromRowIndex(slot);
}

// The slot is checked twice. The first check keeps the present conversation open when the slot is
// empty; the second, under the lock, covers a deletion that happened while the old one was being
// released.
void SMSThreadAdapterController::doEditItemFromRowIndex(unsigned int slot) {
    if (!ThreadAt(slot).IsValid()) return;
    ReleaseEditController();
    Toolkit::smart_ptr<EditSMSThreadController> view;
    {
        Toolkit::MutexLocker lock(m_mutex);
        if (slot >= m_threads.size() || !m_threads[slot].IsValid()) return;
        view = new EditSMSThreadController(m_threads[slot], this);
        m_edit = view;
    }
    // Listener lists are changed outside m_mutex: the store calls its
    // listeners under its own lock, and they take m_mutex.
    AttachToAdapter(view.StaticCast<SmsController>(), view.StaticCast<Messages::SmsEvent>(), true);
    // The view is attached before it is displayed, so store notices can reach it from the start.
    // Marking as read comes last, once the conversation has been put on screen.
    view->doMakeScreenAndDisplay(nullptr);
    DoMakeThreadRead(slot);
}

// Closes the open conversation unless its reply is still being sent, in which case it is parked in
// m_leaving. Each call also clears out parked ones that have finished. With A sending and B
// finished in m_leaving, and C open and sending, A and C remain there and B is detached.
void SMSThreadAdapterController::ReleaseEditController() {
    Toolkit::smart_ptr<EditSMSThreadController> view;
    std::vector<Toolkit::smart_ptr<EditSMSThreadController>> done;
    {
        Toolkit::MutexLocker lock(m_mutex);
        view = m_edit;
        m_edit = Toolkit::smart_ptr<EditSMSThreadController>();
        for (auto it = m_leaving.begin(); it != m_leaving.end();) {
            if ((*it)->HasSendInFlight()) {
                ++it;
                continue;
            }
            done.push_back(*it);
            it = m_leaving.erase(it);
        }
        if (view.IsValid() && view->HasSendInFlight()) {
            view->SetLeft();
            m_leaving.push_back(view);
            // Clearing the local handle keeps the parked view out of the list to detach, so it
            // goes on hearing how its reply ends.
            view = Toolkit::smart_ptr<EditSMSThreadController>();
        }
    }
    if (view.IsValid()) done.push_back(view);
    for (auto& gone : done) AttachToAdapter(gone.StaticCast<SmsController>(), gone.StaticCast<Messages::SmsEvent>(), false);
}

// Nothing is deleted here: the confirmation screen gets its own list of the messages, which stays
// unchanged if the conversation gains or loses some meanwhile. The slot is emptied later, by
// OnDataRemoved, when the last message has gone.
void SMSThreadAdapterController::doDeleteItemFromRowIndex(unsigned int slot) {
    Toolkit::smart_ptr<DeleteSMSController> confirm;
    {
        Toolkit::MutexLocker lock(m_mutex);
        if (slot >= m_threads.size() || !m_threads[slot].IsValid()) return;
        const auto& list = m_threads[slot]->GetMessages();
        std::vector<SmsHandle> messages(list.begin(), list.end());
        confirm = new DeleteSMSController(Str("LB_SMS_TITLE"), Str("LB_SMS_DELETE_SMS_BY_CONTACT"), messages, this);
        m_delete = confirm;
    }
    confirm->doMakeScreenAndDisplay(nullptr);
}

// Gathers the messages of all selected conversations into one confirmation. A selected slot may
// have been emptied since it was ticked, so each is checked again, and with nothing left to delete
// no screen opens.
void SMSThreadAdapterController::applyMultiSelection() {
    SmsController::applyMultiSelection();
    Toolkit::smart_ptr<DeleteSMSController> confirm;
    {
        Toolkit::MutexLocker lock(m_mutex);
        std::vector<SmsHandle> messages;
        for (unsigned int slot : Selection())
            if (slot < m_threads.size() && m_threads[slot].IsValid())
                for (const SmsHandle& message : m_threads[slot]->GetMessages()) messages.push_back(message);
        if (messages.empty()) return;
        confirm = new DeleteSMSController(Str("LB_SMS_TITLE"), Str("LB_SMS_DELETE_SMS_BY_CONTACT"), messages, this);
        m_delete = confirm;
    }
    confirm->doMakeScreenAndDisplay(nullptr);
}

void SMSThreadAdapterController::doAddItem() { DoAddMessage(std::vector<W>()); }

// Serves both an empty new message and the return of one that failed, with its recipients and text
// filled in. The writer is complete before it is stored in m_newMessage, so
// GetNewMessageController cannot hand out a half-filled one.
void SMSThreadAdapterController::DoAddMessage(const std::vector<W>& numbers, const W& text) {
    Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(this));
    for (const W& number : numbers) writer->AddRecipient(number, number);
    writer->SetDraft(text);
    {
        Toolkit::MutexLocker lock(m_mutex);
        m_newMessage = writer;
    }
    writer->doMakeScreenAndDisplay(nullptr);
}

// Before the batch is queued, each message is matched by recipient and text with a copy that
// failed earlier. A match is noted in m_retries under the new message, together with the store in
// use now, and OnOperationDone retires it.
void SMSThreadAdapterController::SendNewMessage(const Items& messages) {
    Toolkit::smart_ptr<Messages::PersistentSmsAdapter> adapter = GetAdapter();
    for (const SmsHandle& message : messages) {
        if (!message.IsValid() || !m_failed || !adapter.IsValid()) continue;
        W text;
        message->GetTextMessage(text);
        RetriedCopy retry;
        retry.failed = m_failed->Take(message->GetRecipient(), text);
        if (!retry.failed.IsValid()) continue;
        retry.store = adapter->GetAdapter();
        Toolkit::MutexLocker lock(m_retryMutex);
        m_retries[message] = retry;
    }
    // Queued last: the worker may finish the send at once, and OnOperationDone must then find the
    // notes in m_retries.
    AddOperation(Export, messages);
}

// A record without a slot, such as one just being created or already deleted, is passed over
// silently.
void SMSThreadAdapterController::DoUpdateThread(const ThreadHandle& record) {
    Toolkit::MutexLocker lock(m_mutex);
    unsigned int slot = SlotOf(record);
    if (slot != c_noSlot) PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, slot);
}

void SMSThreadAdapterController::DoMakeThreadRead(const ThreadHandle& record) {
    unsigned int slot;
    {
        Toolkit::MutexLocker lock(m_mutex);
        slot = SlotOf(record);
    }
    if (slot != c_noSlot) DoMakeThreadRead(slot);
}

// The status changes in memory at once, so that the list shows it without waiting, while the store
// is written later by DetachedWork. A slot that is empty or out of range is ignored.
void SMSThreadAdapterController::DoMakeThreadRead(unsigned int slot) {
    Data::IDataAdapter<Messages::Sms>::UpdateList pairs;
    {
        Toolkit::MutexLocker lock(m_mutex);
        if (slot >= m_threads.size() || !m_threads[slot].IsValid()) return;
        for (SmsHandle message : m_threads[slot]->GetMessages())
            if (message.IsValid() && message->GetStatus() == Messages::PDU_RECEIVED_UNREAD) {
                message->SetStatus(Messages::PDU_RECEIVED_READ);
                // The message was changed in place, so the same handle stands for both the old and
                // the new side of the pair.
                pairs.emplace_back(message, message);
            }
        m_threads[slot]->UpdateStatus();
        PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, slot);
        PostStatus();
    }
    if (pairs.empty()) return;
    // Stored by the worker: the store's listeners (this controller among
    // them) are called under the store's lock and take m_mutex.
    {
        // Pairs from earlier calls may still be waiting, so the new ones are appended rather than
        // put in their place. They must be in the list before RequestDoWork, or the worker could
        // wake and find nothing to store.
        Toolkit::MutexLocker lock(m_reads->mutex);
        m_reads->pairs.splice(m_reads->pairs.end(), pairs);
    }
    RequestDoWork();
}

// The work holds its own handles to the read marks and the adapter and does not capture this, so
// it does not depend on the controller's lifetime; the controller is reached through WithOwner
// alone. Waiting read marks are stored first, then the base class's queue runs.
std::function<void()> SMSThreadAdapterController::DetachedWork() {
    return [reads = m_reads, work = SharedWork(), adapter = GetAdapter(),
            queue = SmsController::DetachedWork()]() mutable {
        Data::IDataAdapter<Messages::Sms>::UpdateList pairs;
        {
            Toolkit::MutexLocker lock(reads->mutex);
            // The swap empties the shared list in one step. The store is then updated without the
            // list's mutex, so DoMakeThreadRead never waits for a slow write.
            pairs.swap(reads->pairs);
        }
        if (!pairs.empty() && adapter.IsValid()) {
            adapter->Update(pairs);
            // Counted again now that the store holds the new status.
            WithOwner(work, [](SmsController& owner) { static_cast<SMSThreadAdapterController&>(owner).PostStatus(); });
        }
        if (queue) queue();
    };
}

// Called for a message new to the store. The first one from a number creates its conversation and
// posts an add; the next one from that number posts an update. A message the conversation already
// holds brings no data event and no memory check.
void SMSThreadAdapterController::OnDataCreated(SmsHandle message) {
    if (!message.IsValid()) return;
    bool check = false;
    {
        Toolkit::MutexLocker lock(m_mutex);
        const W number = Correspondent(*message);
        unsigned int slot = FindSlot(number);
        const bool created = slot == c_noSlot;
        if (created) slot = CreateThread(number);
        unsigned int index = 0;
        if (m_threads[slot]->AddMessage(message, index)) {
            check = true;
            PostData(created ? UIKit::DataAdapterEvent::EVT_DATA_ADD : UIKit::DataAdapterEvent::EVT_DATA_UPDATE, slot);
        }
        PostStatus();
    }
    // Waits until m_mutex is released, since a full memory opens the error screen.
    if (check) CheckMemorySpace();
}

// Takes the message out of its conversation and, after the last one, frees the slot. The slot is
// emptied, not erased, so the conversations behind it keep their numbers.
void SMSThreadAdapterController::OnDataRemoved(SmsHandle message) {
    if (!message.IsValid()) return;
    Toolkit::MutexLocker lock(m_mutex);
    unsigned int slot = FindSlot(Correspondent(*message));
    if (slot == c_noSlot) return;
    m_threads[slot]->RemoveMessage(message);
    if (m_threads[slot]->GetMessages().empty()) {
        // The event and the draft's removal come while the conversation is still in its slot; its
        // phone number is needed for the draft's key and could not be read afterwards.
        PostData(UIKit::DataAdapterEvent::EVT_DATA_REMOVE, slot);
        // A conversation deleted takes its draft along.
        m_drafts->Set(Modem(), m_threads[slot]->GetPhoneNumber(), W());
        m_threads[slot] = ThreadHandle();
    }
    PostStatus();
}

// The first message of the pair is enough to find the conversation. Nothing is replaced in it:
// UpdateStatus works on the messages it already holds.
void SMSThreadAdapterController::OnDataUpdated(SmsHandle first, SmsHandle) {
    if (!first.IsValid()) return;
    Toolkit::MutexLocker lock(m_mutex);
    unsigned int slot = FindSlot(Correspondent(*first));
    if (slot == c_noSlot) return;
    m_threads[slot]->UpdateStatus();
    PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, slot);
    PostStatus();
}

// A delivery report is matched by its recipient alone. For a number without a conversation it is
// dropped and does not create one.
void SMSThreadAdapterController::OnSmsAckReceived(Toolkit::smart_ptr<Messages::SmsAck> report) {
    if (!report.IsValid()) return;
    Toolkit::MutexLocker lock(m_mutex);
    unsigned int slot = FindSlot(report->GetRecipient());
    if (slot == c_noSlot) return;
    m_threads[slot]->SetLastAck(report->GetReceivedDate());
    PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, slot);
    PostStatus();
}

// Sorts errors by when they may be told. Store failures and errors during a send wait for
// OnOperationDone, while errors of other work open a screen at once. Errors raised by another
// controller's work on the same store are left to that controller.
void SMSThreadAdapterController::OnProgressError(Data::DataAdapterError error, Data::DataProgressionState& state,
                                                 const SmsHandle& item) {
    if (error == Data::DATA_ADAPTER_LOCAL_STORE_FAILED) {
        // The computer could not record a message (sent or refused): a
        // send's is told at its end, on the screen that says how it went.
        Operation running;
        if (!Running(running)) return;
        if (running == Export)
            m_storeFailed = true;
        else
            ShowStoreFailure();
        return;
    }
    // The state is kept before the base class can change it. A change to cancel made by the base
    // marks the error as ours; a state that was cancel on entry does not.
    const Data::DataProgressionState before = state;
    SmsController::OnProgressError(error, state, item);
    // The base asks to cancel only while this controller's own work runs.
    const bool ours = state == Data::DATA_PROGRESSION_CANCEL && before != Data::DATA_PROGRESSION_CANCEL;
    if (!ours || error == Data::DATA_ADAPTER_NOT_SUPPORTED) return;
    Operation running = Export;
    const bool busy = Running(running);
    // A send's error waits for its end, so that the error screen comes over
    // the message opened again.
    if (busy && running == Export) {
        m_sends.Failed(error);
        // One number's refusal is its own: the message is still tried for
        // the other numbers of the batch.
        if (item.IsValid()) state = before;
        return;
    }
    ShowError(error, busy ? running : Export);
}

void SMSThreadAdapterController::OnProgress(unsigned int first, unsigned int last, unsigned int position,
                                            Data::DataProgressionState& state, const SmsHandle& item) {
    Operation running;
    // Another controller's sends reach every listener of the store too.
    if (state == Data::DATA_PROGRESSION_COMPLETED && Running(running) && running == Export) m_sends.Completed(item);
    SmsController::OnProgress(first, last, position, state, item);
}

// Settles a finished send: old failed copies are retired, new failures are remembered, and
// whatever did not go is offered again with one error screen.
void SMSThreadAdapterController::OnOperationDone(Operation operation, const Items& items) {
    if (operation != Export) return;
    Data::DataAdapterError error;
    const std::vector<SmsHandle> unsent = m_sends.Unsent(items, error);
    // Reading the flag resets it, so a store failure in this batch is not told again after the
    // next.
    const bool notSaved = m_storeFailed.exchange(false);
    // One copy per message: a failed one sent again goes from the store,
    // whether this send went or failed in its turn (its own copy then takes
    // the place); what failed now can be retired by its next send, here or
    // as a reply in its conversation.
    for (const SmsHandle& message : items) {
        if (!message.IsValid()) continue;
        RetriedCopy retry;
        {
            // The lock covers just the lookup and removal in m_retries; the failed copy is retired
            // after it is released.
            Toolkit::MutexLocker lock(m_retryMutex);
            auto found = m_retries.find(message);
            if (found != m_retries.end()) {
                retry = found->second;
                m_retries.erase(found);
            }
        }
        if (retry.failed.IsValid()) RetireFailedCopy(retry);
        if (m_failed && std::find(unsent.begin(), unsent.end(), message) != unsent.end()) m_failed->Add(message);
    }
    if (unsent.empty()) {
        if (notSaved) ShowStoreFailure();
        return;
    }
    TK_LOG(0, L"SMSThreadAdapterController: " << static_cast<unsigned int>(unsent.size()) << L" of "
                                               << static_cast<unsigned int>(items.size())
                                               << L" messages could not be sent (error " << static_cast<int>(error)
                                               << L"); the new message opens again");
    // What was typed comes back, to the recipients that did not get it only:
    // sending again never repeats a message that went.
    std::vector<W> numbers;
    W text;
    // To several numbers, the screen says which ones missed it.
    W missed;
    for (const SmsHandle& message : unsent) {
        numbers.push_back(message->GetRecipient());
        // One draft serves all the recipients left over, so the first text that is not empty is
        // taken.
        if (text.empty()) message->GetTextMessage(text);
        // If a batch of three misses A and B, the text becomes "A, B". For a single message it
        // stays empty, and ShowError then names nobody.
        if (items.size() > 1) missed += (missed.empty() ? W() : W(L", ")) + message->GetRecipient();
    }
    // The message opens first and the error second, so the error lies on top.
    DoAddMessage(numbers, text);
    ShowError(error, Export, notSaved, missed);
}

void SMSThreadAdapterController::ShowError(Data::DataAdapterError error, Operation failed, bool notSaved,
                                           const W& conversation) {
    Toolkit::smart_ptr<SMSErrorDelegate> delegate(new SMSErrorDelegate(error, failed));
    if (!conversation.empty()) delegate->NameConversation(conversation);
    // One screen at a time: the store's notice, not told yet, joins it.
    if (notSaved && TellStoreFailure()) delegate->AddStoreNotice(StoreProblem());
    {
        Toolkit::MutexLocker lock(m_mutex);
        m_error = delegate;
    }
    delegate->doMakeScreenAndDisplay(nullptr);
}

// The first caller gets true and must then show the notice; later callers get false. Test and set
// share one lock, so two threads cannot both be told to show it.
bool SMSThreadAdapterController::TellStoreFailure() {
    Toolkit::MutexLocker lock(m_mutex);
    if (m_storeFailureTold) return false;
    m_storeFailureTold = true;
    return true;
}

// Only a store that is an SmsAdapterExtender can give a reason. Without an adapter, or with
// another kind of store, the text is empty, and the log line is written all the same.
W SMSThreadAdapterController::StoreProblem() {
    W reason;
    Toolkit::smart_ptr<Messages::PersistentSmsAdapter> adapter = GetAdapter();
    Toolkit::smart_ptr<Messages::SmsAdapter> store =
        adapter.IsValid() ? adapter->GetAdapter() : Toolkit::smart_ptr<Messages::SmsAdapter>();
    if (auto* extender = dynamic_cast<Messages::SmsAdapterExtender*>(store.Get())) reason = extender->GetStoreProblem();
    TK_LOG(0, L"SMSThreadAdapterController: messages cannot be saved on this computer: " << reason);
    return reason;
}

void SMSThreadAdapterController::ShowStoreFailure() {
    if (!TellStoreFailure()) return;
    const W reason = StoreProblem();
    Toolkit::smart_ptr<SMSErrorDelegate> delegate(new SMSErrorDelegate(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, Export, reason));
    {
        Toolkit::MutexLocker lock(m_mutex);
        m_error = delegate;
    }
    delegate->doMakeScreenAndDisplay(nullptr);
}

// SIM and device memory count as one. With 20 of 20 on the SIM and 30 of 100 on the device, 50 of
// 120 are used and nothing is said; at 120 of 120 the error appears. It is shown once, and again
// only after a check has found free space in between.
void SMSThreadAdapterController::CheckMemorySpace() {
    unsigned long long usedSim = 0, maxSim = 0, usedDevice = 0, maxDevice = 0;
    Toolkit::smart_ptr<Messages::PersistentSmsAdapter> adapter = GetAdapter();
    Toolkit::smart_ptr<Messages::SmsAdapter> inner = adapter.IsValid() ? adapter->GetAdapter()
                                                                       : Toolkit::smart_ptr<Messages::SmsAdapter>();
    Toolkit::smart_ptr<Messages::SMSCaps> caps = inner.IsValid() ? inner->GetCaps() : Toolkit::smart_ptr<Messages::SMSCaps>();
    if (caps.IsValid()) {
        caps->GetMemoryCount(Messages::PDU_MEMORY_SIM, usedSim, maxSim);
        caps->GetMemoryCount(Messages::PDU_MEMORY_DEVICE, usedDevice, maxDevice);
    }
    const unsigned long long used = usedSim + usedDevice;
    const unsigned long long maximum = maxSim + maxDevice;
    {
        Toolkit::MutexLocker lock(m_mutex);
        // No known capacity is no full memory.
        if (maximum == 0 || used < maximum) {
            m_memoryFullReported = false;
            return;
        }
        if (m_memoryFullReported) return;
        // Set before the screen opens, so that another message arriving meanwhile does not bring a
        // second one.
        m_memoryFullReported = true;
    }
    ShowError(Data::DATA_ADAPTER_MEMORY_FULL);
}

// An empty slot and one out of range give the same invalid handle, so callers test the result and
// not the number.
ThreadHandle SMSThreadAdapterController::ThreadAt(unsigned int slot) {
    Toolkit::MutexLocker lock(m_mutex);
    return slot < m_threads.size() ? m_threads[slot] : ThreadHandle();
}

size_t SMSThreadAdapterController::MessageCount(unsigned int slot) {
    Toolkit::MutexLocker lock(m_mutex);
    return slot < m_threads.size() && m_threads[slot].IsValid() ? m_threads[slot]->GetMessages().size() : 0;
}

unsigned int SMSThreadAdapterController::UnreadCount(unsigned int slot) {
    Toolkit::MutexLocker lock(m_mutex);
    return slot < m_threads.size() && m_threads[slot].IsValid() ? m_threads[slot]->GetUnreadCount() : 0;
}

Toolkit::smart_ptr<Toolkit::DateTime> SMSThreadAdapterController::LastAck(unsigned int slot) {
    Toolkit::MutexLocker lock(m_mutex);
    return slot < m_threads.size() && m_threads[slot].IsValid() ? m_threads[slot]->GetLastAck()
                                                                 : Toolkit::smart_ptr<Toolkit::DateTime>();
}

unsigned int SMSThreadAdapterController::FindThread(const W& number) {
    Toolkit::MutexLocker lock(m_mutex);
    return FindSlot(number);
}

// Returns the table with its empty slots, so that a position in the copy is still the slot number.
// Handles must be tested before use.
std::vector<ThreadHandle> SMSThreadAdapterController::Threads() {
    Toolkit::MutexLocker lock(m_mutex);
    return m_threads;
}

Toolkit::smart_ptr<EditSMSThreadController> SMSThreadAdapterController::GetEditController() {
    Toolkit::MutexLocker lock(m_mutex);
    return m_edit;
}

Toolkit::smart_ptr<AddNewSMSController> SMSThreadAdapterController::GetNewMessageController() {
    Toolkit::MutexLocker lock(m_mutex);
    return m_newMessage;
}

Toolkit::smart_ptr<DeleteSMSController> SMSThreadAdapterController::GetDeleteController() {
    Toolkit::MutexLocker lock(m_mutex);
    return m_delete;
}

Toolkit::smart_ptr<SMSErrorDelegate> SMSThreadAdapterController::GetErrorDelegate() {
    Toolkit::MutexLocker lock(m_mutex);
    return m_error;
}

}  // namespace UISMS
