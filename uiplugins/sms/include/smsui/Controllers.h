#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "handset/DeviceEvent.h"
#include "phonebook/PersistentContactAdapter.h"
#include "skinui/ControlIds.h"
#include "skinui/DataAdapterController.h"
#include "skinui/EventDispatcher.h"
#include "skinui/IDelegate.h"
#include "skinui/IState.h"
#include "skinui/ListCtrlDelegate.h"
#include "smsui/SMSThread.h"
#include "textmsg/PersistentSmsAdapters.h"
#include "toolkit/Mutex.h"


namespace UISMS {

using W = TString<wchar_t>;
using SmsController = UIKit::DataAdapterController<Messages::PersistentSmsAdapter, Messages::Sms>;
using SmsHandle = Toolkit::smart_ptr<Messages::Sms>;
using ThreadHandle = Toolkit::smart_ptr<SMSThread>;

const unsigned int c_firstRowId = UIKit::ID_FIRST_ROW;
const unsigned int c_noSlot = 0xFFFFFFFFu;

class AddNewSMSController;
class DeleteSMSController;
class EditSMSThreadController;
class SMSErrorDelegate;

// Posted to a controller's windows once a send it queued is over: the
// event's int is 1 when every message of it went, else 0. It names its
// controller by the controller's lifetime token: a freed controller's
// address may be the next one's, its token never is.
class SendResultEvent : public wxCommandEvent {
public:
    SendResultEvent(bool sent, std::weak_ptr<const void> sender);
    wxEvent* Clone() const override { return new SendResultEvent(*this); }
    // Whether the send was queued by the controller of that token, which
    // still lives.
    bool From(const std::weak_ptr<const void>& controller) const;

private:
    std::weak_ptr<const void> m_sender;
};
wxDECLARE_EVENT(EVT_SMS_SEND_RESULT, SendResultEvent);

// Which messages of a send the store reported as gone; told from the store's
// progress, read once the send is over. Its lock is taken last.
class SendTracker {
public:
    void Completed(const SmsHandle& message);
    // The first error reported during the send is the one shown.
    void Failed(Data::DataAdapterError error);
    // The messages of `batch` not reported, and forgets the batch; `error`
    // is the first one reported, else a communication error.
    std::vector<SmsHandle> Unsent(const std::vector<SmsHandle>& batch, Data::DataAdapterError& error);

private:
    Toolkit::Mutex m_mutex;
    std::set<const Messages::Sms*> m_sent;
    Data::DataAdapterError m_error = Data::DATA_ADAPTER_OK;
};

// The replies typed and not sent, one per modem and conversation, kept in
// memory while the program runs: a conversation opens with its own, and a
// reply that could not be sent goes back to its own. Numbers match as the
// conversations group them. Its lock is a leaf.
class DraftBook {
public:
    W Get(unsigned long long modem, const W& number) const;
    // An empty text drops the draft.
    void Set(unsigned long long modem, const W& number, const W& text);
    // A reply's text back from a failed send; a draft typed meanwhile stays
    // (the reply is then in the conversation, marked as not sent).
    void PutBack(unsigned long long modem, const W& number, const W& text);

private:
    struct Draft {
        unsigned long long modem;
        W number;
        W text;
    };
    std::vector<Draft>::iterator Find(unsigned long long modem, const W& number) const;

    mutable Toolkit::Mutex m_mutex;
    mutable std::vector<Draft> m_drafts;
};

// The messages of one device that the modem did not take (replies and new
// messages), while the dashboard runs: their text sent again to their number
// retires the failed copy, so that a message shows once. The device's successive conversation lists
// share it (a replug makes a new list, and reads the failed copies again
// from the local store). Its lock is a leaf.
class FailedReplies {
public:
    void Add(const SmsHandle& message);
    // The newest failed reply to that conversation with that text, taken out:
    // the send of that text is its retry.
    SmsHandle Take(const SMSThread& conversation, const W& text);
    // The same for a new message to that number.
    SmsHandle Take(const W& number, const W& text);

private:
    Toolkit::Mutex m_mutex;
    std::vector<SmsHandle> m_replies;
};

// A send of the text of a failed message, again to its number: the failed
// copy (as it failed, or as read back from the store after a replug), the
// conversation's own object for it once found, and the store that keeps it
// (held from the send on: the device may go meanwhile).
struct RetriedCopy {
    SmsHandle failed;
    SmsHandle shown;
    Toolkit::smart_ptr<Messages::SmsAdapter> store;
};
// The failed copy leaves the store and, through its removal, the cached
// messages; called outside the conversations' lock.
void RetireFailedCopy(const RetriedCopy& retry);

// Orders messages by object. A map keyed by handles keeps each message of an
// entry alive: a send that never reports its end leaves its entry, and no
// later message can be made at its address and be taken for it.
struct ByMessage {
    bool operator()(const SmsHandle& a, const SmsHandle& b) const {
        return std::less<const Messages::Sms*>()(a.Get(), b.Get());
    }
};
using Retries = std::map<SmsHandle, RetriedCopy, ByMessage>;

// Registers a record controller with the three listener lists of a device's
// store (changes, progress, arriving messages), or removes it.
void AttachToAdapter(const Toolkit::smart_ptr<SmsController>& controller,
                     const Toolkit::smart_ptr<Messages::SmsEvent>& events, bool attach);

// The conversation list of one device.
class SMSThreadAdapterController : public SmsController, public Messages::SmsEvent {
public:
    SMSThreadAdapterController(Toolkit::smart_ptr<Devices::Device> device,
                               Toolkit::smart_ptr<Messages::PersistentSmsAdapter> adapter, const W& rowTemplate);
    ~SMSThreadAdapterController() override;

    // The handle the main-state controller keeps; the controller hands it to
    // the conversation view it opens, which registers with the same store.
    void SetSelf(const Toolkit::smart_ptr<SmsController>& self) { m_self = self.Get(); }
    // The plug-in's drafts, shared by the lists of every modem; set before
    // the list is used. A list alone keeps its own.
    void SetDrafts(const std::shared_ptr<DraftBook>& drafts) { m_drafts = drafts; }
    const std::shared_ptr<DraftBook>& Drafts() const { return m_drafts; }
    // The modem the drafts of this list are kept under.
    unsigned long long Modem() const;

    void doFlush() override {}
    void doRollback() override {}
    void applyMultiSelection() override;
    bool shouldRefresh() override;
    void Synchronize() override;
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doAddItem() override;
    void doEditItemFromRowIndex(unsigned int slot) override;
    void doDeleteItemFromRowIndex(unsigned int slot) override;
    void OnProgressError(Data::DataAdapterError error, Data::DataProgressionState& state,
                         const SmsHandle& item) override;
    void OnProgress(unsigned int first, unsigned int last, unsigned int position, Data::DataProgressionState& state,
                    const SmsHandle& item) override;
    virtual void CheckMemorySpace();
    // The error screen over the current one, for the operation that failed.
    // With `notSaved`, a send whose messages the computer could not record
    // either: the screen also says so, unless the device's notice was shown.
    // With `conversation`, the send was of that conversation while it was
    // not on screen, or of a new message that missed these numbers: the
    // screen names it.
    void ShowError(Data::DataAdapterError error, Operation failed = Export, bool notSaved = false,
                   const W& conversation = W());
    // Once per device: its messages cannot be saved on this computer (they
    // are kept until the store can be written).
    void ShowStoreFailure();
    unsigned int getRowCount() override;
    void doSelectedIndex(unsigned int slot) override;
    void OnDataCreated(SmsHandle message) override;
    void OnDataRemoved(SmsHandle message) override;
    void OnDataUpdated(SmsHandle first, SmsHandle second) override;
    void OnSmsReceived(SmsHandle) override {}
    void OnSmsAckReceived(Toolkit::smart_ptr<Messages::SmsAck> report) override;

    // The new-message screen, with these recipients and this text.
    void DoAddMessage(const std::vector<W>& numbers, const W& text = W());
    // Sends a new message; one whose text failed before to that number
    // takes the failed copy's place.
    void SendNewMessage(const Items& messages);
    void DoUpdateThread(const ThreadHandle& record);
    // Every conversation's contact looked up again, for the phonebook changes
    // made while the list was out of view (a contact added, renamed or
    // deleted); the rows that changed are told.
    void RefreshContacts();
    void DoMakeThreadRead(unsigned int slot);
    void DoMakeThreadRead(const ThreadHandle& record);
    void ReleaseEditController();

    // Guards the conversations, which the open conversation's controller
    // shares: it takes this lock too.
    Toolkit::Mutex& RecordMutex() const { return m_mutex; }

    // The device's failed replies, kept across its lists by the plug-in.
    const std::shared_ptr<FailedReplies>& GetFailedReplies() const { return m_failed; }
    void ShareFailedReplies(const std::shared_ptr<FailedReplies>& failed) { m_failed = failed; }

    // For the screens and the tests; the counts are read under the lock.
    ThreadHandle ThreadAt(unsigned int slot);
    size_t MessageCount(unsigned int slot);
    unsigned int UnreadCount(unsigned int slot);
    Toolkit::smart_ptr<Toolkit::DateTime> LastAck(unsigned int slot);
    unsigned int FindThread(const W& number);
    std::vector<ThreadHandle> Threads();
    Toolkit::smart_ptr<EditSMSThreadController> GetEditController();
    Toolkit::smart_ptr<AddNewSMSController> GetNewMessageController();
    Toolkit::smart_ptr<DeleteSMSController> GetDeleteController();
    Toolkit::smart_ptr<SMSErrorDelegate> GetErrorDelegate();

protected:
    // The read marks waiting, then the queue; the job holds neither the
    // controller nor its window.
    std::function<void()> DetachedWork() override;
    // A new message that did not reach every recipient opens again with the
    // recipients it missed and its text, under the error screen.
    void OnOperationDone(Operation operation, const Items& items) override;

private:
    // Whether the store's notice is still to be told, and now counts as told.
    bool TellStoreFailure();
    // Why the store cannot be written, logged.
    W StoreProblem();
    unsigned int FindSlot(const W& number) const;
    unsigned int CreateThread(const W& number);
    void LookUpContact(const ThreadHandle& record);
    unsigned int SlotOf(const ThreadHandle& record) const;
    void PostData(wxEventType type, unsigned int index);
    void PostStatus();

    Toolkit::smart_ptr<AddNewSMSController> m_newMessage;
    Toolkit::smart_ptr<DeleteSMSController> m_delete;
    Toolkit::smart_ptr<EditSMSThreadController> m_edit;
    // Conversations left while a reply of theirs was still on its way: kept,
    // and listening to the store, until the reply's end has been handled
    // (the reply joins the conversation, sent or marked unsent). Dropped at
    // the next release on the GUI thread, never from their own worker.
    std::vector<Toolkit::smart_ptr<EditSMSThreadController>> m_leaving;
    Toolkit::smart_ptr<SMSErrorDelegate> m_error;
    // Lock order: the SMS store's lock (its callbacks), this one, then the
    // contacts registry's and a contact store's (the lookups).
    mutable Toolkit::Mutex m_mutex;
    std::vector<ThreadHandle> m_threads;
    bool m_refreshPending = false;
    bool m_memoryFullReported = false;
    bool m_storeFailureTold = false;
    // A send of this list's could not be recorded: told at its end, with
    // its own outcome on the same screen.
    std::atomic<bool> m_storeFailed{false};
    SmsController* m_self = nullptr;
    SendTracker m_sends;
    std::shared_ptr<DraftBook> m_drafts = std::make_shared<DraftBook>();
    // Read marks waiting for the worker: the store is written off the GUI
    // thread and outside m_mutex (its listeners take m_mutex in turn). Its
    // lock is a leaf.
    struct PendingReads {
        Toolkit::Mutex mutex;
        Data::IDataAdapter<Messages::Sms>::UpdateList pairs;
    };
    std::shared_ptr<PendingReads> m_reads = std::make_shared<PendingReads>();
    std::shared_ptr<FailedReplies> m_failed = std::make_shared<FailedReplies>();
    // New messages on their way that send a failed one again, by message; a
    // leaf lock.
    Toolkit::Mutex m_retryMutex;
    Retries m_retries;
};

// The open conversation.
class EditSMSThreadController : public SmsController, public Messages::SmsEvent {
public:
    EditSMSThreadController(const ThreadHandle& conversation, SmsController* parent);
    ~EditSMSThreadController() override;

    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool shouldRefresh() override { return true; }
    void Synchronize() override {}
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doAddItem() override {}
    void doEditItemFromRowIndex(unsigned int) override {}
    void doDeleteItemFromRowIndex(unsigned int row) override;
    unsigned int getRowCount() override;
    void OnDataCreated(SmsHandle message) override;
    void OnDataRemoved(SmsHandle message) override;
    void OnDataUpdated(SmsHandle first, SmsHandle second) override;
    void OnSmsReceived(SmsHandle) override {}
    void OnSmsAckReceived(Toolkit::smart_ptr<Messages::SmsAck> report) override;
    void OnProgressError(Data::DataAdapterError error, Data::DataProgressionState& state,
                         const SmsHandle& item) override;
    void OnProgress(unsigned int first, unsigned int last, unsigned int position, Data::DataProgressionState& state,
                    const SmsHandle& item) override;

    // Queues the reply; EVT_SMS_SEND_RESULT tells the screen how it went,
    // and a failure shows the error screen.
    // The text leaves the conversation's draft for the send; it comes back
    // there when the send fails.
    void SendResponse(const W& text);
    ThreadHandle GetConversation() const { return m_conversation; }
    // The reply typed in this conversation and not sent.
    W Draft() const;
    void KeepDraft(const W& text);
    Toolkit::smart_ptr<DeleteSMSController> GetDeleteController();
    // Whether a reply handed to SendResponse has not ended yet.
    bool HasSendInFlight() const { return m_inFlight.load() > 0; }
    // The conversation was left while a reply was on its way: no screen
    // waits for its end any more, so a reply the modem did not take joins the
    // conversation marked as not sent, where its text can be read again.
    void SetLeft() { m_left = true; }
    // Set while the conversation's screen shows this conversation: a send
    // that fails while it does not is told with the conversation's name.
    // Shared: the screen clears it when it hides, whether this controller
    // is still there or not.
    const std::shared_ptr<std::atomic<bool>>& OnScreen() const { return m_onScreen; }

protected:
    void OnOperationDone(Operation operation, const Items& items) override;

private:
    using Retry = RetriedCopy;
    // The conversation's object for the failed copy; under Lock().
    SmsHandle ShownCopy(const SmsHandle& failed) const;
    bool Concerns(const SmsHandle& message) const;
    void PostData(wxEventType type, unsigned int index);
    // The conversation list's lock when it opened this one (the record is
    // shared), else this controller's own.
    Toolkit::Mutex& Lock() const;

    mutable Toolkit::Mutex m_mutex;
    Toolkit::smart_ptr<DeleteSMSController> m_delete;
    ThreadHandle m_conversation;
    SmsController* m_parent;
    std::shared_ptr<DraftBook> m_drafts;
    unsigned long long m_modem = 0;
    SendTracker m_sends;
    std::atomic<int> m_inFlight{0};
    std::atomic<bool> m_left{false};
    std::shared_ptr<std::atomic<bool>> m_onScreen = std::make_shared<std::atomic<bool>>(false);
    // The store could not record a reply, sent or refused.
    std::atomic<bool> m_storeFailed{false};
    // Replies on their way that send a failed one again, by reply; a leaf lock.
    Toolkit::Mutex m_retryMutex;
    Retries m_retries;
};

// The new-message screen's delegate.
class AddNewSMSController : public UIKit::IDelegate {
public:
    using Recipient = std::pair<W, W>;  // label, number

    explicit AddNewSMSController(SmsController* parent) : m_parent(parent) {}
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;

    void AddRecipient(const W& label, const W& number);
    void RemoveRecipient(const W& number);
    std::vector<Recipient> GetRecipients() const;
    void ResetRecipients();
    void SetMessage(const W& text) { m_message = text; }
    const W& GetMessage() const { return m_message; }
    // A text the screen puts in its message field when it shows (a message
    // that could not be sent, opened again); handed over once.
    void SetDraft(const W& text) { m_draft = text; }
    W TakeDraft() {
        W text;
        text.swap(m_draft);
        return text;
    }

private:
    std::vector<Recipient> m_recipients;
    W m_message;
    W m_draft;
    SmsController* m_parent;
};

// The contact picker's delegate and data source: one row per number.
class PickContactController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    explicit PickContactController(AddNewSMSController* owner);

    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool shouldDoMultiSelection() override { return true; }
    bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending) override;
    virtual void Synchronize();
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_labels.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;
    void doDeselectedIndex(unsigned int row) override;

    void MergeContactsFromAdapter(Toolkit::smart_ptr<Contacts::PersistentContactAdapter> adapter);
    const std::vector<W>& Labels() const { return m_labels; }

private:
    void Row(unsigned int row, W& label, W& number) const;

    std::map<W, W> m_numbers;
    std::vector<W> m_labels;
    AddNewSMSController* m_owner;
};

// Asks before messages are deleted.
class DeleteSMSController : public UIKit::IDelegate {
public:
    DeleteSMSController(const W& title, const W& question, const std::vector<SmsHandle>& messages,
                        SmsController* owner);
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    const std::vector<SmsHandle>& Messages() const { return m_messages; }

private:
    std::vector<SmsHandle> m_messages;
    SmsController* m_owner;
};

// A failed send, deletion or watch for new messages, or a full message
// memory: the screen names what failed.
class SMSErrorDelegate : public UIKit::IDelegate {
public:
    // For a local store that could not be written, `reason` says why.
    explicit SMSErrorDelegate(Data::DataAdapterError error, SmsController::Operation failed = SmsController::Export,
                              const W& reason = W());
    // The local store's notice, told after what failed: one screen says both.
    void AddStoreNotice(const W& reason);
    // The failed send was of that conversation (its contact's name or its
    // number), which the user no longer sees: the screen names it.
    void NameConversation(const W& name);
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    Data::DataAdapterError Error() const { return m_error; }

private:
    Data::DataAdapterError m_error;
};

// Keeps one conversation list per device that has an SMS store.
class MainStateController : public Devices::DeviceEvent, public UIKit::EventDispatcher {
public:
    static void CreateInstance();
    static void ReleaseInstance();
    static Toolkit::smart_ptr<MainStateController> GetInstance();

    void OnDeviceFound(Devices::Device& device) override;
    void OnDeviceLost(Devices::Device& device) override;
    void OnDeviceUpdated(Devices::Device& device) override;
    void OnDeviceInitCompleted(Devices::Device&) override {}
    void Start() override;
    void Stop() override;

    Toolkit::smart_ptr<SmsController> GetController(Toolkit::smart_ptr<Devices::Device> device);
    void CreateController(Toolkit::smart_ptr<Devices::Device> device);
    void RemoveController(Toolkit::smart_ptr<Devices::Device> device);
    const std::shared_ptr<DraftBook>& Drafts() const { return m_drafts; }

private:
    static Toolkit::smart_ptr<Devices::Device> Fresh(const Devices::Device& device);

    std::list<std::pair<unsigned long long, Toolkit::smart_ptr<SmsController>>> m_controllers;
    // Outlives a modem's list: an unplugged modem finds its drafts again.
    std::shared_ptr<DraftBook> m_drafts = std::make_shared<DraftBook>();
    // Each device's failed replies, for its lists to come (under m_mutex).
    std::map<unsigned long long, std::shared_ptr<FailedReplies>> m_failedReplies;
    Toolkit::Mutex m_mutex;
    static Toolkit::smart_ptr<MainStateController> s_pInstance;
};

// The plug-in's state in the "SMS" sequence.
class MainState : public UIKit::IState {
public:
    MainState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
    Toolkit::smart_ptr<SmsController> Controller() const { return m_controller; }

private:
    Toolkit::smart_ptr<SmsController> m_controller;
};

class TActivateMainState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

}  // namespace UISMS
