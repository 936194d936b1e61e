// The SIM phonebook back-end, loaded from its plug-in file, over the
// simulated modem.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "toolkit/Thread.h"

#include "phonebook/DeviceContactAdapter.h"
#include "phonebook/PersistentContactAdapters.h"
#include "SimPhonebookFixture.h"

using namespace PhonebookTest;
using Data::DataAdapterError;

namespace {

// Indexes 2, 4 and 6 are free, and index 3 is taken by an entry that cannot become a contact
// because it has no number. Tests use both: the gaps for new entries, index 3 for partial
// readings.
const char* kFourEntries =
    "[{\"index\": 1, \"number\": \"+331\", \"text\": \"Ann\"},"
    " {\"index\": 3, \"text\": \"No number\"},"
    " {\"index\": 5, \"number\": \"555\", \"text\": \"Bo\"},"
    " {\"index\": 7, \"number\": \"777\", \"text\": \"Cy\"}]";

// Records the progress calls of a store; may cancel at a given position.
class Progress : public Data::IDataProgression<Contact> {
public:
    // The state arrives by reference, so writing the cancel value here is what makes the running
    // job stop. A cancelAt of 0 means never cancel.
    void OnProgress(unsigned int first, unsigned int last, unsigned int position, Data::DataProgressionState& state,
                    const ContactHandle& contact) override {
        calls.push_back({first, last, position, contact.IsValid()});
        if (cancelAt != 0 && position == cancelAt) state = Data::DATA_PROGRESSION_CANCEL;
    }
    // Only notes the code; the state is left alone, so listening to errors does not change how a
    // job goes on.
    void OnProgressError(DataAdapterError error, Data::DataProgressionState&, const ContactHandle&) override {
        errors.push_back(error);
    }
    struct Call {
        unsigned int first, last, position;
        bool contact;
    };
    std::vector<Call> calls;
    std::vector<DataAdapterError> errors;
    unsigned int cancelAt = 0;
};

class SimPhonebook : public SimPhonebookFixture {
protected:
    // The contacts are returned whatever the result, since partial, failed and cancelled readings
    // can still deliver entries that a test wants to look at.
    Contacts_ Import(DataAdapterError expected) {
        Contacts_ contacts;
        EXPECT_EQ(expected, Store().Import(contacts));
        return contacts;
    }
    std::vector<std::string> Ids(const Contacts_& contacts) {
        std::vector<std::string> ids;
        for (const auto& c : contacts) ids.push_back(Narrow(c->GetId()));
        return ids;
    }
};

TEST_F(SimPhonebook, TheBackEndIsLoadedOnlyForADeviceWithASimPhonebook) {
    Setup setup;
    // 0x1000B without bit 0x2 is 0x10009: the port still speaks AT but no longer offers a SIM
    // phonebook.
    setup.portFeatures = kModemPort & ~0x2u;
    Start(setup);
    EXPECT_FALSE(Contacts::ContactAdapter::CreateInstance(m_device, false).IsValid());
    // An empty device handle has to give an empty store as well, not a crash.
    EXPECT_FALSE(Contacts::ContactAdapter::CreateInstance(Toolkit::smart_ptr<Devices::Device>(), false).IsValid());
}

TEST_F(SimPhonebook, CapabilitiesFollowTheLimitsOfTheStorage) {
    struct Case {
        const char* extra;
        uint32_t group, notes, second, mail;
    } cases[] = {
        {"", 0, 0, 0, 0},
        {",\"phonebook_extra_lengths\": [10, 12, 30]", 10, 12, 20, 30},
    };
    // Without the extra lengths the modem names none of the three optional limits, so all four
    // fields are 0. With 10, 12 and 30, the 12 becomes the notes length and also switches on the
    // second number, whose length is the 20 of the main number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Setup setup;
        setup.extra = c.extra;
        Start(setup);
        Toolkit::smart_ptr<Contacts::ContactsCaps> caps = Store().GetCaps();
        ASSERT_TRUE(caps.IsValid());
        EXPECT_EQ(1u, caps->GetFieldLength(Contacts::CAPS_FIRST_INDEX));
        EXPECT_EQ(250u, caps->GetFieldLength(Contacts::CAPS_LAST_INDEX));
        EXPECT_EQ(14u, caps->GetFieldLength(Contacts::CAPS_FULL_NAME));
        EXPECT_EQ(20u, caps->GetFieldLength(Contacts::EXTCAPS_TELEPHONES, Contacts::CAPSTYPE_MAIN));
        EXPECT_EQ(c.second, caps->GetFieldLength(Contacts::EXTCAPS_TELEPHONES, Contacts::CAPSTYPE_SECOND_NUMBER));
        EXPECT_EQ(c.group, caps->GetFieldLength(Contacts::CAPS_GROUP));
        EXPECT_EQ(c.notes, caps->GetFieldLength(Contacts::CAPS_NOTES));
        EXPECT_EQ(c.mail, caps->GetFieldLength(Contacts::EXTCAPS_EMAILS, Contacts::CAPSTYPE_MAIN));
        // Called by hand so that the next turn's Start begins with a new modem and a new store.
        // The loops further down do the same.
        TearDown();
    }
}

TEST_F(SimPhonebook, ABusyStorageIsAskedAgainUpToTheRetryCount) {
    struct Case {
        int busy;
        bool ready;
        size_t selections;
    } cases[] = {{2, true, 3}, {99, false, 3}};
    // The sample model allows three tries. Two busy answers are followed by a third selection that
    // succeeds; with 99 the three tries are used up and the store has no capabilities.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy);
        Start(Setup());
        // The pattern is escaped twice, once for C++ and once for JSON, so the modem sees a
        // regular expression with an escaped plus sign. After the given number of uses the rule no
        // longer applies.
        ASSERT_TRUE(m_sim->AddRules("[{\"match\": \"^AT\\\\+CPBS=\", \"final\": \"+CME ERROR: 14\", \"times\": " +
                                    std::to_string(c.busy) + "}]"));
        EXPECT_EQ(c.ready, Store().GetCaps().IsValid());
        size_t selections = 0;
        // rfind with position 0 can match only at the start of the line, so this adds 1 for each
        // selection command and 0 for other lines.
        for (const auto& line : Phonebook()) selections += line.rfind("AT+CPBS=", 0) == 0;
        EXPECT_EQ(c.selections, selections);
        if (!c.ready) {
            Contacts_ contacts;
            // The commands were counted before this import, so whatever it sends cannot disturb
            // the number checked above.
            EXPECT_EQ(Data::DATA_ADAPTER_NOT_INITIALIZED, Store().Import(contacts));
        }
        TearDown();
    }
}

TEST_F(SimPhonebook, LimitsWithoutANameLengthLeaveTheStoreUninitialised) {
    Start(Setup());
    // The reply stops after the number length. The name length is one of the four values the setup
    // requires, so the whole reply is turned down and no default is used in its place.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPBR=\\?$", "reply": ["+CPBR: (1-250),20"]}])"));
    EXPECT_FALSE(Store().GetCaps().IsValid());
}

TEST_F(SimPhonebook, ARangeReadKeepsEveryIndexThatAnsweredAndNewEntriesGoAroundThem) {
    Setup setup;
    setup.phonebook = kFourEntries;
    Start(setup);
    Toolkit::smart_ptr<Progress> progress(new Progress);
    Store().AddListener(progress.StaticCast<Data::IDataProgression<Contact>>());
    // The entry without a number makes the reading partial.
    Contacts_ contacts = Import(Data::DATA_ADAPTER_PARTIAL);
    // The ids are the modem's own indexes, not positions in the list: the third contact is 7.
    ASSERT_EQ((std::vector<std::string>{"1", "5", "7"}), Ids(contacts));
    EXPECT_EQ("Ann", FullName(contacts[0]));
    EXPECT_EQ("+331", FirstNumber(contacts[0]));
    // One call for each of the four lines, the entry without a number included. That one comes
    // with an empty contact handle.
    ASSERT_EQ(4u, progress->calls.size());
    EXPECT_FALSE(progress->calls[1].contact);
    EXPECT_EQ(1u, progress->calls[1].position);  // unchanged by the line without a contact

    // Exports after a partial reading look before they write: index 2 is
    // free, 3 holds the entry without a number and is never written over.
    Phonebook();
    // Two contacts in one export show that the second search starts behind the first: Dee takes 2,
    // 3 is occupied, so Eve gets 4.
    Contacts_ added = {MakeContact(L"Dee", {L"0655"}), MakeContact(L"Eve", {L"0666"})};
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(added));
    EXPECT_EQ((std::vector<std::string>{"2", "4"}), Ids(added));
    std::vector<std::string> sent = Phonebook();
    // The question about index 2 has to be among the commands because the reading was partial.
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "AT+CPBR=2"));
    // 0655 has no plus sign, so it goes out with type 129 and not 145.
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "AT+CPBW=2,\"0655\",129,\"Dee\""));
    EXPECT_EQ(sent.end(), std::find_if(sent.begin(), sent.end(),
                                       [](const std::string& l) { return l.rfind("AT+CPBW=3,", 0) == 0; }));
    // The entry without a number was never handed to the caller, so its survival is checked in the
    // modem's own book.
    EXPECT_NE(std::string::npos, Entries().find("No number"));
}

TEST_F(SimPhonebook, AfterACompleteReadingTheLowestFreeIndexIsWrittenWithoutAsking) {
    Setup setup;
    setup.phonebook = "[{\"index\": 1, \"number\": \"1\", \"text\": \"A\"}, {\"index\": 2, \"number\": \"2\", \"text\": \"B\"}]";
    Start(setup);
    // The result has to be complete here: it is what allows the export below to skip the question
    // about the index.
    Import(Data::DATA_ADAPTER_OK);
    Phonebook();
    // Worked through: the blank, the (0), the hyphen and the dot go, which leaves +442079460000.
    Contacts_ one = {MakeContact(L"Cy", {L"+44 (0)20-7946.0000"})};
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(one));
    // Separators of the number are left out, and the trunk prefix after the
    // country code; the plus sign sets the type.
    EXPECT_EQ((std::vector<std::string>{"AT+CPBS=\"SM\"", "AT+CSCS=\"GSM\"", "AT+CPBW=3,\"+442079460000\",145,\"Cy\""}),
              Phonebook());
    // A deleted index is the next one used.
    Contacts_ first = {Import(Data::DATA_ADAPTER_OK)[0]};
    // Indexes 2 and 3 stay taken while 1 becomes free, so Dan must get 1. An export that only
    // counted upwards would give 4.
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Clear(first));
    Contacts_ next = {MakeContact(L"Dan", {L"4"})};
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(next));
    EXPECT_EQ("1", Narrow(next[0]->GetId()));
}

// All three kinds of write are tried, as each one has its own check for an earlier import.
TEST_F(SimPhonebook, WritesBeforeAnyReadingAreRefused) {
    Start(Setup());
    Contacts_ one = {MakeContact(L"Ann", {L"1"})};
    Phonebook();
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_IMPORTED, Store().Export(one));
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_IMPORTED, Store().Clear(one));
    // The same contact on both sides is enough, because the refusal comes before the pairs are
    // looked at.
    Contacts::ContactAdapter::UpdateList pairs = {{one[0], one[0]}};
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_IMPORTED, Store().Update(pairs));
    // Setting up the store sends phonebook commands of its own, so the check is for write commands
    // and not for an empty list.
    for (const auto& line : Phonebook()) EXPECT_EQ(std::string::npos, line.find("CPBW")) << line;
}

TEST_F(SimPhonebook, AFailedWriteFreesItsIndexAndTheContactKeepsNone) {
    Setup setup;
    // Three places for the SIM are enough to fill the book within this test. The other storages
    // just keep sizes of their own.
    setup.extra = ",\"phonebook_capacity\": {\"SM\": 3, \"FD\": 10, \"ON\": 4, \"ME\": 100}";
    Start(setup);
    Import(Data::DATA_ADAPTER_OK);
    // One refusal only: the rule answers the first write to index 1 with an error and then steps
    // aside, so a second write to the same index can succeed.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPBW=1,", "final": "+CME ERROR: 20", "times": 1}])"));
    Toolkit::smart_ptr<Progress> progress(new Progress);
    Store().AddListener(progress.StaticCast<Data::IDataProgression<Contact>>());
    Contacts_ batch = {MakeContact(L"Ann", {L"1"}), MakeContact(L"Bo", {L"2"})};
    // Ann is given 1 and refused, which frees 1 again; Bo then takes it. One of two written makes
    // the export partial.
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, Store().Export(batch));
    EXPECT_EQ("", Narrow(batch[0]->GetId()));
    EXPECT_EQ("1", Narrow(batch[1]->GetId()));  // the index the failed write gave back
    EXPECT_EQ((std::vector<DataAdapterError>{Data::DATA_ADAPTER_COMMUNICATION}), progress->errors);

    // One contact whose write fails is a failure, not a partial success.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPBW=2,", "final": "+CME ERROR: 20", "times": 1}])"));
    Contacts_ single = {MakeContact(L"Cy", {L"3"})};
    // Index 1 belongs to Bo, so Cy is tried at 2. Nothing at all was written, and the result is
    // the error itself.
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, Store().Export(single));

    // A full book: the contacts before it are written, the rest is refused.
    Contacts_ more = {MakeContact(L"Dee", {L"4"}), MakeContact(L"Eve", {L"5"}), MakeContact(L"Fay", {L"6"})};
    // Index 2 was given back by Cy's failed write, so Dee gets 2, Eve gets 3 and Fay finds no
    // place. A full book is reported as such even though two contacts were stored.
    EXPECT_EQ(Data::DATA_ADAPTER_MEMORY_FULL, Store().Export(more));
    EXPECT_EQ((std::vector<std::string>{"2", "3", ""}), Ids(more));
}

// A write whose port goes while the SIM takes its time: whether the line
// hangs up with it (an unplug) or stays open (the port lost to the device
// some other way), the write is never taken as done, and an answer held back
// for it reaches nobody.
class PortLostDuringAWrite : public SimPhonebook, public ::testing::WithParamInterface<bool> {};

// Runs once with the line hung up and once with it left open; the expectations on the result are
// the same for both.
TEST_P(PortLostDuringAWrite, IsNeverTakenAsDone) {
    const bool hangUp = GetParam();
    Start(Setup());
    Import(Data::DATA_ADAPTER_OK);
    // The answer is held back for 120 seconds, twice as long as the wait below, so the port goes
    // while the write is still unanswered.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "CPBW=", "delay_ms": 120000, "times": 1}])"));
    Contacts_ carol = {MakeContact(L"Carol", {L"+33612345678"})};
    Contacts::ContactAdapter& store = Store();
    // Starts as OK, so a thread that never stored a result would fail the check below. The
    // variable is read only after join, which makes the access from two threads sound.
    DataAdapterError result = Data::DATA_ADAPTER_OK;
    std::thread writer([&] { result = store.Export(carol); });
    // Each poll takes the new phonebook lines from the fixture, so the write command is seen once;
    // the first sight of it ends the wait.
    const bool sent = TestSupport::WaitFor(
        [&] {
            for (const std::string& line : Phonebook())
                if (line.find("CPBW=") != std::string::npos) return true;
            return false;
        },
        std::chrono::seconds(60));
    // The value of sent is not asserted before join: an early return would destroy a thread that
    // is still joinable, and that ends the whole program.
    if (sent && hangUp) {
        EXPECT_TRUE(m_sim->Unplug());
    }
    // As the device manager does when discovery reports the port gone.
    EXPECT_TRUE(m_device->RemovePort(1));
    writer.join();
    ASSERT_TRUE(sent);
    // Tests the failure bit and not one exact code. Neither a complete nor a partial result may
    // come out of a lost port.
    EXPECT_NE(0u, result & Data::DATA_ADAPTER_FAILURE_BIT) << "a failure, neither done nor partly done: "
                                                           << std::hex << result;
    EXPECT_EQ("", Narrow(carol[0]->GetId())) << "no index for a contact never written";
    if (!hangUp) {
        // Lets the held answer go only now, with the write already reported as failed, to see that
        // it neither revives the job nor stores the contact.
        EXPECT_TRUE(m_sim->Release());
    }
    EXPECT_EQ(std::string::npos, Entries().find("Carol")) << Entries();
}

INSTANTIATE_TEST_SUITE_P(Phonebook, PortLostDuringAWrite, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The names appear in the test list in place of the bare parameter
                             // index.
                             return std::string(info.param ? "LineHungUp" : "LineLeftOpen");
                         });

TEST_F(SimPhonebook, AnUpdateRewritesTheStoredEntry) {
    Setup setup;
    setup.phonebook = kFourEntries;
    setup.extra = ",\"phonebook_extra_lengths\": [10, 12, 30]";
    Start(setup);
    Contacts_ stored = Import(Data::DATA_ADAPTER_PARTIAL);
    // Two numbers, so that the second one has to travel in the extra fields of the write command.
    ContactHandle changed = MakeContact(L"Ann Lee", {L"+3312", L"+4420"});
    changed->SetId(L"9");  // whatever id the copy carries, the entry is the stored one's
    changed->SetGroup(L"Work");
    Phonebook();
    Contacts::ContactAdapter::UpdateList pairs = {{stored[0], changed}};
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Update(pairs));
    const std::vector<std::string> sent = Phonebook();
    ASSERT_FALSE(sent.empty());
    // The index is 1 from the stored contact, not the 9 set above. Both numbers start with a plus
    // sign and carry 145, the group sits between them, and the two empty places show that neither
    // notes nor mail were set.
    EXPECT_EQ("AT+CPBW=1,\"+3312\",145,\"Ann Lee\",\"Work\",\"+4420\",145,,,0", sent.back());
    // After the write the copy carries the index where it is stored, so it can be used as the
    // stored side of a later update.
    EXPECT_EQ("1", Narrow(changed->GetId()));
    // A stored contact without an index is not written.
    Contacts::ContactAdapter::UpdateList orphan = {{MakeContact(L"X", {L"1"}), changed}};
    // The pair's first contact has no id, so there is no place to write to. The update fails
    // although the second contact does carry an index.
    EXPECT_EQ(Data::DATA_ADAPTER_FAILED, Store().Update(orphan));
}

TEST_F(SimPhonebook, DeleteAllReadsTheRangeOnceAndDeletesWhatItFinds) {
    Setup setup;
    setup.phonebook =
        "[{\"index\": 1, \"number\": \"1\", \"text\": \"A\"}, {\"index\": 5, \"number\": \"5\", \"text\": \"B\"},"
        " {\"index\": 7, \"number\": \"7\", \"text\": \"C\"}]";
    Start(setup);
    // Brings the store's setup forward, so that its commands are dropped by the next call and the
    // list below holds those of the deletion alone.
    Store().GetCaps();
    Phonebook();
    Toolkit::smart_ptr<Progress> progress(new Progress);
    Store().AddListener(progress.StaticCast<Data::IDataProgression<Contact>>());
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Clear());  // before any reading
    // The write command with an index and nothing else deletes that entry. Only the three indexes
    // found are sent, not all 250, and no character set is chosen because no text is needed.
    EXPECT_EQ((std::vector<std::string>{"AT+CPBS=\"SM\"", "AT+CPBS?", "AT+CPBR=1,250", "AT+CPBW=1", "AT+CPBW=5",
                                        "AT+CPBW=7"}),
              Phonebook());
    // One call for each deletion. The range stays 1 to 250 throughout, while the position counts
    // deleted entries: 3 for index 7.
    ASSERT_EQ(3u, progress->calls.size());
    EXPECT_EQ(1u, progress->calls[0].first);
    EXPECT_EQ(250u, progress->calls[0].last);
    EXPECT_EQ(3u, progress->calls[2].position);
    EXPECT_NE(std::string::npos, Entries().find("\"SM\": []")) << Entries();

    // An empty book whose modem answers an empty range with an error.
    ASSERT_TRUE(m_sim->Set("phonebook_empty_range_error", "22"));
    // The error is the modem's way to say that the range is empty, so clearing an empty book
    // succeeds.
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Clear());
}

TEST_F(SimPhonebook, CountsComeFromTheStorageQuery) {
    Setup setup;
    setup.phonebook = kFourEntries;
    Start(setup);
    unsigned long long used = 0, total = 0;
    EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().GetDataCount(used, total));
    // The modem's own count includes the entry without a number, so it is one more than an import
    // of the same book would return.
    EXPECT_EQ(4u, used);
    EXPECT_EQ(250u, total);
    // A reply without its numbers is a failure and changes nothing.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPBS\\?$", "reply": ["+CPBS: \"SM\""]}])"));
    // 42 is a mark that no reply would give, so an overwritten counter shows up even if it were
    // set to 0.
    used = total = 42;
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, Store().GetDataCount(used, total));
    EXPECT_EQ(42u, used);
    EXPECT_EQ(42u, total);
}

TEST_F(SimPhonebook, OneIndexAtATimeSkipsEmptyIndexesAndStopsAtTheCount) {
    // Modems differ in how they answer for an empty index: one state gives no error, the other
    // gives 22. Both have to read as nothing there.
    for (const char* emptyError : {"null", "22"}) {
        SCOPED_TRACE(emptyError);
        Setup setup;
        setup.single = true;
        setup.phonebook = "[{\"index\": 2, \"number\": \"2\", \"text\": \"B\"}, {\"index\": 4, \"number\": \"4\", \"text\": \"D\"}]";
        setup.extra = std::string(",\"phonebook_empty_error\": ") + emptyError;
        Start(setup);
        Store().GetCaps();
        Phonebook();
        Contacts_ contacts = Import(Data::DATA_ADAPTER_OK);
        // Both entries come back under their own indexes, and the empty 1 and 3 do not make the
        // reading partial.
        EXPECT_EQ((std::vector<std::string>{"2", "4"}), Ids(contacts));
        // The storage query comes before the first index because its count ends the loop: with two
        // entries found at 2 and 4, indexes 5 to 250 are not asked for.
        EXPECT_EQ((std::vector<std::string>{"AT+CPBS=\"SM\"", "AT+CSCS=\"GSM\"", "AT+CPBS?", "AT+CPBR=1", "AT+CPBR=2",
                                            "AT+CPBR=3", "AT+CPBR=4"}),
                  Phonebook());
        TearDown();
    }
}

TEST_F(SimPhonebook, ASilentModemEndsAOneIndexReading) {
    Setup setup;
    setup.single = true;
    setup.phonebook = "[{\"index\": 1, \"number\": \"1\", \"text\": \"A\"}, {\"index\": 3, \"number\": \"3\", \"text\": \"C\"}]";
    Start(setup);
    // Silence differs from an error reply. An empty index would be passed over, but a modem that
    // no longer answers ends the reading.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPBR=2$", "silent": true}])"));
    Contacts_ contacts = Import(Data::DATA_ADAPTER_COMMUNICATION);
    // Entry 3 exists but is not reached. Entry 1, read before the silence, is still handed over
    // with the error.
    EXPECT_EQ((std::vector<std::string>{"1"}), Ids(contacts));
}

TEST_F(SimPhonebook, AListenerCancelsAReading) {
    Setup setup;
    setup.phonebook = kFourEntries;
    Start(setup);
    Toolkit::smart_ptr<Progress> progress(new Progress);
    // The position counts contacts: Ann makes it 1, the entry without a number leaves it at 1 and
    // Bo makes it 2, where the listener cancels.
    progress->cancelAt = 2;
    Store().AddListener(progress.StaticCast<Data::IDataProgression<Contact>>());
    Contacts_ contacts = Import(Data::DATA_ADAPTER_CANCELLED);
    // The contact whose report was answered with a cancel is kept; only Cy is left out.
    EXPECT_EQ(2u, contacts.size());
}

// Whatever a name holds, what reaches the modem is the write command and
// nothing else: one line, its texts quoted, nothing chained.
TEST_F(SimPhonebook, NamesWithQuotesLineBreaksAndControlBytesNeverBecomeCommandText) {
    for (bool ucs2 : {false, true}) {
        SCOPED_TRACE(ucs2);
        Setup setup;
        setup.ucs2 = ucs2;
        // UCS2 names may use seven sixteenths of the length. The usual 14 would cut them to six
        // characters, while 40 leaves 17, more than the longest name here needs, so nothing is
        // lost by shortening.
        setup.extra = ",\"phonebook_tlength\": 40";
        Start(setup);
        Import(Data::DATA_ADAPTER_OK);
        Phonebook();
        // Each name tries one way out of the quoted text: a quote, a line break followed by a
        // command, a control byte with a semicolon, characters outside plain ASCII, and brackets
        // with a backslash. The last is an ordinary name for comparison.
        const std::vector<std::wstring> names = {L"Bo \"Q\" Lee", L"Al\r\nAT+CFUN=0", L"Zed\x1a;x", L"a@b $5 \u00e9",
                                                 L"{x}[y]\\z", L"Plain"};
        Contacts_ batch;
        // The numbers 100 to 105 have no plus sign, which is why the patterns below can insist on
        // type 129.
        for (size_t i = 0; i < names.size(); ++i) batch.push_back(MakeContact(names[i], {std::to_wstring(100 + i)}));
        EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(batch));
        // Both patterns are anchored at each end, so nothing may follow the closing quote. UCS2
        // text has to be hex digits; GSM text may hold neither a quote, a control byte nor a
        // backslash.
        const std::regex write(ucs2 ? R"re(^AT\+CPBW=\d+,"\d+",129,"[0-9A-F]*"$)re"
                                    : R"re(^AT\+CPBW=\d+,"\d+",129,"[^"\x00-\x1f\x7f\\]*"$)re");
        // The pattern holds a closing parenthesis followed by a quote, which would end a raw
        // string without the extra delimiter.
        const std::regex charset(R"re(^AT\+CSCS="(GSM|UCS2)"$)re");
        size_t writes = 0;
        // Goes through everything the modem received and not just the phonebook lines, since a
        // command that slipped out of a name could be of another kind.
        for (const auto& line : m_sim->Commands()) {
            // The device's own polling may read "AT+CFUN?"; the name's text never runs.
            EXPECT_EQ(std::string::npos, line.find("CFUN=")) << line;
            if (line.rfind("AT+CPBW", 0) == 0) {
                ++writes;
                EXPECT_TRUE(std::regex_match(line, write)) << line;
            } else if (line.rfind("AT+CSCS", 0) == 0) {
                EXPECT_TRUE(std::regex_match(line, charset)) << line;
            }
        }
        // One write for each name: a text that broke into two lines, or a contact that was
        // skipped, would change the number.
        EXPECT_EQ(names.size(), writes);
        unsigned long long used = 0, total = 0;
        EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().GetDataCount(used, total));
        // The modem agrees that it stored six entries, so the lines were not only well formed but
        // also accepted.
        EXPECT_EQ(names.size(), used);
        if (ucs2) {
            // Read back as they were written (a GSM reading would carry the
            // line breaks into the reply itself).
            Contacts_ read = Import(Data::DATA_ADAPTER_OK);
            ASSERT_EQ(names.size(), read.size());
            for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Narrow(W(names[i])), FullName(read[i])) << i;
        }
        TearDown();
    }
}

// A GSM text holding a quote or a line break comes from the modem as it is,
// which no reply line can carry whole: such entries are read again in UCS2.
TEST_F(SimPhonebook, NamesWithQuotesAndLineBreaksComeBackWholeFromAGsmModeModem) {
    // The two ways of reading, a whole range and one index at a time, must each notice the broken
    // lines for themselves.
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        Setup setup;
        setup.single = single;
        // A wider name field than usual, so that the names come back whole and the comparison is
        // not spoilt by shortening.
        setup.extra = ",\"phonebook_tlength\": 40";
        // Written by another phone: a quote, then a plain name, then a line break.
        setup.phonebook =
            "[{\"index\": 1, \"number\": \"11\", \"text\": \"Bo \\\"Q\\\" Lee\"},"
            " {\"index\": 2, \"number\": \"22\", \"text\": \"Plain\"},"
            " {\"index\": 3, \"number\": \"33\", \"text\": \"Two\\r\\nLines\"}]";
        Start(setup);
        // The result must be complete and not partial: entries 1 and 3 are not dropped but
        // recovered by the second reading.
        Contacts_ first = Import(Data::DATA_ADAPTER_OK);
        ASSERT_EQ(3u, first.size());
        EXPECT_EQ("Bo \"Q\" Lee", FullName(first[0]));
        // The plain entry lies between the two difficult ones, so it shows that recovery does not
        // swallow or repeat a neighbour.
        EXPECT_EQ("Plain", FullName(first[1]));
        EXPECT_EQ("Two\r\nLines", FullName(first[2]));
        EXPECT_EQ("33", FirstNumber(first[2]));

        Contacts_ typed = {MakeContact(L"Ann \"A\"", {L"44"}), MakeContact(L"Cy\nDee", {L"55"})};
        EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(typed));
        // Indexes 1 to 3 are all known as taken, the recovered ones too, so new entries start at
        // 4.
        EXPECT_EQ((std::vector<std::string>{"4", "5"}), Ids(typed));
        Contacts_ again = Import(Data::DATA_ADAPTER_OK);
        std::vector<std::string> names;
        for (const auto& c : again) names.push_back(FullName(c));
        EXPECT_EQ((std::vector<std::string>{"Bo \"Q\" Lee", "Plain", "Two\r\nLines", "Ann \"A\"", "Cy\nDee"}), names);
        // The reading ends in the model's character set.
        const std::vector<std::string> sent = Phonebook();
        // Keeps the last character set command sent, since the switch to UCS2 for single entries
        // must be followed by a switch back.
        std::string lastCharset;
        for (const auto& line : sent)
            if (line.rfind("AT+CSCS=", 0) == 0) lastCharset = line;
        EXPECT_EQ("AT+CSCS=\"GSM\"", lastCharset);
        TearDown();
    }
}

// One bad line in a listing costs that line only; its index stays taken when
// it has one.
TEST_F(SimPhonebook, ABadReplyLineIsSkippedAndTheOthersKept) {
    // Each line is put between two good entries. A line whose index cannot be used reserves
    // nothing; one with a good index and a spoilt name still shows that the place is occupied.
    struct Case {
        const char* what;
        bool ucs2;
        const char* line;
        const char* taken;  // the index a new entry must not take, or ""
        Data::DataAdapterError read;
        int used = 3;  // the storage's count of entries
    } cases[] = {
        {"negative index", false, R"(+CPBR: -2,\"2\",129,\"Neg\")", "", Data::DATA_ADAPTER_PARTIAL},
        {"bare index", false, "+CPBR: 2", "", Data::DATA_ADAPTER_PARTIAL},
        {"index beyond 16 bits", false, R"(+CPBR: 12345678901,\"2\",129,\"Big\")", "", Data::DATA_ADAPTER_PARTIAL},
        {"odd-length UCS2 name", true, R"(+CPBR: 2,\"2\",129,\"004\")", "2", Data::DATA_ADAPTER_PARTIAL},
        {"UCS2 name not hex", true, R"(+CPBR: 2,\"2\",129,\"00ZZ\")", "2", Data::DATA_ADAPTER_PARTIAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Setup setup;
        setup.ucs2 = c.ucs2;
        Start(setup);
        // With UCS2 the modem's texts are hex, four digits a character: 0041 006E 006E is Ann and
        // 0043 0079 is Cy.
        const std::string ann = c.ucs2 ? "0041006E006E" : "Ann";
        const std::string cy = c.ucs2 ? "00430079" : "Cy";
        // Two rules in one JSON text: the listing with the bad line in the middle, and a storage
        // count of 3. The count includes the bad line, so the listing is not taken for one that
        // lost an entry, which would be an error and not a partial reading.
        ASSERT_TRUE(m_sim->AddRules(std::string(R"([{"match": "^AT\\+CPBR=1,250$", "reply": ["+CPBR: 1,\"1\",129,\")") +
                                    ann + R"(\"", ")" + c.line + R"(", "+CPBR: 3,\"3\",129,\")" + cy +
                                    R"(\""]}, {"match": "^AT\\+CPBS\\?$", "reply": ["+CPBS: \"SM\",)" +
                                    std::to_string(c.used) + R"(,250"]}])"));
        Contacts_ contacts = Import(c.read);
        EXPECT_EQ((std::vector<std::string>{"1", "3"}), Ids(contacts));
        ASSERT_EQ(2u, contacts.size());
        EXPECT_EQ("Ann", FullName(contacts[0]));
        EXPECT_EQ("Cy", FullName(contacts[1]));
        // The next new entry goes to the lowest index the listing left free.
        Contacts_ one = {MakeContact(L"New", {L"9"})};
        EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(one));
        // Indexes 1 and 3 are taken. If the bad line named index 2 the new entry goes to 4, else
        // to 2. The simulated book is empty, so only the listing can have kept 2 out of use.
        EXPECT_EQ(std::string(*c.taken ? "4" : "2"), Narrow(one[0]->GetId()));
        TearDown();
    }
}

TEST_F(SimPhonebook, ABadLineInAOneIndexReadingIsSkippedAndTheReadingGoesOn) {
    Setup setup;
    setup.single = true;
    setup.phonebook = "[{\"index\": 1, \"number\": \"1\", \"text\": \"A\"}, {\"index\": 3, \"number\": \"3\", \"text\": \"C\"}]";
    Start(setup);
    // Index 2 answers with its bare number, without a telephone or a name. The count of 3 makes
    // room for this entry beside the two good ones.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPBR=2$", "reply": ["+CPBR: 2"]}, )"
                                R"({"match": "^AT\\+CPBS\\?$", "reply": ["+CPBS: \"SM\",3,250"]}])"));
    // An unreadable answer makes the reading partial but does not end it as silence does, so index
    // 3 is still read.
    Contacts_ contacts = Import(Data::DATA_ADAPTER_PARTIAL);
    EXPECT_EQ((std::vector<std::string>{"1", "3"}), Ids(contacts));
}

// A modem that claims more indexes than 16 bits hold, and more entries than
// it has, is read no further than its storage's size.
TEST_F(SimPhonebook, ALyingRangeIsBoundedAndAOneIndexReadingEnds) {
    Setup setup;
    setup.single = true;
    setup.phonebook = "[{\"index\": 1, \"number\": \"1\", \"text\": \"A\"}, {\"index\": 3, \"number\": \"3\", \"text\": \"C\"}]";
    // The storage really has 40 places, while the rules below claim far more indexes and more
    // entries than the two in the book.
    setup.extra = ",\"phonebook_capacity\": {\"SM\": 40, \"FD\": 10, \"ON\": 4, \"ME\": 100}";
    Start(setup);
    // The claimed count of 5 can never be reached with two entries, so the count alone would not
    // end the loop. The size of 40 in the same reply has to.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPBR=\\?$", "reply": ["+CPBR: (1-4294967295),20,14"]}, )"
                                R"({"match": "^AT\\+CPBS\\?$", "reply": ["+CPBS: \"SM\",5,40"]}])"));
    Toolkit::smart_ptr<Contacts::ContactsCaps> caps = Store().GetCaps();
    ASSERT_TRUE(caps.IsValid());
    // 4294967295 is cut down to 65535 when the limits are read; the tighter bound of 40 applies
    // only to the reading itself.
    EXPECT_EQ(65535u, caps->GetFieldLength(Contacts::CAPS_LAST_INDEX));
    Phonebook();
    // Two entries found where five were claimed makes the reading partial, not complete.
    Contacts_ contacts = Import(Data::DATA_ADAPTER_PARTIAL);
    EXPECT_EQ((std::vector<std::string>{"1", "3"}), Ids(contacts));
    size_t reads = 0;
    std::string last;
    for (const auto& line : Phonebook())
        if (line.rfind("AT+CPBR=", 0) == 0) {
            ++reads;
            last = line;
        }
    // Exactly the 40 places were asked for, each once, and the last question is for index 40.
    EXPECT_EQ(40u, reads);
    EXPECT_EQ("AT+CPBR=40", last);
}

// Nothing written is no success of any kind, whatever stopped it.
TEST_F(SimPhonebook, AContactRefusedBeforeTheModemIsAFailure) {
    struct Case {
        const char* what;
        std::wstring name, number;
        const char* rules;
        bool update;
    } cases[] = {
        {"not a dial string", L"Bad", L"12\"3", "", false},
        {"longer than the SIM keeps", L"Long", L"123456789012345678901", "", false},
        {"a plus inside", L"Plus", L"12+34", "", false},
        {"UCS2 refused", L"Zo\u00eb \u4e2d", L"1", R"([{"match": "^AT\\+CSCS=\"UCS2\"$", "final": "ERROR"}])", false},
        {"update, not a dial string", L"Bad", L"abc", "", true},
        {"update, UCS2 refused", L"\u4e2d", L"1", R"([{"match": "^AT\\+CSCS=\"UCS2\"$", "final": "ERROR"}])", true},
    };
    // The refusals differ in kind: characters no number may hold, 21 digits where the storage
    // takes 20, a plus sign that is not at the start, and a name that needs UCS2 while the modem
    // refuses to switch to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Setup setup;
        setup.phonebook = "[{\"index\": 1, \"number\": \"1\", \"text\": \"A\"}]";
        Start(setup);
        Contacts_ stored = Import(Data::DATA_ADAPTER_OK);
        // An empty text means that the case needs no special modem behaviour.
        if (*c.rules) {
            ASSERT_TRUE(m_sim->AddRules(c.rules));
        }
        // The whole book is compared before and after, so a half-written or altered entry would be
        // noticed as well as an added one.
        const std::string before = Entries();
        ContactHandle contact = MakeContact(c.name, {c.number});
        if (c.update) {
            Contacts::ContactAdapter::UpdateList pairs = {{stored[0], contact}};
            EXPECT_EQ(Data::DATA_ADAPTER_FAILED, Store().Update(pairs));
        } else {
            Contacts_ batch = {contact};
            // A single contact that was not written gives a failure. Partial would tell the caller
            // that something had been stored.
            EXPECT_EQ(Data::DATA_ADAPTER_FAILED, Store().Export(batch));
            EXPECT_EQ("", Narrow(contact->GetId()));
        }
        EXPECT_EQ(before, Entries());
        TearDown();
    }
}

// A lone surrogate is half a character: the modem gets the replacement
// character instead.
TEST_F(SimPhonebook, ALoneSurrogateInANameNeverReachesTheModem) {
    for (bool ucs2 : {false, true}) {
        SCOPED_TRACE(ucs2);
        Setup setup;
        setup.ucs2 = ucs2;
        Start(setup);
        Import(Data::DATA_ADAPTER_OK);
        Phonebook();
        std::wstring name = L"AB";
        // Put in by number because a string literal cannot name a lone surrogate. The name is now
        // A, 0xD800, B.
        name.insert(1, 1, static_cast<wchar_t>(0xD800));
        Contacts_ one = {MakeContact(name, {L"1"})};
        EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(one));
        const std::vector<std::string> sent = Phonebook();
        ASSERT_FALSE(sent.empty());
        // 0041, FFFD and 0042 are A, the replacement character and B. With UCS2 as the model's
        // setting the write is the third command, after the storage and the character set. In GSM
        // mode it is the fourth, because the replacement character forces an extra switch to UCS2.
        EXPECT_EQ("AT+CPBW=1,\"1\",129,\"0041FFFD0042\"", sent[ucs2 ? 2 : 3]);
        for (const auto& line : sent) EXPECT_EQ(std::string::npos, line.find("D800")) << line;
        TearDown();
    }
}

TEST_F(SimPhonebook, NumbersADialStringCannotHoldAreRefused) {
    Start(Setup());
    Import(Data::DATA_ADAPTER_OK);
    Phonebook();
    Toolkit::smart_ptr<Progress> progress(new Progress);
    Store().AddListener(progress.StaticCast<Data::IDataProgression<Contact>>());
    // The star and the hash belong to dial strings, so the second number is valid while the quote
    // in the first is not.
    Contacts_ batch = {MakeContact(L"Bad", {L"12\"3"}), MakeContact(L"Ok", {L"*100#"})};
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, Store().Export(batch));
    EXPECT_EQ((std::vector<DataAdapterError>{Data::DATA_ADAPTER_FAILED}), progress->errors);
    // The refused contact uses up no index, so the one after it gets 1.
    EXPECT_EQ((std::vector<std::string>{"", "1"}), Ids(batch));
    // Looks for the start of the refused number in quotes, which would show that a cut or cleaned
    // form of it had been sent.
    for (const auto& line : Phonebook()) EXPECT_EQ(std::string::npos, line.find("\"12")) << line;
}

TEST_F(SimPhonebook, UnicodeNamesGoAsUcs2AndComeBack) {
    // Both settings must give the same stored text. They differ only in the switching of character
    // sets around the write.
    for (bool ucs2 : {true, false}) {
        SCOPED_TRACE(ucs2);
        Setup setup;
        setup.ucs2 = ucs2;
        Start(setup);
        Import(Data::DATA_ADAPTER_OK);
        Phonebook();
        Contacts_ one = {MakeContact(L"Zo\u00eb \u4e2d\u6587 long name", {L"1"})};
        EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(one));
        // Seven sixteenths of 14: six characters. A model that writes GSM
        // text switches to UCS2 for this one entry rather than lose them.
        const std::string write = "AT+CPBW=1,\"1\",129,\"005A006F00EB00204E2D6587\"";
        // Six groups of four digits: Z, o, the e with dots, a blank and the two Chinese
        // characters. The words after them no longer fit. A UCS2 model stays in its set, while a
        // GSM model goes back to GSM after the entry.
        if (ucs2)
            EXPECT_EQ((std::vector<std::string>{"AT+CPBS=\"SM\"", "AT+CSCS=\"UCS2\"", write}), Phonebook());
        else
            EXPECT_EQ((std::vector<std::string>{"AT+CPBS=\"SM\"", "AT+CSCS=\"GSM\"", "AT+CSCS=\"UCS2\"", write,
                                                "AT+CSCS=\"GSM\""}),
                      Phonebook());
        // The state may show the characters as JSON escapes or as plain UTF-8, so either form
        // counts.
        const std::string entries = Entries();
        EXPECT_TRUE(entries.find("\\u4e2d\\u6587") != std::string::npos ||
                    entries.find(Narrow(L"\u4e2d\u6587")) != std::string::npos)
            << entries;
        if (ucs2) {
            Contacts_ read = Import(Data::DATA_ADAPTER_OK);
            ASSERT_EQ(1u, read.size());
            // The shortened name comes back, without a blank at its end, since the cut falls right
            // after the second Chinese character.
            EXPECT_EQ(Narrow(L"Zo\u00eb \u4e2d\u6587"), FullName(read[0]));
        }
        TearDown();
    }
}

TEST_F(SimPhonebook, AnIncomingNumberFindsItsContact) {
    Setup setup;
    setup.phonebook = "[{\"index\": 4, \"number\": \"0612345555\", \"text\": \"Max\"}]";
    Start(setup);
    Contacts::PersistentContactAdapters::CreateInstance();
    Toolkit::smart_ptr<Contacts::PersistentContactAdapters> registry =
        Contacts::PersistentContactAdapters::GetInstance();
    Contacts::PersistentContactAdapters::AdapterHandle cached = registry->GetAdapter(m_device);
    ASSERT_TRUE(cached.IsValid());
    // Asking twice gives the same object: the registry keeps one store for a device and does not
    // build a new one on each call.
    EXPECT_EQ(cached.Get(), registry->GetAdapter(m_device).Get());
    Contacts_ contacts;
    // The contacts are read before the number is looked up, so that the registry's store has
    // something to search.
    EXPECT_EQ(Data::DATA_ADAPTER_OK, cached->Import(contacts));
    ContactHandle found;
    Toolkit::smart_ptr<Contacts::Photo> photo;
    // The stored number is 0612345555. The incoming one has blanks and +33 in place of the leading
    // 0, and still has to match.
    EXPECT_TRUE(registry->GetContactInfo(m_device, L"+33 6 12 34 55 55", found, photo));
    ASSERT_TRUE(found.IsValid());
    EXPECT_EQ("Max", FullName(found));
    ContactHandle none;
    // Just the last digit differs, so the match is not made on the leading digits alone.
    EXPECT_FALSE(registry->GetContactInfo(m_device, L"+33 6 12 34 55 56", none, photo));
    // No address-book plug-in ships: nothing to import, nothing found there.
    registry->InitAndImportAllPim();
    EXPECT_FALSE(registry->GetPimContactWithPhoneNumber(L"0612345555").IsValid());
    // Both handles are dropped before the registry is released, so that no store lives on past the
    // device and the managers that TearDown takes away.
    cached = Contacts::PersistentContactAdapters::AdapterHandle();
    registry = Toolkit::smart_ptr<Contacts::PersistentContactAdapters>();
    Contacts::PersistentContactAdapters::ReleaseInstance();
}

TEST_F(SimPhonebook, TheSampleModelNamesTheBackEndAndItsCommands) {
    Start(Setup());
    const Devices::ContactsSettings& contacts = m_parameters->GetContactsSettings();
    EXPECT_EQ("ContactsAT.plugin", Narrow(contacts.GetSimPluginLib()));
    EXPECT_EQ("GetContactsAdapter", Narrow(contacts.GetPluginEntry()));
    EXPECT_EQ("SM", std::string(m_parameters->GetSimMemoryName()));

    // Each case holds one command of the sample model: the placeholders a job fills in, a sample
    // reply and the values that must be read from it. The limits command appears twice, with and
    // without the optional lengths.
    struct Case {
        Devices::ATCmdId id;
        const char* placeholders;  // every one the job fills
        const char* reply;         // a reply line of the modem, or "" for none
        std::vector<std::pair<const char*, const char*>> groups;
    } cases[] = {
        {Devices::CPBS_S, "{mem}", "", {}},
        {Devices::CPBR_L, "", "+CPBR: (1-250),20,14",
         {{"minindex", "1"}, {"maxindex", "250"}, {"maxnumlen", "20"}, {"maxnamelen", "14"}}},
        {Devices::CPBR_L, "", "+CPBR: (1-250),20,14,10,12,30", {{"glength", "10"}, {"slength", "12"}, {"elength", "30"}}},
        {Devices::CPBR_S, "{minindex}{maxindex}", "+CPBR: 1,\"+331\",145,\"Ann\"",
         {{"id", "1"}, {"tel", "+331"}, {"name", "Ann"}}},
        {Devices::CPBR_Q, "{index}", "+CPBR: 2,\"222\",129,\"Bo\",0,\"Work\",\"+44\",145,\"note\",\"b@x.org\"",
         {{"id", "2"}, {"name", "Bo"}, {"group", "Work"}, {"tel2", "+44"}, {"text", "note"}, {"mail", "b@x.org"}}},
        {Devices::CPBW_S, "{id}{tel}{type}{name}{ext}", "", {}},
        {Devices::DeletePhonebookEntry, "{id}", "", {}},
        {Devices::CSCS_S, "{encoding}", "", {}},
        {Devices::CPBS_Q, "", "+CPBS: \"SM\",12,250", {{"count", "12"}, {"max", "250"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        Toolkit::smart_ptr<ComCore::ATCommand> command = m_parameters->GetAtCmdSettings().GetCommand(c.id);
        ASSERT_TRUE(command.IsValid());
        const std::string text = command->GetCommand();
        // Cuts the list after each closing brace, so "{minindex}{maxindex}" is checked as two
        // names. The text has to end with a brace: without one, find gives npos, end becomes 0 and
        // the loop would never finish.
        for (std::string rest = c.placeholders; !rest.empty();) {
            const size_t end = rest.find('}') + 1;
            EXPECT_NE(std::string::npos, text.find(rest.substr(0, end))) << text;
            rest.erase(0, end);
        }
        // For commands whose reply carries no values, the check of the placeholders is enough.
        if (!*c.reply) continue;
        // The reply is fed in by hand, so the model's reply pattern is tested without the modem
        // taking part.
        command->AddLine(c.reply);
        ASSERT_TRUE(command->IsReplyMatching()) << c.reply;
        // Checks the values listed in the case; other values that the pattern may yield are not
        // looked at.
        for (const auto& group : c.groups) {
            TString<char> value;
            EXPECT_TRUE(command->GetReply().GetParam(group.first, value)) << group.first;
            EXPECT_EQ(group.second, std::string(value)) << group.first;
        }
    }
}

TEST_F(SimPhonebook, ARegistryStoreWhoseDeviceWasLostIsMadeAgain) {
    Start(Setup());
    Contacts::PersistentContactAdapters::CreateInstance();
    Toolkit::smart_ptr<Contacts::PersistentContactAdapters> registry =
        Contacts::PersistentContactAdapters::GetInstance();
    Contacts::PersistentContactAdapters::AdapterHandle first = registry->GetAdapter(m_device);
    ASSERT_TRUE(first.IsValid());
    // Tells the store directly that its device has gone, although the simulated modem is still
    // there.
    first->OnDeviceLost(*m_device);
    // The handle itself stays valid; only what it wraps is gone, and that is how a lost store can
    // be recognised.
    EXPECT_FALSE(first->GetAdapter().IsValid());
    Contacts::PersistentContactAdapters::AdapterHandle second = registry->GetAdapter(m_device);
    ASSERT_TRUE(second.IsValid());
    // The comparison means something because first is still held: its memory cannot have been
    // reused for the new store.
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_TRUE(second->GetAdapter().IsValid());
    EXPECT_FALSE(registry->GetAdapter(Toolkit::smart_ptr<Devices::Device>()).IsValid());
    // All handles go before the registry does, in the same order as in the test of incoming
    // numbers.
    first = second = Contacts::PersistentContactAdapters::AdapterHandle();
    registry = Toolkit::smart_ptr<Contacts::PersistentContactAdapters>();
    Contacts::PersistentContactAdapters::ReleaseInstance();
}

// A store of the test's own on the same device, for the job accounting.
class BareStore : public Contacts::DeviceContactAdapter {
public:
    using DeviceContactAdapter::DeviceContactAdapter;

protected:
    // Each method reports success without making a job, so the live count in the test below comes
    // from the jobs it creates itself.
    DataAdapterError InitializeAdapter() override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoImport(Records&) override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoExport(const Records&) override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoClear() override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoClear(const Records&) override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoUpdate(const UpdateList&) override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoGetDataCount(unsigned long long&, unsigned long long&) override { return Data::DATA_ADAPTER_OK; }
};

// Ends with the partial code, which no method of BareStore returns and which differs from a
// refusal, so seeing it proves that the job really ran. The features it asks for are chosen by the
// caller.
class NoteJob : public Contacts::DeviceContactAdapterOperation {
public:
    NoteJob(Contacts::DeviceContactAdapter& adapter, Detection::Features features)
        : DeviceContactAdapterOperation(adapter), m_features(features) {}
    Detection::Features GetFeatures() const override { return m_features; }
    void DoOperation() override { m_error = Data::DATA_ADAPTER_PARTIAL; }

private:
    Detection::Features m_features;
};

TEST_F(SimPhonebook, JobsAreCountedWhileAnyoneHoldsThem) {
    Start(Setup());
    BareStore store(*m_device);
    // An empty job handle is refused and must not be followed.
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED,
              store.ExecuteOperation(Toolkit::smart_ptr<Contacts::DeviceContactAdapterOperation>()));
    // No port of the device offers the device phonebook.
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED,
              store.ExecuteOperation(Toolkit::smart_ptr<Contacts::DeviceContactAdapterOperation>(
                  new NoteJob(store, 0x10004))));
    // The refused job had no other owner than the temporary handle, so it is already gone and no
    // longer counted.
    EXPECT_EQ(0u, store.GetLiveOperationCount());
    // 0x10002 is contained in the port's 0x1000B, so this job finds a port. The 0x10004 above is
    // not.
    Toolkit::smart_ptr<Contacts::DeviceContactAdapterOperation> job(new NoteJob(store, 0x10002));
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, store.ExecuteOperation(job));
    // The job has finished but is still held here. The count follows the life of the object and
    // not the work.
    EXPECT_EQ(1u, store.GetLiveOperationCount());
    job = Toolkit::smart_ptr<Contacts::DeviceContactAdapterOperation>();
    // The channel may still be letting go of its own handle.
    for (int i = 0; i < 600 && store.GetLiveOperationCount() != 0; ++i) Toolkit::Thread::Sleep(50);
    // Checked after the loop, which stops early once the count is 0. If a handle is never let go,
    // the loop runs out and this line reports it.
    EXPECT_EQ(0u, store.GetLiveOperationCount());
    // A store outlives every job that someone still holds.
    BareStore* doomed = new BareStore(*m_device);
    // The job belongs to the second store, which may not disappear while this handle exists.
    job = new NoteJob(*doomed, 0x10002);
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, doomed->ExecuteOperation(job));
    // Atomic because this thread reads it while the other may be writing.
    std::atomic<bool> destroyed{false};
    // The deletion needs its own thread, since it waits for the job handle held here. In this
    // thread it would block before the handle could be dropped.
    std::thread destroyer([&] {
        delete doomed;
        destroyed = true;
    });
    // Gives the deletion time to finish wrongly. Without the pause the next check could pass just
    // because the other thread had not started.
    Toolkit::Thread::Sleep(300);
    EXPECT_FALSE(destroyed);
    // Dropping the last handle of the test is what lets the destructor finish, so it must come
    // before join.
    job = Toolkit::smart_ptr<Contacts::DeviceContactAdapterOperation>();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    // Ids are compared as text.
    EXPECT_TRUE(store.AddId(L"7"));
    // The id is already held, so adding it again is refused. After RemoveId the same text can be
    // added anew, which is how a freed index comes back into use.
    EXPECT_FALSE(store.AddId(L"7"));
    store.RemoveId(L"7");
    EXPECT_TRUE(store.AddId(L"7"));
}

}  // namespace

namespace {

// Indexes 1 to 5 without a gap, so the only right place for a new entry is 6. A lower one would
// mean that an entry had been written over.
const char* kFiveEntries =
    "[{\"index\": 1, \"number\": \"+331\", \"text\": \"Pbname1\"}, {\"index\": 2, \"number\": \"+332\", \"text\": \"Pbname2\"},"
    " {\"index\": 3, \"number\": \"+333\", \"text\": \"Pbname3\"}, {\"index\": 4, \"number\": \"+334\", \"text\": \"Pbname4\"},"
    " {\"index\": 5, \"number\": \"+335\", \"text\": \"Pbname5\"}]";

}  // namespace

// A range listing short of the storage's count: taken whole, its lost
// entry's index would pass for free. A line that the engine takes for an
// echo cut short has it clear the rows before it; whatever the engine makes
// of such a line, the reading never ends well short of an entry, and the next
// new entry asks before it writes and never goes over one.
TEST_F(SimPhonebook, AListingShortOfTheCountIsNoReadingAndNothingIsWrittenOverAnEntry) {
    // A null line selects the listing without entry 1; the others put a foreign line into an
    // otherwise complete answer.
    struct Case {
        const char* what;
        const char* injected;  // a line inside the answer, else the listing lacks entry 1
    } cases[] = {{"an entry lost on the way", nullptr},
                 {"a command's start inside the listing", "A"},
                 {"a line that is no entry inside the listing", "#%&garbage"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Setup setup;
        setup.phonebook = kFiveEntries;
        Start(setup);
        if (c.injected) {
            ASSERT_TRUE(m_sim->InjectInReply("^AT\\+CPBR=\\d+,\\d+", 1, {c.injected}));
        } else {
            // Builds the replies for entries 2 to 5, separated by commas. For i = 2 the line reads
            // +CPBR: 2,"+332",145,"Pbname2", just as the book has it, so the lost entry 1 is the
            // only difference from the real content.
            std::string lines;
            for (int i = 2; i <= 5; ++i)
                lines += std::string(lines.empty() ? "" : ", ") + R"("+CPBR: )" + std::to_string(i) + R"(,\"+33)" +
                         std::to_string(i) + R"(\",145,\"Pbname)" + std::to_string(i) + R"(\"")";
            ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPBR=1,250$", "reply": [)" + lines + "]}]"));
        }
        // Calls the store directly and not through the Import helper, because an injected line
        // allows two different results.
        Contacts_ contacts;
        const DataAdapterError read = Store().Import(contacts);
        // A lost entry must always be an error. With an injected line a success is allowed too,
        // but then all five contacts have to be there. An error brings no contacts at all, not the
        // ones read up to that point.
        if (!c.injected || read != Data::DATA_ADAPTER_OK) {
            EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, read);
            EXPECT_TRUE(contacts.empty()) << contacts.size() << " contacts from a broken listing";
        } else {
            EXPECT_EQ(5u, contacts.size());
        }
        Phonebook();
        Contacts_ added = {MakeContact(L"Newguy", {L"+33699999999"})};
        EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(added));
        // Whether the reading succeeded or failed, the new entry lands behind the five. After a
        // failure that takes questions to the modem, as the store knows no reliable list.
        EXPECT_EQ("6", Narrow(added[0]->GetId()));
        // rfind gives 0 when the line begins with this text, so any other value means that it was
        // not a write to index 1.
        for (const auto& line : Phonebook()) EXPECT_NE(0u, line.rfind("AT+CPBW=1,", 0)) << line;
        // Entry 1 is the one the short listing left out, and so the one that a wrong write would
        // destroy.
        EXPECT_NE(std::string::npos, Entries().find("Pbname1")) << Entries();
        TearDown();
    }
}

// After a reading that was not whole, an index is written only where the
// modem, asked, shows it free: its entry is not there ("not found"), not
// merely an error (a busy SIM). A refused index leaves the contact unwritten,
// told; asked again later, it is taken.
TEST_F(SimPhonebook, AfterABrokenReadingAnIndexIsWrittenOnlyWhereTheModemShowsItFree) {
    // The three answers look alike in being errors, but only the first says that there is no such
    // entry. Busy and a plain error leave it open whether index 1 is occupied.
    struct Case {
        const char* answer;  // to the question about index 1
        bool free;
    } cases[] = {{"+CME ERROR: 22", true}, {"+CME ERROR: 14", false}, {"ERROR", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Setup setup;
        setup.phonebook = "[{\"index\": 2, \"number\": \"2\", \"text\": \"B\"}, {\"index\": 3, \"number\": \"3\", "
                          "\"text\": \"C\"}, {\"index\": 4, \"number\": \"4\", \"text\": \"D\"}]";
        Start(setup);
        // Entry 2 lost on the way.
        ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPBR=1,250$", "reply": ["+CPBR: 3,\"3\",129,\"C\"", )"
                                    R"("+CPBR: 4,\"4\",129,\"D\""]}, {"match": "^AT\\+CPBR=1$", "final": ")" +
                                    std::string(c.answer) + R"(", "times": 1}])"));
        // The modem counts three entries and lists two, so the reading fails and later exports
        // have to ask about each index.
        Import(Data::DATA_ADAPTER_COMMUNICATION);
        Contacts_ added = {MakeContact(L"Newguy", {L"+33699999999"})};
        Phonebook();
        // Index 1 really is empty in the book. In the free case the contact is written there at
        // once.
        if (c.free) {
            EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(added));
            EXPECT_EQ("1", Narrow(added[0]->GetId()));
        } else {
            // The search does not move on to the next index after an unclear answer: the export
            // ends with the error and the contact stays without an id.
            EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, Store().Export(added));
            EXPECT_EQ("", Narrow(added[0]->GetId()));
            for (const auto& line : Phonebook()) EXPECT_EQ(std::string::npos, line.find("CPBW")) << line;
            // Asked again, index 1 answers as empty; 2 is never written over.
            EXPECT_EQ(Data::DATA_ADAPTER_OK, Store().Export(added));
            // The rule answered just once, so the second question reaches the simulated book,
            // which shows index 1 as free.
            EXPECT_EQ("1", Narrow(added[0]->GetId()));
        }
        // Entry 2 was missing from the listing and must still be in the book in all three cases.
        EXPECT_NE(std::string::npos, Entries().find("\"B\"")) << Entries();
        TearDown();
    }
}
