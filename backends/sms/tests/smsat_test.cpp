// The AT SMS store over the simulated modem: the command sequences it sends,
// what it makes of the replies, and how it behaves when the modem refuses.
#include "SmsAtFixture.h"

#include <algorithm>

#include "LogCapture.h"

using namespace SmsAtTest;
using namespace Messages;
using SmsTest::Part;
using SmsTest::Text;

namespace {

using Lines = std::vector<std::string>;

// Stored messages in 27.005 stat values.
const int kUnread = 0, kRead = 1;

class SmsAt : public Fixture {
protected:
    // Initialises the store and forgets the commands that took.
    void Ready() {
        unsigned long long used = 0, max = 0;
        ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->GetDataCount(PDU_MEMORY_NONE, used, max));
        Transcript();
    }

    std::vector<SmsHandle> Import(Data::DataAdapterError expected = Data::DATA_ADAPTER_OK) {
        std::vector<SmsHandle> messages;
        EXPECT_EQ(expected, m_store->Import(messages));
        return messages;
    }

    static std::vector<std::wstring> Texts(const std::vector<SmsHandle>& messages) {
        std::vector<std::wstring> texts;
        for (const SmsHandle& m : messages) texts.push_back(Text(m));
        return texts;
    }

    static SmsHandle Outgoing(const std::wstring& text, SmsMemory memory) {
        return Sms::Create(L"+33611223344", text, memory, false, Encoding::MessageClass::NoClass);
    }
};

TEST_F(SmsAt, InitialisationProbesBothMemoriesAndCounts) {
    Capacities(50, 255);
    m_sim->StoreSmsPdu("SM", 3, kUnread, Part(L"hi", 0, 0, 0).Hex());
    unsigned long long used = 7, max = 7;
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->GetDataCount(PDU_MEMORY_NONE, used, max));
    EXPECT_EQ(1u, used);
    EXPECT_EQ(305u, max);
    EXPECT_EQ((Lines{"AT+CPMS?", "AT+CPMS=?", "AT+CPMS=\"ME\",\"ME\"", "AT+CPMS=\"SM\",\"SM\"",
                     // the count itself
                     "AT+CPMS=\"SM\",\"SM\"", "AT+CPMS=\"ME\",\"ME\""}),
              Transcript());
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->GetDataCount(PDU_MEMORY_DEVICE, used, max));
    EXPECT_EQ(0u, used);
    EXPECT_EQ(255u, max);
    // Updating is not something the modem does.
    Data::IDataAdapter<Sms>::UpdateList pairs;
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED, m_store->Update(pairs));
}

TEST_F(SmsAt, OnlyTheMemoriesTheModemListsAreProbed) {
    ASSERT_TRUE(m_sim->AddRules(R"J([{"match": "^AT\\+CPMS=\\?$", "reply": ["+CPMS: (\"sm\"),(\"sm\"),(\"sm\")"]}])J"));
    unsigned long long used = 0, max = 0;
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->GetDataCount(PDU_MEMORY_NONE, used, max));
    EXPECT_EQ(20u, max);
    Lines transcript = Transcript();
    EXPECT_EQ(transcript.end(), std::find(transcript.begin(), transcript.end(), "AT+CPMS=\"ME\",\"ME\""));
    // A device message goes to the SIM memory then.
    SmsHandle message = Outgoing(L"moved", PDU_MEMORY_DEVICE);
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->Export({message}));
    EXPECT_EQ(PDU_MEMORY_SIM, message->GetAllPdu()[0]->GetMemory());
}

TEST_F(SmsAt, ImportAssemblesMultiPartMessagesAcrossMemories) {
    Ready();
    // Parts out of order and split over the two memories; a message whose
    // middle part is missing; a lone single-part message.
    m_sim->StoreSmsPdu("ME", 4, kUnread, Part(L"c", 9, 3, 3).Hex());
    m_sim->StoreSmsPdu("SM", 2, kRead, Part(L"a", 9, 3, 1).Hex());
    m_sim->StoreSmsPdu("ME", 1, kRead, Part(L"b", 9, 3, 2).Hex());
    m_sim->StoreSmsPdu("SM", 5, kRead, Part(L"x", 12, 3, 1).Hex());
    m_sim->StoreSmsPdu("SM", 6, kRead, Part(L"z", 12, 3, 3).Hex());
    m_sim->StoreSmsPdu("ME", 7, kUnread, Part(L"single", 0, 0, 0).Hex());
    std::vector<SmsHandle> messages = Import();
    EXPECT_EQ((Lines{"AT+CPMS=\"ME\",\"ME\"", "AT+CPMS=\"SM\",\"SM\"", "AT+CMGL=4", "AT+CPMS=\"ME\",\"ME\"",
                     "AT+CMGL=4"}),
              Transcript());
    std::vector<std::wstring> texts = Texts(messages);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ((std::vector<std::wstring>{L"abc", L"single", L"x[...]z"}), texts);
    EXPECT_EQ(6u, m_recorder->Count(m_recorder->progressed));
    // Reading again gives the same objects.
    std::vector<SmsHandle> again = Import();
    ASSERT_EQ(messages.size(), again.size());
    for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i].Get(), again[i].Get());
}

TEST_F(SmsAt, ImportOfEmptyMemoriesSendsNoRead) {
    Ready();
    EXPECT_TRUE(Import().empty());
    EXPECT_EQ((Lines{"AT+CPMS=\"ME\",\"ME\"", "AT+CPMS=\"SM\",\"SM\""}), Transcript());
}

TEST_F(SmsAt, ExportStoresAndSendsThenSendsDirectly) {
    Ready();
    const std::wstring longText(200, L'w');  // two parts in the GSM alphabet
    SmsHandle direct = Outgoing(L"direct " + longText, PDU_MEMORY_NONE);
    SmsHandle onSim = Outgoing(L"kept", PDU_MEMORY_SIM);
    ASSERT_EQ(2u, direct->GetPartsNumber());
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->Export({direct, onSim}));
    Lines transcript = Transcript();
    ASSERT_EQ(8u, transcript.size());
    EXPECT_EQ("AT+CPMS=\"SM\",\"SM\"", transcript[0]);
    EXPECT_EQ(0u, transcript[1].rfind("AT+CMGW=", 0));
    EXPECT_EQ("<pdu>", transcript[2]);
    EXPECT_EQ(0u, transcript[3].rfind("AT+CMSS=", 0));
    EXPECT_EQ(0u, transcript[4].rfind("AT+CMGS=", 0));
    EXPECT_EQ("<pdu>", transcript[5]);
    EXPECT_EQ(0u, transcript[6].rfind("AT+CMGS=", 0));

    EXPECT_EQ(PDU_STORED_SENT, direct->GetStatus());
    EXPECT_EQ(PDU_STORED_SENT, onSim->GetStatus());
    EXPECT_EQ(PDU_MEMORY_SIM, onSim->GetAllPdu()[0]->GetMemory());
    EXPECT_NE(0u, onSim->GetAllPdu()[0]->GetId());
    for (const PduHandle& part : direct->GetAllPdu()) {
        EXPECT_EQ(PDU_MEMORY_NONE, part->GetMemory());
        EXPECT_EQ(PDU_STORED_SENT, part->GetStatus());
    }
    // The modem decodes what left: the parts join into the text.
    std::vector<TestSupport::ModemSim::SentSms> sent = m_sim->Sent();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("kept", sent[0].text);
    EXPECT_EQ(2, sent[1].total);
    EXPECT_EQ(1, sent[1].sequence);
    EXPECT_EQ(2, sent[2].sequence);
    EXPECT_EQ(sent[1].reference, sent[2].reference);
    EXPECT_EQ("direct " + std::string(200, 'w'), sent[1].text + sent[2].text);
}

TEST_F(SmsAt, AFailedPartKeepsItsMessageUnsentAndStopsItsOtherParts) {
    Ready();
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGS=", "final": "+CMS ERROR: 500", "times": 1}])"));
    SmsHandle broken = Outgoing(std::wstring(200, L'b'), PDU_MEMORY_NONE);
    SmsHandle fine = Outgoing(L"fine", PDU_MEMORY_NONE);
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, m_store->Export({broken, fine}));
    EXPECT_EQ(PDU_STORED_UNSENT, broken->GetStatus());
    EXPECT_EQ(PDU_STORED_SENT, fine->GetStatus());
    std::vector<TestSupport::ModemSim::SentSms> sent = m_sim->Sent();
    ASSERT_EQ(1u, sent.size());  // no fragment of the broken message left
    EXPECT_EQ("fine", sent[0].text);
    ASSERT_EQ(1u, m_recorder->Count(m_recorder->errors));
    EXPECT_EQ(broken.Get(), m_recorder->errors[0].second.Get());

    // Nothing sent at all: a failure, not a success of the last message.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGS=", "final": "+CMS ERROR: 500", "times": 1}])"));
    EXPECT_TRUE(Data::DataFailed(m_store->Export({Outgoing(L"lost", PDU_MEMORY_NONE)})));
}

TEST_F(SmsAt, AFullMemoryReportsEveryMessageItRefuses) {
    Capacities(3, 255);
    m_sim->StoreSmsPdu("SM", 1, kRead, Part(L"old", 0, 0, 0).Hex());
    Ready();
    SmsHandle fits = Outgoing(L"fits", PDU_MEMORY_SIM);
    SmsHandle tooBig = Outgoing(std::wstring(200, L'x'), PDU_MEMORY_SIM);
    SmsHandle after = Outgoing(L"after", PDU_MEMORY_SIM);
    SmsHandle direct = Outgoing(L"direct", PDU_MEMORY_NONE);
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, m_store->Export({fits, tooBig, after, direct}));
    EXPECT_EQ(PDU_STORED_SENT, fits->GetStatus());
    EXPECT_EQ(PDU_STORED_UNSENT, tooBig->GetStatus());
    EXPECT_EQ(PDU_STORED_UNSENT, after->GetStatus());
    EXPECT_EQ(PDU_STORED_SENT, direct->GetStatus());
    std::vector<std::pair<Data::DataAdapterError, SmsHandle>> errors = m_recorder->errors;
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ(Data::DATA_ADAPTER_MEMORY_FULL, errors[0].first);
    EXPECT_EQ(tooBig.Get(), errors[0].second.Get());
    EXPECT_EQ(after.Get(), errors[1].second.Get());
    EXPECT_EQ(2u, m_sim->Sent().size());
}

TEST_F(SmsAt, ClearDeletesThePartsOfEachMessage) {
    m_sim->StoreSmsPdu("SM", 4, kRead, Part(L"a", 3, 2, 1).Hex());
    m_sim->StoreSmsPdu("SM", 5, kRead, Part(L"b", 3, 2, 2).Hex());
    m_sim->StoreSmsPdu("ME", 2, kRead, Part(L"dev", 0, 0, 0).Hex());
    Ready();
    std::vector<SmsHandle> messages = Import();
    ASSERT_EQ(2u, messages.size());
    Transcript();
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->Clear(messages));
    EXPECT_EQ((Lines{"AT+CPMS=\"ME\",\"ME\"", "AT+CMGD=2", "AT+CPMS=\"SM\",\"SM\"", "AT+CMGD=4", "AT+CMGD=5"}),
              Transcript());
    EXPECT_TRUE(Import().empty());
    // Nothing of them left on the modem: deleting again is no success.
    ASSERT_TRUE(m_sim->Set("sms_empty_delete_error", "true"));
    EXPECT_TRUE(Data::DataFailed(m_store->Clear(messages)));
}

// Clearing everything deletes the indexes the modem lists and then checks
// the memory's count: whether the modem answers OK or an error for an empty
// index, messages far from the first indexes are deleted and the result says
// what really went.
TEST_F(SmsAt, ClearAllDeletesTheListedIndexesAndChecksTheCount) {
    for (const char* emptyDeleteError : {"false", "true"}) {
        SCOPED_TRACE(std::string("error for an empty index: ") + emptyDeleteError);
        Capacities(10, 5);
        ASSERT_TRUE(m_sim->Set("sms_empty_delete_error", emptyDeleteError));
        m_sim->StoreSmsPdu("SM", 5, kRead, Part(L"a", 0, 0, 0).Hex());
        m_sim->StoreSmsPdu("SM", 10, kRead, Part(L"b", 0, 0, 0).Hex());
        m_sim->StoreSmsPdu("ME", 4, kRead, Part(L"c", 0, 0, 0).Hex());
        Ready();
        EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->Clear());
        EXPECT_EQ((Lines{"AT+CPMS=\"ME\",\"ME\"", "AT+CPMS=\"SM\",\"SM\"", "AT+CMGL=4", "AT+CMGD=5", "AT+CMGD=10",
                         "AT+CPMS=\"SM\",\"SM\"", "AT+CPMS=\"ME\",\"ME\"", "AT+CMGL=4", "AT+CMGD=4",
                         "AT+CPMS=\"ME\",\"ME\""}),
                  Transcript());
        EXPECT_TRUE(Import().empty());
    }
    // A deletion the modem refuses leaves its message, and the result says so.
    m_sim->StoreSmsPdu("SM", 5, kRead, Part(L"a", 0, 0, 0).Hex());
    m_sim->StoreSmsPdu("SM", 10, kRead, Part(L"b", 0, 0, 0).Hex());
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGD=10$", "final": "+CMS ERROR: 500", "times": 1}])"));
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, m_store->Clear());
    EXPECT_EQ((std::vector<std::wstring>{L"b"}), Texts(Import()));
    // Both memories empty: nothing to delete, and that is no failure.
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->Clear());
    Transcript();
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->Clear());
    for (const std::string& line : Transcript()) EXPECT_NE(0u, line.rfind("AT+CMGD", 0)) << line;
}

TEST_F(SmsAt, ANewMessageIndicationIsReadAndAnnouncedOnce) {
    Ready();
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->EnableReceivedSmsMonitoring(true));
    EXPECT_EQ((Lines{"AT+CNMI=2,1,0,1,0"}), Transcript());
    ASSERT_GT(m_sim->DeliverSmsTo("ME", "+33600000009", "arrived"), 0);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return m_recorder->Count(m_recorder->received) == 1; }));
    EXPECT_EQ(L"arrived", Text(m_recorder->received[0]));
    EXPECT_EQ(L"+33600000009", m_recorder->received[0]->GetSender());
    EXPECT_EQ(PDU_MEMORY_DEVICE, m_recorder->received[0]->GetMemory());
    Lines transcript = Transcript();
    EXPECT_NE(transcript.end(), std::find(transcript.begin(), transcript.end(), "AT+CPMS=\"ME\",\"ME\""));
    EXPECT_EQ(1, std::count_if(transcript.begin(), transcript.end(),
                               [](const std::string& l) { return l.rfind("AT+CMGR=", 0) == 0; }));
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->EnableReceivedSmsMonitoring(false));
}

TEST_F(SmsAt, AnIndicationInAnUnknownMemoryReadsTheMemoriesAgain) {
    Ready();
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->EnableReceivedSmsMonitoring(true));
    m_sim->StoreSmsPdu("SM", 1, kUnread, Part(L"somewhere", 0, 0, 0).Hex());
    Transcript();
    ASSERT_TRUE(m_sim->InjectUrc({"+CMTI: \"BM\",1"}));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return m_recorder->Count(m_recorder->received) == 1; }));
    EXPECT_EQ(L"somewhere", Text(m_recorder->received[0]));
    EXPECT_EQ(PDU_MEMORY_SIM, m_recorder->received[0]->GetMemory());
    Lines transcript = Transcript();
    EXPECT_NE(transcript.end(), std::find(transcript.begin(), transcript.end(), "AT+CMGL=4"));
}

TEST_F(SmsAt, ATwoLineDeliveryReportReachesTheListeners) {
    Ready();
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->EnableReceivedSmsMonitoring(true));
    ASSERT_TRUE(m_sim->StatusReport(42, "+33611223344"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return m_recorder->Count(m_recorder->acks) == 1; }));
    Toolkit::smart_ptr<SmsAck> ack = m_recorder->acks[0];
    EXPECT_EQ(L"+33611223344", ack->GetRecipient());
    EXPECT_TRUE(ack->GetReceivedDate().IsValid());
    EXPECT_EQ(42u, ack->GetMessageReference());
}

TEST_F(SmsAt, ARefusedIndicationSwitchStillLeavesAWorkingStore) {
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CNMI=", "final": "+CMS ERROR: 303"}])"));
    Ready();
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->EnableReceivedSmsMonitoring(true));
    EXPECT_TRUE(Import().empty());
}

// An empty index is the answer the poll expects on an idle modem: passes
// over empty memories, one index a second all day long, write no error line.
TEST_F(SmsAt, AnIdlePollOverEmptyMemoriesWritesNoErrorLine) {
    Capacities(2, 2);
    Ready();
    LogCapture log;
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->BeginAsyncProcess());
    // A second pass over each memory: every read so far found an empty index.
    // A read is logged once its answer is in, after the modem has heard it:
    // counted in the log, where the detail level still shows them.
    auto logged = [&] {
        size_t reads = 0;
        for (const std::wstring& line : log.Lines()) reads += line.find(L"AT+CMGR=1") != std::wstring::npos;
        return reads;
    };
    ASSERT_TRUE(TestSupport::WaitFor([&] { return logged() >= 4; }, std::chrono::seconds(60)))
        << Received("AT+CMGR=1") << " reads heard, " << logged() << " logged";
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->TerminateAsyncProcess());
    for (const std::wstring& line : log.Lines())
        EXPECT_NE(0u, line.rfind(L"0", 0)) << std::string(line.begin(), line.end());
}

// A listing line far past the engine's limit fails that reading only.
TEST_F(SmsAt, AnOverlongListingLineFailsOneReadingOnly) {
    m_sim->StoreSmsPdu("SM", 1, kRead, Part(L"kept", 0, 0, 0).Hex());
    Ready();
    const std::string huge(300 * 1024, '0');
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGL=4$", "reply": ["+CMGL: 1,1,,9", ")" + huge +
                                R"("], "times": 1}])"));
    std::vector<SmsHandle> messages;
    EXPECT_NE(Data::DATA_ADAPTER_OK, m_store->Import(messages));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ((std::vector<std::wstring>{L"kept"}), Texts(Import()));
    EXPECT_EQ((std::vector<std::wstring>{L"kept"}), Texts(Import()));
}

// A PDU listing row as a modem writes it: the header with the TPDU's length
// (the PDU less its empty service-centre octet), then the PDU.
Lines ListingRow(unsigned index, int stat, const std::string& pdu) {
    return {"+CMGL: " + std::to_string(index) + "," + std::to_string(stat) + ",," + std::to_string(pdu.size() / 2 - 1),
            pdu};
}

std::string JsonLines(const Lines& lines) {
    std::string out = "[";
    for (const std::string& line : lines) out += (out.size() > 1 ? ", \"" : "\"") + line + "\"";
    return out + "]";
}

// A listing whose rows do not pair up is no reading: nothing of it is taken,
// the reading is told failed, and the next whole listing gives every message.
// A notice of the port's (a line it sent outside any answer) between rows
// leaves the listing whole.
TEST_F(SmsAt, AListingIsReadWholeOrNotAtAll) {
    const std::string one = Part(L"one", 0, 0, 0).Hex(), two = Part(L"two", 0, 0, 0).Hex(),
                      three = Part(L"three", 0, 0, 0).Hex();
    const Lines row1 = ListingRow(1, kRead, one), row2 = ListingRow(2, kRead, two), row3 = ListingRow(3, kRead, three);
    struct Case {
        const char* what;
        Lines lines;
        bool whole;
    } cases[] = {
        // The engine cannot take the PDU line: the header is left alone.
        {"a PDU line ending in a space", {row1[0], row1[1], row2[0], row2[1] + " ", row3[0], row3[1]}, false},
        // Taken as the listing's own line, but it is no header.
        {"a header the pattern misses", {row1[0], row1[1], row2[0] + " ", row2[1], row3[0], row3[1]}, false},
        {"a header without its PDU at the end", {row1[0], row1[1], row2[0], row2[1], row3[0]}, false},
        {"a PDU without its header", {row1[0], row1[1], row2[1], row3[0], row3[1]}, false},
        {"two PDUs to one header", {row1[0], row1[1], row2[0], row2[1], three, row3[0], row3[1]}, false},
        // Three messages counted, two listed.
        {"a row missing", {row1[0], row1[1], row3[0], row3[1]}, false},
        {"a notice between rows", {row1[0], row1[1], "SMS Ready", row2[0], row2[1], row3[0], row3[1]}, true},
    };
    Capacities(10, 0);
    m_sim->StoreSmsPdu("SM", 1, kRead, one);
    m_sim->StoreSmsPdu("SM", 2, kRead, two);
    m_sim->StoreSmsPdu("SM", 3, kRead, three);
    Ready();
    const std::vector<std::wstring> all{L"one", L"two", L"three"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sent while the port is idle: read before the next command, as the port's own.
        if (c.whole) {
            ASSERT_TRUE(m_sim->InjectUrc({"SMS Ready"}));
        }
        ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGL=4$", "reply": )" + JsonLines(c.lines) +
                                    R"(, "times": 1}])"));
        const size_t errors = m_recorder->Count(m_recorder->errors);
        std::vector<SmsHandle> messages;
        const Data::DataAdapterError result = m_store->Import(messages);
        if (c.whole) {
            EXPECT_EQ(Data::DATA_ADAPTER_OK, result);
            EXPECT_EQ(all, Texts(messages));
            EXPECT_EQ(errors, m_recorder->Count(m_recorder->errors));
        } else {
            EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, result);
            EXPECT_TRUE(messages.empty()) << messages.size() << " messages taken from a broken listing";
            EXPECT_EQ(errors + 1, m_recorder->Count(m_recorder->errors));
        }
        EXPECT_EQ(all, Texts(Import()));
    }
}

TEST_F(SmsAt, ARefusedPollIsNotKept) {
    Ready();
    // No port to run it: refused, and the next start is not answered "busy".
    m_device->RemovePortFromCommunicationChannel(1);
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED, m_store->BeginAsyncProcess());
    m_device->AddPortToCommunicationChannel(1, kModemPort);
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->BeginAsyncProcess());
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->TerminateAsyncProcess());
}

TEST_F(SmsAt, PollingFindsNewChangedAndRemovedMessages) {
    Capacities(5, 0);  // the SIM memory alone
    m_sim->StoreSmsPdu("SM", 1, kRead, Part(L"first", 0, 0, 0).Hex());
    m_sim->StoreSmsPdu("SM", 2, kRead, Part(L"second", 0, 0, 0).Hex());
    Ready();
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->BeginAsyncProcess());
    EXPECT_EQ(Data::DATA_ADAPTER_BUSY, m_store->BeginAsyncProcess());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return m_recorder->Count(m_recorder->created) == 2; },
                                     std::chrono::seconds(30)));
    // The same sender writes a new message into a cell read before.
    SmsTest::Deliver other = Part(L"replaced", 0, 0, 0);
    other.stamp = "80503141409580";
    m_sim->StoreSmsPdu("SM", 1, kUnread, other.Hex());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return m_recorder->Count(m_recorder->created) == 3; },
                                     std::chrono::seconds(30)));
    EXPECT_EQ(L"replaced", Text(m_recorder->created[2]));
    ASSERT_GE(m_recorder->Count(m_recorder->removed), 1u);
    EXPECT_EQ(L"first", m_recorder->removedTexts[0]);
    ASSERT_TRUE(m_sim->DeleteSms("SM", 2));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return m_recorder->Count(m_recorder->removed) == 2; },
                                     std::chrono::seconds(30)));
    EXPECT_EQ(L"second", m_recorder->removedTexts[1]);
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->TerminateAsyncProcess());
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED, m_store->TerminateAsyncProcess());
    Lines transcript = Transcript();
    EXPECT_EQ(0u, std::count(transcript.begin(), transcript.end(), "AT+CMGL=4"));
}

}  // namespace

namespace {

TEST_F(SmsAt, SingleModeReadsIndexByIndexUpToTheUsedCount) {
    // The sample "UM3G-X" family reads messages one by one.
    Toolkit::smart_ptr<Devices::Parameters> single = Devices::DriverManager::GetInstance()->Find(L"ACME", L"UM3G-X2");
    ASSERT_TRUE(single.IsValid());
    ASSERT_TRUE(single->GetMessagesSettings().UseSinglePduRetrieval());
    m_store = Toolkit::smart_ptr<SmsAdapter>();
    m_device = Toolkit::smart_ptr<Devices::Device>();
    m_device = new Devices::Device(L"ACME", L"UM3G-X2", 356938035643809ULL, single);
    ASSERT_TRUE(m_device->Init(1));
    m_store = SmsAdapter::CreateInstance(m_device, false);
    ASSERT_TRUE(m_store.IsValid());
    Capacities(10, 0);
    m_sim->StoreSmsPdu("SM", 3, kRead, Part(L"three", 0, 0, 0).Hex());
    m_sim->StoreSmsPdu("SM", 7, kRead, Part(L"seven", 0, 0, 0).Hex());
    Ready();
    EXPECT_EQ((std::vector<std::wstring>{L"three", L"seven"}), Texts(Import()));
    Lines reads;
    for (const std::string& line : Transcript())
        if (line.rfind("AT+CMGR=", 0) == 0) reads.push_back(line);
    EXPECT_EQ((Lines{"AT+CMGR=1", "AT+CMGR=2", "AT+CMGR=3", "AT+CMGR=4", "AT+CMGR=5", "AT+CMGR=6", "AT+CMGR=7"}),
              reads);
    // A read whose PDU line never came is no empty index: the reading fails.
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CMGR=7$", "reply": ["+CMGR: 1,,17"], "times": 1}])"));
    EXPECT_EQ((std::vector<std::wstring>{L"three"}), Texts(Import(Data::DATA_ADAPTER_COMMUNICATION)));
    EXPECT_EQ((std::vector<std::wstring>{L"three", L"seven"}), Texts(Import()));
}

// Sends one command, then keeps the channel until its gate opens.
class GatedCommand : public HandsetTest::CommandJob {
public:
    using CommandJob::CommandJob;
    void DoOperation() override {
        CommandJob::DoOperation();
        gate.Pass();
    }
    HandsetTest::Gate gate;
};

TEST_F(SmsAt, AStoreGoingAwayDropsTheReadsItQueued) {
    Ready();
    ASSERT_EQ(Data::DATA_ADAPTER_OK, m_store->EnableReceivedSmsMonitoring(true));
    auto* base = dynamic_cast<SmsDeviceAdapter*>(m_store.Get());
    ASSERT_NE(nullptr, base);
    // The store's own jobs so far are all gone, so the one live job below is
    // the read the indication asks for.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return base->GetLiveOperations() == 0; }));
    // A new-message indication comes in the reply of a job that then keeps
    // the channel: the read it asks for waits in the queue.
    // (A command the device's own information polling never sends, so the
    // indication comes in this job's reply and no other.)
    ASSERT_TRUE(m_sim->InjectInReply("^AT\\+CGMR$", 0, {"+CMTI: \"SM\",1"}));
    Toolkit::smart_ptr<GatedCommand> holder(new GatedCommand(Params(), Devices::CGMR));
    ASSERT_TRUE(m_device->AddOperation(HandsetTest::AsJob(holder), true));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return base->GetLiveOperations() == 1; }));
    Transcript();
    LogCapture log;
    std::atomic<bool> gone{false};
    std::thread release([&] {
        m_store = Toolkit::smart_ptr<SmsAdapter>();
        gone = true;
    });
    // The store cancels its queued read at once; it goes either at once (the
    // device dropped the read) or when the channel is let go and drops it.
    // Either way the read never runs and nothing is announced. The channel
    // is let go only once the store has dropped the read: opening it earlier
    // would let the read run while the store still stands.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return log.Contains(L"Dropping 1 queued SMS retrieval(s)"); }));
    holder->gate.Open();
    release.join();
    EXPECT_TRUE(gone.load());
    EXPECT_EQ(0u, m_recorder->Count(m_recorder->received));
    for (const std::string& line : Transcript()) EXPECT_NE(0u, line.rfind("AT+CMGR", 0)) << line;
}

}  // namespace
