/*
 * Runs one open SMS conversation: it gives the screen its rows, queues replies for the base
 * controller's worker and turns what the store reports into row events. SendResponse queues an
 * export; while it runs, OnProgress and OnProgressError note in a tracker which messages went and
 * the first error, and OnOperationDone then settles drafts, failed copies, the result event and
 * the error screen. The rows are read and changed under Lock(), which is the parent list's own
 * mutex when there is such a list. Drafts and failed replies are also shared with that list, so
 * they outlast the controller of a conversation that is left.
 */
#include <algorithm>

#include <wx/event.h>

#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/ControlIds.h"
#include "toolkit/UTF8.h"
#include "Labels.h"
#include "smsui/Controllers.h"
#include "smsui/Controls.h"
#include "textmsg/SmsAdapterExtender.h"
#include "toolkit/Logger.h"

namespace UISMS {

wxDEFINE_EVENT(EVT_SMS_SEND_RESULT, SendResultEvent);

SendResultEvent::SendResultEvent(bool sent, std::weak_ptr<const void> sender)
    : wxCommandEvent(EVT_SMS_SEND_RESULT), m_sender(std::move(sender)) {
    SetInt(sent ? 1 : 0);
}

// The first test matters: two expired tokens both lock to null and would compare equal, so a
// result whose sender is gone would be taken for the asking controller's own.
bool SendResultEvent::From(const std::weak_ptr<const void>& controller) const {
    const std::shared_ptr<const void> sender = m_sender.lock();
    return sender && sender == controller.lock();
}

// A message is known by its object's address, not its content, so two messages with the same text
// are told apart.
void SendTracker::Completed(const SmsHandle& message) {
    if (!message.IsValid()) return;
    Toolkit::MutexLocker lock(m_mutex);
    m_sent.insert(message.Get());
}

// The first error of a batch is kept as its cause; later ones are dropped until Unsent resets it.
void SendTracker::Failed(Data::DataAdapterError error) {
    Toolkit::MutexLocker lock(m_mutex);
    if (m_error == Data::DATA_ADAPTER_OK) m_error = error;
}

// Closes a batch: with A, B and C in it and A and C completed, it returns B, then clears both
// fields for the next one. Invalid handles count neither as sent nor as unsent.
std::vector<SmsHandle> SendTracker::Unsent(const std::vector<SmsHandle>& batch, Data::DataAdapterError& error) {
    std::vector<SmsHandle> unsent;
    Toolkit::MutexLocker lock(m_mutex);
    for (const SmsHandle& message : batch) {
        if (!message.IsValid()) continue;
        if (!m_sent.count(message.Get())) unsent.push_back(message);
    }
    // What another send left here is of no batch any more.
    m_sent.clear();
    // A message can be missing from m_sent with no error noted, and then a communication failure
    // is given. The value is set even when everything went, so it means something only if the
    // returned list is not empty.
    error = m_error == Data::DATA_ADAPTER_OK ? Data::DATA_ADAPTER_COMMUNICATION : m_error;
    m_error = Data::DATA_ADAPTER_OK;
    return unsent;
}

// The caller must hold m_mutex for as long as it uses the iterator. The scan goes through
// SameNumber because one conversation can be asked for in several forms: +33611223344 also finds a
// draft stored under 0611223344.
std::vector<DraftBook::Draft>::iterator DraftBook::Find(unsigned long long modem, const W& number) const {
    for (auto it = m_drafts.begin(); it != m_drafts.end(); ++it)
        if (it->modem == modem && SMSThread::SameNumber(it->number, number)) return it;
    return m_drafts.end();
}

W DraftBook::Get(unsigned long long modem, const W& number) const {
    Toolkit::MutexLocker lock(m_mutex);
    const auto it = Find(modem, number);
    return it == m_drafts.end() ? W() : it->text;
}

// Empty text erases the entry. As PutBack refuses empty text too, no stored draft is empty, and an
// empty result from Get means there is none.
void DraftBook::Set(unsigned long long modem, const W& number, const W& text) {
    Toolkit::MutexLocker lock(m_mutex);
    const auto it = Find(modem, number);
    if (text.empty()) {
        if (it != m_drafts.end()) m_drafts.erase(it);
    } else if (it != m_drafts.end()) {
        it->text = text;
    } else {
        m_drafts.push_back(Draft{modem, number, text});
    }
}

// Unlike Set, this never replaces a draft. The search and the insertion share one lock, so text
// typed meanwhile cannot slip in between and end up beside a second entry for the same
// conversation.
void DraftBook::PutBack(unsigned long long modem, const W& number, const W& text) {
    Toolkit::MutexLocker lock(m_mutex);
    if (text.empty() || Find(modem, number) != m_drafts.end()) return;
    m_drafts.push_back(Draft{modem, number, text});
}

void FailedReplies::Add(const SmsHandle& message) {
    if (!message.IsValid()) return;
    Toolkit::MutexLocker lock(m_mutex);
    m_replies.push_back(message);
}

SmsHandle FailedReplies::Take(const SMSThread& conversation, const W& text) {
    return Take(conversation.GetPhoneNumber(), text);
}

// Hands over the newest failed reply with this text and number and forgets it, so one failed copy
// is claimed by one retry only. An invalid handle means there was none.
SmsHandle FailedReplies::Take(const W& number, const W& text) {
    Toolkit::MutexLocker lock(m_mutex);
    for (auto it = m_replies.rbegin(); it != m_replies.rend(); ++it) {
        W failed;
        (*it)->GetTextMessage(failed);
        if (failed != text || !SMSThread::SameNumber(number, (*it)->GetRecipient())) continue;
        SmsHandle taken = *it;
        // The base of a reverse iterator is one element further on, hence the step before taking
        // it: in {a, b, c}, rbegin() stands for c but its base is end(), while the base of the
        // next one is c itself. The erase ends the use of the iterators, so the function returns
        // at once.
        m_replies.erase(std::next(it).base());
        return taken;
    }
    return SmsHandle();
}

EditSMSThreadController::EditSMSThreadController(const ThreadHandle& conversation, SmsController* parent)
    : SmsController(parent ? parent->GetDevice() : Toolkit::smart_ptr<Devices::Device>(),
                    parent ? parent->GetAdapter() : Toolkit::smart_ptr<Messages::PersistentSmsAdapter>(),
                    L"UISMS::SMSThreadListItemCtrl"),
      m_conversation(conversation),
      m_parent(parent) {
    // Without a list as parent the controller gets a draft book of its own under modem 0, and its
    // drafts go when it does.
    auto* list = dynamic_cast<SMSThreadAdapterController*>(parent);
    m_drafts = list ? list->Drafts() : std::make_shared<DraftBook>();
    m_modem = list ? list->Modem() : 0;
}

W EditSMSThreadController::Draft() const {
    return m_conversation.IsValid() ? m_drafts->Get(m_modem, m_conversation->GetPhoneNumber()) : W();
}

void EditSMSThreadController::KeepDraft(const W& text) {
    if (m_conversation.IsValid()) m_drafts->Set(m_modem, m_conversation->GetPhoneNumber(), text);
}

// The worker has to stop here, while this class's members and overrides still exist; in the base
// destructor it would be too late.
EditSMSThreadController::~EditSMSThreadController() { StopWorker(); }

// The list works on the same conversation object, so both must use one mutex. m_mutex serves only
// a controller that has no list.
Toolkit::Mutex& EditSMSThreadController::Lock() const {
    if (auto* list = dynamic_cast<SMSThreadAdapterController*>(m_parent)) return list->RecordMutex();
    return m_mutex;
}

// The callers here hold Lock(), so row events leave in the order in which the rows changed.
void EditSMSThreadController::PostData(wxEventType type, unsigned int index) {
    UIKit::DataAdapterDataEvent event(type, index);
    DispatchEvent(event);
}

// True also vouches for both handles: OnDataCreated and OnDataRemoved use the conversation without
// testing it again.
bool EditSMSThreadController::Concerns(const SmsHandle& message) const {
    return message.IsValid() && m_conversation.IsValid() && m_conversation->HasEqualPhoneNumber(Correspondent(*message));
}

void EditSMSThreadController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideRight;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UISMS::SMSThreadEditScreen", UIKit::AnimationSlideLeft, this, this);
}

void EditSMSThreadController::doRollback() {
    IDelegate::doRollback();
    SMSThreadAdapterController* list = dynamic_cast<SMSThreadAdapterController*>(m_parent);
    if (!list) return;
    list->DoUpdateThread(m_conversation);
    // Last: it may drop this controller.
    list->ReleaseEditController();
}

unsigned int EditSMSThreadController::getRowCount() {
    Toolkit::MutexLocker lock(Lock());
    return m_conversation.IsValid() ? static_cast<unsigned int>(m_conversation->GetMessages().size()) : 0;
}

// The screen asks for the count and for each row in separate calls, and the lock is free in
// between. The conversation may have shrunk by then, so a row past its end is left as it is.
void EditSMSThreadController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    Toolkit::MutexLocker lock(Lock());
    if (!m_conversation.IsValid() || row >= m_conversation->GetMessages().size()) return;
    SMSThreadListItemCtrl* bubble = dynamic_cast<SMSThreadListItemCtrl*>(&item);
    if (!bubble) {
        TK_LOG(0, L"EditSMSThreadController: the row " << TString<wchar_t>(item.GetName().wc_str())
                                                       << L" is not a message row; left empty");
        return;
    }
    SmsHandle message = m_conversation->MessageAt(row);
    Toolkit::smart_ptr<Toolkit::DateTime> ack;
    // Index 0 also stands for "no message sent": a received one is never marked.
    if (row == m_conversation->GetLastSendMessageIndex() && message.IsValid() && message->GetSender().empty())
        ack = m_conversation->GetLastAck();
    bubble->SetSms(m_conversation->GetDisplayName(), message, ack);
}

void EditSMSThreadController::SendResponse(const W& text) {
    if (!m_conversation.IsValid()) return;
    SmsHandle message = Messages::Sms::Create(m_conversation->GetPhoneNumber(), text, Messages::PDU_MEMORY_NONE, true,
                                              Encoding::MessageClass::NoClass);
    // The text of a reply that failed, sent again: the same message, whose
    // failed copy goes once this one has its own record.
    auto* list = dynamic_cast<SMSThreadAdapterController*>(m_parent);
    Retry retry;
    if (list && list->GetFailedReplies()) retry.failed = list->GetFailedReplies()->Take(*m_conversation, text);
    Toolkit::smart_ptr<Messages::PersistentSmsAdapter> adapter = GetAdapter();
    if (retry.failed.IsValid() && adapter.IsValid()) {
        retry.store = adapter->GetAdapter();
        Toolkit::MutexLocker lock(m_retryMutex);
        // OnDataCreated and OnOperationDone find the entry again by this same message handle.
        m_retries[message] = retry;
    }
    {
        Toolkit::MutexLocker lock(Lock());
        // The last report was for an earlier message; left in place, its date would show on the
        // new reply's row as soon as that is the last one sent.
        m_conversation->SetLastAck(Toolkit::smart_ptr<Toolkit::DateTime>());
    }
    // Emptied before the send, so that a draft found by PutBack afterwards is text typed since.
    KeepDraft(W());
    // The count and the retry entry come before the queueing, because the worker may reach
    // OnOperationDone before AddOperation has returned.
    ++m_inFlight;
    AddOperation(Export, Items{message});
}

void EditSMSThreadController::OnProgressError(Data::DataAdapterError error, Data::DataProgressionState& state,
                                              const SmsHandle& item) {
    Operation running;
    // The computer could not record the reply, sent or refused: told at
    // the send's end, with how it went.
    if (error == Data::DATA_ADAPTER_LOCAL_STORE_FAILED) {
        // Kept apart from m_sends: a reply that went but could not be recorded still counts as
        // sent.
        if (Running(running)) m_storeFailed = true;
        return;
    }
    const bool sending = Running(running) && running == Export;
    if (sending) m_sends.Failed(error);
    // The base call may change the state. Its verdict stands for an error that names no message,
    // but is undone for one that does, so the rest of the batch is still tried.
    const Data::DataProgressionState before = state;
    SmsController::OnProgressError(error, state, item);
    // A message's own refusal ends no batch, this reply's or a new
    // message's whose progress reaches this controller too.
    if (sending && item.IsValid()) state = before;
}

// Foreign messages noted here do no harm: Unsent looks up only its own batch and then clears the
// set.
void EditSMSThreadController::OnProgress(unsigned int first, unsigned int last, unsigned int position,
                                         Data::DataProgressionState& state, const SmsHandle& item) {
    Operation running;
    // Another controller's sends reach every listener of the store too.
    if (state == Data::DATA_PROGRESSION_COMPLETED && Running(running) && running == Export) m_sends.Completed(item);
    SmsController::OnProgress(first, last, position, state, item);
}

void EditSMSThreadController::OnOperationDone(Operation operation, const Items& items) {
    if (operation != Export) return;
    // Counted down last: the list drops a left conversation only once this
    // has run to its end.
    struct Ended {
        std::atomic<int>& count;
        // A destructor does the counting so that the early return after a successful send is
        // covered too.
        ~Ended() { --count; }
    } ended{m_inFlight};
    Data::DataAdapterError error;
    const std::vector<SmsHandle> unsent = m_sends.Unsent(items, error);
    const bool sent = unsent.empty();
    // Back where it was typed before the screen hears of it, whichever
    // conversation the screen shows now.
    if (m_conversation.IsValid())
        for (const SmsHandle& message : unsent) {
            W text;
            message->GetTextMessage(text);
            m_drafts->PutBack(m_modem, m_conversation->GetPhoneNumber(), text);
        }
    SMSThreadAdapterController* list = dynamic_cast<SMSThreadAdapterController*>(m_parent);
    for (const SmsHandle& message : items) {
        if (!message.IsValid()) continue;
        // The entry is copied out and m_retryMutex released before Lock() is taken below.
        // OnDataCreated takes Lock() first and m_retryMutex second, so holding them here in the
        // other order could deadlock.
        Retry retry;
        {
            Toolkit::MutexLocker lock(m_retryMutex);
            auto found = m_retries.find(message);
            if (found != m_retries.end()) {
                retry = found->second;
                m_retries.erase(found);
            }
        }
        const bool failed = std::find(unsent.begin(), unsent.end(), message) != unsent.end();
        // A refused copy of the same text again: it takes the old one's place.
        if (failed && retry.failed.IsValid()) {
            Toolkit::MutexLocker lock(Lock());
            retry.shown = ShownCopy(retry.failed);
            unsigned int index = 0;
            if (retry.shown.IsValid() && m_conversation->ReplaceMessage(retry.shown, message, index))
                PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, index);
        }
        if (retry.failed.IsValid()) RetireFailedCopy(retry);
        // The chain goes on from the newest copy: if A failed and was sent again as B, and B is
        // refused, A is retired and B listed, so the next try claims B.
        if (failed && list && list->GetFailedReplies()) list->GetFailedReplies()->Add(message);
    }
    if (list) list->DoUpdateThread(m_conversation);
    // The token the screen holds for its delegate.
    SendResultEvent result(sent, UIKit::IDelegate::Lifetime());
    DispatchEvent(result);
    // Read and cleared in one step, so a store failure is told with one send only. After a good
    // send it gets its own notice; after a refused one it goes along with the send error below.
    const bool notSaved = m_storeFailed.exchange(false);
    if (sent) {
        if (notSaved && list) list->ShowStoreFailure();
        return;
    }
    if (m_left) {
        TK_LOG(0, L"EditSMSThreadController: a reply of a conversation left meanwhile could not be sent (error "
                      << static_cast<int>(error) << L"); it stays in the conversation, marked as not sent");
        {
            Toolkit::MutexLocker lock(Lock());
            unsigned int index = 0;
            for (const SmsHandle& message : unsent)
                if (m_conversation.IsValid() && message->GetStatus() == Messages::PDU_STORED_UNSENT)
                    m_conversation->AddMessage(message, index);
        }
        if (list) list->DoUpdateThread(m_conversation);
    } else {
        TK_LOG(0, L"EditSMSThreadController: the reply could not be sent (error " << static_cast<int>(error)
                                                                                << L"); its text stays in the field");
    }
    // Shown over whatever the user went to meanwhile: the screen says
    // whose message it was, lest it be taken for the one just sent there.
    W away;
    // The name stays empty while the conversation is on its own screen, and the error then names
    // nobody.
    if (m_left || !m_onScreen->load()) {
        Toolkit::MutexLocker lock(Lock());
        if (m_conversation.IsValid()) away = m_conversation->GetDisplayName();
    }
    if (list) list->ShowError(error, Export, notSaved, away);
}

void EditSMSThreadController::doDeleteItemFromRowIndex(unsigned int row) {
    Toolkit::smart_ptr<DeleteSMSController> confirm;
    {
        Toolkit::MutexLocker lock(Lock());
        if (!m_conversation.IsValid()) return;
        SmsHandle message = m_conversation->MessageAt(row);
        if (!message.IsValid()) return;
        confirm = new DeleteSMSController(Str("LB_SMS_TITLE"), Str("LB_SMS_DELETE_ONE_MESSAGE"),
                                          std::vector<SmsHandle>{message}, this);
        m_delete = confirm;
    }
    // Shown after the lock is released; the local handle keeps the controller alive even if
    // another deletion replaces m_delete meanwhile.
    confirm->doMakeScreenAndDisplay(nullptr);
}

Toolkit::smart_ptr<DeleteSMSController> EditSMSThreadController::GetDeleteController() {
    Toolkit::MutexLocker lock(Lock());
    return m_delete;
}

// The caller holds Lock(). The failed copy is either the very object in the conversation or, once
// the store has been read again, another object with the same local record. The second match is
// limited to PDU_MEMORY_NONE, the memory SendResponse gives its replies.
SmsHandle EditSMSThreadController::ShownCopy(const SmsHandle& failed) const {
    if (!failed.IsValid() || !m_conversation.IsValid()) return SmsHandle();
    for (const SmsHandle& message : m_conversation->GetMessages()) {
        if (!message.IsValid()) continue;
        if (message.Get() == failed.Get()) return message;
        if (message->GetMemory() == Messages::PDU_MEMORY_NONE &&
            Messages::SmsAdapterExtender::SameLocalRecord(*message, *failed))
            return message;
    }
    return SmsHandle();
}

// The copy found in the conversation is preferred to the one remembered from the failed send. A
// store that is no SmsAdapterExtender is left alone.
void RetireFailedCopy(const RetriedCopy& retry) {
    const SmsHandle copy = retry.shown.IsValid() ? retry.shown : retry.failed;
    if (auto* extender = dynamic_cast<Messages::SmsAdapterExtender*>(retry.store.Get()))
        extender->RemoveLocalMessage(copy);
}

void EditSMSThreadController::OnDataCreated(SmsHandle message) {
    {
        Toolkit::MutexLocker lock(Lock());
        if (!Concerns(message)) return;
        unsigned int index = 0;
        Retry* retry = nullptr;
        // Held to the end of the block because retry points into the map, and OnOperationDone
        // erases entries from it.
        Toolkit::MutexLocker retries(m_retryMutex);
        auto found = m_retries.find(message);
        if (found != m_retries.end()) retry = &found->second;
        // A failed reply sent again: the sent one takes the failed copy's place.
        if (retry && !retry->shown.IsValid()) retry->shown = ShownCopy(retry->failed);
        if (retry && retry->shown.IsValid() && m_conversation->ReplaceMessage(retry->shown, message, index))
            PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, index);
        else if (m_conversation->AddMessage(message, index))
            PostData(UIKit::DataAdapterEvent::EVT_DATA_ADD, index);
        else
            PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, index);
    }
    SMSThreadAdapterController* list = dynamic_cast<SMSThreadAdapterController*>(m_parent);
    if (!list) return;
    // A conversation left while its reply goes is read no more: what arrives
    // stays unread; the reply that went shows on its row.
    if (m_left)
        list->DoUpdateThread(m_conversation);
    else
        list->DoMakeThreadRead(m_conversation);
}

void EditSMSThreadController::OnDataRemoved(SmsHandle message) {
    bool emptied = false;
    {
        Toolkit::MutexLocker lock(Lock());
        if (!Concerns(message)) return;
        // Asked before the removal, after which the message has no index. 0xFFFFFFFF means it had
        // no row here, so no row event is sent.
        const unsigned int index = m_conversation->GetMessageIndex(message);
        m_conversation->RemoveMessage(message);
        if (index != 0xFFFFFFFFu) PostData(UIKit::DataAdapterEvent::EVT_DATA_REMOVE, index);
        emptied = m_conversation->GetMessages().empty();
    }
    if (!emptied) return;
    // The last message is gone: the parent hears of it first, then a Cancel click made here takes
    // the screen back. Both happen with the lock released.
    if (m_parent) m_parent->OnDataRemoved(message);
    wxCommandEvent back(wxEVT_COMMAND_BUTTON_CLICKED, UIKit::ID_CANCEL);
    DispatchEvent(back);
}

void EditSMSThreadController::OnDataUpdated(SmsHandle first, SmsHandle second) {
    Toolkit::MutexLocker lock(Lock());
    // The old version decides whether the change belongs to this conversation; the new one is what
    // goes in.
    if (!second.IsValid() || !m_conversation.IsValid() || !Concerns(first)) return;
    unsigned int index = 0;
    m_conversation->AddMessage(second, index);
    PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, index);
}

void EditSMSThreadController::OnSmsAckReceived(Toolkit::smart_ptr<Messages::SmsAck> report) {
    Toolkit::MutexLocker lock(Lock());
    if (!report.IsValid() || !m_conversation.IsValid() ||
        !m_conversation->HasEqualPhoneNumber(report->GetRecipient()))
        return;
    // The date is kept on the conversation, not on a message, and decorateItemAtRowIndex shows it
    // on the last sent row, so that row is the one to refresh.
    m_conversation->SetLastAck(report->GetReceivedDate());
    PostData(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, m_conversation->GetLastSendMessageIndex());
}

}  // namespace UISMS
