// Late answers at random on one port: commands with time-outs of 300 to
// 2,500 ms go to the simulated modem, and one in every N of them meets a late
// answer of some kind. A late rule that no command has met by the next one is
// dropped, so the pace of late answers follows the commands' own. Counts, per
// minute, the commands, those that succeeded and those that succeeded with an
// answer that was not their own, which must be none.
//
//   atstep_soak [seconds] [echo|noecho] [seed] [N] [exact|forms|manners]
//
// Defaults: 600 s, echo, a random seed, N = 200, exact. `forms`: the modem
// answers the engine's step markers in another form each minute (the value
// with leading zeros, a leading space, blank lines around, a bare OK, ERROR,
// nothing at all, and the exact value). `manners`: each minute the modem
// takes a new manner at random: a marker form (those above, a marker echoed
// and never answered, the value 150 ms after its OK), its echo (on, off,
// switched behind the engine during the minute, cut short by 2
// characters), unsolicited reports known and unknown to the engine, named
// and unnamed ("SMS Ready"), every 0.5 to 3 s or none; late answers come in the first 20 s of the minute,
// now and then one held 30 s to 3 minutes. A minute fails with an answer
// not a command's own or, counted from 10 s after its late answers are
// over, under half its commands successful.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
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
    // Takes the answer's form, as a command table's pattern does, and none
    // of the lines the modem sends on its own without a name.
    const char* form;
};
const Own kOwn[] = {
    {"AT+CIMI", "^AT\\\\+CIMI$", "208011234567890", "^\\d{5,15}$"},
    {"AT+CSQ", "^AT\\\\+CSQ$", "+CSQ: 20,99", "^\\+CSQ: \\d+,\\d+$"},
    {"AT+CGMM", "^AT\\\\+CGMM$", "UM3G", "^[A-Z0-9]+$"},
    {"AT+CGMI", "^AT\\\\+CGMI$", "ACME", "^[A-Z]+$"},
};
const size_t kOwnCount = sizeof kOwn / sizeof kOwn[0];
// Whatever the engine writes besides the commands above.
const char* const kNotOurs = "^(?!AT\\\\+(CIMI|CSQ|CGMM|CGMI)$)";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// How the modem answers the engine's step markers: the body of a rule for
// each of the two (nullptr: the modem's own answer, "013" and "010").
struct MarkerForm {
    const char* name;
    const char* s3;
    const char* s4;
};
const MarkerForm kForms[] = {
    {"exact", nullptr, nullptr},
    {"leading zeros", R"("reply": ["0013"])", R"("reply": ["0010"])"},
    {"leading space", R"("reply": [" 013"])", R"("reply": [" 010"])"},
    {"blank lines around", R"("reply": ["", "013", ""])", R"("reply": ["", "010", ""])"},
    {"bare OK", R"("reply": [])", R"("reply": [])"},
    {"ERROR", R"("reply": [], "final": "ERROR")", R"("reply": [], "final": "ERROR")"},
    {"no answer", R"("silent": true)", R"("silent": true)"},
    {"echoed, no answer", R"("reply": [], "final": null)", R"("reply": [], "final": null)"},
};
const size_t kFormCount = sizeof kForms / sizeof kForms[0];
// The forms the `forms` mode cycles through (the others are `manners` only).
const size_t kCycledForms = 7;
const char* const kMarkerMatch[2] = {"^ATS3\\\\?$", "^ATS4\\\\?$"};

// The marker rules of a form, each optionally `delayMs` late and used once;
// empty for the modem's own answer.
std::string MarkerRules(const MarkerForm& form, int delayMs, bool once) {
    if (form.s3 == nullptr) return std::string();
    std::string rules;
    const char* bodies[2] = {form.s3, form.s4};
    for (int i = 0; i < 2; ++i) {
        char rule[256];
        snprintf(rule, sizeof rule, R"({"match": "%s", %s, "delay_ms": %d%s})", kMarkerMatch[i], bodies[i], delayMs,
                 once ? ", \"times\": 1" : "");
        if (!rules.empty()) rules += ", ";
        rules += rule;
    }
    return rules;
}

// One late answer of a random kind, as rules without the enclosing brackets.
std::string RandomRule(std::mt19937& rng, const MarkerForm& form) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const Own& own = kOwn[static_cast<size_t>(pick(0, static_cast<int>(kOwnCount) - 1))];
    const int delay = pick(400, 4000);
    const char* hangup = pick(0, 3) == 0 ? ", \"through_hangup\": true" : "";
    char rule[512];
    switch (pick(0, 7)) {
        case 0:
        case 1:  // a late final
            snprintf(rule, sizeof rule, R"({"match": "%s", "reply": ["%s"], "delay_ms": %d, "times": 1%s})",
                     own.match, own.answer, delay, hangup);
            break;
        case 2:  // a late error
            snprintf(rule, sizeof rule, R"({"match": "%s", "reply": [], "final": "%s", "delay_ms": %d, "times": 1%s})",
                     own.match, pick(0, 1) ? "ERROR" : "+CME ERROR: 100", delay, hangup);
            break;
        case 3:  // late lines without a final
            snprintf(rule, sizeof rule, R"({"match": "%s", "reply": ["%s"], "final": null, "delay_ms": %d, "times": 1})",
                     own.match, own.answer, delay);
            break;
        case 4:  // a late code
            snprintf(rule, sizeof rule,
                     R"({"match": "%s", "raw": "\r\n+CMTI: \"SM\",%d\r\n\r\n%s\r\n\r\nOK\r\n", "delay_ms": %d, "times": 1})",
                     own.match, pick(1, 20), own.answer, delay);
            break;
        case 5:  // a late marker, in the modem's form
            if (form.s3 != nullptr) return MarkerRules(form, delay, true);
            snprintf(rule, sizeof rule, R"({"match": "%s", "builtin": true, "delay_ms": %d, "times": %d})", kNotOurs,
                     delay, pick(1, 3));
            break;
        case 6:  // a refused marker
            snprintf(rule, sizeof rule, R"({"match": "%s", "reply": [], "final": "ERROR", "times": %d})", kNotOurs,
                     pick(1, 3));
            break;
        default:
            if (pick(0, 9) == 0) {  // a lost marker
                snprintf(rule, sizeof rule, R"({"match": "%s", "silent": true, "times": 1})", kNotOurs);
            } else {  // a late final, another late
                snprintf(rule, sizeof rule,
                         R"({"match": "%s", "reply": ["%s"], "delay_ms": %d, "times": 2})", own.match, own.answer,
                         delay);
            }
            break;
    }
    return rule;
}

// One late answer held 30 s to 3 minutes, through closes of the port.
std::string LongRule(std::mt19937& rng) {
    const Own& own = kOwn[std::uniform_int_distribution<size_t>(0, kOwnCount - 1)(rng)];
    char rule[256];
    snprintf(rule, sizeof rule,
             R"({"match": "%s", "builtin": true, "delay_ms": %d, "times": 1, "through_hangup": true})", own.match,
             std::uniform_int_distribution<int>(30000, 180000)(rng));
    return rule;
}

// The modem's manner for one minute of the `manners` mode.
struct Manner {
    size_t form = 0;
    bool valueAfterOk = false;
    enum Echo { On, Off, Switched, Cut } echo = On;
    bool reports = false;
    bool longLate = false;  // one answer held 30 s to 3 minutes
    std::string Describe() const {
        static const char* const echoes[] = {"echo on", "echo off", "echo switched", "echo cut"};
        std::string d = std::string(kForms[form].name) + (valueAfterOk ? ", value after OK" : "") + ", " +
                        echoes[echo] + (reports ? ", reports" : "") + (longLate ? ", one held long" : "");
        return d;
    }
};

Manner RandomManner(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Manner m;
    m.form = static_cast<size_t>(pick(0, static_cast<int>(kFormCount)));
    if (m.form == kFormCount) {  // the exact value, after its OK
        m.form = 0;
        m.valueAfterOk = true;
    }
    m.echo = static_cast<Manner::Echo>(pick(0, 3));
    m.reports = pick(0, 3) != 0;
    m.longLate = pick(0, 3) == 0;
    return m;
}

// Figures of one reporting period.
struct Period {
    unsigned sent = 0, succeeded = 0, wrong = 0, lateRules = 0;
    unsigned failures[2] = {0, 0};  // no answer in time, any other failure
    // Counted from 10 s after the period's late answers were over (manners).
    unsigned afterSent = 0, afterSucceeded = 0;
    bool over = false;
};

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
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                                   : static_cast<unsigned>(std::random_device{}());
    const unsigned every = argc > 4 ? static_cast<unsigned>(std::max(1l, std::strtol(argv[4], nullptr, 10))) : 200;
    const bool forms = argc > 5 && std::strcmp(argv[5], "forms") == 0;
    const bool manners = argc > 5 && std::strcmp(argv[5], "manners") == 0;
    const double period = duration >= 300 ? 60 : 15;
    TestSupport::ModemSim::Options options;
    options.echo = echo;
    TestSupport::ModemSim sim(options);
    if (!sim.Start()) {
        std::fprintf(stderr, "the simulated modem did not start\n");
        return 1;
    }
    std::printf("soak: %.0f s, echo %s, seed %u, a late answer in every %u commands, %s\n", duration,
                echo ? "on" : "off", seed, every,
                manners ? "a new manner each period" : forms ? "markers in a new form each period"
                                                             : "markers answered exactly");
    std::fflush(stdout);

    // The rules in force: the marker form's, after the late rule if any (the
    // first rule that matches is used). A late rule still unmet is dropped.
    auto setRules = [&](const MarkerForm& form, const std::string& late) {
        sim.Control(R"({"op": "clear_rules"})");
        std::string rules = late;
        const std::string markers = MarkerRules(form, 0, false);
        if (!rules.empty() && !markers.empty()) rules += ", ";
        rules += markers;
        return rules.empty() || sim.AddRules("[" + rules + "]");
    };

    std::mt19937 rng(seed);
    std::mt19937 ruleRng(seed + 1);
    std::mt19937 mannerRng(seed + 2);
    size_t formIndex = 0;
    setRules(kForms[formIndex], std::string());
    Manner manner;
    double switchAt = -1;  // seconds into the period the echo is switched, or -1
    bool lateOn = true;    // late answers may still be added this period
    double overAt = -1;    // seconds into the period its late answers were over, or -1
    auto applyManner = [&]() {
        formIndex = manner.form;
        setRules(kForms[formIndex], std::string());
        sim.Set("echo", manner.echo == Manner::Off ? "false" : "true");
        sim.Set("echo_cut", manner.echo == Manner::Cut ? "2" : "0");
        sim.Set("sreg_value_after_final_ms", manner.valueAfterOk ? "150" : "null");
        sim.Control(manner.reports ? R"({"op": "urc_every", "lines": ["+CREG: 1", "+CSQ: 7,99", "^RSSI: 12", )"
                                     R"("^BOOT: 1,0,0,4", "+CIEV: 2,3", "+CREG: 5", "SMS Ready", "PB DONE"], )"
                                     R"("min_ms": 500, "max_ms": 3000})"
                                   : R"({"op": "urc_every", "lines": []})");
        switchAt = manner.echo == Manner::Switched ? std::uniform_real_distribution<double>(5, 50)(mannerRng) : -1;
        lateOn = true;
        overAt = -1;
    };
    if (manners) {
        manner = RandomManner(mannerRng);
        applyManner();
    }
    Engine engine;
    if (!engine.Open(sim.Path())) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    Period total, now;
    std::vector<Period> periods;
    unsigned reopened = 0;
    const auto start = Clock::now();
    auto periodStart = start;
    auto endPeriod = [&]() {
        now.over = overAt >= 0;
        periods.push_back(now);
        const std::string name = manners ? manner.Describe() : kForms[formIndex].name;
        std::printf("%3.0f s (%s): %u commands, %u succeeded, %u with an answer not their own; failed: %u without "
                    "an answer, %u otherwise; %u late rules; %u owed now",
                    Seconds(start), name.c_str(), now.sent, now.succeeded, now.wrong, now.failures[0],
                    now.failures[1], now.lateRules,
                    static_cast<unsigned>(engine.transport->GetAnswerStep().owed.size()));
        if (manners && now.over) {
            std::printf("; late answers over at %.0f s, then %u of %u succeeded", overAt, now.afterSucceeded,
                        now.afterSent);
        } else if (manners) {
            std::printf("; late answers not over");
        }
        std::printf("\n");
        std::fflush(stdout);
        now = Period();
        periodStart = Clock::now();
    };
    while (Seconds(start) < duration) {
        if (Seconds(periodStart) >= period) {
            endPeriod();
            if (forms) {
                formIndex = (formIndex + 1) % kCycledForms;
                setRules(kForms[formIndex], std::string());
            }
            if (manners) {
                manner = RandomManner(mannerRng);
                applyManner();
            }
        }
        const double inPeriod = Seconds(periodStart);
        if (manners) {
            if (switchAt >= 0 && inPeriod >= switchAt) {
                // Behind the engine, as a modem reset does.
                sim.Set("echo", "false");
                switchAt = -1;
            }
            if (lateOn && inPeriod >= 20) {
                lateOn = false;
                setRules(kForms[formIndex], std::string());  // late rules still unmet go
            }
            // Over once nothing is held any more; looked at now and then.
            if (!lateOn && overAt < 0 && now.sent % 20 == 0 && !sim.IsAnswering()) overAt = inPeriod;
        }
        // Now and then the next job's engine on the same port, as the device layer makes them.
        if (std::uniform_int_distribution<int>(0, 24)(rng) == 0) {
            engine.Close();
            if (!engine.Open(sim.Path())) {
                std::fprintf(stderr, "the port did not open again\n");
                break;
            }
            ++reopened;
        }
        if ((!manners || lateOn) && now.sent % every == every - 1) {
            std::string rule = RandomRule(ruleRng, kForms[formIndex]);
            if (manners && manner.longLate && now.lateRules == 0 && !sim.IsAnswering()) rule = LongRule(ruleRng);
            if (setRules(kForms[formIndex], rule)) ++now.lateRules;
        }
        const bool after = manners && overAt >= 0 && inPeriod >= overAt + 10;
        const Own& own = kOwn[std::uniform_int_distribution<size_t>(0, kOwnCount - 1)(rng)];
        const unsigned timeout = std::uniform_int_distribution<unsigned>(300, 2500)(rng);
        ComCore::ATCommand command(own.text, own.form, timeout, 0, true, false, true, false);
        ++now.sent;
        if (after) ++now.afterSent;
        const bool ok = engine.protocol->SendCommand(command);
        if (!ok) ++now.failures[engine.protocol->GetLastError().GetError() == ComCore::ChannelFailure ? 0 : 1];
        if (ok) {
            ++now.succeeded;
            if (after) ++now.afterSucceeded;
            const auto& replies = command.GetReplies();
            if (replies.size() != 1 || replies[0]->GetReply() != own.answer || command.GetFinalResult() != "OK") {
                ++now.wrong;
                std::string got;
                for (const auto& r : replies) got += std::string(r->GetReply()) + "|";
                std::printf("WRONG: %s -> %s final %s\n", own.text, got.c_str(), command.GetFinalResult().c_str());
                std::fflush(stdout);
            }
        }
    }
    // A last period shorter than half of one tells little: it joins the totals only.
    if (Seconds(periodStart) >= period / 2 || periods.empty()) endPeriod();
    else {
        total.sent += now.sent;
        total.succeeded += now.succeeded;
        total.wrong += now.wrong;
        total.lateRules += now.lateRules;
    }
    engine.Close();
    unsigned halfOrMore = 0, judged = 0;
    for (const Period& p : periods) {
        total.sent += p.sent;
        total.succeeded += p.succeeded;
        total.wrong += p.wrong;
        total.lateRules += p.lateRules;
        // `manners`: judged on what followed its late answers, when they were over.
        const unsigned sent = manners ? p.afterSent : p.sent;
        const unsigned succeeded = manners ? p.afterSucceeded : p.succeeded;
        if (manners && !(p.over && sent > 0)) continue;
        ++judged;
        if (sent > 0 && 2 * succeeded >= sent) ++halfOrMore;
    }
    std::printf("commands: %u, succeeded: %u, failed: %u, new engines: %u, late rules: %u\n", total.sent,
                total.succeeded, total.sent - total.succeeded, reopened, total.lateRules);
    std::printf("periods with at least half the commands succeeded%s: %u of %u judged (%u in all)\n",
                manners ? " once their late answers were over" : "", halfOrMore, judged,
                static_cast<unsigned>(periods.size()));
    std::printf("succeeded with an answer not their own: %u\n", total.wrong);
    if (total.wrong != 0) return 2;
    return halfOrMore == judged ? 0 : 3;
}
