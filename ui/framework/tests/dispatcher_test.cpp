// The event dispatcher: posts from several threads while handlers come and go.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/init.h>

#include "skinui/EventDispatcher.h"
#include "testsupport/TestEnv.h"

namespace {

// A command event with a payload that must survive the copy posting makes.
class PayloadEvent : public wxCommandEvent {
public:
    PayloadEvent(wxEventType type, int sender, int serial, std::string text)
        : wxCommandEvent(type), m_sender(sender), m_serial(serial), m_text(std::move(text)) {}
    // Posting queues a clone of the event. Without this override the clone would be a plain
    // wxCommandEvent, and the cast in OnPayload would read members that are not there.
    wxEvent* Clone() const override { return new PayloadEvent(*this); }
    int m_sender, m_serial;
    std::string m_text;
};

const wxEventType EVT_PAYLOAD = wxNewEventType();

// Sender and receiver both build the text from the two numbers, e.g. "from 0 #7", so a damaged
// copy is found without sharing any data between threads.
std::string TextOf(int sender, int serial) { return "from " + std::to_string(sender) + " #" + std::to_string(serial); }

// Counts the events it handles and notes what was wrong with them. The flags are set and not
// cleared again, so one bad event among thousands is still visible at the end.
class Counter : public wxEvtHandler {
public:
    // Starting at -1 lets serial 0 pass as newer than anything seen before.
    explicit Counter(int senders) : m_last(senders, -1) {
        Connect(EVT_PAYLOAD, wxCommandEventHandler(Counter::OnPayload));
    }
    void OnPayload(wxCommandEvent& base) {
        auto& event = static_cast<PayloadEvent&>(base);
        ++m_count;
        if (std::this_thread::get_id() != m_gui) m_offThread = true;
        if (event.m_text != TextOf(event.m_sender, event.m_serial)) m_badPayload = true;
        if (event.m_sender >= 0 && event.m_sender < static_cast<int>(m_last.size())) {
            // Serials of one sender must rise, but gaps are allowed: a handler registered late may
            // see 40 first. An equal serial counts as a fault too, which catches an event
            // delivered twice.
            if (event.m_serial <= m_last[event.m_sender]) m_outOfOrder = true;
            m_last[event.m_sender] = event.m_serial;
        }
    }
    int m_count = 0;
    bool m_offThread = false, m_badPayload = false, m_outOfOrder = false;
    std::vector<int> m_last;
    // Taken from the thread that constructs the counter, so a counter has to be created on the
    // thread that drains the queue.
    std::thread::id m_gui = std::this_thread::get_id();
};

// Delivers everything queued, as the main loop would.
void Drain() { wxAppConsole::GetInstance()->ProcessPendingEvents(); }

class Dispatcher : public ::testing::Test {
protected:
    // The initializer provides the application object that Drain asks for. As a fixture member it
    // outlives the handlers local to each test.
    Dispatcher() : m_wx(new wxInitializer()) {}
    std::unique_ptr<wxInitializer> m_wx;
};

TEST_F(Dispatcher, RegistrationKeepsOneEntryPerHandler) {
    UIKit::EventDispatcher dispatcher;
    Counter a(1), b(1), never(1);
    dispatcher.AddListener(&a);
    dispatcher.AddListener(&b);
    // Adding a handler again neither duplicates it nor changes its place.
    dispatcher.AddListener(&a);
    EXPECT_EQ(dispatcher.Listeners(), (std::vector<wxEvtHandler*>{&a, &b}));
    // Removing a handler that was not registered leaves the list as it is.
    dispatcher.RemoveListener(&never);
    EXPECT_EQ(dispatcher.Listeners(), (std::vector<wxEvtHandler*>{&a, &b}));
    dispatcher.RemoveListener(&a);
    EXPECT_EQ(dispatcher.Listeners(), (std::vector<wxEvtHandler*>{&b}));

    PayloadEvent event(EVT_PAYLOAD, 0, 0, TextOf(0, 0));
    dispatcher.DispatchEvent(event);
    Drain();
    EXPECT_EQ(a.m_count, 0);
    EXPECT_EQ(b.m_count, 1);

    UIKit::EventDispatcher empty;
    empty.DispatchEvent(event);  // nobody to post to
    EXPECT_TRUE(empty.Listeners().empty());
}

TEST_F(Dispatcher, AnEventFromAnotherThreadIsHandledLaterOnTheGuiThread) {
    UIKit::EventDispatcher dispatcher;
    Counter counter(1);
    dispatcher.AddListener(&counter);
    std::thread sender([&] {
        PayloadEvent event(EVT_PAYLOAD, 0, 7, TextOf(0, 7));
        dispatcher.DispatchEvent(event);
        // The queued copy must have its own text by now. If it shared this one, the payload check
        // would fail.
        event.m_text = "changed after dispatch";
    });
    sender.join();
    EXPECT_EQ(counter.m_count, 0);  // queued, not handled
    Drain();
    EXPECT_EQ(counter.m_count, 1);
    EXPECT_FALSE(counter.m_offThread);
    EXPECT_FALSE(counter.m_badPayload);
}

TEST_F(Dispatcher, ThreadsPostWhileHandlersComeAndGo) {
    const int senders = 4, perSender = 1500;
    UIKit::EventDispatcher dispatcher;
    Counter stable(senders);
    // Registered before any thread starts, so this one must receive all 4 * 1500 = 6000 events.
    dispatcher.AddListener(&stable);

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            for (int n = 0; n < perSender; ++n) {
                PayloadEvent event(EVT_PAYLOAD, s, n, TextOf(s, n));
                dispatcher.DispatchEvent(event);
            }
            ++finished;
        });
    }

    // Handlers registered and destroyed on this thread meanwhile; a handler
    // never gets an event after it has left the list and been destroyed.
    int transients = 0, transientEvents = 0;
    // Both conditions are needed: fast senders could finish before enough handlers have come and
    // gone, and 50 rounds could be over while threads are still posting.
    while (finished.load() < senders || transients < 50) {
        std::unique_ptr<Counter> passing(new Counter(senders));
        dispatcher.AddListener(passing.get());
        std::this_thread::yield();
        Drain();
        dispatcher.RemoveListener(passing.get());
        // Events queued before the removal are delivered while the handler still exists. The drain
        // after its destruction would reach a dead object if anything were still queued for it.
        Drain();
        EXPECT_FALSE(passing->m_badPayload);
        EXPECT_FALSE(passing->m_outOfOrder);
        transientEvents += passing->m_count;
        passing.reset();
        ++transients;
        Drain();
    }
    for (auto& t : threads) t.join();
    // The threads are joined, so nothing new is posted. Draining is repeated until the count is
    // complete or the wait gives up.
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        Drain();
        return stable.m_count == senders * perSender;
    }));
    EXPECT_EQ(stable.m_count, senders * perSender);
    EXPECT_FALSE(stable.m_badPayload);
    EXPECT_FALSE(stable.m_outOfOrder);
    EXPECT_FALSE(stable.m_offThread);
    // Every sender's last serial, 1499, must have arrived as the last one.
    for (int last : stable.m_last) EXPECT_EQ(last, perSender - 1);
    EXPECT_EQ(dispatcher.Listeners(), std::vector<wxEvtHandler*>{&stable});
    // How many events the passing handlers catch depends on timing, so the numbers are recorded
    // and not compared.
    RecordProperty("TransientHandlers", transients);
    RecordProperty("TransientEvents", transientEvents);
}

}  // namespace
