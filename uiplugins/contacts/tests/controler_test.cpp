// The contact controller, its delegates and states over the simulated modem,
// with the real phonebook back-end plug-in, without a display: loading,
// adding, updating and deleting on worker threads, and what reaches the screens.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <wx/app.h>

#include "ContactControler.h"
#include "Controls.h"
#include "Delegates.h"
#include "SimPhonebookFixture.h"
#include "States.h"
#include "handset/DeviceManager.h"
#include "phonebook/PersistentContactAdapters.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"

using namespace PhonebookTest;
using namespace UIIContact;

namespace {

using namespace std::chrono_literals;

// What the controller posts to a screen.
class Sink : public wxEvtHandler {
public:
    Sink() {
        Bind(ContactControler::EVT_CONTACT_PROGRESS_END, [this](wxCommandEvent& e) {
            auto* c = dynamic_cast<ContactEvent*>(&e);
            events.push_back("end " + std::to_string(c ? static_cast<int>(c->GetState()) : -1));
        });
        Bind(ContactControler::EVT_CONTACT_NO_ADAPTER, [this](wxCommandEvent& e) {
            auto* c = dynamic_cast<ContactEvent*>(&e);
            events.push_back("no adapter " + std::to_string(c ? static_cast<int>(c->GetState()) : -1));
        });
        Bind(ContactControler::EVT_CONTACT_PROGRESS_ERROR, [this](wxCommandEvent& e) {
            auto* c = dynamic_cast<ContactErrorEvent*>(&e);
            char text[32];
            snprintf(text, sizeof text, "error %#x", c ? c->GetError() : 0u);
            events.push_back(text);
        });
    }
    // Delivers what was posted until `count` events have come, or a generous limit.
    bool WaitFor(size_t count) {
        return TestSupport::WaitFor(
            [&] {
                Drain();
                return events.size() >= count;
            },
            std::chrono::milliseconds(60000));
    }
    static void Drain() {
        if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
    }
    std::vector<std::string> events;
};

const char kThree[] =
    "[{\"index\": 1, \"number\": \"+33611111111\", \"type\": 145, \"text\": \"Anna\"},"
    " {\"index\": 2, \"number\": \"0622222222\", \"type\": 129, \"text\": \"Bob\"},"
    " {\"index\": 5, \"number\": \"0633333333\", \"type\": 129, \"text\": \"Joanne\"}]";

// A read in progress: the load lock held on a thread of its own until
// Release (or the end of the scope, so that a failed test does not hang).
class HeldLoadLock {
public:
    explicit HeldLoadLock(ContactControler& controler)
        : m_reader([this, &controler] {
              Toolkit::MutexLocker load(controler.LoadLock());
              m_held.set_value();
              m_release.get_future().wait();
          }) {
        m_held.get_future().wait();
    }
    ~HeldLoadLock() { Release(); }
    void Release() {
        if (!m_reader.joinable()) return;
        m_release.set_value();
        m_reader.join();
    }

private:
    std::promise<void> m_held, m_release;
    std::thread m_reader;
};

class ContactControlerTest : public SimPhonebookFixture {
protected:
    void Begin(const Setup& setup) {
        Start(setup);
        Contacts::PersistentContactAdapters::CreateInstance();
        ContactControler::CreateInstance();
        m_controler = ContactControler::GetInstance();
        m_controler->SetDeviceLookup(
            [this](unsigned long long imei) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (imei == kImei2) return m_device2;
                return imei == kImei && !m_gone ? m_device : Toolkit::smart_ptr<Devices::Device>();
            },
            [this] {
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_selected;
            });
        m_selected = m_device;
        m_controler->AddListener(&m_sink);
    }

    void TearDown() override {
        if (m_controler.IsValid()) {
            m_controler->WaitForWorkers();
            m_controler->RemoveListener(&m_sink);
            m_controler->SetDeviceLookup(nullptr, nullptr);
            m_controler = Toolkit::smart_ptr<ContactControler>();
        }
        ContactControler::ReleaseInstance();
        Contacts::PersistentContactAdapters::ReleaseInstance();
        m_selected = Toolkit::smart_ptr<Devices::Device>();
        SimPhonebookFixture::TearDown();
    }

    // The phonebook read as the main screen's worker does it.
    void Load() {
        std::thread reader([this] { m_controler->SynchroContacts(kImei); });
        reader.join();
    }
    // Started and read once: the first event is the read's.
    void BeginLoaded(const Setup& setup) {
        Begin(setup);
        Load();
        ASSERT_TRUE(m_sink.WaitFor(1));
    }
    static Setup Three() {
        Setup setup;
        setup.phonebook = kThree;
        return setup;
    }

    std::vector<std::string> Names() {
        ContactList contacts;
        m_controler->GetContacts(kImei, contacts);
        std::vector<std::string> names;
        for (const auto& c : contacts) names.push_back(FullName(c));
        return names;
    }

    Toolkit::smart_ptr<ContactControler> m_controler;
    Sink m_sink;
    std::mutex m_mutex;
    Toolkit::smart_ptr<Devices::Device> m_selected;
    bool m_gone = false;  // the lookup no longer finds the device
};

TEST_F(ContactControlerTest, LoadsThePhonebookAndForgetsItIsLoadedWhenTheDeviceGoes) {
    Begin(Three());
    EXPECT_FALSE(m_controler->IsContactsOK(kImei));
    EXPECT_TRUE(Names().empty()) << "never loaded: an empty list";

    Load();
    ASSERT_TRUE(m_sink.WaitFor(1));
    EXPECT_EQ("end 1", m_sink.events[0]);
    EXPECT_TRUE(m_controler->IsContactsOK(kImei));
    EXPECT_EQ((std::vector<std::string>{"Anna", "Bob", "Joanne"}), Names());

    // Losing the device clears the flag and keeps the list for the next load.
    m_controler->OnDeviceLost(*m_device);
    EXPECT_FALSE(m_controler->IsContactsOK(kImei));
    EXPECT_EQ(3u, Names().size());
}

TEST_F(ContactControlerTest, ADeviceWithoutAdapterIsReportedAndNothingIsStarted) {
    Begin(Three());
    m_controler->SetContactsOK(kImei + 1, true);
    std::thread reader([this] { m_controler->SynchroContacts(kImei + 1); });
    reader.join();
    ASSERT_TRUE(m_sink.WaitFor(1));
    EXPECT_EQ("no adapter 0", m_sink.events[0]);
    EXPECT_TRUE(m_controler->IsContactsOK(kImei + 1)) << "the flag is left as it was";

    m_controler->AddContact(kImei + 1, MakeContact(L"Zoe", {L"0600000000"}));
    EXPECT_EQ(0u, m_controler->WorkerCount()) << "no adapter: no worker";
}

TEST_F(ContactControlerTest, AddUpdateAndDeleteReachTheSimAndTheListByIdentity) {
    ASSERT_NO_FATAL_FAILURE(BeginLoaded(Three()));

    // Add: the SIM gets the entry, the list the very object.
    ContactHandle zoe = MakeContact(L"Zoe", {L"+33644444444"});
    m_controler->AddContact(kImei, zoe);
    ASSERT_TRUE(m_sink.WaitFor(2));
    EXPECT_EQ("end 1", m_sink.events[1]);
    ContactList contacts;
    m_controler->GetContacts(kImei, contacts);
    ASSERT_EQ(4u, contacts.size());
    EXPECT_TRUE(contacts.back() == zoe);
    EXPECT_NE(std::string::npos, Entries().find("\"Zoe\"")) << Entries();

    // Update the first contact: the edited copy goes last, the SIM follows.
    ContactHandle anna = contacts.front();
    ContactHandle edited = Contacts::Contact::Create(*anna);
    edited->GetName()->SetFullName(W(L"Annabel"));
    m_controler->UpdateContact(kImei, anna, edited);
    ASSERT_TRUE(m_sink.WaitFor(3));
    m_controler->GetContacts(kImei, contacts);
    ASSERT_EQ(4u, contacts.size());
    EXPECT_TRUE(contacts.back() == edited);
    EXPECT_EQ((std::vector<std::string>{"Bob", "Joanne", "Zoe", "Annabel"}), Names());
    EXPECT_NE(std::string::npos, Entries().find("\"Annabel\"")) << Entries();
    EXPECT_EQ(std::string::npos, Entries().find("\"Anna\"")) << Entries();

    // Delete two, and a copy with equal fields that is not in the list.
    ContactHandle bob = contacts[0];
    ContactHandle joanne = contacts[1];
    m_controler->DeleteContacts(kImei, {bob, joanne});
    ASSERT_TRUE(m_sink.WaitFor(4));
    EXPECT_EQ((std::vector<std::string>{"Zoe", "Annabel"}), Names());
    EXPECT_EQ(std::string::npos, Entries().find("\"Bob\"")) << Entries();
    EXPECT_EQ(std::string::npos, Entries().find("\"Joanne\"")) << Entries();
    EXPECT_EQ("end 1", m_sink.events[3]);
}

// The form writes to the modem the contact came from, whichever is selected
// at OK; when that modem is gone nothing is written and the typed contact
// is kept for the form.
TEST_F(ContactControlerTest, AnEditGoesToTheContactsOwnModemOrIsRefused) {
    ASSERT_NO_FATAL_FAILURE(BeginLoaded(Three()));
    ContactList contacts;
    m_controler->GetContacts(kImei, contacts);
    ASSERT_EQ(3u, contacts.size());

    // Another modem is selected while the form is open.
    Toolkit::smart_ptr<Devices::Device> other(new Devices::Device(L"ACME", L"UM3G", kImei + 1, m_parameters));
    ContactEditDelegate bob(m_controler->GetCaps(kImei), contacts[1], W(), nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_selected = other;
    }
    EXPECT_EQ(kImei, bob.GetImei());
    bob.GetContact()->GetName()->SetFullName(W(L"Bobby"));
    bob.doFlush();
    ASSERT_TRUE(m_sink.WaitFor(2));
    EXPECT_EQ("end 1", m_sink.events[1]);
    EXPECT_NE(std::string::npos, Entries().find("\"Bobby\"")) << Entries();

    // The contact's modem goes: refused, with what was typed kept.
    ContactEditDelegate anna(m_controler->GetCaps(kImei), contacts[0], W(), nullptr);
    anna.GetContact()->GetName()->SetFullName(W(L"Annabel"));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gone = true;
    }
    anna.doFlush();
    ASSERT_TRUE(m_sink.WaitFor(3));
    EXPECT_EQ("error 0x1000000a", m_sink.events[2]);
    ContactControler::Failure failed;
    EXPECT_FALSE(m_controler->TakeFailure(kImei + 1, failed)) << "kept for its own modem only";
    ASSERT_TRUE(m_controler->TakeFailure(kImei, failed));
    EXPECT_EQ(ContactUpdate, failed.action);
    EXPECT_TRUE(failed.modemLost);
    EXPECT_EQ(kImei, failed.edit.imei);
    EXPECT_TRUE(failed.edit.stored == contacts[0]);
    EXPECT_EQ("Annabel", FullName(failed.edit.typed));
    EXPECT_FALSE(m_controler->TakeFailure(kImei, failed)) << "taken once";
    EXPECT_EQ(std::string::npos, Entries().find("\"Annabel\"")) << Entries();
}

// A delete asked from one modem's list goes to that modem, whichever is
// selected at Yes: the entry is known by its SIM index, and the same index on
// the other SIM is another person. With that modem gone, nothing is deleted.
TEST_F(ContactControlerTest, ADeleteGoesToTheModemWhoseListWasShown) {
    Begin(Three());
    StartSecond("[{\"index\": 2, \"number\": \"0655555555\", \"type\": 129, \"text\": \"Carl\"}]");
    if (HasFatalFailure()) return;
    Load();
    ASSERT_TRUE(m_sink.WaitFor(1));
    // The second modem's list was read too: its SIM is ready for writing.
    std::thread([this] { m_controler->SynchroContacts(kImei2); }).join();
    ASSERT_TRUE(m_sink.WaitFor(2));
    ASSERT_EQ("end 1", m_sink.events[1]);
    ContactList contacts;
    m_controler->GetContacts(kImei, contacts);
    ASSERT_EQ(3u, contacts.size());

    // Bob (index 2 on the first SIM) marked for deletion; the second modem
    // is selected while the question is shown.
    ContactDeleteDelegate question;
    question.AddContactToDelete(contacts[1], nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_selected = m_device2;
    }
    question.doFlush();
    ASSERT_TRUE(m_sink.WaitFor(3));
    EXPECT_EQ("end 1", m_sink.events[2]);
    EXPECT_EQ(std::string::npos, Entries().find("\"Bob\"")) << Entries();
    EXPECT_NE(std::string::npos, Entries2().find("\"Carl\"")) << "the other SIM is untouched: " << Entries2();
    EXPECT_EQ((std::vector<std::string>{"Anna", "Joanne"}), Names());

    // The list's modem gone by Yes: refused, and said, rather than sent to
    // the other one.
    ContactDeleteDelegate again;
    again.AddContactToDelete(contacts[0], nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gone = true;
    }
    again.doFlush();
    ASSERT_TRUE(m_sink.WaitFor(4));
    EXPECT_EQ("error 0x1000000a", m_sink.events[3]);
    EXPECT_NE(std::string::npos, Entries().find("\"Anna\"")) << Entries();
    EXPECT_NE(std::string::npos, Entries2().find("\"Carl\"")) << Entries2();
}

// An add, an update and a delete cut by the modem's unplug while the SIM
// takes its time to write: nothing is written, the failure is said and kept
// for that modem (never the other one) with what was typed, and tells the
// unplug as its cause once taken.
struct CutCase {
    const char* name;
    ContactWorkerAction action;
    const char* key;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class ContactCutByUnplugTest : public ContactControlerTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ContactCutByUnplugTest, IsKeptForItsModemAndToldAsLost) {
    const CutCase& c = GetParam();
    Begin(Three());
    StartSecond("[{\"index\": 2, \"number\": \"0655555555\", \"type\": 129, \"text\": \"Carl\"}]");
    if (HasFatalFailure()) return;
    Load();
    ASSERT_TRUE(m_sink.WaitFor(1));
    ContactList contacts;
    m_controler->GetContacts(kImei, contacts);
    ASSERT_EQ(3u, contacts.size());
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "CPBW=", "delay_ms": 8000, "times": 1}])"));
    TestSupport::ScopedCaptureLogger log;

    ContactHandle typed;
    if (c.action == ContactAdd) {
        typed = MakeContact(L"Carol", {L"+33612345678"});
        m_controler->AddContact(kImei, typed);
    } else if (c.action == ContactUpdate) {
        typed = Contacts::Contact::Create(*contacts[1]);
        typed->GetName()->SetFullName(W(L"Bobby"));
        m_controler->UpdateContact(kImei, contacts[1], typed);
    } else {
        m_controler->DeleteContacts(kImei, {contacts[1]});
    }
    // The write is on its way to the SIM: the modem goes, as the device layer says it.
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] {
            for (const std::string& line : m_sim->Commands())
                if (line.find("CPBW=") != std::string::npos) return true;
            return false;
        },
        60s));
    ASSERT_TRUE(m_sim->Unplug());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gone = true;
        m_selected = m_device2;
    }
    m_controler->OnDeviceLost(*m_device);

    ASSERT_TRUE(m_sink.WaitFor(2));
    EXPECT_EQ(0u, m_sink.events[1].find("error ")) << m_sink.events[1];
    EXPECT_EQ(3u, Names().size()) << "a failed operation leaves the list";

    // What the contacts screens of each modem are given to tell.
    ContactControler::Failure failure;
    EXPECT_FALSE(m_controler->TakeFailure(kImei2, failure)) << "nothing for the other modem";
    ASSERT_TRUE(m_controler->TakeFailure(kImei, failure));
    EXPECT_EQ(c.action, failure.action);
    EXPECT_TRUE(failure.modemLost);
    EXPECT_STREQ(c.key, ContactErrorDelegate::StatusKey(failure));
    EXPECT_EQ(kImei, failure.edit.imei);
    EXPECT_TRUE(failure.edit.typed == typed) << "the very contact typed, for the form";
    EXPECT_TRUE(failure.edit.stored == (c.action == ContactUpdate ? contacts[1] : ContactHandle()));
    EXPECT_FALSE(m_controler->TakeFailure(kImei, failure)) << "told once";
    EXPECT_NE(std::string::npos, Entries2().find("\"Carl\"")) << Entries2();
    // The log says which operation of which modem failed, and why once told.
    const std::wstring what = std::wstring(L"Contact ") + (c.action == ContactAdd      ? L"add"
                                                           : c.action == ContactUpdate ? L"update"
                                                                                       : L"delete") +
                              L" on the modem " + std::to_wstring(kImei) + L" failed (error 0x";
    EXPECT_TRUE(log->Has(W(what))) << Narrow(log->Text());
    EXPECT_TRUE(log->Has(W(L"the modem was lost before it ended"))) << Narrow(log->Text());
}

INSTANTIATE_TEST_SUITE_P(Operations, ContactCutByUnplugTest,
                         ::testing::Values(CutCase{"Add", ContactAdd, "LB_ICONTACT_ERROR_SAVE_LOST"},
                                           CutCase{"Update", ContactUpdate, "LB_ICONTACT_ERROR_SAVE_LOST"},
                                           CutCase{"Delete", ContactDelete, "LB_ICONTACT_ERROR_DELETE_LOST"}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A refusal while the modem stays is told with its own text, and failures of
// one modem come back oldest first.
TEST_F(ContactControlerTest, AFailureKeptWhileTheModemStaysKeepsItsOwnCause) {
    ASSERT_NO_FATAL_FAILURE(BeginLoaded(Three()));
    ContactList contacts;
    m_controler->GetContacts(kImei, contacts);
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "CPBW=", "final": "ERROR", "times": 2}])"));
    ContactHandle zoe = MakeContact(L"Zoe", {L"0644"});
    m_controler->AddContact(kImei, zoe);
    ASSERT_TRUE(m_sink.WaitFor(2));
    m_controler->DeleteContacts(kImei, {contacts[0]});
    ASSERT_TRUE(m_sink.WaitFor(3));

    ContactControler::Failure failure;
    ASSERT_TRUE(m_controler->TakeFailure(kImei, failure));
    EXPECT_EQ(ContactAdd, failure.action);
    EXPECT_FALSE(failure.modemLost);
    EXPECT_TRUE(failure.edit.typed == zoe);
    EXPECT_STREQ("LB_ICONTACT_ERROR_SAVE", ContactErrorDelegate::StatusKey(failure));
    m_controler->FailureSeen(failure.id);
    // Lost after it failed but before it was told: the loss counts as its cause.
    m_controler->OnDeviceLost(*m_device);
    ASSERT_TRUE(m_controler->TakeFailure(kImei, failure));
    EXPECT_EQ(ContactDelete, failure.action);
    EXPECT_TRUE(failure.modemLost);
    EXPECT_FALSE(m_controler->TakeFailure(kImei, failure)) << "each told once";
}

// A failure told on an error screen that the modem's loss sweeps away before
// the user leaves it is kept again; one left by the user is not.
TEST_F(ContactControlerTest, AFailureWhoseErrorTheLossSweptIsKeptAgain) {
    ASSERT_NO_FATAL_FAILURE(BeginLoaded(Three()));
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "CPBW=", "final": "ERROR", "times": 2}])"));
    ContactHandle zoe = MakeContact(L"Zoe", {L"0644"});
    ContactHandle yan = MakeContact(L"Yan", {L"0645"});
    m_controler->AddContact(kImei, zoe);
    ASSERT_TRUE(m_sink.WaitFor(2));
    m_controler->AddContact(kImei, yan);
    ASSERT_TRUE(m_sink.WaitFor(3));

    ContactControler::Failure seen, swept;
    ASSERT_TRUE(m_controler->TakeFailure(kImei, seen));
    m_controler->FailureSeen(seen.id);
    ASSERT_TRUE(m_controler->TakeFailure(kImei, swept));
    EXPECT_TRUE(swept.edit.typed == yan);
    ContactControler::Failure none;
    EXPECT_FALSE(m_controler->TakeFailure(kImei, none)) << "both are being told";

    m_controler->OnDeviceLost(*m_device);
    ContactControler::Failure again;
    ASSERT_TRUE(m_controler->TakeFailure(kImei, again));
    EXPECT_TRUE(again.edit.typed == yan) << "only the one whose screen was not left";
    EXPECT_TRUE(again.modemLost);
    EXPECT_FALSE(m_controler->TakeFailure(kImei, none));
    // Its first screen left after all: not told a third time.
    m_controler->OnDeviceLost(*m_device);
    m_controler->FailureSeen(swept.id);
    EXPECT_FALSE(m_controler->TakeFailure(kImei, none));
}

TEST_F(ContactControlerTest, AnOperationStartedDuringAReadReturnsAtOnceAndIsAppliedAfterIt) {
    ASSERT_NO_FATAL_FAILURE(BeginLoaded(Three()));

    // A read in progress holds the load lock on its thread.
    HeldLoadLock read(*m_controler);
    auto started = std::async(std::launch::async, [&] { m_controler->AddContact(kImei, MakeContact(L"Zoe", {L"0644"})); });
    EXPECT_EQ(std::future_status::ready, started.wait_for(30s)) << "the caller waited for the read";
    Sink::Drain();
    EXPECT_EQ(1u, m_sink.events.size()) << "nothing written while the read runs";
    read.Release();
    ASSERT_TRUE(m_sink.WaitFor(2));
    EXPECT_EQ(4u, Names().size());
}

// The workers run the plug-in's code: its stop (before the plug-in is
// unloaded) returns only once they have ended.
TEST_F(ContactControlerTest, StopReturnsOnceItsWorkersHaveEnded) {
    ASSERT_NO_FATAL_FAILURE(BeginLoaded(Three()));
    // A read in progress holds the add's worker back.
    HeldLoadLock read(*m_controler);
    m_controler->AddContact(kImei, MakeContact(L"Zoe", {L"0644"}));
    auto stopped = std::async(std::launch::async, [&] {
        m_controler->Stop();
        return Entries();
    });
    // Let go once the stop has returned, or has had time to wait.
    stopped.wait_for(2s);
    read.Release();
    const std::string atStop = stopped.get();
    EXPECT_NE(std::string::npos, atStop.find("\"Zoe\"")) << "the stop returned before its worker ended: " << atStop;
}

TEST_F(ContactControlerTest, AFullPhonebookRefusesAnotherContactAndReportsMemoryFull) {
    Setup setup = Three();
    setup.extra = ",\"phonebook_capacity\": {\"SM\": 5, \"FD\": 10, \"ON\": 4, \"ME\": 100}";
    ASSERT_NO_FATAL_FAILURE(BeginLoaded(setup));
    EXPECT_TRUE(m_controler->CanAddContact()) << "3 of 5";
    m_controler->AddContact(kImei, MakeContact(L"Dan", {L"0611"}));
    ASSERT_TRUE(m_sink.WaitFor(2));
    EXPECT_TRUE(m_controler->CanAddContact()) << "4 of 5";
    m_controler->AddContact(kImei, MakeContact(L"Eve", {L"0612"}));
    ASSERT_TRUE(m_sink.WaitFor(3));
    EXPECT_FALSE(m_controler->CanAddContact()) << "5 of 5";

    // Written anyway (the list counted wrong, or another program filled the SIM): the modem's answer.
    m_controler->AddContact(kImei, MakeContact(L"Fay", {L"0613"}));
    ASSERT_TRUE(m_sink.WaitFor(4));
    EXPECT_EQ("error 0x10000008", m_sink.events[3]);
    EXPECT_EQ(5u, Names().size()) << "a failed add leaves the list";

    // Without a selected device or caps the answer is yes.
    m_selected = Toolkit::smart_ptr<Devices::Device>();
    EXPECT_TRUE(m_controler->CanAddContact());
}

TEST_F(ContactControlerTest, TheFormLimitIsTheOneTheSimApplies) {
    ASSERT_NO_FATAL_FAILURE(BeginLoaded(Setup()));
    Toolkit::smart_ptr<Contacts::ContactsCaps> caps = m_controler->GetCaps(kImei);
    ASSERT_TRUE(caps.IsValid());
    const unsigned int name = caps->GetFieldLength(Contacts::CAPS_FULL_NAME);
    EXPECT_EQ(14u, name);
    EXPECT_EQ(250u, caps->GetFieldLength(Contacts::CAPS_LAST_INDEX));
    EXPECT_EQ(14u, m_controler->GetFieldLimit(kImei, L"Plain name", name));
    EXPECT_EQ(6u, m_controler->GetFieldLimit(kImei, L"\u674e\u5c0f\u9f99", name)) << "seven sixteenths";
    EXPECT_EQ(12u, m_controler->GetFieldLimit(kImei, L"a{b}", name)) << "extension characters take two places";
    EXPECT_EQ(name, m_controler->GetFieldLimit(kImei + 1, L"\u674e", name)) << "no adapter: the raw limit";
}

TEST_F(ContactControlerTest, PendingNumbersComeBackLastFirst) {
    Setup setup;
    Begin(setup);
    m_controler->AddPendingNumber(L"+331");
    m_controler->AddPendingNumber(L"+332");
    TString<wchar_t> number;
    ASSERT_TRUE(m_controler->GetAndRemoveLastPendingNumber(number));
    EXPECT_EQ(W(L"+332"), number);
    ASSERT_TRUE(m_controler->GetAndRemoveLastPendingNumber(number));
    EXPECT_EQ(W(L"+331"), number);
    EXPECT_FALSE(m_controler->GetAndRemoveLastPendingNumber(number));
}

TEST_F(ContactControlerTest, TheMainStateKeepsAHandedNumberOnlyWhenShown) {
    Setup setup;
    Begin(setup);
    {
        MainState hidden;
        hidden.Activate(false, Toolkit::smart_ptr<UIKit::IStateParameter>(new UIKit::AddContactParameter(L"+3399")));
        EXPECT_EQ(1u, m_controler->ProgressListenerCount());
        TString<wchar_t> number;
        EXPECT_FALSE(m_controler->GetAndRemoveLastPendingNumber(number));
        hidden.Deactivate();
        EXPECT_EQ(0u, m_controler->ProgressListenerCount());
    }
    MainState shown;
    shown.Activate(true, Toolkit::smart_ptr<UIKit::IStateParameter>(new UIKit::AddContactParameter(L"+3398")));
    shown.Activate(true, Toolkit::smart_ptr<UIKit::IStateParameter>(new UIKit::ConnectUrlParameter(L"x")));
    EXPECT_EQ(2u, m_controler->ProgressListenerCount()) << "entered twice, registered twice";
    TString<wchar_t> number;
    ASSERT_TRUE(m_controler->GetAndRemoveLastPendingNumber(number));
    EXPECT_EQ(W(L"+3398"), number);
    EXPECT_FALSE(m_controler->GetAndRemoveLastPendingNumber(number)) << "another parameter is ignored";
    shown.Deactivate();
    shown.Deactivate();
}

TEST(ContactDelegatesTest, TheErrorScreenTextFollowsTheCode) {
    const struct {
        uint32_t code;
        const char* key;
    } cases[] = {
        {0x10000008u, "LB_ICONTACT_ERROR_MEMORYFULL"},
        {0x10000005u, "LB_ICONTACT_ERROR_INIT"},
        {0x10000002u, "LB_ICONTACT_ERROR"},
        {0x10000003u, "LB_ICONTACT_ERROR"},
        {0u, "LB_ICONTACT_ERROR"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.key, ContactErrorDelegate::StatusKey(static_cast<Data::DataAdapterError>(c.code))) << c.code;
}

TEST(ContactDelegatesTest, AFailedOperationsTextFollowsItsActionAndCause) {
    const struct {
        ContactWorkerAction action;
        uint32_t code;
        bool lost;
        const char* key;
    } cases[] = {
        {ContactAdd, 0x10000003u, true, "LB_ICONTACT_ERROR_SAVE_LOST"},
        {ContactUpdate, 0x10000000u, true, "LB_ICONTACT_ERROR_SAVE_LOST"},
        {ContactDelete, 0x10000003u, true, "LB_ICONTACT_ERROR_DELETE_LOST"},
        {ContactAdd, 0x10000008u, true, "LB_ICONTACT_ERROR_SAVE_LOST"},
        {ContactAdd, 0x10000003u, false, "LB_ICONTACT_ERROR_SAVE"},
        {ContactUpdate, 0x10000008u, false, "LB_ICONTACT_ERROR_MEMORYFULL"},
        {ContactDelete, 0x10000000u, false, "LB_ICONTACT_ERROR_DELETE"},
        {ContactDelete, 0x10000005u, false, "LB_ICONTACT_ERROR_INIT"},
        {ContactAdd, 0x1000000au, false, "LB_ICONTACT_ERROR_GONE"},
    };
    for (const auto& c : cases) {
        ContactControler::Failure failure;
        failure.action = c.action;
        failure.error = static_cast<Data::DataAdapterError>(c.code);
        failure.modemLost = c.lost;
        EXPECT_STREQ(c.key, ContactErrorDelegate::StatusKey(failure)) << c.action << " " << c.code << " " << c.lost;
    }
}

TEST(ContactDelegatesTest, AnEditWorksOnACopyOrANewContact) {
    ContactEditDelegate fresh(Toolkit::smart_ptr<Contacts::ContactsCaps>(), ContactHandle(), L"+3312", nullptr);
    EXPECT_TRUE(fresh.IsNewContact());
    ASSERT_TRUE(fresh.GetContact().IsValid());
    EXPECT_EQ(W(L"+3312"), fresh.GetNumber());

    ContactHandle stored = MakeContact(L"Anna", {L"0611"});
    ContactEditDelegate edit(Toolkit::smart_ptr<Contacts::ContactsCaps>(), stored, W(), nullptr);
    EXPECT_FALSE(edit.IsNewContact());
    EXPECT_FALSE(edit.GetContact() == stored) << "a copy";
    EXPECT_EQ("Anna", FullName(edit.GetContact()));
    edit.GetContact()->GetName()->SetFullName(W(L"Changed"));
    EXPECT_EQ("Anna", FullName(stored)) << "the stored contact is untouched until stored";
}

TEST(ContactListItemTest, TheSortAndSearchKeyLowersAsciiLettersOnly) {
    const struct {
        const wchar_t* name;
        const wchar_t* key;
    } cases[] = {{L"ANNA", L"anna"}, {L"Joanne", L"joanne"}, {L"\u00c9mile", L"\u00c9mile"}, {L"Li \u5c0f", L"li \u5c0f"}};
    for (const auto& c : cases) EXPECT_EQ(W(c.key), ContactSortKey(c.name));
}

}  // namespace
