// Late answers at random on one port: commands with time-outs of 300 to
// 2,500 ms go to the simulated modem while late answers of every kind are
// set up every 0.5 to 3 s. Counts the commands that succeeded with an answer
// that was not their own, which must be none.
//
//   atstep_soak [seconds] [echo|noecho] [seed]      (default 600 echo)

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "atcore/ATProtocol.h"
#include "atcore/SerialTransport.h"
#include "testsupport/ModemSim.h"
#include "toolkit/UTF8.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Own {
    const char* text;
    const char* match;  // the command as a rule's pattern
    const char* answer;
};
const Own kOwn[] = {
    {"AT+CIMI", "^AT\\\\+CIMI$", "208011234567890"},
    {"AT+CSQ", "^AT\\\\+CSQ$", "+CSQ: 20,99"},
    {"AT+CGMM", "^AT\\\\+CGMM$", "UM3G"},
    {"AT+CGMI", "^AT\\\\+CGMI$", "ACME"},
};
const size_t kOwnCount = sizeof kOwn / sizeof kOwn[0];
// Whatever the engine writes besides the commands above.
const char* const kNotOurs = "^(?!AT\\\\+(CIMI|CSQ|CGMM|CGMI)$)";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One late answer of a random kind, as a rules array.
std::string RandomRule(std::mt19937& rng, std::string& kind) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const Own& own = kOwn[static_cast<size_t>(pick(0, static_cast<int>(kOwnCount) - 1))];
    const int delay = pick(400, 4000);
    const char* hangup = pick(0, 3) == 0 ? ", \"through_hangup\": true" : "";
    char rule[512];
    switch (pick(0, 7)) {
        case 0:
        case 1:
            kind = "late final";
            snprintf(rule, sizeof rule, R"({"match": "%s", "reply": ["%s"], "delay_ms": %d, "times": 1%s})",
                     own.match, own.answer, delay, hangup);
            break;
        case 2:
            kind = "late error";
            snprintf(rule, sizeof rule, R"({"match": "%s", "reply": [], "final": "%s", "delay_ms": %d, "times": 1%s})",
                     own.match, pick(0, 1) ? "ERROR" : "+CME ERROR: 100", delay, hangup);
            break;
        case 3:
            kind = "late lines without a final";
            snprintf(rule, sizeof rule, R"({"match": "%s", "reply": ["%s"], "final": null, "delay_ms": %d, "times": 1})",
                     own.match, own.answer, delay);
            break;
        case 4:
            kind = "late code";
            snprintf(rule, sizeof rule,
                     R"({"match": "%s", "raw": "\r\n+CMTI: \"SM\",%d\r\n\r\n%s\r\n\r\nOK\r\n", "delay_ms": %d, "times": 1})",
                     own.match, pick(1, 20), own.answer, delay);
            break;
        case 5:
            kind = "late marker";
            snprintf(rule, sizeof rule, R"({"match": "%s", "builtin": true, "delay_ms": %d, "times": %d})", kNotOurs,
                     delay, pick(1, 3));
            break;
        case 6:
            kind = "refused marker";
            snprintf(rule, sizeof rule, R"({"match": "%s", "reply": [], "final": "ERROR", "times": %d})", kNotOurs,
                     pick(1, 3));
            break;
        default:
            if (pick(0, 9) == 0) {
                kind = "lost marker";
                snprintf(rule, sizeof rule, R"({"match": "%s", "silent": true, "times": 1})", kNotOurs);
            } else {
                kind = "late final, another late";
                snprintf(rule, sizeof rule,
                         R"({"match": "%s", "reply": ["%s"], "delay_ms": %d, "times": 2})", own.match, own.answer,
                         delay);
            }
            break;
    }
    return std::string("[") + rule + "]";
}

struct Engine {
    Toolkit::smart_ptr<ComCore::ITransport> transport;
    Toolkit::smart_ptr<ComCore::ATProtocol> protocol;

    bool Open(const std::string& path) {
        ComCore::SerialTransportConfiguration c;
        c.override = true;
        c.speeds = {ComCore::SerialSpeed115200};
        c.readtotaltimeoutconstant = 3000;
        transport = ComCore::SerialTransport::CreateInstance(Toolkit::UTF8::ToUNICODE(path), c);
        protocol = new ComCore::ATProtocol();
        protocol->SetParent(transport);
        return protocol->Open();
    }
    void Close() {
        if (protocol.IsValid()) protocol->Close();
        protocol = Toolkit::smart_ptr<ComCore::ATProtocol>();
        transport = Toolkit::smart_ptr<ComCore::ITransport>();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double duration = argc > 1 ? std::atof(argv[1]) : 600.0;
    const bool echo = !(argc > 2 && std::strcmp(argv[2], "noecho") == 0);
    const double report = duration >= 300 ? 60 : 15;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                                   : static_cast<unsigned>(std::random_device{}());
    TestSupport::ModemSim::Options options;
    options.echo = echo;
    TestSupport::ModemSim sim(options);
    if (!sim.Start()) {
        std::fprintf(stderr, "the simulated modem did not start\n");
        return 1;
    }
    std::printf("soak: %.0f s, echo %s, seed %u\n", duration, echo ? "on" : "off", seed);
    std::fflush(stdout);

    std::atomic<bool> done{false};
    std::atomic<unsigned> rules{0};
    std::thread lateRules([&] {
        std::mt19937 rng(seed + 1);
        while (!done) {
            const int wait = std::uniform_int_distribution<int>(500, 3000)(rng);
            for (int slept = 0; slept < wait && !done; slept += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (done) break;
            std::string kind;
            if (sim.AddRules(RandomRule(rng, kind))) ++rules;
        }
    });

    std::mt19937 rng(seed);
    Engine engine;
    if (!engine.Open(sim.Path())) {
        std::fprintf(stderr, "the port did not open\n");
        done = true;
        lateRules.join();
        return 1;
    }
    unsigned sent = 0, succeeded = 0, wrong = 0, reopened = 0;
    unsigned failures[2] = {0, 0};  // no answer in time, any other failure
    const auto start = Clock::now();
    auto lastReport = start;
    while (Seconds(start) < duration) {
        // Now and then the next job's engine on the same port, as the device layer makes them.
        if (std::uniform_int_distribution<int>(0, 24)(rng) == 0) {
            engine.Close();
            if (!engine.Open(sim.Path())) {
                std::fprintf(stderr, "the port did not open again\n");
                break;
            }
            ++reopened;
        }
        const Own& own = kOwn[std::uniform_int_distribution<size_t>(0, kOwnCount - 1)(rng)];
        const unsigned timeout = std::uniform_int_distribution<unsigned>(300, 2500)(rng);
        ComCore::ATCommand command(own.text, "^.+$", timeout, 0, true, false, true, false);
        ++sent;
        const bool ok = engine.protocol->SendCommand(command);
        if (!ok) ++failures[engine.protocol->GetLastError().GetError() == ComCore::ChannelFailure ? 0 : 1];
        if (ok) {
            ++succeeded;
            const auto& replies = command.GetReplies();
            if (replies.size() != 1 || replies[0]->GetReply() != own.answer || command.GetFinalResult() != "OK") {
                ++wrong;
                std::string got;
                for (const auto& r : replies) got += std::string(r->GetReply()) + "|";
                std::printf("WRONG: %s -> %s final %s\n", own.text, got.c_str(), command.GetFinalResult().c_str());
                std::fflush(stdout);
            }
        }
        if (Seconds(lastReport) >= report) {
            lastReport = Clock::now();
            std::printf("%.0f s: %u commands, %u succeeded, %u with an answer not their own; failed: %u without "
                        "an answer, %u otherwise; %u owed now\n",
                        Seconds(start), sent, succeeded, wrong, failures[0], failures[1],
                        static_cast<unsigned>(engine.transport->GetAnswerStep().owed.size()));
            std::fflush(stdout);
        }
    }
    done = true;
    lateRules.join();
    engine.Close();
    std::printf("commands: %u, succeeded: %u, failed: %u, new engines: %u, late rules: %u\n", sent, succeeded,
                sent - succeeded, reopened, rules.load());
    std::printf("succeeded with an answer not their own: %u\n", wrong);
    return wrong == 0 ? 0 : 2;
}
