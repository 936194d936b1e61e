// Late answers in a row: whatever the engine writes to get a port back in
// step, every command that succeeds carries its own answer, and the codes in
// a late answer reach the listeners. The tests look only at what callers see.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "SimFixture.h"
#include "toolkit/Mutex.h"

using namespace ComCore;
using Clock = std::chrono::steady_clock;

namespace {

class Codes : public IProtocolEvent {
public:
    void OnUnsolicitedReply(const UnsolicitedReply& reply) override {
        Toolkit::MutexLocker lock(m_mutex);
        m_tokens.push_back(reply.GetToken());
    }
    std::vector<std::string> Tokens() {
        Toolkit::MutexLocker lock(m_mutex);
        return m_tokens;
    }

private:
    Toolkit::Mutex m_mutex;
    std::vector<std::string> m_tokens;
};

// The commands the tests send and the simulator's own answer to each. The
// patterns take any line, so that an answer not the command's own would
// still make it succeed: the text is what tells. `form` takes the answer's
// form only, as a command table's pattern does.
struct Own {
    const char* text;
    const char* answer;
    const char* form;
};
const char* const kAnyLine = "^.+$";
const Own kOwn[] = {
    {"AT+CIMI", "208011234567890", "^(?<result>\\d{5,15})$"},
    {"AT+CSQ", "+CSQ: 20,99", "^\\+CSQ: (?<rssi>\\d+),(?<ber>\\d+)$"},
    {"AT+CGMM", "UM3G", kAnyLine},
    {"AT+CGMI", "ACME", kAnyLine},
};

// Everything the engine writes that is none of the tests' commands.
#define NOT_OURS "^(?!AT\\\\+(XSLOW|CIMI|CSQ|CGMM|CGMI|CMGS=25|CMGS=16)$)"

// A message to +33611223344, "Hi", as the SMS back-end sends it: its length,
// then its PDU after the "> " prompt, closed by Ctrl-Z.
const char* const kSendCommand = "AT+CMGS=16";
const char* const kSendPdu = "0011000B913316213243F40000AA02C834\\x1A";
// The one line its first command awaits.
const char* const kPrompt = "^> $";

}  // namespace

class AnswerStepTest : public SimFixture {
protected:
    TestSupport::ModemSim::Options SimOptions() override {
        TestSupport::ModemSim::Options o;
        o.echo = echo;
        return o;
    }

    // A new transport and engine on the same port, as the next job's;
    // `seenClosed`: once the modem has seen the port closed.
    void OpenAgain(bool seenClosed = false) {
        protocol->Close();
        if (seenClosed) {
            const auto start = Clock::now();
            while (sim->Control(R"({"op": "status"})").find("\"connected\": false") == std::string::npos) {
                ASSERT_LT(MsSince(start), 30000) << "the modem never saw the port closed";
                usleep(10000);
            }
        }
        protocol = Toolkit::smart_ptr<ATProtocol>();
        transport = Toolkit::smart_ptr<ITransport>();
        SerialTransportConfiguration c;
        c.override = true;
        c.speeds = {SerialSpeed115200};
        c.readtotaltimeoutconstant = 3000;
        transport = SerialTransport::CreateInstance(Toolkit::UTF8::ToUNICODE(sim->Path()), c);
        protocol = new ATProtocol();
        protocol->SetParent(transport);
        ASSERT_TRUE(protocol->Open());
    }

    // Sends kOwn[i]; a success must carry exactly its own answer. Returns
    // whether it succeeded.
    bool SendOwn(size_t i, unsigned timeout, const char* pattern = kAnyLine) {
        ATCommand c(kOwn[i].text, pattern, timeout, 0, true, false, true, false);
        const bool ok = protocol->SendCommand(c);
        if (ok) {
            std::vector<std::string> lines;
            for (const auto& r : c.GetReplies()) lines.push_back(r->GetReply());
            EXPECT_EQ(lines, std::vector<std::string>{kOwn[i].answer}) << kOwn[i].text << " took another's answer";
            EXPECT_EQ(c.GetFinalResult(), "OK") << kOwn[i].text;
        }
        return ok;
    }

    // Sends the message; a success must carry the +CMGS answer of a message
    // the modem sent, and only then. Returns whether it succeeded.
    bool SendMessage(unsigned timeout) {
        const size_t before = sim->Sent().size();
        ATCommand prompt(kSendCommand, kPrompt, 60000, 0, false, false, true, false);
        if (!protocol->SendCommand(prompt)) return false;
        ATCommand pdu(kSendPdu, "^\\+CMGS: (?<mr>\\d+)$", timeout, 0, true, false, true, false);
        const bool ok = protocol->SendCommand(pdu);
        const std::vector<TestSupport::ModemSim::SentSms> sent = sim->Sent();
        EXPECT_EQ(ok, sent.size() == before + 1) << "told " << (ok ? "sent" : "not sent");
        if (ok) {
            EXPECT_EQ(pdu.GetReplies().size(), 1u);
            TString<char> mr;
            EXPECT_TRUE(pdu.GetReply().GetParam("mr", mr));
            EXPECT_EQ(mr, std::to_string(sent.back().mr)) << "another message's answer";
            EXPECT_EQ(sent.back().text, "Hi");
            // None when its reference was followed by another command's echo.
            EXPECT_TRUE(pdu.GetFinalResult() == "OK" || pdu.GetFinalResult().empty()) << pdu.GetFinalResult();
        }
        return ok;
    }

    // The modem's echo: on from its power-on, off, or switched on behind the
    // engine after the port was opened (a modem reset without a new
    // enumeration), by a modem that echoes a message's text without or with
    // the Ctrl-Z that ends it.
    enum class Echo { On, Off, OnBehind, OnBehindWithCtrlZ, Cut };
    static const char* Named(Echo e) {
        switch (e) {
        case Echo::On:
            return ", echo on";
        case Echo::Off:
            return ", echo off";
        case Echo::OnBehind:
            return ", echo switched on behind the engine";
        case Echo::OnBehindWithCtrlZ:
            break;
        case Echo::Cut:
            return ", each echo cut short by 2 characters";
        }
        return ", echo switched on behind the engine, a message's Ctrl-Z echoed";
    }

    bool echo = true;
};

TEST_F(AnswerStepTest, EveryCommandKeepsItsOwnAnswerThroughLateAnswersInARow) {
    struct Case {
        const char* name;
        const char* rules;     // besides the first command's
        const char* first;     // the command that gives up on its answer
        unsigned firstTimeout;
        bool waitOk;
        const char* firstFinal;  // the final result it ends on, or "" when it times out
        bool closeAfter;         // the port is closed and opened by a new engine after it
        // The first command is a send's, its prompt answered: its message
        // gives up on its answer.
        bool send;
    };
    // The late answer looks like the next command's own, so that taking it
    // would be a success with the wrong answer.
    const char* const late =
        R"({"match": "^AT\\+XSLOW$", "reply": ["208019999999999"], "delay_ms": %d, "times": 1%s})";
    auto lateRule = [&](int delay, const char* more = "") {
        char buffer[256];
        snprintf(buffer, sizeof buffer, late, delay, more);
        return std::string(buffer);
    };
    const std::string rules[] = {
        // The modem still busy through three commands, the engine's own
        // writes answered late as well.
        lateRule(3400) + R"(, {"match": ")" NOT_OURS R"(", "builtin": true, "delay_ms": 300, "times": 2})",
        lateRule(1500) + R"(, {"match": ")" NOT_OURS R"(", "final": "ERROR", "times": 1})",
        lateRule(1500) + R"(, {"match": ")" NOT_OURS R"(", "final": "ERROR"})",
        lateRule(1500, R"(, "final": null)"),
        // Comes while the first command after the close still waits.
        lateRule(800, R"(, "through_hangup": true)"),
        R"({"match": "^AT\\+CMGS=25$", "reply": [], "final": "OK", "times": 1})",
        R"({"match": "^AT\\+CMGS=25$", "reply": [], "final": "ERROR", "times": 1})",
        // The message typed, its answer late.
        R"({"match": "^AT\\+CMGS=16$", "after_text": true, "reply": ["+CMGS: 77"], "delay_ms": 1500, "times": 1})",
    };
    const Case cases[] = {
        {"three commands while the modem is busy", rules[0].c_str(), "AT+XSLOW", 500, true, "", false, false},
        {"what the engine writes is refused once", rules[1].c_str(), "AT+XSLOW", 300, true, "", false, false},
        {"what the engine writes is always refused", rules[2].c_str(), "AT+XSLOW", 300, true, "", false, false},
        {"a late answer without a final result", rules[3].c_str(), "AT+XSLOW", 300, true, "", false, false},
        {"a late answer through a close", rules[4].c_str(), "AT+XSLOW", 300, true, "", true, false},
        {"a prompt awaited, OK instead", rules[5].c_str(), "AT+CMGS=25", 60000, false, "OK", false, false},
        {"a prompt awaited, ERROR instead", rules[6].c_str(), "AT+CMGS=25", 60000, false, "ERROR", false, false},
        {"a message's answer late", rules[7].c_str(), kSendPdu, 300, true, "", false, true},
    };
    for (const Case& c : cases) {
        for (const Echo mode : {Echo::On, Echo::Off, Echo::OnBehind, Echo::OnBehindWithCtrlZ, Echo::Cut}) {
            SCOPED_TRACE(std::string(c.name) + Named(mode));
            TearDown();
            echo = mode == Echo::On || mode == Echo::Cut;
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
            if (mode == Echo::OnBehind || mode == Echo::OnBehindWithCtrlZ) {
                ASSERT_TRUE(sim->Set("echo", "true"));
            }
            if (mode == Echo::OnBehindWithCtrlZ) {
                ASSERT_TRUE(sim->Set("text_echo_end", "true"));
            }
            if (mode == Echo::Cut) {
                ASSERT_TRUE(sim->Set("echo_cut", "2"));
            }
            Toolkit::smart_ptr<Codes> codes(new Codes());
            protocol->AddListener(codes.StaticCast<IProtocolEvent>());
            ASSERT_TRUE(sim->AddRules(std::string("[") + c.rules + "]"));
            const bool lateCode = std::string(c.first) == "AT+XSLOW";
            if (lateCode) {
                ASSERT_TRUE(sim->InjectInReply("^AT\\+XSLOW$", 1, {"+CMTI: \"SM\",4"}));
            }

            if (c.send) {
                ATCommand prompt(kSendCommand, "", 60000, 0, false, false, true, false);
                ASSERT_TRUE(protocol->SendCommand(prompt));
            }
            ATCommand first(c.first, "", c.firstTimeout, 0, c.waitOk, false, true, false);
            const auto start = Clock::now();
            EXPECT_FALSE(protocol->SendCommand(first));
            EXPECT_EQ(first.GetFinalResult(), c.firstFinal);
            // Ended by its final result, not by its minute-long wait.
            if (*c.firstFinal) {
                EXPECT_LT(MsSince(start), 20000);
            }
            if (c.closeAfter) {
                OpenAgain();
                ASSERT_FALSE(HasFatalFailure());
                protocol->AddListener(codes.StaticCast<IProtocolEvent>());
            }

            // Short waits while the late answer is still to come: each may
            // fail, none may take another's answer.
            SendOwn(0, 1000);
            SendOwn(1, 1000);
            SendOwn(2, 1500);
            // Then every command gets its own, whatever came before, and a
            // message is told sent.
            for (size_t round = 0; round < 2; ++round) {
                for (size_t i = 0; i < sizeof kOwn / sizeof kOwn[0]; ++i) {
                    EXPECT_TRUE(SendOwn(i, 6000)) << kOwn[i].text << ": " << protocol->GetLastError().GetError();
                }
            }
            EXPECT_TRUE(SendMessage(6000)) << protocol->GetLastError().GetError();
            if (lateCode) {
                EXPECT_EQ(codes->Tokens(), std::vector<std::string>{"CMTI"});
            } else {
                EXPECT_TRUE(codes->Tokens().empty());
            }
            protocol->RemoveListener(codes.StaticCast<IProtocolEvent>());
        }
    }
}

// A modem whose answers never bring the port back in step by themselves: a
// marker lost, or a late answer without its final result and the marker
// refused, the error then taken for the late one's. On a port whose markers
// have told their value before, the port is opened again once the wait for
// the marker is over (elsewhere a quiet line may do first), rather than
// every command failing from then on, and every command still gets its own
// answer.
TEST_F(AnswerStepTest, AMarkerNeverAnsweredEndsInAReopenedPort) {
    struct Case {
        const char* name;
        const char* late;    // the late command's rule
        const char* marker;  // the rule for what the engine writes
    };
    const Case cases[] = {
        {"a marker lost", R"({"match": "^AT\\+XSLOW$", "reply": ["late"], "delay_ms": 1000, "times": 1})",
         R"({"match": ")" NOT_OURS R"(", "silent": true, "times": 1})"},
        {"no final result, a marker refused once",
         R"({"match": "^AT\\+XSLOW$", "reply": ["late"], "final": null, "delay_ms": 1000, "times": 1})",
         R"({"match": ")" NOT_OURS R"(", "final": "ERROR", "times": 1})"},
        {"no final result, markers always refused",
         R"({"match": "^AT\\+XSLOW$", "reply": ["late"], "final": null, "delay_ms": 1000, "times": 1})",
         R"({"match": ")" NOT_OURS R"(", "final": "ERROR"})"},
    };
    // Back in step after the late command, through the commands that fail
    // meanwhile; how many failed.
    auto backInStep = [&](unsigned& failures) {
        const auto start = Clock::now();
        bool back = false;
        failures = 0;
        while (!back && MsSince(start) < ATProtocol::MarkerWait * 4) {
            back = SendOwn(0, 2000);
            if (!back) ++failures;
        }
        return back;
    };
    for (const Case& c : cases) {
        for (const bool toldBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (toldBefore ? ", the markers told before" : ""));
            TearDown();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
            unsigned failures = 0;
            if (toldBefore) {
                ASSERT_TRUE(sim->AddRules(R"([{"match": "^AT\\+XFIRST$", "delay_ms": 800, "times": 1}])"));
                ATCommand first("AT+XFIRST", "", 300, 0, true, false, true, false);
                EXPECT_FALSE(protocol->SendCommand(first));
                ASSERT_TRUE(backInStep(failures));
            }
            // (One line: the rules go to the simulator as one request line.)
            ASSERT_TRUE(sim->AddRules(std::string("[") + c.late + ", " + c.marker + "]"));
            ATCommand slow("AT+XSLOW", "", 300, 0, true, false, true, false);
            EXPECT_FALSE(protocol->SendCommand(slow));
            EXPECT_TRUE(backInStep(failures));
            EXPECT_GE(failures, 1u);
            // And in step from then on.
            for (size_t i = 0; i < sizeof kOwn / sizeof kOwn[0]; ++i) EXPECT_TRUE(SendOwn(i, 6000)) << kOwn[i].text;
        }
    }
}

// Lines inside a command's answer that are not its own: a report named for
// another command, or a line the modem sends on its own without a name (a
// ready notice after the SIM or the radio restarts) that the command's
// pattern does not take, is dropped wherever it falls, and the command keeps
// its own answer; where the engine cannot tell whose the answer is, the
// command fails, the log says why, and the next command gets its own.
TEST_F(AnswerStepTest, ALineNotTheCommandsOwnIsDroppedOrFailsItWithTheReason) {
    struct Case {
        const char* name;
        size_t own;            // kOwn index
        const char* injected;  // the line inside its answer
        int after;             // after so many lines of the answer; -1: before its echo
        const wchar_t* why;    // the reason logged, or null: it succeeds with its own
        int sentBefore;        // a kOwn index the engine writes first, or -1
    };
    const Case cases[] = {
        {"a report named for another command", 0, "+CREG: 1", 0, nullptr, -1},
        {"a vendor's report", 2, "^RSSI: 12", 0, nullptr, -1},
        {"an unnamed line before the echo", 0, "SMS Ready", -1, nullptr, -1},
        {"an unnamed line between the echo and the answer", 0, "SMS Ready", 0, nullptr, -1},
        {"an unnamed line between the answer and OK", 1, "SMS Ready", 1, nullptr, -1},
        {"an unnamed line that begins like a command", 1, "ATTENTION", 0, nullptr, -1},
        {"a report under its own name", 1, "+CSQ: 7,99", 0, L"two lines of its name where one is given", -1},
        {"a marker's value", 3, "013", 0, L"a marker's value in its answer", -1},
        {"a marker's echo", 3, "ATS3?", 0, L"another command's echo in its answer", -1},
        {"an earlier command's echo", 3, "AT+CGMM", 0, L"another command's echo in its answer", 2},
    };
    for (const Case& c : cases) {
        for (const bool echoOn : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (echoOn ? ", echo on" : ", echo off"));
            TearDown();
            echo = echoOn;
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
            LogCapture log;
            if (c.sentBefore >= 0) {
                ASSERT_TRUE(SendOwn(static_cast<size_t>(c.sentBefore), 3000));
            }
            std::string match = std::string("^") + kOwn[c.own].text + "$";
            match.insert(3, "\\");  // "^AT\+CIMI$"
            ASSERT_TRUE(sim->InjectInReply(match, c.after, {c.injected}));
            const bool ok = SendOwn(c.own, 3000, kOwn[c.own].form);
            EXPECT_EQ(ok, c.why == nullptr);
            if (c.why != nullptr) {
                EXPECT_TRUE(log.MessageContains(std::wstring(L"cannot tell whose answer this is (") + c.why))
                    << "the reason is not in the log";
            } else {
                EXPECT_TRUE(log.MessageContains(L"dropped (" + std::to_wstring(strlen(c.injected)) + L" bytes"))
                    << "the line left out is not in the log";
            }
            for (size_t i = 0; i < sizeof kOwn / sizeof kOwn[0]; ++i) {
                EXPECT_TRUE(SendOwn(i, 6000)) << kOwn[i].text << ": " << protocol->GetLastError().GetError();
            }
        }
    }
}

// A listing is read whole or not at all. A line among its rows that is none
// of them fails it: a line that starts the command (not its echo once its
// rows have begun), a row its pattern misses, a line the port never sent
// outside an answer. One of the port's notices (a line it sent outside any
// answer) leaves it whole, wherever it falls. A message the modem gave its
// reference for is told sent, once, whatever line follows that reference.
TEST_F(AnswerStepTest, AnUnnamedLineLeavesAListingWholeAndASendSent) {
    struct Listing {
        const char* text;
        const char* form;  // the command table's pattern
        size_t lines;      // of the whole listing
    };
    const Listing listings[] = {
        // Two messages on the SIM, as header and PDU lines.
        {"AT+CMGL=4", "^(\\+CMGL: (?<id>\\d+),(?<status>\\d+),[^,]*,\\d+|(?<data>[0-9A-Fa-f]+))$", 4},
        // The second of them alone.
        {"AT+CMGR=2", "^(\\+CMGR: (?<status>\\d+),[^,]*,\\d+|(?<data>[0-9A-Fa-f]+))$", 2},
        // Five contacts.
        {"AT+CPBR=1,250",
         "^\\+CPBR: (?<id>\\d+),\"(?<tel>[^\"]*)\",(?<type>\\d+),\"(?<name>[^\"]*)\"(,\\d*)?(,\"(?<group>[^\"]*)\")?"
         "(,\"(?<tel2>[^\"]*)\",\\d*)?(,\"(?<text>[^\"]*)\")?(,\"(?<mail>[^\"]*)\")?.*$",
         5},
    };
    enum { Cmgl, Cmgr, Cpbr };
    struct Case {
        const char* name;
        int listing;
        const char* injected;  // inside the listing, or null
        std::vector<int> after;
        bool known;     // the port sent it outside any answer first
        int broken;     // this line of the listing ends in a space, or -1
        bool whole;     // read whole; else it fails
    };
    const Case cases[] = {
        {"a notice of the port's", Cmgl, "SMS Ready", {-1, 0, 1, 2, 3, 4}, true, -1, true},
        {"a notice of the port's among contacts", Cpbr, "SMS Ready", {1, 3}, true, -1, true},
        {"a line never sent outside an answer", Cmgl, "PB DONE", {1, 2, 3}, false, -1, false},
        {"the command's first character after a row", Cpbr, "A", {1, 3}, false, -1, false},
        {"the probe's text after a row", Cpbr, "AT", {1, 4}, false, -1, false},
        {"the command's first character after a header", Cmgl, "A", {1, 3}, false, -1, false},
        {"the command's first character after the message's header", Cmgr, "A", {1}, false, -1, false},
        {"a row its pattern misses", Cmgl, nullptr, {0}, false, 3, false},
    };
    int unknown = 0;  // each line never sent outside an answer is new to the port
    for (const bool echoOn : {true, false}) {
        TearDown();
        echo = echoOn;
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_GE(sim->DeliverSmsTo("SM", "+33611223344", "first"), 0);
        ASSERT_GE(sim->DeliverSmsTo("SM", "+33611223355", "second"), 0);
        for (int i = 1; i <= 5; ++i) {
            ATCommand write("AT+CPBW=," + std::to_string(33611223300 + i) + ",129,\"Pbname" + std::to_string(i) + "\"",
                            "", 3000, 0, true, false, true, false);
            ASSERT_TRUE(protocol->SendCommand(write));
        }
        // Each listing read whole first; the first reading marks the messages read.
        std::vector<std::vector<std::string>> whole;
        for (const Listing& l : listings) {
            ATCommand all(l.text, l.form, 6000, 0, true, true, true, false);
            ASSERT_TRUE(protocol->SendCommand(all)) << l.text;
            ASSERT_TRUE(protocol->SendCommand(all)) << l.text;
            whole.emplace_back();
            for (const auto& r : all.GetReplies()) whole.back().push_back(r->GetReply());
            ASSERT_EQ(whole.back().size(), l.lines) << l.text;
        }
        for (const Case& c : cases) {
            const Listing& l = listings[c.listing];
            std::string match = std::string("^") + l.text + "$";
            match.insert(3, "\\");  // "^AT\+CMGL=4$"
            std::string injected = c.injected != nullptr ? c.injected : "";
            if (!c.known && c.injected != nullptr && injected.size() > 2) injected += " " + std::to_string(++unknown);
            if (c.known) {
                // Sent while no command waits: read away before the next one.
                ASSERT_TRUE(sim->InjectUrc({injected}));
                const auto start = Clock::now();
                while (!transport->HasWaitingInput()) {
                    ASSERT_LT(MsSince(start), 10000) << "the notice never came";
                    usleep(1000);
                }
                ASSERT_TRUE(SendOwn(1, 3000));
            }
            for (const int after : c.after) {
                SCOPED_TRACE(std::string(c.name) + ", " + l.text + ", after " + std::to_string(after) + " lines" +
                             (echoOn ? ", echo on" : ", echo off"));
                if (c.broken >= 0) {
                    std::string rule = std::string(R"([{"match": ")") + match.substr(0, 3) + "\\" + match.substr(3) +
                                       R"(", "reply": [)";
                    for (size_t k = 0; k < whole[c.listing].size(); ++k) {
                        rule += (k ? ", \"" : "\"") + whole[c.listing][k] +
                                (static_cast<int>(k) == c.broken ? " \"" : "\"");
                    }
                    ASSERT_TRUE(sim->AddRules(rule + R"(], "times": 1}])"));
                } else {
                    ASSERT_TRUE(sim->InjectInReply(match, after, {injected}));
                }
                TraceOnFailure trace;
                ATCommand all(l.text, l.form, 6000, 0, true, true, true, false);
                const bool ok = protocol->SendCommand(all);
                EXPECT_EQ(ok, c.whole) << protocol->GetLastError().GetError();
                std::vector<std::string> lines;
                for (const auto& r : all.GetReplies()) lines.push_back(r->GetReply());
                EXPECT_EQ(lines, c.whole ? whole[c.listing] : std::vector<std::string>{}) << "part of a listing";
                // The next command gets its own answer, and so does the listing.
                EXPECT_TRUE(SendOwn(0, 6000)) << protocol->GetLastError().GetError();
                ATCommand again(l.text, l.form, 6000, 0, true, true, true, false);
                EXPECT_TRUE(protocol->SendCommand(again)) << protocol->GetLastError().GetError();
                EXPECT_EQ(again.GetReplies().size(), l.lines);
            }
        }

        // A send: a notice while its answer is held, or a line that starts a
        // command written earlier right after the modem's reference.
        ASSERT_TRUE(SendOwn(1, 3000));
        const struct {
            const char* name;
            int after;
            const char* line;
        } sends[] = {
            {"a notice before the send's echo", -1, "SMS Ready"},
            {"a notice while the message's answer is held", 0, "SMS Ready"},
            {"an earlier command's echo after the reference", 1, "AT+CSQ"},
            {"the probe's text after the reference", 1, "AT"},
        };
        for (const auto& send : sends) {
            SCOPED_TRACE(std::string(send.name) + (echoOn ? ", echo on" : ", echo off"));
            ASSERT_TRUE(sim->AddRules(R"([{"match": "^AT\\+CMGS=16$", "builtin": true, "delay_ms": 1500, "times": 1}])"));
            ASSERT_TRUE(sim->InjectInReply("^AT\\+CMGS=16$", send.after, {send.line}));
            TraceOnFailure trace;
            EXPECT_TRUE(SendMessage(6000)) << protocol->GetLastError().GetError();
            for (size_t i = 0; i < sizeof kOwn / sizeof kOwn[0]; ++i) {
                EXPECT_TRUE(SendOwn(i, 6000)) << kOwn[i].text << ": " << protocol->GetLastError().GetError();
            }
        }
    }
}

// Answers are free text where a modem names itself: one that begins with
// "AT" is no echo unless the engine wrote that text, and a command's echo cut
// to its first character is still its echo.
TEST_F(AnswerStepTest, AnAnswerThatBeginsWithATIsTheCommandsOwn) {
    const char* const names[] = {"AThome", "at-home", "ATI Telecom"};
    for (const bool echoOn : {false, true}) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + (echoOn ? ", echo on" : ", echo off"));
            TearDown();
            echo = echoOn;
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(sim->AddRules(std::string(R"([{"match": "^AT\\+CGMI$", "reply": [")") + name +
                                      R"("], "times": 1}])"));
            // The identity checker's command.
            ATCommand cgmi("AT+CGMI", "^(\\+CGMI:\\s*)?(?<result>.*)$", 3000, 0, true, false, true, false);
            ASSERT_TRUE(protocol->SendCommand(cgmi)) << protocol->GetLastError().GetError();
            TString<char> result;
            EXPECT_TRUE(cgmi.GetReply().GetParam("result", result));
            EXPECT_EQ(result, name);
            EXPECT_EQ(cgmi.GetReplies().size(), 1u);
        }
    }
    // "AT+CSQ" echoed as "A".
    ASSERT_TRUE(sim->Set("echo", "true"));
    ASSERT_TRUE(sim->Set("echo_cut", "5"));
    EXPECT_TRUE(SendOwn(1, 3000));
    // A command without an extended name: a named report that its pattern
    // does not take is not its answer.
    ASSERT_TRUE(sim->Set("echo_cut", "0"));
    ASSERT_TRUE(sim->InjectInReply("^ATI$", 0, {"+CREG: 1"}));
    ATCommand ati("ATI", "^((Manufacturer|Model|Revision|IMEI): |\\+GCAP: ).*$", 3000, 0, true, true, true, false);
    ASSERT_TRUE(protocol->SendCommand(ati)) << protocol->GetLastError().GetError();
    ASSERT_EQ(ati.GetReplies().size(), 5u);
    EXPECT_EQ(ati.GetReplies().back()->GetReply(), "+GCAP: +CGSM");
    for (const auto& r : ati.GetReplies()) EXPECT_NE(r->GetReply(), "+CREG: 1");
}

namespace {

// How a modem answers the markers the engine writes to get back in step.
struct MarkerForm {
    const char* name;
    // The simulator's S-register read format (JSON), or null: never answered.
    const char* format;
    // Never answered, but echoed (a modem that ignores the command).
    bool echoed = false;
    // The value comes 150 ms after its OK.
    bool valueAfterOk = false;
    // Unsolicited reports the engine's table does not hold come every 0.5
    // to 1.5 s, all the time.
    bool reports = false;
};
// A marker's rule for a modem that echoes it and never answers.
const char* const kMarkersEchoedOnly = R"({"match": "^ATS\\d+\\?$", "reply": [], "final": null})";
const char* const kMarkersSilent = R"({"match": "^ATS\\d+\\?$", "silent": true})";
const MarkerForm kMarkerForms[] = {
    {"ThreeDigits", R"("%03d")"},
    {"FourDigits", R"("%04d")"},
    {"LeadingSpace", R"(" %03d")"},
    {"NoLeadingZero", R"("%d")"},
    {"BlankLinesAround", R"(["", "%03d", ""])"},
    {"BareOk", "[]"},
    {"Refused", "null"},
    {"NeverAnswered", nullptr},
    {"EchoedNeverAnswered", nullptr, true},
    {"ValueAfterItsOk", R"("%03d")", false, true},
    {"NeverAnsweredAmidReports", nullptr, false, false, true},
    {"EchoedNeverAnsweredAmidReports", nullptr, true, false, true},
    {"BareOkAmidReports", "[]", false, false, true},
    {"ThreeDigitsAmidReports", R"("%03d")", false, false, true},
};

void PrintTo(const MarkerForm& form, std::ostream* out) { *out << form.name; }

}  // namespace

class AnswerStepFormTest : public AnswerStepTest, public ::testing::WithParamInterface<MarkerForm> {};

// Whatever a modem answers its markers with, every command after the last
// late answer succeeds within a bound, each with its own answer; before
// that a command may fail but never takes another's answer.
TEST_P(AnswerStepFormTest, EveryCommandAfterTheLastLateAnswerGetsItsOwn) {
    const MarkerForm& form = GetParam();
    struct Kind {
        const char* name;
        const char* rules;
        bool closeAfter;  // the port is closed and opened by a new engine after the late command
        bool ends;        // the late answer comes, with its final result
        bool comes;       // the late answer comes, its final result or not
    };
    const Kind kinds[] = {
        {"one late answer", R"({"match": "^AT\\+XSLOW$", "reply": ["208019999999999"], "delay_ms": 1500, "times": 1})",
         false, true, true},
        // Everything answered late for a while, the markers included.
        {"late answers in a row",
         R"({"match": "^AT\\+XSLOW$", "reply": ["208019999999999"], "delay_ms": 1500, "times": 1}, )"
         R"({"match": "^AT", "builtin": true, "delay_ms": 700, "times": 4})",
         false, true, true},
        {"a late answer through a close",
         R"({"match": "^AT\\+XSLOW$", "reply": ["208019999999999"], "delay_ms": 800, "times": 1, )"
         R"("through_hangup": true})",
         true, true, true},
        // The modem drops it as the port closes: nothing comes.
        {"a late answer lost with a close",
         R"({"match": "^AT\\+XSLOW$", "reply": ["208019999999999"], "delay_ms": 800, "times": 1})", true, false,
         false},
        {"a late answer without its final result",
         R"({"match": "^AT\\+XSLOW$", "reply": ["208019999999999"], "final": null, "delay_ms": 1500, "times": 1})",
         false, false, true},
    };
    for (const Kind& kind : kinds) {
        for (const bool echoBehind : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (echoBehind ? ", echo switched on behind the engine" : ", echo off"));
            TearDown();
            echo = false;
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
            Toolkit::smart_ptr<Codes> codes(new Codes());
            protocol->AddListener(codes.StaticCast<IProtocolEvent>());
            std::string rules = "[";
            if (form.format) {
                ASSERT_TRUE(sim->Set("sreg_format", form.format));
            } else {
                rules += std::string(form.echoed ? kMarkersEchoedOnly : kMarkersSilent) + ", ";
            }
            if (form.valueAfterOk) {
                ASSERT_TRUE(sim->Set("sreg_value_after_final_ms", "150"));
            }
            if (form.reports) {
                ASSERT_NE(sim->Control(R"({"op": "urc_every", "lines": ["+CREG: 1", "^RSSI: 12", "+XSIGNAL: 3,1"], )"
                                       R"("min_ms": 500, "max_ms": 1500})")
                              .find("\"ok\": true"),
                          std::string::npos);
            }
            if (echoBehind) {
                ASSERT_TRUE(sim->Set("echo", "true"));
            }
            ASSERT_TRUE(sim->AddRules(rules + kind.rules + "]"));
            ASSERT_TRUE(sim->InjectInReply("^AT\\+XSLOW$", 1, {"+CMTI: \"SM\",4"}));
            TraceOnFailure trace;

            ATCommand slow("AT+XSLOW", "", 300, 0, true, false, true, false);
            EXPECT_FALSE(protocol->SendCommand(slow));
            if (kind.closeAfter) {
                OpenAgain(!kind.comes);
                ASSERT_FALSE(HasFatalFailure());
                protocol->AddListener(codes.StaticCast<IProtocolEvent>());
            }
            // While the late answer is still to come: each may fail, none may
            // take another's answer.
            SendOwn(0, 1000);
            SendOwn(1, 1000);
            SendOwn(2, 1500);
            const auto lateStart = Clock::now();
            while (sim->IsAnswering() && MsSince(lateStart) < 60000) {
                SendOwn(3, 1000);
            }
            ASSERT_FALSE(sim->IsAnswering()) << "the late answers never came";

            // Back in step within the bound, however often reports come: a
            // marker's answer or the count of final results tells at once;
            // where a marker is never answered, once it has been awaited
            // MarkerWait (it may have been written just before the last late
            // answer), the line quiet since the probe's OK.
            const long long bound = ATProtocol::MarkerWait + ATProtocol::QuietWait;
            const auto start = Clock::now();
            bool back = false;
            while (!back && MsSince(start) < bound) back = SendOwn(0, 2000);
            EXPECT_TRUE(back) << "not back in step " << MsSince(start) << " ms after the last late answer";
            if (!back) {
                protocol->RemoveListener(codes.StaticCast<IProtocolEvent>());
                continue;
            }
            for (size_t round = 0; round < 2; ++round) {
                for (size_t i = 0; i < sizeof kOwn / sizeof kOwn[0]; ++i) {
                    EXPECT_TRUE(SendOwn(i, 6000)) << kOwn[i].text << ": " << protocol->GetLastError().GetError();
                }
            }
            EXPECT_TRUE(SendMessage(6000)) << protocol->GetLastError().GetError();
            EXPECT_EQ(codes->Tokens(), kind.comes ? std::vector<std::string>{"CMTI"} : std::vector<std::string>{});
            protocol->RemoveListener(codes.StaticCast<IProtocolEvent>());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MarkerForms, AnswerStepFormTest, ::testing::ValuesIn(kMarkerForms),
                         [](const ::testing::TestParamInfo<MarkerForm>& info) { return std::string(info.param.name); });

namespace {

// A modem busy with one command for more than a minute (a network scan may
// take minutes), the port opened again by each new job meanwhile.
struct LongHold {
    const char* name;
    const char* markers;  // the markers' rule, or null: answered with a bare OK
    bool echo;
};
const LongHold kLongHolds[] = {
    {"BareOkEchoOn", nullptr, true},
    {"NeverAnsweredEchoOff", kMarkersSilent, false},
    // Each marker's echo waits unfinished (no line end) until the next line.
    {"EchoedNeverAnsweredEchoOn", kMarkersEchoedOnly, true},
};

void PrintTo(const LongHold& hold, std::ostream* out) { *out << hold.name; }

}  // namespace

class AnswerStepLongTest : public AnswerStepTest, public ::testing::WithParamInterface<LongHold> {};

// The answer is still owed when it comes, past the minute the engine once
// forgot it after: no command takes it for its own, and the port is back in
// step soon after it.
TEST_P(AnswerStepLongTest, AnAnswerMoreThanAMinuteLateIsTakenByNoOtherCommand) {
    const LongHold& hold = GetParam();
    TearDown();
    echo = hold.echo;
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    if (hold.markers == nullptr) {
        ASSERT_TRUE(sim->Set("sreg_format", "[]"));
    }
    ASSERT_TRUE(sim->AddRules(std::string("[") + (hold.markers ? std::string(hold.markers) + ", " : std::string()) +
                              R"({"match": "^AT\\+CGMI$", "builtin": true, "delay_ms": 62000, "times": 1, )"
                              R"("through_hangup": true}])"));
    ATCommand slow("AT+CGMI", "^.+$", 300, 0, true, false, true, false);
    EXPECT_FALSE(protocol->SendCommand(slow));
    const auto start = Clock::now();
    for (unsigned n = 0; sim->IsAnswering() && MsSince(start) < 120000; ++n) {
        SendOwn(n % 3, 1000 + 500 * (n % 3));
        if (n % 7 == 6) {
            OpenAgain();
            ASSERT_FALSE(HasFatalFailure());
        }
    }
    ASSERT_FALSE(sim->IsAnswering()) << "the held answer never came";
    EXPECT_GE(MsSince(start), 60000);
    const auto after = Clock::now();
    bool back = false;
    while (!back && MsSince(after) < ATProtocol::MarkerWait + ATProtocol::QuietWait) back = SendOwn(0, 2000);
    EXPECT_TRUE(back) << "not back in step " << MsSince(after) << " ms after the late answer";
    for (size_t i = 0; i < sizeof kOwn / sizeof kOwn[0]; ++i) {
        EXPECT_TRUE(SendOwn(i, 6000)) << kOwn[i].text << ": " << protocol->GetLastError().GetError();
    }
}

INSTANTIATE_TEST_SUITE_P(LongHolds, AnswerStepLongTest, ::testing::ValuesIn(kLongHolds),
                         [](const ::testing::TestParamInfo<LongHold>& info) { return std::string(info.param.name); });
