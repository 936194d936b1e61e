// The conversation controllers against the real SMS store over the simulated
// modem: grouping, arrivals, marking read, replies with their delivery
// reports, new messages, deletion and the memory-full warning.
#include <pthread.h>
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "SmsAtFixture.h"
#include "skinui/Runner.h"
#include "smsui/Controllers.h"
#include "textmsg/PersistentSmsAdapters.h"
#include "textmsg/SmsAdapterExtender.h"

// A freed object's place made the next object's at will, for the faults of a
// key that holds an address and not its object: every allocation of this
// program is the C library's, but for the one block a test watches (see
// AddressReuse below).
namespace Reuse {
std::atomic<size_t> g_size{0};
std::atomic<bool> g_watchNext{false};
std::atomic<void*> g_watched{nullptr};
std::atomic<void*> g_kept{nullptr};
std::atomic<bool> g_offered{false};
std::atomic<bool> g_handedOut{false};
pthread_t g_thread;

void* Allocate(std::size_t size) {
    const bool ours = size != 0 && size == g_size.load() && pthread_equal(pthread_self(), g_thread);
    if (ours && g_offered.exchange(false))
        if (void* kept = g_kept.exchange(nullptr)) {
            g_handedOut = true;
            return kept;
        }
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    if (ours && g_watchNext.exchange(false)) g_watched.store(block);
    return block;
}

void Free(void* block) {
    void* watched = g_watched.load();
    if (block && block == watched && g_watched.compare_exchange_strong(watched, nullptr)) {
        g_kept.store(block);
        return;
    }
    std::free(block);
}
}  // namespace Reuse

void* operator new(std::size_t size) { return Reuse::Allocate(size); }
void* operator new[](std::size_t size) { return Reuse::Allocate(size); }
void operator delete(void* block) noexcept { Reuse::Free(block); }
void operator delete[](void* block) noexcept { Reuse::Free(block); }
void operator delete(void* block, std::size_t) noexcept { Reuse::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Reuse::Free(block); }

namespace {

using namespace UISMS;
using SmsTest::Text;

// The next block of `size` bytes this thread allocates is watched; once it
// is freed, Offer makes it the next block of that size this thread
// allocates: a new object where the freed one was.
class AddressReuse {
public:
    explicit AddressReuse(size_t size) {
        Reuse::g_handedOut = false;
        Reuse::g_thread = pthread_self();
        Reuse::g_watchNext = true;
        Reuse::g_size = size;
    }
    ~AddressReuse() {
        Reuse::g_size = 0;
        Reuse::g_watchNext = false;
        Reuse::g_offered = false;
        Reuse::g_watched = nullptr;
        std::free(Reuse::g_kept.exchange(nullptr));
    }
    void Offer() { Reuse::g_offered = true; }
    // Whether an object was made where the watched one was.
    static bool Reused() { return Reuse::g_handedOut.load(); }
};

// Every event a controller posts, in order, once delivered.
class Sink : public wxEvtHandler {
public:
    Sink() {
        using E = UIKit::DataAdapterEvent;
        Bind(E::EVT_DATA_ADD, [this](UIKit::DataAdapterDataEvent& e) { Add("add " + std::to_string(e.Index())); });
        Bind(E::EVT_DATA_REMOVE,
             [this](UIKit::DataAdapterDataEvent& e) { Add("remove " + std::to_string(e.Index())); });
        Bind(E::EVT_DATA_UPDATE,
             [this](UIKit::DataAdapterDataEvent& e) { Add("update " + std::to_string(e.Index())); });
        Bind(E::EVT_STATUS_CHANGED, [this](UIKit::DataAdapterStatusEvent&) { Add("status"); });
        Bind(E::EVT_CONTROLER_CHANGED, [this](UIKit::DataAdapterStatusEvent&) { Add("controller"); });
        Bind(E::EVT_WORKING_PROGRESS_ERROR,
             [this](UIKit::DataAdapterProgressEvent& e) { Add("error " + std::to_string(e.Fourth())); });
        Bind(wxEVT_COMMAND_BUTTON_CLICKED, [this](wxCommandEvent& e) { Add("button " + std::to_string(e.GetId())); });
        Bind(EVT_SMS_SEND_RESULT, [this](wxCommandEvent& e) { Add("sent " + std::to_string(e.GetInt())); });
    }
    size_t Count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }
    void Clear() { events.clear(); }
    std::vector<std::string> events;

private:
    void Add(const std::string& e) { events.push_back(e); }
};

void Drain() {
    if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
}

class SmsControllers : public SmsAtTest::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_store = Toolkit::smart_ptr<Messages::SmsAdapter>();  // the registry makes its own
        Messages::PersistentSmsAdapters::CreateInstance();
        MainStateController::CreateInstance();
        Main()->AddListener(&m_mainSink);
        BeforeController();
        Main()->CreateController(m_device);
        m_list = Main()->GetController(m_device).DynamicCast<SMSThreadAdapterController>();
        ASSERT_TRUE(m_list.IsValid());
        m_list->AddListener(&m_sink);
    }
    void TearDown() override {
        if (m_list.IsValid()) m_list->RemoveListener(&m_sink);
        if (Main().IsValid()) {
            Main()->RemoveListener(&m_mainSink);
            Main()->Stop();
        }
        if (m_list.IsValid()) m_list->StopWorker();
        m_list = Toolkit::smart_ptr<SMSThreadAdapterController>();
        MainStateController::ReleaseInstance();
        Messages::PersistentSmsAdapters::ReleaseInstance();
        Fixture::TearDown();
    }

    virtual void BeforeController() {}
    static Toolkit::smart_ptr<MainStateController> Main() { return MainStateController::GetInstance(); }
    Toolkit::smart_ptr<Messages::PersistentSmsAdapter> Store() { return m_list->GetAdapter(); }

    bool WaitFor(const std::function<bool()>& condition, int seconds = 30) {
        return TestSupport::WaitFor(
            [&] {
                Drain();
                return condition();
            },
            std::chrono::seconds(seconds));
    }
    bool WaitForEvent(Sink& sink, const std::string& event) {
        return WaitFor([&] { return sink.Count(event) > 0; });
    }
    // The conversation with `number`, opened from the list.
    Toolkit::smart_ptr<EditSMSThreadController> Open(const W& number) {
        m_list->doEditItemFromRowIndex(m_list->FindThread(number));
        return m_list->GetEditController();
    }
    // The local store's side, whose file a test can take away.
    Messages::SmsAdapterExtender* Extender() {
        return dynamic_cast<Messages::SmsAdapterExtender*>(Store()->GetAdapter().Get());
    }
    ThreadHandle ThreadOf(const wchar_t* number) {
        unsigned int slot = m_list->FindThread(number);
        return slot == c_noSlot ? ThreadHandle() : m_list->ThreadAt(slot);
    }

    wxInitializer m_wx;
    Sink m_sink, m_mainSink;
    Toolkit::smart_ptr<SMSThreadAdapterController> m_list;
};

TEST_F(SmsControllers, OneControllerPerDeviceAndItsChangesAnnounced) {
    ASSERT_TRUE(WaitForEvent(m_mainSink, "controller"));
    Main()->CreateController(m_device);
    EXPECT_EQ(m_list.Get(), Main()->GetController(m_device).Get());
    Drain();
    EXPECT_EQ(1u, m_mainSink.Count("controller"));

    Toolkit::smart_ptr<Devices::Device> other(new Devices::Device(L"ACME", L"UM3G", 111111111111111ULL, m_parameters));
    Main()->RemoveController(other);
    Drain();
    EXPECT_EQ(1u, m_mainSink.Count("controller"));

    Main()->RemoveController(m_device);
    EXPECT_FALSE(Main()->GetController(m_device).IsValid());
    ASSERT_TRUE(WaitFor([&] { return m_mainSink.Count("controller") == 2; }));
}

TEST_F(SmsControllers, MessagesGroupByCorrespondentWhateverTheNumberForm) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33612345678", "international"), 0);
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33699999999", "someone else"), 0);
    m_list->Synchronize();
    EXPECT_TRUE(m_list->IsSynchronized());
    EXPECT_TRUE(m_list->shouldRefresh());
    EXPECT_FALSE(m_list->shouldRefresh());
    EXPECT_EQ(2u, m_list->getRowCount());
    // The same store read again brings nothing new: the rows stand.
    m_list->Synchronize();
    EXPECT_FALSE(m_list->shouldRefresh());
    EXPECT_EQ(2u, m_list->getRowCount());

    // A new message written to the national form joins the same conversation.
    Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(m_list.Get()));
    writer->AddRecipient(L"0612345678", L"0612345678");
    writer->SetMessage(L"national");
    writer->doFlush();
    ThreadHandle thread = ThreadOf(L"+33612345678");
    ASSERT_TRUE(thread.IsValid());
    ASSERT_TRUE(WaitFor([&] { return m_list->MessageCount(m_list->FindThread(L"0612345678")) == 2; }));
    EXPECT_EQ(W(L"+33612345678"), thread->GetPhoneNumber());
    EXPECT_EQ(2u, m_list->getRowCount());
    ASSERT_EQ(1u, m_sim->Sent().size());
    EXPECT_EQ("0612345678", m_sim->Sent()[0].number);
    EXPECT_EQ("national", m_sim->Sent()[0].text);
}

TEST_F(SmsControllers, AnArrivingMessageIsUnreadUntilItsConversationIsOpened) {
    m_list->Synchronize();
    EXPECT_FALSE(m_list->IsSynchronized()) << "no message: the list reads again next time";
    // The store watches for new messages once the begin operation has run.
    ASSERT_TRUE(WaitFor([&] {
        return m_sim->Get("cnmi").find('2') != std::string::npos;
    })) << m_sim->Get("cnmi");
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33611111111", "ping"), 0);
    ASSERT_TRUE(WaitForEvent(m_sink, "add 0"));
    EXPECT_EQ(1u, Store()->GetCountOfStatus(Messages::PDU_RECEIVED_UNREAD));
    EXPECT_EQ(1u, m_list->UnreadCount(0));

    m_sink.Clear();
    m_list->doSelectedIndex(0);
    ASSERT_TRUE(m_list->GetEditController().IsValid());
    EXPECT_EQ(m_list->ThreadAt(0).Get(), m_list->GetEditController()->GetConversation().Get());
    // Marked read at once in memory; the modem's copy is written by the worker.
    EXPECT_EQ(0u, m_list->UnreadCount(0));
    ASSERT_TRUE(WaitFor([&] { return Store()->GetCountOfStatus(Messages::PDU_RECEIVED_UNREAD) == 0; }));
    EXPECT_TRUE(WaitForEvent(m_sink, "update 0"));
    EXPECT_GT(m_sink.Count("status"), 0u);

    // A message of the open conversation arrives read.
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33611111111", "again"), 0);
    ASSERT_TRUE(WaitFor([&] { return m_list->MessageCount(0) == 2; }));
    ASSERT_TRUE(WaitFor([&] { return Store()->GetCountOfStatus(Messages::PDU_RECEIVED_UNREAD) == 0; }));
    EXPECT_EQ(0u, m_list->UnreadCount(0));
}

TEST_F(SmsControllers, AReplyIsSentInPartsAndItsDeliveryReportMarksIt) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33622222222", "question"), 0);
    m_list->Synchronize();
    m_list->doEditItemFromRowIndex(0);
    Toolkit::smart_ptr<EditSMSThreadController> view = m_list->GetEditController();
    ASSERT_TRUE(view.IsValid());
    Sink viewSink;
    view->AddListener(&viewSink);

    const std::wstring answer(200, L'a');
    view->SendResponse(answer);
    ASSERT_TRUE(WaitForEvent(viewSink, "add 1"));
    std::vector<TestSupport::ModemSim::SentSms> sent = m_sim->Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("+33622222222", sent[0].number);
    EXPECT_EQ(2, sent[1].sequence);
    EXPECT_EQ(std::string(200, 'a'), sent[0].text + sent[1].text);
    const unsigned int slot = m_list->FindThread(L"+33622222222");
    EXPECT_FALSE(m_list->LastAck(slot).IsValid());

    // A report for someone else changes nothing here.
    ASSERT_TRUE(m_sim->StatusReport(sent[1].mr, "+33699999999"));
    ASSERT_TRUE(m_sim->StatusReport(sent[1].mr, "+33622222222"));
    ASSERT_TRUE(WaitFor([&] { return m_list->LastAck(slot).IsValid(); }));
    unsigned int reply = 0;
    {
        Toolkit::MutexLocker lock(m_list->RecordMutex());
        reply = view->GetConversation()->GetLastSendMessageIndex();
    }
    EXPECT_EQ(1u, reply);
    EXPECT_TRUE(WaitForEvent(viewSink, "update " + std::to_string(reply)));

    // A message written afterwards from the new-message screen has had no
    // report: the conversation no longer claims delivery.
    Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(m_list.Get()));
    writer->AddRecipient(L"Someone", L"0622222222");
    writer->SetMessage(L"one more");
    writer->doFlush();
    ASSERT_TRUE(WaitFor([&] { return m_list->MessageCount(slot) == 3; }));
    EXPECT_FALSE(m_list->LastAck(slot).IsValid());
    view->RemoveListener(&viewSink);
}

TEST_F(SmsControllers, ConfirmedDeletionEmptiesTheConversationAndGoesBack) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33633333333", "one"), 0);
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33644444444", "two"), 0);
    m_list->Synchronize();
    const unsigned int slot = m_list->FindThread(L"+33633333333");
    m_list->doEditItemFromRowIndex(slot);
    Toolkit::smart_ptr<EditSMSThreadController> view = m_list->GetEditController();
    ASSERT_TRUE(view.IsValid());
    Sink viewSink;
    view->AddListener(&viewSink);

    view->doDeleteItemFromRowIndex(0);
    Toolkit::smart_ptr<DeleteSMSController> confirm = view->GetDeleteController();
    ASSERT_TRUE(confirm.IsValid());
    ASSERT_EQ(1u, confirm->Messages().size());
    confirm->doRollback();
    EXPECT_EQ(2u, m_list->getRowCount()) << "declining deletes nothing";

    confirm->doFlush();
    ASSERT_TRUE(WaitForEvent(viewSink, "button 8015"));
    EXPECT_TRUE(WaitForEvent(m_sink, "remove " + std::to_string(slot)));
    EXPECT_EQ(1u, m_list->getRowCount());
    EXPECT_FALSE(m_list->ThreadAt(slot).IsValid());
    view->RemoveListener(&viewSink);

    // The next correspondent takes the free slot.
    Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(m_list.Get()));
    writer->AddRecipient(L"+33655555555", L"+33655555555");
    writer->SetMessage(L"hi");
    writer->doFlush();
    ASSERT_TRUE(WaitForEvent(m_sink, "add " + std::to_string(slot)));
}

TEST_F(SmsControllers, AWholeConversationIsDeletedOnTheModem) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33677777777", "a"), 0);
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33677777777", "b"), 0);
    m_list->Synchronize();
    ASSERT_EQ(1u, m_list->getRowCount());
    m_list->doDeleteItemFromRowIndex(0);
    Toolkit::smart_ptr<DeleteSMSController> confirm = m_list->GetDeleteController();
    ASSERT_TRUE(confirm.IsValid());
    EXPECT_EQ(2u, confirm->Messages().size());
    confirm->doFlush();
    ASSERT_TRUE(WaitForEvent(m_sink, "remove 0"));
    EXPECT_EQ(0u, m_list->getRowCount());
    // Gone from the modem.
    EXPECT_EQ(std::string::npos, m_sim->Get("sms").find("33677777777")) << m_sim->Get("sms");
}

// A draft is one modem's and one conversation's: the number in any form of
// that conversation finds it, another modem's never; a failed reply's text
// goes back only where nothing was typed since.
TEST(SmsDrafts, OneDraftPerModemAndConversation) {
    DraftBook book;
    book.Set(1, L"+33611223344", L"see you");
    book.Set(2, L"+33611223344", L"other modem");
    const struct {
        unsigned long long modem;
        const wchar_t* number;
        const wchar_t* draft;
    } cases[] = {
        {1, L"+33611223344", L"see you"},
        {1, L"0611223344", L"see you"},
        {2, L"+33611223344", L"other modem"},
        {3, L"+33611223344", L""},
        {1, L"+33699999999", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(c.draft), book.Get(c.modem, c.number)) << c.modem << " " << Toolkit::UTF8::ToUTF8(W(c.number));

    book.PutBack(1, L"+33611223344", L"failed reply");
    EXPECT_EQ(W(L"see you"), book.Get(1, L"+33611223344")) << "a newer draft was replaced";
    book.Set(1, L"0611223344", W());
    EXPECT_EQ(W(), book.Get(1, L"+33611223344"));
    book.PutBack(1, L"+33611223344", L"failed reply");
    EXPECT_EQ(W(L"failed reply"), book.Get(1, L"+33611223344"));
    EXPECT_EQ(W(L"other modem"), book.Get(2, L"+33611223344"));
}

// A reply that fails after its conversation was left for another one comes
// back as the draft of its own conversation, and of no other; a deleted
// conversation takes its draft along.
TEST_F(SmsControllers, AFailedReplyGoesBackToItsOwnConversationsDraft) {
    const W first = L"+33661616161", second = L"+33662626262";
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33661616161", "first"), 0);
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33662626262", "second"), 0);
    m_list->Synchronize();
    ASSERT_TRUE(m_list->Drafts() == Main()->Drafts()) << "the plug-in's drafts, kept over an unplug";
    auto holding = [&] { return m_sim->IsAnswering(); };
    auto draftOf = [&](const W& number) { return m_list->Drafts()->Get(m_list->Modem(), number); };

    Toolkit::smart_ptr<EditSMSThreadController> view = Open(first);
    ASSERT_TRUE(view.IsValid());
    view->KeepDraft(L"late reply");
    EXPECT_EQ(W(L"late reply"), view->Draft());
    ASSERT_TRUE(m_sim->AddRules(
        R"([{"match": "^AT\\+CMGS=", "after_text": true, "final": "+CMS ERROR: 500", "delay_ms": 3000, "times": 1}])"));
    view->SendResponse(L"late reply");
    EXPECT_EQ(W(), view->Draft()) << "a reply on its way is no draft";
    ASSERT_TRUE(WaitFor(holding)) << "the reply never reached the modem";

    Toolkit::smart_ptr<EditSMSThreadController> other = Open(second);
    ASSERT_TRUE(other.IsValid());
    ASSERT_NE(view.Get(), other.Get());
    EXPECT_EQ(W(), other->Draft());
    other->KeepDraft(L"typed for the second");

    ASSERT_TRUE(WaitFor([&] { return !view->HasSendInFlight(); }, 90));
    EXPECT_EQ(W(L"late reply"), draftOf(first));
    EXPECT_EQ(W(L"typed for the second"), draftOf(second));
    EXPECT_EQ(W(L"typed for the second"), other->Draft());

    // The second conversation deleted: its draft goes with it.
    other->doRollback();
    m_list->doDeleteItemFromRowIndex(m_list->FindThread(second));
    ASSERT_TRUE(m_list->GetDeleteController().IsValid());
    m_list->GetDeleteController()->doFlush();
    ASSERT_TRUE(WaitFor([&] { return m_list->FindThread(second) == c_noSlot; }, 60));
    EXPECT_EQ(W(), draftOf(second));
    EXPECT_EQ(W(L"late reply"), draftOf(first));
    UIKit::Runner::JoinAll();
}

// Memories of one message each, filled before the store first counts them.
class SmallMemories : public SmsControllers {
protected:
    void BeforeController() override {
        Capacities(1, 1);
        ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33688888888", "sim"), 0);
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (test.find("Both") != std::string::npos) {
            ASSERT_GT(m_sim->DeliverSmsTo("ME", "+33688888888", "device"), 0);
        }
    }
};

TEST_F(SmallMemories, AFullSimAloneIsNoFullMemory) {
    ASSERT_TRUE(WaitFor([&] { return m_sim->Get("cnmi").find('2') != std::string::npos; }));
    m_list->Synchronize();
    ASSERT_EQ(1u, m_list->getRowCount());
    EXPECT_FALSE(m_list->GetErrorDelegate().IsValid()) << "the device memory still has room";
}

TEST_F(SmallMemories, BothFullIsReportedOnce) {
    ASSERT_TRUE(WaitFor([&] { return m_sim->Get("cnmi").find('2') != std::string::npos; }));
    m_list->Synchronize();
    Toolkit::smart_ptr<SMSErrorDelegate> shown = m_list->GetErrorDelegate();
    ASSERT_TRUE(shown.IsValid());
    EXPECT_EQ(Data::DATA_ADAPTER_MEMORY_FULL, shown->Error());
    EXPECT_EQ(W(L"LB_SMS_ERROR_WARNING"), shown->Title());
    EXPECT_EQ(W(L"LB_SMS_MEMORY_FULL"), shown->Status());
    m_list->CheckMemorySpace();
    EXPECT_EQ(shown.Get(), m_list->GetErrorDelegate().Get()) << "shown once per crossing";
}

TEST_F(SmsControllers, AFailedSendShowsTheErrorAndTheReplyScreenHearsHowItWent) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33612121212", "hello"), 0);
    m_list->Synchronize();
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGS=", "final": "+CMS ERROR: 500", "times": 1}])"));
    Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(m_list.Get()));
    writer->AddRecipient(L"+33634343434", L"+33634343434");
    writer->SetMessage(L"will fail");
    writer->doFlush();
    ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().IsValid(); }));
    Toolkit::smart_ptr<SMSErrorDelegate> shown = m_list->GetErrorDelegate();
    EXPECT_NE(Data::DATA_ADAPTER_NOT_SUPPORTED, shown->Error());
    EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_TITLE"), shown->Title());
    EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_DESC"), shown->Status());
    EXPECT_TRUE(WaitFor([&] {
        for (const std::string& e : m_sink.events)
            if (e.rfind("error ", 0) == 0) return true;
        return false;
    }));

    // The same failure for a reply: its screen hears of it (and keeps the
    // text), and the error screen shows again.
    Toolkit::smart_ptr<EditSMSThreadController> view = Open(L"+33612121212");
    ASSERT_TRUE(view.IsValid());
    view->OnScreen()->store(true);
    Sink viewSink;
    view->AddListener(&viewSink);
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGS=", "final": "+CMS ERROR: 500", "times": 1}])"));
    view->SendResponse(L"reply fails");
    ASSERT_TRUE(WaitForEvent(viewSink, "sent 0"));
    EXPECT_EQ(0u, viewSink.Count("sent 1"));
    ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().Get() != shown.Get(); }));
    EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_DESC"), m_list->GetErrorDelegate()->Status());

    // Sent again, it goes.
    viewSink.Clear();
    view->SendResponse(L"reply fails");
    ASSERT_TRUE(WaitForEvent(viewSink, "sent 1"));
    EXPECT_EQ(0u, viewSink.Count("sent 0"));
    ASSERT_FALSE(m_sim->Sent().empty());
    EXPECT_EQ("reply fails", m_sim->Sent().back().text);
    view->RemoveListener(&viewSink);
}

// A failed reply whose text is sent again is one message: its failed copy
// goes, also after a replug (which reads the failed copies back from the
// store) and a restart. Only that copy goes: another failed reply with the
// same text, from before a restart, stays.
TEST_F(SmsControllers, AFailedReplySentAgainLeavesNoFailedCopyBehind) {
    const wchar_t* number = L"+33613131313";
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33613131313", "are you in?"), 0);
    m_list->Synchronize();
    const auto refuse = [&] {
        return m_sim->AddRules(R"([{"match": "^AT\\+CMGS=", "after_text": true, "final": "+CMS ERROR: 500", "times": 1}])");
    };
    const auto reply = [&](const char* outcome) {
        Toolkit::smart_ptr<EditSMSThreadController> view = Open(number);
        ASSERT_TRUE(view.IsValid());
        Sink viewSink;
        view->AddListener(&viewSink);
        view->SendResponse(L"same text");
        EXPECT_TRUE(WaitForEvent(viewSink, outcome));
        UIKit::Runner::JoinAll();
        view->RemoveListener(&viewSink);
        view->doRollback();
    };
    // The conversation's messages with that text, by status.
    const auto copies = [&](Messages::PduStatus status) {
        size_t n = 0;
        Toolkit::MutexLocker lock(m_list->RecordMutex());
        ThreadHandle thread = ThreadOf(number);
        if (!thread.IsValid()) return n;
        for (const SmsHandle& m : thread->GetMessages()) n += Text(m) == L"same text" && m->GetStatus() == status;
        return n;
    };
    // The plug-in and the SMS stores made again, as at a start; with
    // `replug` the plug-in stays and only the device's store is new.
    const auto again = [&](bool replug) {
        m_list->RemoveListener(&m_sink);
        if (replug) {
            Store()->OnDeviceLost(*m_device);
            Main()->RemoveController(m_device);
        } else {
            Main()->RemoveListener(&m_mainSink);
            Main()->Stop();
        }
        m_list->StopWorker();
        m_list = Toolkit::smart_ptr<SMSThreadAdapterController>();
        if (!replug) {
            MainStateController::ReleaseInstance();
            Messages::PersistentSmsAdapters::ReleaseInstance();
            Messages::PersistentSmsAdapters::CreateInstance();
            MainStateController::CreateInstance();
            Main()->AddListener(&m_mainSink);
        }
        Main()->CreateController(m_device);
        m_list = Main()->GetController(m_device).DynamicCast<SMSThreadAdapterController>();
        ASSERT_TRUE(m_list.IsValid());
        m_list->AddListener(&m_sink);
        m_list->Synchronize();
    };

    // The store keeps dates to the second, and two copies of one second are
    // one message: each attempt fails in a second of its own.
    const auto nextSecond = [&] {
        const Toolkit::DateTime now;
        return WaitFor([&] { return Toolkit::DateTime().GetSecond() != now.GetSecond(); });
    };
    // A failed reply from an earlier run.
    ASSERT_TRUE(refuse());
    ASSERT_NO_FATAL_FAILURE(reply("sent 0"));
    ASSERT_NO_FATAL_FAILURE(again(false));
    ASSERT_EQ(1u, copies(Messages::PDU_STORED_UNSENT));
    ASSERT_TRUE(nextSecond());
    ASSERT_TRUE(refuse());
    ASSERT_NO_FATAL_FAILURE(reply("sent 0"));
    ASSERT_NO_FATAL_FAILURE(again(true));
    ASSERT_EQ(2u, copies(Messages::PDU_STORED_UNSENT));

    // Sent again, refused again: still one copy of it.
    ASSERT_TRUE(nextSecond());
    ASSERT_TRUE(refuse());
    ASSERT_NO_FATAL_FAILURE(reply("sent 0"));
    EXPECT_EQ(2u, copies(Messages::PDU_STORED_UNSENT));
    ASSERT_NO_FATAL_FAILURE(again(true));
    EXPECT_EQ(2u, copies(Messages::PDU_STORED_UNSENT));
    // And now it goes: the sent one takes its failed copy's place.
    ASSERT_NO_FATAL_FAILURE(reply("sent 1"));
    EXPECT_EQ(1u, copies(Messages::PDU_STORED_SENT));
    EXPECT_EQ(1u, copies(Messages::PDU_STORED_UNSENT));
    for (bool replug : {true, false}) {
        SCOPED_TRACE(replug ? "after a replug" : "after a restart");
        ASSERT_NO_FATAL_FAILURE(again(replug));
        EXPECT_EQ(1u, copies(Messages::PDU_STORED_SENT));
        EXPECT_EQ(1u, copies(Messages::PDU_STORED_UNSENT)) << "the earlier run's failed reply stays";
    }
    const auto sent = m_sim->Sent();
    EXPECT_EQ(1, std::count_if(sent.begin(), sent.end(), [](const auto& m) { return m.text == "same text"; }));
}

// Back from a conversation while the modem still holds its reply's answer:
// the conversation's controller goes without waiting for the modem (the GUI
// thread lets it go), and the reply is not lost: it goes, and the store
// keeps it.
TEST_F(SmsControllers, LeavingAConversationDuringASendDoesNotWaitForTheModem) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33656565656", "are you there"), 0);
    m_list->Synchronize();
    const unsigned int slot = m_list->FindThread(L"+33656565656");
    ASSERT_NE(c_noSlot, slot);
    auto holding = [&] { return m_sim->IsAnswering(); };
    ASSERT_TRUE(m_sim->AddRules(
        R"([{"match": "^AT\\+CMGS=", "after_text": true, "reply": ["+CMGS: 77"], "delay_ms": 20000, "times": 1}])"));
    m_list->doEditItemFromRowIndex(slot);
    {
        Toolkit::smart_ptr<EditSMSThreadController> view = m_list->GetEditController();
        ASSERT_TRUE(view.IsValid());
        view->SendResponse(L"on my way");
        ASSERT_TRUE(WaitFor(holding)) << "the reply never reached the modem";
        view->doRollback();
        EXPECT_FALSE(m_list->GetEditController().IsValid());
    }
    EXPECT_TRUE(holding()) << "letting the conversation go waited for the modem's answer";
    ASSERT_TRUE(WaitFor([&] { return !holding(); }, 90));
    UIKit::Runner::JoinAll();
    m_list->Synchronize();
    EXPECT_EQ(2u, m_list->MessageCount(slot));
}

// Back from a conversation while its reply waits: the reply's end still
// reaches the conversation, without a new reading: sent, it joins it; not
// taken by the modem, it joins it marked as not sent and the user is told.
TEST_F(SmsControllers, AReplyOfALeftConversationJoinsItSentOrMarkedUnsent) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33657575757", "still there"), 0);
    m_list->Synchronize();
    const unsigned int slot = m_list->FindThread(L"+33657575757");
    ASSERT_NE(c_noSlot, slot);
    auto holding = [&] { return m_sim->IsAnswering(); };
    const struct {
        const char* rule;
        const wchar_t* text;
        Messages::PduStatus status;
    } cases[] = {
        {R"([{"match": "^AT\\+CMGS=", "after_text": true, "reply": ["+CMGS: 78"], "delay_ms": 3000, "times": 1}])",
         L"goes later", Messages::PDU_STORED_SENT},
        {R"([{"match": "^AT\\+CMGS=", "after_text": true, "final": "+CMS ERROR: 500", "delay_ms": 3000, "times": 1}])",
         L"fails later", Messages::PDU_STORED_UNSENT},
    };
    size_t count = m_list->MessageCount(slot);
    for (const auto& c : cases) {
        SCOPED_TRACE(Toolkit::UTF8::ToUTF8(W(c.text)).c_str());
        ASSERT_TRUE(m_sim->AddRules(c.rule));
        m_list->doEditItemFromRowIndex(slot);
        Toolkit::smart_ptr<EditSMSThreadController> view = m_list->GetEditController();
        ASSERT_TRUE(view.IsValid());
        const Toolkit::smart_ptr<SMSErrorDelegate> errorBefore = m_list->GetErrorDelegate();
        view->SendResponse(c.text);
        ASSERT_TRUE(WaitFor(holding)) << "the reply never reached the modem";
        view->doRollback();
        view = Toolkit::smart_ptr<EditSMSThreadController>();
        // A message that arrives meanwhile stays unread: the conversation is
        // not open any more.
        ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33657575757", "meanwhile"), 0);
        ASSERT_TRUE(WaitFor([&] { return m_list->MessageCount(slot) == count + 2; }, 90));
        count += 2;
        EXPECT_EQ(1u, m_list->UnreadCount(slot));
        m_list->DoMakeThreadRead(slot);
        SmsHandle reply;
        {
            Toolkit::MutexLocker lock(m_list->RecordMutex());
            for (const SmsHandle& m : m_list->ThreadAt(slot)->GetMessages()) {
                W text;
                m->GetTextMessage(text);
                if (text == W(c.text)) reply = m;
            }
        }
        ASSERT_TRUE(reply.IsValid());
        EXPECT_EQ(c.status, reply->GetStatus());
        if (c.status == Messages::PDU_STORED_UNSENT) {
            EXPECT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().Get() != errorBefore.Get(); }));
        }
    }
    UIKit::Runner::JoinAll();
}

// The computer cannot record what the modem sent (a full disk, a folder
// taken away): the reply counts as sent, the user is told once why, and the
// replies are recorded, once each, when the store can be written again.
TEST_F(SmsControllers, RepliesTheComputerCannotRecordAreToldOnceAndRecordedLater) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33658585858", "write back"), 0);
    m_list->Synchronize();
    Toolkit::smart_ptr<EditSMSThreadController> view = Open(L"+33658585858");
    ASSERT_TRUE(view.IsValid());
    auto* extender = Extender();
    ASSERT_NE(nullptr, extender);
    Sink viewSink;
    view->AddListener(&viewSink);
    {
        TestSupport::RefusingFile refused(Toolkit::UTF8::ToUTF8(extender->GetStorePath()).c_str());
        ASSERT_TRUE(refused.Refusing());
        view->SendResponse(L"kept for later");
        ASSERT_TRUE(WaitForEvent(viewSink, "sent 1"));
        ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().IsValid(); }));
        const Toolkit::smart_ptr<SMSErrorDelegate> told = m_list->GetErrorDelegate();
        EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, told->Error());
        EXPECT_EQ(W(L"LB_SMS_NOT_SAVED not a file"), told->Status());
        viewSink.Clear();
        view->SendResponse(L"and this one");
        ASSERT_TRUE(WaitForEvent(viewSink, "sent 1"));
        UIKit::Runner::JoinAll();
        EXPECT_EQ(told.Get(), m_list->GetErrorDelegate().Get()) << "told twice";
        EXPECT_FALSE(extender->ArchivePending());
    }
    EXPECT_TRUE(extender->ArchivePending());
    EXPECT_TRUE(extender->ArchivePending());
    Messages::SmsAdapterExtender::SmsList stored;
    ASSERT_TRUE(extender->GetExtendedData(stored));
    for (const wchar_t* text : {L"kept for later", L"and this one"}) {
        int copies = 0;
        for (const SmsHandle& m : stored) {
            W got;
            m->GetTextMessage(got);
            copies += got == W(text);
        }
        EXPECT_EQ(1, copies) << Toolkit::UTF8::ToUTF8(W(text)).c_str();
    }
    view->RemoveListener(&viewSink);
}

// A reply the modem refuses while the computer cannot record it: the send
// fails as any other, the user is also told that messages cannot be saved,
// and the refused reply is recorded, marked unsent, once the store can be
// written again.
TEST_F(SmsControllers, ARefusedReplyTheComputerCannotRecordIsToldAndKept) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33614141414", "write back"), 0);
    m_list->Synchronize();
    Toolkit::smart_ptr<EditSMSThreadController> view = Open(L"+33614141414");
    ASSERT_TRUE(view.IsValid());
    view->OnScreen()->store(true);
    auto* extender = Extender();
    ASSERT_NE(nullptr, extender);
    Sink viewSink;
    view->AddListener(&viewSink);
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGS=", "after_text": true, "final": "+CMS ERROR: 500", "times": 1}])"));
    {
        TestSupport::RefusingFile refused(Toolkit::UTF8::ToUTF8(extender->GetStorePath()).c_str());
        ASSERT_TRUE(refused.Refusing());
        view->SendResponse(L"refused and kept");
        ASSERT_TRUE(WaitForEvent(viewSink, "sent 0"));
        UIKit::Runner::JoinAll();
        // One screen shows at a time: it says both.
        ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().IsValid(); }));
        EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_TITLE"), m_list->GetErrorDelegate()->Title());
        EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_DESC\n\nLB_SMS_NOT_SAVED not a file"), m_list->GetErrorDelegate()->Status());
    }
    EXPECT_TRUE(extender->ArchivePending());
    Messages::SmsAdapterExtender::SmsList stored;
    ASSERT_TRUE(extender->GetExtendedData(stored));
    int copies = 0;
    for (const SmsHandle& m : stored)
        copies += Text(m) == L"refused and kept" && m->GetStatus() == Messages::PDU_STORED_UNSENT;
    EXPECT_EQ(1, copies);
    view->RemoveListener(&viewSink);
}

// A store folder that cannot be used (a "-cache" folder of another user, a
// full disk): the modem's messages are listed all the same, and the user is
// told once why nothing can be saved.
TEST_F(SmsControllers, AnUnusableStoreStillListsTheModemsMessagesAndSaysWhyOnce) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33659595959", "on the sim"), 0);
    auto* extender = Extender();
    ASSERT_NE(nullptr, extender);
    TestSupport::RefusingFile refused(Toolkit::UTF8::ToUTF8(extender->GetStorePath()).c_str());
    ASSERT_TRUE(refused.Refusing());
    m_list->Synchronize();
    const unsigned int slot = m_list->FindThread(L"+33659595959");
    ASSERT_NE(c_noSlot, slot);
    EXPECT_EQ(1u, m_list->MessageCount(slot));
    ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().IsValid(); }));
    const Toolkit::smart_ptr<SMSErrorDelegate> told = m_list->GetErrorDelegate();
    EXPECT_EQ(Data::DATA_ADAPTER_LOCAL_STORE_FAILED, told->Error());
    EXPECT_EQ(W(L"LB_SMS_NOT_SAVED not a file"), told->Status());
    m_list->Synchronize();
    EXPECT_EQ(told.Get(), m_list->GetErrorDelegate().Get()) << "told twice";
}

// A new message to three numbers, some refused by the modem: every number is
// tried, the error names the numbers missed, and the message opens again
// for those alone, with its text. To one number, the error says no more.
TEST_F(SmsControllers, ANewMessageIsTriedForEachNumberAndOpensAgainForThoseItMissed) {
    const wchar_t* numbers[] = {L"+33656565656", L"+33657575757", L"+33658585858"};
    struct Case {
        const char* name;
        bool refused[3];
    };
    const Case cases[] = {
        {"the first refused", {true, false, false}},
        {"the middle one refused", {false, true, false}},
        {"the last refused", {false, false, true}},
        {"the first and the last refused", {true, false, true}},
        {"all refused", {true, true, true}},
    };
    // The modem's own send, for its turn among the rules.
    const std::string taken = R"({"match": "^AT\\+CMGS=", "builtin": true, "times": 1})";
    const std::string refused =
        R"({"match": "^AT\\+CMGS=", "after_text": true, "delay_ms": 300, "final": "+CMS ERROR: 500", "times": 1})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rules = "[";
        for (int i = 0; i < 3; ++i) rules += (i ? ", " : "") + (c.refused[i] ? refused : taken);
        ASSERT_TRUE(m_sim->AddRules(rules + "]"));
        const size_t sentBefore = m_sim->Sent().size();
        Toolkit::smart_ptr<SMSErrorDelegate> errorBefore = m_list->GetErrorDelegate();
        Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(m_list.Get()));
        for (const wchar_t* n : numbers) writer->AddRecipient(n, n);
        writer->SetMessage(L"for the three of us");
        writer->doFlush();
        ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().Get() != errorBefore.Get(); }, 60));
        UIKit::Runner::JoinAll();

        std::vector<std::string> reached;
        const auto sent = m_sim->Sent();
        for (size_t i = sentBefore; i < sent.size(); ++i) reached.push_back(sent[i].number);
        std::vector<std::string> expectedReached;
        std::vector<W> expectedMissed;
        W named;
        for (int i = 0; i < 3; ++i) {
            if (!c.refused[i]) {
                const W wide(numbers[i]);
                expectedReached.emplace_back(wide.begin(), wide.end());
                continue;
            }
            expectedMissed.push_back(numbers[i]);
            named += (named.empty() ? W() : W(L", ")) + numbers[i];
        }
        EXPECT_EQ(expectedReached, reached) << "a number was not tried, or tried twice";
        EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_TITLE"), m_list->GetErrorDelegate()->Title());
        EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_TO ") + named + W(L"."), m_list->GetErrorDelegate()->Status());
        Toolkit::smart_ptr<AddNewSMSController> again = m_list->GetNewMessageController();
        ASSERT_TRUE(again.IsValid());
        ASSERT_NE(writer.Get(), again.Get());
        std::vector<W> missed;
        for (const auto& recipient : again->GetRecipients()) missed.push_back(recipient.second);
        EXPECT_EQ(expectedMissed, missed);
        EXPECT_EQ(W(L"for the three of us"), again->TakeDraft());
        EXPECT_EQ(W(), again->TakeDraft()) << "handed over once";
        // A rule left by a number not tried would answer the next case.
        ASSERT_NE(std::string::npos, m_sim->Control(R"({"op": "clear_rules"})").find("\"ok\": true"));
    }

    // To one number: the plain text.
    ASSERT_TRUE(m_sim->AddRules("[" + refused + "]"));
    Toolkit::smart_ptr<SMSErrorDelegate> errorBefore = m_list->GetErrorDelegate();
    Toolkit::smart_ptr<AddNewSMSController> one(new AddNewSMSController(m_list.Get()));
    one->AddRecipient(numbers[0], numbers[0]);
    one->SetMessage(L"for you");
    one->doFlush();
    ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().Get() != errorBefore.Get(); }, 60));
    EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_DESC"), m_list->GetErrorDelegate()->Status());
    UIKit::Runner::JoinAll();

    // A send where every message goes opens nothing again.
    Toolkit::smart_ptr<AddNewSMSController> opened = m_list->GetNewMessageController();
    Toolkit::smart_ptr<AddNewSMSController> fine(new AddNewSMSController(m_list.Get()));
    fine->AddRecipient(L"+33659595959", L"+33659595959");
    fine->SetMessage(L"fine");
    fine->doFlush();
    ASSERT_TRUE(WaitFor([&] { return !m_sim->Sent().empty() && m_sim->Sent().back().text == "fine"; }));
    ASSERT_TRUE(WaitFor([&] { return m_list->FindThread(L"+33659595959") != c_noSlot; }));
    Drain();
    EXPECT_EQ(opened.Get(), m_list->GetNewMessageController().Get());
}

TEST_F(SmsControllers, ErrorTextsNameWhatFailed) {
    struct Case {
        Data::DataAdapterError error;
        SmsController::Operation failed;
        const wchar_t* title;
        const wchar_t* status;
    };
    const Case cases[] = {
        {Data::DATA_ADAPTER_COMMUNICATION, SmsController::Export, L"LB_SMS_SEND_ERROR_TITLE", L"LB_SMS_SEND_ERROR_DESC"},
        {Data::DATA_ADAPTER_COMMUNICATION, SmsController::Clear, L"LB_SMS_DELETE_ERROR_TITLE", L"LB_SMS_DELETE_ERROR_DESC"},
        {Data::DATA_ADAPTER_COMMUNICATION, SmsController::BeginAsyncProcess, L"LB_SMS_ERROR_WARNING",
         L"LB_SMS_WATCH_ERROR_DESC"},
        // A full memory is told as such whatever filled it.
        {Data::DATA_ADAPTER_MEMORY_FULL, SmsController::Export, L"LB_SMS_ERROR_WARNING", L"LB_SMS_MEMORY_FULL"},
        {Data::DATA_ADAPTER_MEMORY_FULL, SmsController::Clear, L"LB_SMS_ERROR_WARNING", L"LB_SMS_MEMORY_FULL"},
    };
    for (const Case& c : cases) {
        SMSErrorDelegate shown(c.error, c.failed);
        EXPECT_EQ(W(c.title), shown.Title()) << "case " << &c - cases;
        EXPECT_EQ(W(c.status), shown.Status()) << "case " << &c - cases;
    }
}

// A reply that fails while its conversation is not on screen (left, or the
// screen showing something else) names its conversation: the user may be
// looking at another one's successful send. On its own screen it says no more.
TEST_F(SmsControllers, AFailedReplyNamesItsConversationOnlyWhenItIsNotOnScreen) {
    struct Case {
        const char* name;
        bool onScreen;
        bool left;
        const wchar_t* status;
    };
    const Case cases[] = {
        {"on its screen", true, false, L"LB_SMS_SEND_ERROR_DESC"},
        {"another screen up", false, false, L"LB_SMS_SEND_ERROR_TO +33671717171."},
        {"left for the list", true, true, L"LB_SMS_SEND_ERROR_TO +33671717171."},
    };
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33671717171", "ping"), 0);
    m_list->Synchronize();
    auto holding = [&] { return m_sim->IsAnswering(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Toolkit::smart_ptr<SMSErrorDelegate> before = m_list->GetErrorDelegate();
        Toolkit::smart_ptr<EditSMSThreadController> view = Open(L"+33671717171");
        ASSERT_TRUE(view.IsValid());
        view->OnScreen()->store(c.onScreen);
        ASSERT_TRUE(m_sim->AddRules(
            R"([{"match": "^AT\\+CMGS=", "after_text": true, "final": "+CMS ERROR: 500", "delay_ms": 1500, "times": 1}])"));
        view->SendResponse(L"refused");
        if (c.left) {
            ASSERT_TRUE(WaitFor(holding)) << "the reply never reached the modem";
            view->doRollback();
        }
        ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().Get() != before.Get(); }, 60));
        EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_TITLE"), m_list->GetErrorDelegate()->Title());
        EXPECT_EQ(W(c.status), m_list->GetErrorDelegate()->Status());
        ASSERT_TRUE(WaitFor([&] { return !view->HasSendInFlight(); }, 60));
        UIKit::Runner::JoinAll();
        if (!c.left) view->doRollback();
    }
    // A full memory keeps its own cause after the name.
    SMSErrorDelegate full(Data::DATA_ADAPTER_MEMORY_FULL, SmsController::Export);
    full.NameConversation(L"Alice");
    EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_TO Alice.\n\nLB_SMS_MEMORY_FULL"), full.Status());
}

// A new message to several numbers that some did not take, sent again to
// those: one message each, its refused copy gone from the store (read back
// by a replug), whether the second try is refused as well or goes; sent as a
// reply in its conversation, the same.
TEST_F(SmsControllers, ANewMessageSentAgainToTheNumbersItMissedLeavesNoFailedCopy) {
    const wchar_t* missed = L"+33681818181";
    const wchar_t* reached = L"+33682828282";
    const W text = L"to both";
    const auto copies = [&](const wchar_t* number, Messages::PduStatus status) {
        size_t n = 0;
        Toolkit::MutexLocker lock(m_list->RecordMutex());
        ThreadHandle thread = ThreadOf(number);
        if (!thread.IsValid()) return n;
        for (const SmsHandle& m : thread->GetMessages()) n += Text(m) == text && m->GetStatus() == status;
        return n;
    };
    const auto refuseNext = [&] {
        return m_sim->AddRules(
            R"([{"match": "^AT\\+CMGS=", "after_text": true, "final": "+CMS ERROR: 500", "times": 1}])");
    };
    // The first send taken, the second refused.
    const auto refuseSecond = [&] {
        return m_sim->AddRules(
            R"([{"match": "^AT\\+CMGS=", "after_text": true, "reply": ["+CMGS: 90"], "times": 1},)"
            R"( {"match": "^AT\\+CMGS=", "after_text": true, "final": "+CMS ERROR: 500", "times": 1}])");
    };
    // The store keeps dates to the second: each try in a second of its own.
    const auto nextSecond = [&] {
        const Toolkit::DateTime now;
        return WaitFor([&] { return Toolkit::DateTime().GetSecond() != now.GetSecond(); });
    };
    // A refused copy reaches the conversations through a reading of the
    // store: the device's list made again, as after a replug.
    const auto replug = [&] {
        m_list->RemoveListener(&m_sink);
        Store()->OnDeviceLost(*m_device);
        Main()->RemoveController(m_device);
        m_list->StopWorker();
        m_list = Toolkit::smart_ptr<SMSThreadAdapterController>();
        Main()->CreateController(m_device);
        m_list = Main()->GetController(m_device).DynamicCast<SMSThreadAdapterController>();
        ASSERT_TRUE(m_list.IsValid());
        m_list->AddListener(&m_sink);
        m_list->Synchronize();
    };
    // A new message of `text`, to its end; with `refused`, the new-message
    // screen opens again for the numbers missed.
    const auto send = [&](std::vector<const wchar_t*> numbers, bool refused) {
        Toolkit::smart_ptr<AddNewSMSController> before = m_list->GetNewMessageController();
        const size_t sent = m_sim->Sent().size();
        Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(m_list.Get()));
        for (const wchar_t* number : numbers) writer->AddRecipient(number, number);
        writer->SetMessage(text);
        writer->doFlush();
        if (refused)
            ASSERT_TRUE(WaitFor([&] { return m_list->GetNewMessageController().Get() != before.Get(); }, 60));
        else
            ASSERT_TRUE(WaitFor([&] { return m_sim->Sent().size() > sent; }, 60));
        UIKit::Runner::JoinAll();
    };

    ASSERT_TRUE(refuseSecond());
    ASSERT_NO_FATAL_FAILURE(send({reached, missed}, true));
    const auto reopened = m_list->GetNewMessageController()->GetRecipients();
    ASSERT_EQ(1u, reopened.size());
    EXPECT_EQ(W(missed), reopened[0].second);
    ASSERT_NO_FATAL_FAILURE(replug());
    ASSERT_EQ(1u, copies(missed, Messages::PDU_STORED_UNSENT));
    ASSERT_EQ(1u, copies(reached, Messages::PDU_STORED_SENT));

    // Refused again: its new copy takes the old one's place.
    ASSERT_TRUE(nextSecond());
    ASSERT_TRUE(refuseNext());
    ASSERT_NO_FATAL_FAILURE(send({missed}, true));
    ASSERT_NO_FATAL_FAILURE(replug());
    EXPECT_EQ(1u, copies(missed, Messages::PDU_STORED_UNSENT));

    // Now it goes: one message, sent.
    ASSERT_TRUE(nextSecond());
    ASSERT_NO_FATAL_FAILURE(send({missed}, false));
    ASSERT_NO_FATAL_FAILURE(replug());
    EXPECT_EQ(1u, copies(missed, Messages::PDU_STORED_SENT));
    EXPECT_EQ(0u, copies(missed, Messages::PDU_STORED_UNSENT));
    EXPECT_EQ(1u, copies(reached, Messages::PDU_STORED_SENT));
    EXPECT_EQ(0u, copies(reached, Messages::PDU_STORED_UNSENT));

    // A new message's refused copy sent again as the conversation's reply.
    ASSERT_TRUE(nextSecond());
    ASSERT_TRUE(refuseNext());
    ASSERT_NO_FATAL_FAILURE(send({reached}, true));
    ASSERT_NO_FATAL_FAILURE(replug());
    ASSERT_EQ(1u, copies(reached, Messages::PDU_STORED_UNSENT));
    Toolkit::smart_ptr<EditSMSThreadController> view = Open(reached);
    ASSERT_TRUE(view.IsValid());
    Sink viewSink;
    view->AddListener(&viewSink);
    view->SendResponse(text);
    EXPECT_TRUE(WaitForEvent(viewSink, "sent 1"));
    UIKit::Runner::JoinAll();
    view->RemoveListener(&viewSink);
    view->doRollback();
    view = Toolkit::smart_ptr<EditSMSThreadController>();
    ASSERT_NO_FATAL_FAILURE(replug());
    EXPECT_EQ(2u, copies(reached, Messages::PDU_STORED_SENT));
    EXPECT_EQ(0u, copies(reached, Messages::PDU_STORED_UNSENT));
}

// A conversation list, and a conversation, whose next send can be made never
// to report its end.
class MutedList : public SMSThreadAdapterController {
public:
    using SMSThreadAdapterController::SMSThreadAdapterController;
    ~MutedList() override { StopWorker(); }
    std::atomic<bool> mute{false};
    std::atomic<int> ended{0};

protected:
    void OnOperationDone(Operation operation, const Items& items) override {
        if (operation != Export) return;
        if (!mute.exchange(false)) SMSThreadAdapterController::OnOperationDone(operation, items);
        ++ended;
    }
};

class MutedView : public EditSMSThreadController {
public:
    using EditSMSThreadController::EditSMSThreadController;
    ~MutedView() override { StopWorker(); }
    std::atomic<bool> mute{false};
    std::atomic<int> ended{0};

protected:
    void OnOperationDone(Operation operation, const Items& items) override {
        if (operation != Export) return;
        if (!mute.exchange(false)) EditSMSThreadController::OnOperationDone(operation, items);
        ++ended;
    }
};

// A reply sent while a new message to two numbers is on its way, the first
// number refused: the reply's controller hears that refusal too, and the
// second number is still tried.
TEST_F(SmsControllers, ANewMessageIsTriedForEachNumberWhileAReplyWaitsItsTurn) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33671000001", "hi"), 0);
    m_list->Synchronize();
    Toolkit::smart_ptr<EditSMSThreadController> view = Open(L"+33671000001");
    ASSERT_TRUE(view.IsValid());
    Sink viewSink;
    view->AddListener(&viewSink);
    // The first number's refusal held until the reply waits behind it.
    ASSERT_TRUE(m_sim->AddRules(
        R"([{"match": "^AT\\+CMGS=", "after_text": true, "delay_ms": 60000, "final": "+CMS ERROR: 500", "times": 1}])"));
    Toolkit::smart_ptr<SMSErrorDelegate> errorBefore = m_list->GetErrorDelegate();
    Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(m_list.Get()));
    writer->AddRecipient(L"+33671000002", L"+33671000002");
    writer->AddRecipient(L"+33671000003", L"+33671000003");
    writer->SetMessage(L"to both");
    writer->doFlush();
    ASSERT_TRUE(WaitFor([&] { return m_sim->IsAnswering(); }));
    view->SendResponse(L"meanwhile");
    ASSERT_TRUE(WaitFor([&] { return view->IsRunning(); }));
    ASSERT_TRUE(m_sim->Release());
    ASSERT_TRUE(WaitForEvent(viewSink, "sent 1"));
    ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().Get() != errorBefore.Get(); }, 60));
    UIKit::Runner::JoinAll();
    view->RemoveListener(&viewSink);

    std::vector<std::string> sent;
    for (const auto& m : m_sim->Sent()) sent.push_back(m.number + " " + m.text);
    EXPECT_EQ((std::vector<std::string>{"+33671000003 to both", "+33671000001 meanwhile"}), sent);
    EXPECT_EQ(W(L"LB_SMS_SEND_ERROR_TO +33671000002."), m_list->GetErrorDelegate()->Status());
    const auto missed = m_list->GetNewMessageController()->GetRecipients();
    ASSERT_EQ(1u, missed.size());
    EXPECT_EQ(W(L"+33671000002"), missed[0].second);
}

// The text of a failed message sent again takes the failed copy's place once
// its send ends. A send whose end never comes keeps that claim to itself:
// a later message, even one made where the first one was, retires no failed
// copy but its own. For a new message and for a reply.
TEST_F(SmsControllers, ARetryWhoseEndNeverComesLendsItsFailedCopyToNoOtherMessage) {
    struct Case {
        const char* name;
        const wchar_t* number;
        bool reply;
    };
    const Case cases[] = {{"a new message", L"+33691919191", false}, {"a reply", L"+33692929292", true}};
    const auto refuse = [&] {
        return m_sim->AddRules(R"([{"match": "^AT\\+CMGS=", "after_text": true, "final": "+CMS ERROR: 500", "times": 1}])");
    };
    // The store keeps dates to the second: each copy in a second of its own.
    const auto nextSecond = [&] {
        const Toolkit::DateTime now;
        return WaitFor([&] { return Toolkit::DateTime().GetSecond() != now.GetSecond(); });
    };
    for (const Case& c : cases) {
        const W wide(c.number);
        ASSERT_GT(m_sim->DeliverSmsTo("SM", std::string(wide.begin(), wide.end()), "hello"), 0);
    }
    m_list->Synchronize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Toolkit::smart_ptr<MutedList> list(new MutedList(m_device, Store(), L"UISMS::SMSListItemCtrl"));
        AttachToAdapter(list.StaticCast<SmsController>(), list.StaticCast<Messages::SmsEvent>(), true);
        list->Synchronize();
        ASSERT_NE(c_noSlot, list->FindThread(c.number));
        Toolkit::smart_ptr<MutedView> view(new MutedView(list->ThreadAt(list->FindThread(c.number)), list.Get()));
        AttachToAdapter(view.StaticCast<SmsController>(), view.StaticCast<Messages::SmsEvent>(), true);
        // `before` runs just before the message is made.
        const auto send = [&](const W& text, bool mute, const std::function<void()>& before) {
            std::atomic<int>& ended = c.reply ? view->ended : list->ended;
            const int was = ended;
            if (c.reply) {
                view->mute = mute;
                before();
                view->SendResponse(text);
            } else {
                list->mute = mute;
                Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(list.Get()));
                writer->AddRecipient(c.number, c.number);
                writer->SetMessage(text);
                before();
                writer->doFlush();
            }
            ASSERT_TRUE(WaitFor([&] { return ended > was; }, 60));
            UIKit::Runner::JoinAll();
        };

        // A failed copy; its text sent again, refused again, and that send's
        // end never comes; the message it made is let go meanwhile.
        ASSERT_TRUE(refuse());
        ASSERT_NO_FATAL_FAILURE(send(L"first", false, [] {}));
        ASSERT_TRUE(nextSecond());
        ASSERT_TRUE(refuse());
        std::unique_ptr<AddressReuse> reuse;
        ASSERT_NO_FATAL_FAILURE(send(L"first", true, [&] { reuse.reset(new AddressReuse(sizeof(Messages::Sms))); }));
        // Another message, where the first one may have been, goes.
        ASSERT_NO_FATAL_FAILURE(send(L"second", false, [&] { reuse->Offer(); }));
        const bool reused = AddressReuse::Reused();
        reuse.reset();

        AttachToAdapter(view.StaticCast<SmsController>(), view.StaticCast<Messages::SmsEvent>(), false);
        AttachToAdapter(list.StaticCast<SmsController>(), list.StaticCast<Messages::SmsEvent>(), false);
        view = Toolkit::smart_ptr<MutedView>();
        list = Toolkit::smart_ptr<MutedList>();
        // Read back from the store: the failed copy is still there, beside
        // the try whose end never came.
        m_list->RemoveListener(&m_sink);
        Store()->OnDeviceLost(*m_device);
        Main()->RemoveController(m_device);
        m_list->StopWorker();
        m_list = Toolkit::smart_ptr<SMSThreadAdapterController>();
        Main()->CreateController(m_device);
        m_list = Main()->GetController(m_device).DynamicCast<SMSThreadAdapterController>();
        ASSERT_TRUE(m_list.IsValid());
        m_list->AddListener(&m_sink);
        m_list->Synchronize();
        size_t unsent = 0, sent = 0;
        {
            Toolkit::MutexLocker lock(m_list->RecordMutex());
            ThreadHandle thread = ThreadOf(c.number);
            ASSERT_TRUE(thread.IsValid());
            for (const SmsHandle& m : thread->GetMessages()) {
                unsent += Text(m) == L"first" && m->GetStatus() == Messages::PDU_STORED_UNSENT;
                sent += Text(m) == L"second" && m->GetStatus() == Messages::PDU_STORED_SENT;
            }
        }
        EXPECT_EQ(2u, unsent) << "a failed copy retired by another message"
                              << (reused ? " (made where the first try was)" : "");
        EXPECT_EQ(1u, sent);
    }
}

TEST_F(SmsControllers, AFailedDeletionSaysTheMessagesWereNotDeleted) {
    ASSERT_GT(m_sim->DeliverSmsTo("SM", "+33612121212", "keep me"), 0);
    m_list->Synchronize();
    ASSERT_EQ(1u, m_list->getRowCount());
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "AT\\+CMGD", "final": "+CMS ERROR: 500"}])"));
    m_list->doDeleteItemFromRowIndex(0);
    ASSERT_TRUE(m_list->GetDeleteController().IsValid());
    m_list->GetDeleteController()->doFlush();
    ASSERT_TRUE(WaitFor([&] { return m_list->GetErrorDelegate().IsValid(); }));
    Toolkit::smart_ptr<SMSErrorDelegate> shown = m_list->GetErrorDelegate();
    EXPECT_EQ(W(L"LB_SMS_DELETE_ERROR_TITLE"), shown->Title());
    EXPECT_EQ(W(L"LB_SMS_DELETE_ERROR_DESC"), shown->Status());
    EXPECT_EQ(1u, m_list->getRowCount()) << "the conversation stays";
}

TEST_F(SmsControllers, ThreeRecipientsGiveThreeMessagesInOrder) {
    Toolkit::smart_ptr<AddNewSMSController> writer(new AddNewSMSController(m_list.Get()));
    for (const wchar_t* n : {L"+33600000001", L"+33600000002", L"+33600000001", L"+33600000003"}) writer->AddRecipient(n, n);
    EXPECT_EQ(3u, writer->GetRecipients().size());
    writer->SetMessage(L"all");
    writer->doFlush();
    ASSERT_TRUE(WaitFor([&] { return m_sim->Sent().size() == 3; }));
    std::vector<TestSupport::ModemSim::SentSms> sent = m_sim->Sent();
    EXPECT_EQ("+33600000001", sent[0].number);
    EXPECT_EQ("+33600000002", sent[1].number);
    EXPECT_EQ("+33600000003", sent[2].number);
    ASSERT_TRUE(WaitFor([&] { return m_list->getRowCount() == 3; }));

    Toolkit::smart_ptr<AddNewSMSController> nobody(new AddNewSMSController(m_list.Get()));
    nobody->SetMessage(L"lost?");
    nobody->doFlush();
    AddNewSMSController orphan(nullptr);
    orphan.AddRecipient(L"+1", L"+1");
    orphan.doFlush();
    // A later message goes out next: nothing was queued before it.
    Toolkit::smart_ptr<AddNewSMSController> marker(new AddNewSMSController(m_list.Get()));
    marker->AddRecipient(L"+33600000009", L"+33600000009");
    marker->SetMessage(L"marker");
    marker->doFlush();
    ASSERT_TRUE(WaitFor([&] { return m_sim->Sent().size() >= 4; }));
    sent = m_sim->Sent();
    ASSERT_EQ(4u, sent.size());
    EXPECT_EQ("marker", sent[3].text);
}

}  // namespace
