#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "LogCapture.h"
#include "SimFixture.h"
#include "toolkit/Mutex.h"

using namespace ComCore;
using Clock = std::chrono::steady_clock;

namespace {

class Recorder : public IProtocolEvent {
public:
    void OnUnsolicitedReply(const UnsolicitedReply& reply) override {
        Toolkit::MutexLocker lock(m_mutex);
        m_replies.push_back(reply);
    }
    std::vector<UnsolicitedReply> Replies() {
        Toolkit::MutexLocker lock(m_mutex);
        return m_replies;
    }

private:
    Toolkit::Mutex m_mutex;
    std::vector<UnsolicitedReply> m_replies;
};

std::vector<std::string> ReplyTexts(const ATCommand& c) {
    std::vector<std::string> out;
    for (const auto& r : c.GetReplies()) out.push_back(r->GetReply());
    return out;
}

// The lines the modem received that the test itself sent, leaving out
// whatever the engine wrote to get back in step.
std::vector<std::string> Ours(const std::vector<std::string>& received) {
    static const std::set<std::string> ours = {"AT+CSQ", "AT+CIMI", "AT+NOSUCH", "AT+XSLOW"};
    std::vector<std::string> out;
    for (const auto& line : received)
        if (ours.count(line) != 0) out.push_back(line);
    return out;
}

const char* const c_imeiPattern = "^(\\+CGSN:\\s*)?([^\\d]*)(?<result>[0-9]+)";

}  // namespace

class ATProtocolTest : public SimFixture {
protected:
    Toolkit::smart_ptr<Recorder> Listen() {
        Toolkit::smart_ptr<Recorder> r(new Recorder());
        protocol->AddListener(r.StaticCast<IProtocolEvent>());
        return r;
    }
};

TEST_F(ATProtocolTest, IdentityRoundTripsWithEchoOnAndOff) {
    for (int round = 0; round < 2; ++round) {
        ATCommand imei = Cmd("AT+CGSN", c_imeiPattern);
        ASSERT_TRUE(protocol->SendCommand(imei)) << "round " << round;
        EXPECT_EQ(protocol->GetLastError().GetError(), NoError);
        ASSERT_EQ(imei.GetReplies().size(), 1u);  // neither the echo nor OK
        TString<char> value;
        ASSERT_TRUE(imei.GetReply().GetParam("result", value));
        EXPECT_EQ(value, "356938035643809");

        ATCommand echoOff = Cmd("ATE0");
        ASSERT_TRUE(protocol->SendCommand(echoOff));
        EXPECT_FALSE(echoOff.HasReply());
    }
    ATCommand model = Cmd("AT+CGMM", "^(\\+CGMM:\\s*)?(?<result>.*)$");
    ASSERT_TRUE(protocol->SendCommand(model));
    TString<char> value;
    ASSERT_TRUE(model.GetReply().GetParam("result", value));
    EXPECT_EQ(value, "UM3G");
    auto commands = sim->Commands();
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ(commands.back(), "AT+CGMM");
}

TEST_F(ATProtocolTest, APatternWithoutRepliesIsAMismatch) {
    ATCommand plain = Cmd("AT");
    EXPECT_TRUE(protocol->SendCommand(plain));
    EXPECT_FALSE(plain.HasReply());

    ATCommand withPattern = Cmd("AT", "^OK$");
    EXPECT_FALSE(protocol->SendCommand(withPattern));
    EXPECT_EQ(protocol->GetLastError().GetError(), ReplyMismatch);
}

TEST_F(ATProtocolTest, ErrorRepliesEndTheCommand) {
    ASSERT_TRUE(sim->AddRules(
        "[{\"match\": \"^AT\\\\+XCME$\", \"final\": \"+CME ERROR: 10\"},"
        " {\"match\": \"^AT\\\\+XCMS$\", \"final\": \"+CMS ERROR: 321\"},"
        " {\"match\": \"^AT\\\\+XERR$\", \"final\": \"ERROR\"},"
        " {\"match\": \"^AT\\\\+XNUM$\", \"final\": \"ERROR 5\"}]"));
    LogCapture log;
    for (const char* text : {"AT+XCME", "AT+XCMS", "AT+XERR"}) {
        ATCommand c = Cmd(text);
        EXPECT_FALSE(protocol->SendCommand(c)) << text;
        EXPECT_EQ(protocol->GetLastError().GetError(), ErrorReply) << text;
        EXPECT_FALSE(c.HasReply());
    }
    EXPECT_TRUE(log.Contains(L"ATProtocol::SendCommand Error : AT+XCME\r -> +CME ERROR: 10"));

    // "ERROR 5" is no error result: it is an ordinary reply.
    ATCommand odd("AT+XNUM", "", 500, 0, false, false, true, false);
    EXPECT_TRUE(protocol->SendCommand(odd));
    EXPECT_EQ(ReplyTexts(odd), std::vector<std::string>{"ERROR 5"});
}

// A final result the caller says it expects (an empty index on a read that
// walks the indexes) still fails the send and is handed to the caller, but is
// no error in the log: only unexpected answers are.
TEST_F(ATProtocolTest, ExpectedFinalResultsReachTheCallerWithoutAnErrorLine) {
    ASSERT_TRUE(sim->AddRules(
        "[{\"match\": \"^AT\\\\+CMGR=7$\", \"final\": \"+CMS ERROR: 321\"},"
        " {\"match\": \"^AT\\\\+CMGR=8$\", \"final\": \"+CMS ERROR: 314\"}]"));
    LogCapture log;
    auto errorLines = [&] {
        std::vector<std::wstring> out;
        for (const auto& l : log.Lines())
            if (l.rfind(L"0", 0) == 0 && l.find(L"AT+CMGR") != std::wstring::npos) out.push_back(l);
        return out;
    };
    const struct {
        const char* command;
        bool sent;
        const char* final;
        bool errorLine;
    } cases[] = {
        {"AT+CMGR=7", false, "+CMS ERROR: 321", false},  // the expected answer
        {"AT+CMGR=8", false, "+CMS ERROR: 314", true},   // another failure is still an error
        {"AT", true, "OK", false},
    };
    for (const auto& c : cases) {
        log.Clear();
        ATCommand read = Cmd(c.command);
        read.SetExpectedFinals({"+CMS ERROR: 321"});
        EXPECT_EQ(c.sent, protocol->SendCommand(read)) << c.command;
        EXPECT_EQ(c.final, read.GetFinalResult()) << c.command;
        const std::vector<std::wstring> errors = errorLines();
        ASSERT_EQ(c.errorLine ? 1u : 0u, errors.size()) << c.command;
        if (c.errorLine) {
            EXPECT_NE(std::wstring::npos, errors[0].find(L"SendCommand Error : AT+CMGR=8\r -> +CMS ERROR: 314"));
        }
        if (!c.sent) {
            EXPECT_EQ(protocol->GetLastError().GetError(), ErrorReply) << c.command;
        }
    }

    // The result of an earlier send does not linger when no final came.
    ATCommand read = Cmd("AT+CMGR=7", "", 300);
    read.SetExpectedFinals({"+CMS ERROR: 321"});
    ASSERT_FALSE(protocol->SendCommand(read));
    ASSERT_TRUE(sim->SetSilent(true));
    EXPECT_FALSE(protocol->SendCommand(read));
    EXPECT_EQ("", read.GetFinalResult());
    ASSERT_TRUE(sim->SetSilent(false));
}

TEST_F(ATProtocolTest, SupportedErrorsAreRetriedAfterTheirDelay) {
    ASSERT_TRUE(sim->AddRules("[{\"match\": \"^AT\\\\+CPMS\\\\?$\", \"final\": \"+CME ERROR: 14\", \"times\": 2}]"));
    LogCapture log;
    ATCommand c = Cmd("AT+CPMS?", "^\\+CPMS: \"(?<mem>\\w+)\"");
    c.SetRetryOnErrorParameters(2, 300, {"ERROR: 14"});
    auto start = Clock::now();
    ASSERT_TRUE(protocol->SendCommand(c));
    EXPECT_GE(MsSince(start), 550);  // two pauses of 300 ms
    TString<char> mem;
    EXPECT_TRUE(c.GetReply().GetParam("mem", mem));
    EXPECT_EQ(mem, "SM");
    EXPECT_EQ(c.GetRetryCount(), 0u);
    auto retries = log.Messages(L"Resent");
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(retries[0], L"ATProtocol::SendCommand Supported Error : AT+CPMS?\r -> +CME ERROR: 14 retrying 2");
    EXPECT_EQ(retries[1], L"ATProtocol::SendCommand Supported Error : AT+CPMS?\r -> +CME ERROR: 14 retrying 1");
    int sent = 0;
    for (const auto& line : sim->Commands()) sent += line == "AT+CPMS?";
    EXPECT_EQ(sent, 3);

    // Three errors for two retries: the third ends the command.
    ASSERT_TRUE(sim->AddRules("[{\"match\": \"^AT\\\\+CPMS\\\\?$\", \"final\": \"+CME ERROR: 14\", \"times\": 3}]"));
    ATCommand again = Cmd("AT+CPMS?");
    again.SetRetryOnErrorParameters(2, 10, {"ERROR: 14"});
    EXPECT_FALSE(protocol->SendCommand(again));
    EXPECT_EQ(protocol->GetLastError().GetError(), ErrorReply);

    // An error outside the retry texts is not retried.
    ASSERT_TRUE(sim->AddRules("[{\"match\": \"^AT\\\\+CPMS\\\\?$\", \"final\": \"+CME ERROR: 3\", \"times\": 1}]"));
    ATCommand other = Cmd("AT+CPMS?");
    other.SetRetryOnErrorParameters(2, 10, {"ERROR: 14"});
    EXPECT_FALSE(protocol->SendCommand(other));
    EXPECT_EQ(other.GetRetryCount(), 2u);
}

TEST_F(ATProtocolTest, UnsolicitedCodesInMidReplyGoToListenersOnly) {
    auto recorder = Listen();
    ASSERT_TRUE(sim->AddRules(
        "[{\"match\": \"^AT\\\\+XLIST$\", \"reply\": [\"+XLIST: 1\", \"+XLIST: 2\", \"+XLIST: 3\"]}]"));
    ASSERT_TRUE(sim->InjectInReply("^AT\\+XLIST$", 1, {"+CMTI: \"SM\",3"}));
    ATCommand list = List("AT+XLIST");
    ASSERT_TRUE(protocol->SendCommand(list));
    EXPECT_EQ(ReplyTexts(list), (std::vector<std::string>{"+XLIST: 1", "+XLIST: 2", "+XLIST: 3"}));
    auto got = recorder->Replies();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].GetToken(), "CMTI");
    EXPECT_EQ(got[0].GetReplyLines(), std::vector<TString<char>>{"+CMTI: \"SM\",3"});

    // A status report brings its PDU line with it.
    const std::string pdu = "07913366003001F006270B913366554433F2";
    ASSERT_TRUE(sim->InjectInReply("^AT\\+XLIST$", 2, {"+CDS: 25", pdu}));
    ATCommand again = List("AT+XLIST");
    ASSERT_TRUE(protocol->SendCommand(again));
    EXPECT_EQ(again.GetReplies().size(), 3u);
    got = recorder->Replies();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].GetToken(), "CDS");
    EXPECT_EQ(got[1].GetReplyLines(), (std::vector<TString<char>>{"+CDS: 25", pdu}));
}

TEST_F(ATProtocolTest, CodesWaitingBeforeTheCommandAreDelivered) {
    auto recorder = Listen();
    ATCommand at = Cmd("AT");
    ASSERT_TRUE(protocol->SendCommand(at));  // the modem now sees the line as connected
    ASSERT_TRUE(sim->InjectUrc({"RING"}));
    ASSERT_TRUE(sim->InjectUrc({"^ZPASR: \"UMTS\""}));
    ATCommand csq = Cmd("AT+CSQ", "^\\+CSQ: (?<rssi>\\d+),");
    ASSERT_TRUE(protocol->SendCommand(csq));
    auto got = recorder->Replies();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].GetToken(), "RING");
    EXPECT_EQ(got[1].GetToken(), "ZPASR");
    EXPECT_EQ(ReplyTexts(csq), std::vector<std::string>{"+CSQ: 20,99"});
}

TEST_F(ATProtocolTest, ListenersOfTheLowestProtocolHearAStack) {
    auto recorder = Listen();
    Toolkit::smart_ptr<ATProtocol> upper(new ATProtocol(protocol->GetConfiguration()));
    upper->SetParent(protocol.StaticCast<IProtocol>());
    EXPECT_EQ(upper->GetTransport(), transport.Get());
    ASSERT_TRUE(sim->InjectInReply("^AT\\+CGMI$", 0, {"+CIEV: 2,3"}));
    ATCommand c = Cmd("AT+CGMI");
    ASSERT_TRUE(upper->SendCommand(c));
    ASSERT_EQ(recorder->Replies().size(), 1u);
    EXPECT_EQ(recorder->Replies()[0].GetToken(), "CIEV");
}

TEST_F(ATProtocolTest, ReadingFlagsDecideWhereRepliesEnd) {
    // wait-reply alone: the first real line is the only reply, whatever it says.
    ASSERT_TRUE(sim->AddRules("[{\"match\": \"^AT\\\\+XONE$\", \"reply\": [\"+XONE: 1\"], \"final\": null}]"));
    ATCommand first("AT+XONE", "", 0, 0, false, false, true, false);
    ASSERT_TRUE(protocol->SendCommand(first));
    EXPECT_EQ(ReplyTexts(first), std::vector<std::string>{"+XONE: 1"});
    // A final result in its place is no reply: the line awaited (a send's
    // prompt) will not come, the command ends at once and fails.
    ATCommand okOnly("AT", "", 0, 0, false, false, true, false);
    EXPECT_FALSE(protocol->SendCommand(okOnly));
    EXPECT_EQ(protocol->GetLastError().GetError(), ReplyMismatch);
    EXPECT_TRUE(ReplyTexts(okOnly).empty());
    EXPECT_EQ(okOnly.GetFinalResult(), "OK");
    // Unless its pattern names that line.
    ATCommand okAwaited("AT", "^OK$", 0, 0, false, false, true, false);
    ASSERT_TRUE(protocol->SendCommand(okAwaited));
    EXPECT_EQ(ReplyTexts(okAwaited), std::vector<std::string>{"OK"});

    // Multi-line without wait-OK reads until the modem falls silent.
    ATCommand multi("AT+CGSN", "", 400, 0, false, true, true, false);
    EXPECT_FALSE(protocol->SendCommand(multi));
    EXPECT_EQ(protocol->GetLastError().GetError(), ChannelFailure);
    EXPECT_EQ(transport->GetLastError().GetError(), Timeout);
    EXPECT_EQ(ReplyTexts(multi), (std::vector<std::string>{"356938035643809", "OK"}));

    // No wait-reply: written, nothing read.
    ATCommand blind("AT+CGMR", "^never$", 0, 0, true, true, false, false);
    EXPECT_TRUE(protocol->SendCommand(blind));
    EXPECT_EQ(protocol->GetLastError().GetError(), NoError);
    EXPECT_FALSE(blind.HasReply());
    EXPECT_TRUE(TestSupport::WaitFor([&] { return sim->Commands().back() == "AT+CGMR"; }));
}

TEST_F(ATProtocolTest, ByteEscapeEndsTheTextWithoutCR) {
    // Echo off: the modem would also echo the message text, which is no command echo.
    ATCommand echoOff = Cmd("ATE0");
    ASSERT_TRUE(protocol->SendCommand(echoOff));
    ATCommand textMode = Cmd("AT+CMGF=1");
    ASSERT_TRUE(protocol->SendCommand(textMode));
    // The prompt "> " has no line end; waiting for the first reply stops at it.
    ATCommand write("AT+CMGW=\"+33611223344\"", "", 0, 0, false, false, true, false);
    ASSERT_TRUE(protocol->SendCommand(write));
    EXPECT_EQ(ReplyTexts(write), std::vector<std::string>{"> "});
    ATCommand body("Hello x1A\\x1A", "^\\+CMGW: (?<index>\\d+)$", 0, 0, true, false, true, false);
    ASSERT_TRUE(protocol->SendCommand(body));
    TString<char> index;
    EXPECT_TRUE(body.GetReply().GetParam("index", index));
    EXPECT_EQ(sim->Commands().back(), "Hello x1A\x1a");

    // An ordinary value with a lowercase x goes out unchanged, with its CR.
    ATCommand pb = Cmd("AT+CPBW=1,\"+33611223344\",145,\"{name}\"");
    ASSERT_TRUE(pb.SetParam("name", "Max x1A"));
    ASSERT_TRUE(protocol->SendCommand(pb));
    EXPECT_EQ(sim->Commands().back(), "AT+CPBW=1,\"+33611223344\",145,\"Max x1A\"");
}

TEST_F(ATProtocolTest, InjectedParametersAreNeverSent) {
    LogCapture log;
    ATCommand pb = Cmd("AT+CPBW=1,\"+33611223344\",145,\"{name}\"");
    EXPECT_FALSE(pb.SetParam("name", "Bob\"\r\nAT+CFUN=0\r\nAT+CPBW=2,\"1\",129,\"x"));
    EXPECT_FALSE(protocol->SendCommand(pb));
    EXPECT_EQ(protocol->GetLastError().GetError(), InvalidParameter);
    EXPECT_TRUE(log.Contains(L"SendCommand refused: the value of {name}"));

    ATCommand read = Cmd("AT+CMGR={index}");
    EXPECT_FALSE(read.SetParam("index", "1;+CMGD=1,4"));
    EXPECT_FALSE(protocol->SendCommand(read));

    ATCommand at = Cmd("AT");
    ASSERT_TRUE(protocol->SendCommand(at));
    for (const auto& line : sim->Commands()) {
        EXPECT_EQ(line.find("CFUN"), std::string::npos) << line;
        EXPECT_EQ(line.find("CPBW"), std::string::npos) << line;
        EXPECT_EQ(line.find("CMG"), std::string::npos) << line;
    }
}

TEST_F(ATProtocolTest, PinIsMaskedInTheStreamLogAndErrorLines) {
    LogCapture log;
    ITransport::EnableStreamLogs(true);
    ATCommand pin = Cmd("AT+CPIN=\"{pin}\"");
    ASSERT_TRUE(pin.SetParam("pin", "9182"));
    EXPECT_FALSE(protocol->SendCommand(pin));  // the SIM needs no PIN: an error reply, with the echo first
    EXPECT_EQ(protocol->GetLastError().GetError(), ErrorReply);
    ATCommand after = Cmd("AT+CGMI");
    EXPECT_TRUE(protocol->SendCommand(after));
    ITransport::EnableStreamLogs(false);
    protocol->Close();
    protocol = Toolkit::smart_ptr<ATProtocol>();
    transport = Toolkit::smart_ptr<ITransport>();  // flushes what is pending

    std::wstring stream;
    for (const auto& l : log.Messages(L"FlushLog")) stream += l + L"\n";
    EXPECT_EQ(stream.find(L"39 31 38 32"), std::wstring::npos) << stream;
    EXPECT_EQ(stream.find(L"9182"), std::wstring::npos) << stream;
    EXPECT_NE(stream.find(L"2a 2a"), std::wstring::npos) << stream;
    EXPECT_NE(stream.find(L"ACME"), std::wstring::npos) << stream;
    EXPECT_FALSE(log.MessageContains(L"9182"));
    EXPECT_TRUE(log.Contains(L"ATProtocol::SendCommand Error : AT+CPIN=\"****\"\r -> +CME ERROR: "));
    EXPECT_TRUE(sim->Commands().size() >= 2 && sim->Commands()[0] == "AT+CPIN=\"9182\"");
}

TEST_F(ATProtocolTest, ANewCodeThatStartsWithTheOldOneIsMaskedWhole) {
    LogCapture log;
    ITransport::EnableStreamLogs(true);
    ATCommand change = Cmd("AT+CPWD=\"SC\",\"{old}\",\"{new}\"");
    ASSERT_TRUE(change.SetParam("old", "1234"));
    ASSERT_TRUE(change.SetParam("new", "123456"));
    EXPECT_FALSE(protocol->SendCommand(change));  // the PIN is not enabled: +CME ERROR: 3
    ITransport::EnableStreamLogs(false);
    protocol->Close();
    protocol = Toolkit::smart_ptr<ATProtocol>();
    transport = Toolkit::smart_ptr<ITransport>();

    // The bytes written, rebuilt from the hexadecimal part of the stream log.
    std::string written;
    for (const auto& l : log.Messages(L"FlushLog")) {
        auto dir = l.find(L"]  > ");
        if (dir == std::wstring::npos) continue;
        const std::wstring hex = l.substr(dir + 5, 48);
        for (size_t i = 0; i + 2 <= hex.size(); i += 3)
            if (hex[i] != L' ') written.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    EXPECT_EQ(written, "AT+CPWD=\"SC\",\"****\",\"******\"\r");
    EXPECT_TRUE(log.Contains(L"ATProtocol::SendCommand Error : AT+CPWD=\"SC\",\"****\",\"******\"\r -> +CME ERROR: 3"));
    ASSERT_FALSE(sim->Commands().empty());
    EXPECT_EQ(sim->Commands()[0], "AT+CPWD=\"SC\",\"1234\",\"123456\"");
}

TEST_F(ATProtocolTest, UnplugMidCommandEndsItPromptly) {
    ASSERT_TRUE(sim->AddRules("[{\"match\": \"^AT\\\\+XSLOW$\", \"reply\": [\"late\"], \"delay_ms\": 20000}]"));
    ATCommand slow = Cmd("AT+XSLOW", "", 30000);
    std::thread unplug([&] {
        TestSupport::WaitFor([&] { return !sim->Commands().empty(); });
        sim->Unplug();
    });
    auto start = Clock::now();
    EXPECT_FALSE(protocol->SendCommand(slow));
    unplug.join();
    EXPECT_LT(MsSince(start), 10000);
    EXPECT_EQ(protocol->GetLastError().GetError(), ChannelFailure);
    EXPECT_EQ(transport->GetLastError().GetError(), SystemError);

    // The same protocol fails at once while the modem is gone.
    ATCommand at = Cmd("AT", "", 30000);
    start = Clock::now();
    EXPECT_FALSE(protocol->SendCommand(at));
    EXPECT_LT(MsSince(start), 10000);
}

TEST_F(ATProtocolTest, SilentModemAndEndlessLinesFailTheRead) {
    ASSERT_TRUE(sim->SetSilent(true));
    ATCommand at = Cmd("AT", "", 300);
    EXPECT_FALSE(protocol->SendCommand(at));
    EXPECT_EQ(protocol->GetLastError().GetError(), ChannelFailure);
    EXPECT_EQ(transport->GetLastError().GetError(), Timeout);
    ASSERT_TRUE(sim->SetSilent(false));

    LogCapture log;
    const std::string flood(ATProtocol::MaxLineLength + 100, 'A');
    ASSERT_TRUE(sim->AddRules("[{\"match\": \"^AT\\\\+XFLOOD$\", \"raw\": \"" + flood + "\"}]"));
    ATCommand c = Cmd("AT+XFLOOD", "", 5000);
    EXPECT_FALSE(protocol->SendCommand(c));
    EXPECT_EQ(protocol->GetLastError().GetError(), ChannelFailure);
    EXPECT_TRUE(log.Contains(L"no line end after"));
}

// A reply line far past the limit (a listing line of 300 KB) fails its own
// command only: the rest of the line and the command's final result are read
// away, so the next command gets its own answer at once.
TEST_F(ATProtocolTest, AnOverlongLineFailsOnlyItsOwnCommand) {
    const std::string huge(300 * 1024, 'A');
    ASSERT_TRUE(sim->AddRules("[{\"match\": \"^AT\\\\+CMGL=4$\", \"reply\": [\"+CMGL: 1,0,,9\", \"" + huge +
                              "\", \"+CMGL: 2,0,,9\", \"0011\"], \"times\": 1}]"));
    ATCommand list("AT+CMGL=4", "", 5000, 0, true, true, true, false);
    EXPECT_FALSE(protocol->SendCommand(list));
    EXPECT_EQ(protocol->GetLastError().GetError(), ChannelFailure);
    EXPECT_FALSE(list.HasReply()) << "part of a broken listing was kept";

    ATCommand imei = Cmd("AT+CGSN", c_imeiPattern, 5000);
    ASSERT_TRUE(protocol->SendCommand(imei));
    ASSERT_EQ(imei.GetReplies().size(), 1u);
    TString<char> value;
    EXPECT_TRUE(imei.GetReply().GetParam("result", value));
    EXPECT_EQ(value, "356938035643809");
    EXPECT_EQ(imei.GetFinalResult(), "OK");
    // And the listing works again once the modem answers sanely.
    EXPECT_TRUE(protocol->SendCommand(list));
}

// A port that keeps sending codes while the command gets no answer: the
// command gives up its read time-out after the write, not when the codes stop.
TEST_F(ATProtocolTest, CodesAloneDoNotHoldACommandPastItsReadTimeOut) {
    auto recorder = Listen();
    ASSERT_TRUE(sim->AddRules("[{\"match\": \"^AT\\\\+XHANG$\", \"silent\": true}]"));
    std::atomic<bool> ringing{true};
    std::atomic<bool> ringerEnded{false};
    std::thread ringer([&] {
        TestSupport::WaitFor([&] { return !sim->Commands().empty(); });
        const auto cap = Clock::now() + std::chrono::seconds(30);
        while (ringing && Clock::now() < cap) {
            sim->InjectUrc({"RING"});
            sim->InjectUrc({""});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ringerEnded = true;
    });
    ATCommand hang = Cmd("AT+XHANG", "", 300);
    EXPECT_FALSE(protocol->SendCommand(hang));
    const bool stillRinging = !ringerEnded;
    ringing = false;
    ringer.join();
    EXPECT_TRUE(stillRinging) << "the command waited for the codes to stop";
    EXPECT_EQ(protocol->GetLastError().GetError(), ChannelFailure);
    EXPECT_FALSE(recorder->Replies().empty());  // the codes still reached the listeners
}

// A listing whose lines come slowly, codes in between, takes longer than the
// read time-out and is still read to its end. Each gap is a tenth of the
// time-out, so a loaded machine's late thread does not end the wait early.
TEST_F(ATProtocolTest, ReplyLinesThatKeepComingKeepTheCommandAlive) {
    auto recorder = Listen();
    ASSERT_TRUE(sim->AddRules("[{\"match\": \"^AT\\\\+XSLOWLIST$\", \"silent\": true}]"));
    const int lines = 12;
    const unsigned timeout = 2000;
    const auto gap = std::chrono::milliseconds(timeout / 10);
    std::thread lister([&] {
        TestSupport::WaitFor([&] { return !sim->Commands().empty(); });
        for (int i = 1; i <= lines; ++i) {
            std::this_thread::sleep_for(gap);
            sim->InjectUrc({"+XSLOWLIST: " + std::to_string(i)});
            sim->InjectUrc({"RING"});
        }
        sim->InjectUrc({"OK"});
    });
    ATCommand list = List("AT+XSLOWLIST", "", timeout);
    const auto start = Clock::now();
    const bool ok = protocol->SendCommand(list);
    const long long took = MsSince(start);
    lister.join();
    ASSERT_TRUE(ok) << protocol->GetLastError().GetError() << " after " << took << " ms";
    EXPECT_GT(took, timeout);  // the lines' gaps add up to more than the time-out
    ASSERT_EQ(list.GetReplies().size(), static_cast<size_t>(lines));
    EXPECT_EQ(ReplyTexts(list).back(), "+XSLOWLIST: " + std::to_string(lines));
    EXPECT_EQ(recorder->Replies().size(), static_cast<size_t>(lines));
}

// The cap on collected lines sits above the largest real listing.
TEST_F(ATProtocolTest, ReplyLinesPastTheCapFailTheCommand) {
    auto rule = [](const char* name, size_t count) {
        std::string json = "[{\"match\": \"^AT\\\\+" + std::string(name) + "$\", \"reply\": [";
        const std::string line = "\"+" + std::string(name) + ": ";  // lines of its own name
        for (size_t i = 0; i < count; ++i) json += (i ? "," : "") + line + std::to_string(i) + "\"";
        return json + "]}]";
    };
    ASSERT_TRUE(sim->AddRules(rule("XFULL", 600)));
    ASSERT_TRUE(sim->AddRules(rule("XENDLESS", ATProtocol::MaxReplyLines + 1)));

    ATCommand full = List("AT+XFULL", "", 3000);
    ASSERT_TRUE(protocol->SendCommand(full));
    EXPECT_EQ(full.GetReplies().size(), 600u);

    LogCapture log;
    ATCommand endless = List("AT+XENDLESS", "", 3000);
    EXPECT_FALSE(protocol->SendCommand(endless));
    EXPECT_EQ(protocol->GetLastError().GetError(), ChannelFailure);
    EXPECT_EQ(endless.GetReplies().size(), ATProtocol::MaxReplyLines);
    EXPECT_TRUE(log.Contains(L"more than 4096 reply lines"));
}

// An answer that comes after its command gave up belongs to no later
// command: whatever its form, the next commands each read their own, and a
// code inside the late answer still reaches the listeners. The modem answers
// in order, so the next command is held until the late answer is out; it is
// written either at once (the late answer arrives after it) or once the late
// answer waits in the port.
TEST_F(ATProtocolTest, AnAnswerAfterItsTimeOutIsNoLaterCommandsAnswer) {
    struct Case {
        const char* name;
        const char* late;                // the rule of the late AT+CSQ
        std::vector<std::string> inside; // lines put into its answer after its first line
        const char* token;               // the code among them
    };
    const Case cases[] = {
        {"a final OK", R"({"match": "^AT\\+CSQ$", "reply": [], "delay_ms": 1500, "times": 1})", {}, nullptr},
        {"an ERROR", R"({"match": "^AT\\+CSQ$", "final": "ERROR", "delay_ms": 1500, "times": 1})", {}, nullptr},
        {"a +CME ERROR", R"({"match": "^AT\\+CSQ$", "final": "+CME ERROR: 10", "delay_ms": 1500, "times": 1})", {},
         nullptr},
        {"an information line and OK", R"({"match": "^AT\\+CSQ$", "reply": ["+CSQ: 17,99"], "delay_ms": 1500, "times": 1})",
         {}, nullptr},
        {"a new message's code inside",
         R"({"match": "^AT\\+CSQ$", "reply": ["+CSQ: 17,99", "+CSQ: 18,99"], "delay_ms": 1500, "times": 1})",
         {"+CMTI: \"SM\",4"}, "CMTI"},
        {"a status report and its PDU inside",
         R"({"match": "^AT\\+CSQ$", "reply": ["+CSQ: 17,99", "+CSQ: 18,99"], "delay_ms": 1500, "times": 1})",
         {"+CDS: 25", "07913366003001F006270B913366554433F2"}, "CDS"},
    };
    for (const Case& c : cases) {
        for (const bool nextAtOnce : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (nextAtOnce ? ", next at once" : ", next once it is in"));
            TearDown();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
            auto recorder = Listen();
            ASSERT_TRUE(sim->AddRules(std::string("[") + c.late + "]"));
            if (!c.inside.empty()) {
                ASSERT_TRUE(sim->InjectInReply("^AT\\+CSQ$", 1, c.inside));
            }

            ATCommand late = Cmd("AT+CSQ", "^\\+CSQ: (?<rssi>\\d+),", 300);
            EXPECT_FALSE(protocol->SendCommand(late));
            EXPECT_EQ(protocol->GetLastError().GetError(), ChannelFailure);
            if (!nextAtOnce) {
                ASSERT_TRUE(TestSupport::WaitFor([&] { return !sim->Commands().empty() && !sim->IsAnswering(); }));
            }

            TraceOnFailure trace;
            LogCapture& log = trace.Log();
            // Bounds for a loaded machine, not for the engine's speed.
            ATCommand imsi = Cmd("AT+CIMI", "^(?<imsi>\\d{15})$", 20000);
            EXPECT_TRUE(protocol->SendCommand(imsi)) << protocol->GetLastError().GetError();
            EXPECT_EQ(ReplyTexts(imsi), std::vector<std::string>{"208011234567890"});
            EXPECT_EQ(imsi.GetFinalResult(), "OK");

            ATCommand unknown = Cmd("AT+NOSUCH", "", 20000);
            EXPECT_FALSE(protocol->SendCommand(unknown));
            EXPECT_EQ(protocol->GetLastError().GetError(), ErrorReply);
            EXPECT_EQ(unknown.GetFinalResult(), "ERROR");

            ATCommand csq = Cmd("AT+CSQ", "^\\+CSQ: (?<rssi>\\d+),", 20000);
            EXPECT_TRUE(protocol->SendCommand(csq)) << protocol->GetLastError().GetError();
            EXPECT_EQ(ReplyTexts(csq), std::vector<std::string>{"+CSQ: 20,99"});

            // The late answer's own lines were logged as they were dropped.
            EXPECT_EQ(Ours(sim->Commands()), (std::vector<std::string>{"AT+CSQ", "AT+CIMI", "AT+NOSUCH", "AT+CSQ"}));
            EXPECT_TRUE(log.Contains(L"dropped"));
            const auto codes = recorder->Replies();
            if (c.token == nullptr) {
                EXPECT_TRUE(codes.empty());
            } else {
                ASSERT_EQ(codes.size(), 1u);
                EXPECT_EQ(codes[0].GetToken(), c.token);
                EXPECT_EQ(codes[0].GetReplyLines().size(), c.inside.size());
            }
        }
    }
}

// A send's prompt that comes after the send gave up: the modem takes what
// follows as the message, so the engine cancels it with ESC, and nothing the
// engine wrote meanwhile ends up stored or sent.
TEST_F(ATProtocolTest, APromptAfterItsTimeOutIsCancelled) {
    for (const bool nextAtOnce : {true, false}) {
        SCOPED_TRACE(nextAtOnce ? "next at once" : "next once the prompt is in");
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(sim->AddRules(
            R"([{"match": "^AT\\+CMGW=", "after_text": true, "prompt_delay_ms": 1500, "times": 1}])"));
        const std::string before = sim->Get("sms");
        ATCommand write("AT+CMGW=25", "", 300, 0, false, false, true, false);
        EXPECT_FALSE(protocol->SendCommand(write));
        if (!nextAtOnce) {
            ASSERT_TRUE(TestSupport::WaitFor([&] { return !sim->Commands().empty() && !sim->IsAnswering(); }));
        }

        ATCommand imsi = Cmd("AT+CIMI", "^(?<imsi>\\d{15})$", 5000);
        EXPECT_TRUE(protocol->SendCommand(imsi)) << protocol->GetLastError().GetError();
        EXPECT_EQ(ReplyTexts(imsi), std::vector<std::string>{"208011234567890"});
        ATCommand csq = Cmd("AT+CSQ", "^\\+CSQ: (?<rssi>\\d+),", 5000);
        EXPECT_TRUE(protocol->SendCommand(csq)) << protocol->GetLastError().GetError();
        EXPECT_EQ(ReplyTexts(csq), std::vector<std::string>{"+CSQ: 20,99"});
        EXPECT_EQ(sim->Get("sms"), before);
        EXPECT_TRUE(sim->Sent().empty());
        EXPECT_EQ(sim->Commands().back(), "AT+CSQ");
    }
}

// A modem still busy when the next command's time-out has passed: that
// command fails without being written; the one after gets its own answer.
TEST_F(ATProtocolTest, AModemStillBusyFailsTheNextCommandUnwritten) {
    ASSERT_TRUE(sim->AddRules(R"([{"match": "^AT\\+XSLOW$", "reply": ["late"], "delay_ms": 3000}])"));
    ATCommand slow = Cmd("AT+XSLOW", "", 300);
    EXPECT_FALSE(protocol->SendCommand(slow));

    ATCommand imsi = Cmd("AT+CIMI", "^(?<imsi>\\d{15})$", 1000);
    const auto start = Clock::now();
    EXPECT_FALSE(protocol->SendCommand(imsi));
    EXPECT_GE(MsSince(start), 900);
    EXPECT_EQ(protocol->GetLastError().GetError(), ChannelFailure);

    ATCommand csq = Cmd("AT+CSQ", "^\\+CSQ: (?<rssi>\\d+),", 10000);
    EXPECT_TRUE(protocol->SendCommand(csq)) << protocol->GetLastError().GetError();
    EXPECT_EQ(ReplyTexts(csq), std::vector<std::string>{"+CSQ: 20,99"});
    EXPECT_EQ(Ours(sim->Commands()), (std::vector<std::string>{"AT+XSLOW", "AT+CSQ"}));
}

// ---- pieces that need no modem ----

TEST(ATProtocolParts, UnsolicitedTokensAreFoundBetweenMarkAndColon) {
    ATProtocol p;
    struct Case {
        const char* line;
        bool unsolicited;
        const char* token;
        bool data;
    };
    const Case cases[] = {
        {"+CMTI: \"SM\",3", true, "CMTI", false},
        {"RING", true, "RING", false},
        {"NO CARRIER", true, "NO CARRIER", false},
        {"+CDS: 25", true, "CDS", true},
        {"^ZPASR: \"UMTS\"", true, "ZPASR", false},
        {"%INWSTATE: 1", true, "INWSTATE", false},
        {"+CSQ: 20,99", false, "CSQ", false},
        {"ring", false, "ring", false},
        {"+CMTI \"SM\",3", false, "+CMTI \"SM\",3", false},
        {"OK", false, "OK", false},
    };
    for (const auto& tc : cases) {
        TString<char> token;
        bool data = false;
        EXPECT_EQ(p.IsUnsolicitedCommand(tc.line, token, data), tc.unsolicited) << tc.line;
        EXPECT_EQ(token, tc.token) << tc.line;
        EXPECT_EQ(data, tc.data) << tc.line;
    }
    EXPECT_EQ(p.GetConfiguration()->GetUnsolicitedCommands().size(), 26u);
}

TEST(ATProtocolParts, ErrorRepliesAndTerminators) {
    ATProtocol p;
    EXPECT_TRUE(p.IsErrorReply("ERROR"));
    EXPECT_TRUE(p.IsErrorReply("+CME ERROR: 10"));
    EXPECT_TRUE(p.IsErrorReply("+CMS ERROR: 500"));
    EXPECT_FALSE(p.IsErrorReply("ERROR 5"));
    EXPECT_FALSE(p.IsErrorReply("+CME ERROR 10"));
    EXPECT_TRUE(p.IsReplyEnd("OK"));
    EXPECT_FALSE(p.IsReplyEnd("ok"));

    LogCapture log;
    Toolkit::smart_ptr<ATProtocolConfiguration> broken(
        new ATProtocolConfiguration({"OK"}, {}, "\r\n", "> ", "(unclosed"));
    ATProtocol q(broken);
    EXPECT_FALSE(q.IsErrorReply("ERROR"));
    EXPECT_TRUE(log.Contains(L"ATProtocol::IsErrorReply regex exception : "));
}

// The echo of a command in the forms modems give it: the text as sent, with
// or without the escape byte that closes a message's text, in any case.
TEST(ATProtocolParts, EchoOfACommandInTheFormsModemsGiveIt) {
    struct Case {
        const char* command;
        std::string line;
        bool echo;
    };
    const Case cases[] = {
        {"AT", "AT", true},
        {"AT+CMGF=0", "at+cmgf=0", true},
        {"0011000B91F40000AA02C834\\x1A", "0011000B91F40000AA02C834", true},
        {"0011000B91F40000AA02C834\\x1A", std::string("0011000B91F40000AA02C834\x1A"), true},
        {"0011000b91f40000aa02c834\\x1A", "0011000B91F40000AA02C834", true},
        {"0011000B91F40000AA02C834\\x1A", "0011000B91F40000AA02C83", false},
        {"0011000B91F40000AA02C834\\x1A", "+CMGS: 3", false},
        {"AT", "ATE", false},
        {"AT+CSQ", "+CSQ: 20,99", false},
        {"AT+CSQ", "", false},
    };
    ATProtocol p;
    for (const Case& c : cases) EXPECT_EQ(p.IsEcho(c.command, c.line), c.echo) << c.command << " / " << c.line;
}

TEST(ATProtocolParts, WithoutAParentNothingMoves) {
    ATProtocol p;
    ATCommand c("AT", "", 0, 0, true, false, true, false);
    EXPECT_FALSE(p.SendCommand(c));
    EXPECT_EQ(p.GetLastError().GetError(), ChannelFailure);
    EXPECT_FALSE(p.Open());
    EXPECT_EQ(p.GetLastError().GetError(), OpenFailed);
    EXPECT_FALSE(p.Close());
    EXPECT_EQ(p.GetLastError().GetError(), CloseFailed);
}
