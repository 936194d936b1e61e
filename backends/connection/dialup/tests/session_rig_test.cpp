// The dial-up session against the real wvdial and the simulated modem, in the
// dial rig (see TestSupport::DialRig): every run happens in a forked child
// with private namespaces, which writes what it saw to a file the test reads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialup/InterfaceCounters.h"
#include "dialup/WvdialSession.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/DialRig.h"
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"
#include "toolkit/UTF8.h"

using Connection::ConnectionStatus;
using Connection::Dialup::DialSettings;
using Connection::Dialup::InterfaceCounters;
using Connection::Dialup::WvdialProcess;
using Connection::Dialup::WvdialSession;
using TestSupport::DialRig;

namespace {

// Puts commas between the values, so {0, 1, 9} becomes "0,1,9" and an empty vector an empty
// string. The child writes its lists this way and the parent reads them back with Split.
std::string Join(const std::vector<int>& values) {
    std::string out;
    for (int v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

// The reverse of Join: an empty string gives an empty vector, as getline finds nothing to read.
// atoi turns an item that is no number into 0, so a damaged list would look like one with status 0
// in it.
std::vector<int> Split(const std::string& text) {
    std::vector<int> out;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoi(item.c_str()));
    return out;
}

// Sends UDP packets out of the interface `device` to `to`.
void SendOut(const char* device, const char* to, unsigned packets, size_t size) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    // Binding sends the packets out of this interface whatever the routing table says. If it fails
    // nothing is sent, since the packets could then leave by another link and spoil the comparison
    // of counters.
    if (setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, device, strlen(device)) == 0) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(9);
        inet_pton(AF_INET, to, &addr.sin_addr);
        const std::string payload(size, 'y');
        // Results of sendto are not looked at; the caller judges by the interface's counters
        // instead.
        for (unsigned i = 0; i < packets; ++i)
            sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    close(s);
}

// What a run in the rig saw.
struct Outcome {
    // Stays -1 when the child wrote no result, which is none of the statuses the tests expect.
    int run = -1;
    std::vector<int> statuses;   // repeats of the same status collapsed
    std::vector<int> signals;
    std::string interface;
    // In each pair index 0 is received and index 1 sent bytes. before and after belong to the
    // session's own link, decoy to the other link that holds the name ppp0.
    unsigned long long before[2] = {0, 0}, after[2] = {0, 0}, decoy[2] = {0, 0};
    // True until the child says otherwise, so a missing result fails the tests that expect the
    // file to be gone.
    bool fileLeft = true;
    std::string output;          // wvdial's lines, for failure messages
};

// Starts a modem simulator for each test and offers Dial, which runs one session in the rig and
// brings back an Outcome. The tests differ in the settings, the rig's options and what ends the
// session: Cancel from a second thread, a listener's return value, an action of the test's own, or
// a failure.
class DialRigTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(DialRig::Available(&why)) << why;
        TestSupport::WriteFile(m_dir / "state.json", "{\"ppp_peer\": true, \"apns\": [\"internet\"]}");
        TestSupport::ModemSim::Options o;
        o.state = m_dir / "state.json";
        m_sim.reset(new TestSupport::ModemSim(o));
        ASSERT_TRUE(m_sim->Start());
    }

    // Settings that connect: the APN is the one listed in the simulator's state file. Tests alter
    // their copy to make one thing go wrong.
    DialSettings Settings() const {
        DialSettings s;
        s.modem = m_sim->Path();
        s.context = 1;
        s.apn = "internet";
        s.dialNumber = "*99***1#";
        return s;
    }

    // Runs one session in the rig. `cancelAt`: the status after which another
    // thread disconnects (-1: never); on the connected status it first reads
    // the counters, sends traffic through the link and waits for them to grow.
    Outcome Dial(const DialSettings& settings, const DialRig::Options& options, int cancelAt = -1,
                 const WvdialProcess::Limits& limits = WvdialProcess::Limits(),
                 const std::function<void()>& instead = nullptr) {
        // Apart from the exit code, this file is the way back from the child: the `out` filled
        // inside the lambda lives in another process, and its changes are not seen here. When
        // `instead` is given, the second thread runs it in place of both the counter traffic and
        // Cancel.
        const std::string result = m_dir / "result";
        const std::string confDir = m_dir / "data";
        const int rc = m_rig.Run(
            [&]() -> int {
                // Another PPP link that is not ours, with traffic of its own.
                if (cancelAt == Connection::StatusConnected && !instead &&
                    std::system("ip link add ppp0 type veth peer name ppp0peer && ip link set ppp0 up && "
                                "ip link set ppp0peer up && ip addr add 10.99.0.1/24 dev ppp0 && "
                                "ip neigh add 10.99.0.2 lladdr 02:00:00:00:99:02 dev ppp0") != 0)
                    return 3;
                // Reads ppp0 from the interface table directly, because the session's GetStats
                // covers its own link and not this one.
                InterfaceCounters kernel;
                TestSupport::ScopedCaptureLogger log;
                WvdialSession session(Toolkit::UTF8::ToUNICODE(confDir), limits);
                // Guards statuses while report fills it. The list is written to the file without
                // the lock, after Run has returned and the second thread is joined.
                std::mutex lock;
                std::vector<int> statuses;
                // Set by report and polled by the second thread, hence atomic: a plain bool would
                // be a data race.
                std::atomic<bool> reached{false};
                bool listenerStopped = false;
                auto report = [&](ConnectionStatus s) {
                    std::lock_guard<std::mutex> guard(lock);
                    // A repeat is dropped only when it directly follows its like: 4, 4, 5 is kept
                    // as 4, 5, but 4, 5, 4 stays whole.
                    if (statuses.empty() || statuses.back() != static_cast<int>(s)) statuses.push_back(s);
                    if (static_cast<int>(s) == cancelAt) reached = true;
                    // A listener that sets the cancel flag itself, as the module lets it.
                    if (static_cast<int>(s) == m_listenerStopsAt) listenerStopped = true;
                    // Returning true asks the session to stop. listenerStopped is never reset, so
                    // each later report asks again.
                    return session.IsCanceled() || listenerStopped;
                };
                Outcome out;
                // Run blocks until the session is over, so whatever ends it from outside needs a
                // thread of its own.
                std::thread canceller([&] {
                    if (cancelAt < 0) return;
                    // If the status never comes, this thread gives up after 60 seconds without
                    // cancelling, and Run has to end by itself. The join below waits for the same
                    // 60 seconds when a run fails before reaching the status.
                    if (!TestSupport::WaitFor([&] { return reached.load(); }, std::chrono::seconds(60))) return;
                    if (cancelAt == Connection::StatusConnected && !instead) {
                        uint64_t rx = 0, tx = 0;
                        session.GetStats(rx, tx);
                        out.before[0] = rx, out.before[1] = tx;
                        DialRig::SendThrough(session.GetInterface(), 20, 400);
                        SendOut("ppp0", "10.99.0.2", 5, 1000);   // the other link's own traffic
                        // Both directions must have grown past the first reading. rx and tx keep
                        // the last sample when the wait runs out too, so a link without traffic
                        // shows up as a failed comparison in the test.
                        TestSupport::WaitFor([&] {
                            session.GetStats(rx, tx);
                            return rx > out.before[0] && tx > out.before[1];
                        });
                        out.after[0] = rx, out.after[1] = tx;
                        // Its own 5,000 bytes, told apart from address requests,
                        // which both links send alike (308 and 308 seen).
                        TestSupport::WaitFor([&] {
                            kernel.Read("ppp0", rx, tx);
                            return tx >= 5 * 1000;
                        });
                        out.decoy[0] = rx, out.decoy[1] = tx;
                    }
                    if (instead)
                        instead();
                    else
                        session.Cancel();
                });
                out.run = session.Run(settings, report);
                // Joined before the results are written, since the second thread fills before,
                // after and decoy. Destroying a thread that is still joinable would end the
                // process.
                canceller.join();
                std::ofstream f(result);
                f << "run=" << out.run << "\n"
                  << "statuses=" << Join(statuses) << "\n"
                  << "signals=" << Join(session.GetProcess().GetSignalsSent()) << "\n"
                  << "interface=" << session.GetInterface() << "\n"
                  << "before=" << out.before[0] << "," << out.before[1] << "\n"
                  << "after=" << out.after[0] << "," << out.after[1] << "\n"
                  << "decoy=" << out.decoy[0] << "," << out.decoy[1] << "\n"
                  << "fileLeft=" << (access((confDir + "/.wvdial_tq.conf").c_str(), F_OK) == 0) << "\n";
                std::string logged = Toolkit::UTF8::ToUTF8(log->Text());
                // The parent reads the file line by line, so a line break inside the log would cut
                // the text short.
                std::replace(logged.begin(), logged.end(), '\n', '|');
                f << "log=" << logged << "\n";
                return 0;
            },
            WithModemLines(options));
        Outcome out;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a method that returns a value.
        // The defaults of Outcome then stand for whatever the child did not write.
        EXPECT_EQ(0, rc) << "the rig's child failed";
        std::ifstream f(result);
        for (std::string line; std::getline(f, line);) {
            // Cuts at the first '=', so the value may hold more of them: log=a=b gives the key log
            // and the value a=b.
            const size_t eq = line.find('=');
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "run") out.run = std::atoi(value.c_str());
            if (key == "statuses") out.statuses = Split(value);
            if (key == "signals") out.signals = Split(value);
            if (key == "interface") out.interface = value;
            if (key == "fileLeft") out.fileLeft = value == "1";
            if (key == "log") out.output = value;
            unsigned long long* pair = key == "before" ? out.before : key == "after" ? out.after
                                       : key == "decoy"  ? out.decoy : nullptr;
            if (pair) std::sscanf(value.c_str(), "%llu,%llu", &pair[0], &pair[1]);
        }
        return out;
    }

    // wvdial reads the simulated modem's carrier, which falls when it drops DTR.
    DialRig::Options WithModemLines(DialRig::Options options) const {
        options.modemControl = m_sim->ControlPath();
        return options;
    }

    TestSupport::TempDir m_dir{"mddialup"};
    // The child works with the value this had when Dial was called, so a test sets it beforehand.
    // -1 equals no status and switches it off.
    int m_listenerStopsAt = -1;
    DialRig m_rig;
    std::unique_ptr<TestSupport::ModemSim> m_sim;
};

TEST_F(DialRigTest, ConnectsCountsTheLinksOwnInterfaceAndHangsUp) {
    const Outcome out = Dial(Settings(), DialRig::Options(), Connection::StatusConnected);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), out.statuses) << out.output;
    EXPECT_EQ(Connection::StatusDisconnected, out.run);
    // ppp0 was taken by another link: this one is ppp1, and its counters are read.
    EXPECT_EQ("ppp1", out.interface);
    EXPECT_GT(out.after[0], out.before[0]);
    EXPECT_GT(out.after[1], out.before[1]);
    EXPECT_GT(out.decoy[1], 0u);   // the other link had traffic of its own...
    EXPECT_NE(out.decoy[1], out.after[1]);   // ...which is not what was read
    // Hang up first, then stop; never killed.
    EXPECT_EQ((std::vector<int>{SIGINT, SIGTERM}), out.signals);
    EXPECT_FALSE(out.fileLeft);
    // wvdial really dialled the modem with our file.
    const std::vector<std::string> commands = m_sim->Commands();
    const std::vector<std::string> expected = {"ATZ", "ATQ0 V1 E1 S0=0 &C1 &D2", "AT+CGDCONT=1,\"IP\",\"internet\"",
                                               "ATDT*99***1#"};
    // Keeps the copy of the first four commands within the list; others may follow them.
    ASSERT_GE(commands.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(commands.begin(), commands.begin() + expected.size()));
}

// A modem that waits for the host to open PPP after CONNECT, as many do:
// pppd starts at once, not after wvdial's wait for a login prompt (30 s).
TEST_F(DialRigTest, AModemWaitingForTheHostsPppIsConnectedWithinSeconds) {
    ASSERT_TRUE(m_sim->Set("ppp_peer", "false"));
    // The limit checked at the end must stay below wvdial's 30 seconds, or a run that sat through
    // the prompt wait would pass as well.
    const auto start = std::chrono::steady_clock::now();
    const Outcome out = Dial(Settings(), DialRig::Options(), Connection::StatusConnected);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), out.statuses) << out.output;
    // Seconds on a loaded machine, traffic and hang-up included.
    EXPECT_LT(seconds, 20.0) << out.output;
}

TEST_F(DialRigTest, AListenerStoppingTheConnectionEndsIt) {
    m_listenerStopsAt = Connection::StatusConnected;
    // cancelAt is left at -1, so the second thread returns at once and only the listener's answer
    // ends the run.
    const Outcome out = Dial(Settings(), DialRig::Options());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), out.statuses) << out.output;
    EXPECT_EQ((std::vector<int>{SIGTERM}), out.signals);   // no Cancel(): stopped, not hung up first
    EXPECT_FALSE(out.fileLeft);
}

TEST_F(DialRigTest, NetworkDroppingTheCallIsTerminatedByPeer) {
    TestSupport::ModemSim& sim = *m_sim;
    // The hang-up comes from the simulator and not from Cancel, so the session has to notice the
    // end of the call by itself.
    const Outcome out = Dial(Settings(), DialRig::Options(), Connection::StatusConnected, WvdialProcess::Limits(),
                             [&sim] { sim.Control("{\"op\": \"hangup\"}"); });
    ASSERT_GE(out.statuses.size(), 3u);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), std::vector<int>(out.statuses.begin(), out.statuses.begin() + 5));
    EXPECT_EQ((std::vector<int>{13, 6}), std::vector<int>(out.statuses.end() - 2, out.statuses.end())) << out.output;
    EXPECT_FALSE(out.fileLeft);
}

TEST_F(DialRigTest, ModemAnsweringNoCarrierIsADiallingError) {
    ASSERT_TRUE(m_sim->Set("reg", "0"));   // no network: the dial gets NO CARRIER
    const Outcome out = Dial(Settings(), DialRig::Options());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 10, 6}), out.statuses) << out.output;
    EXPECT_FALSE(out.fileLeft);
}

TEST_F(DialRigTest, AnApnTheNetworkDoesNotServeIsADiallingError) {
    DialSettings s = Settings();
    s.apn = "other.example";
    const Outcome out = Dial(s, DialRig::Options());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 10, 6}), out.statuses) << out.output;
    const std::vector<std::string> commands = m_sim->Commands();
    EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "AT+CGDCONT=1,\"IP\",\"other.example\""));
}

TEST_F(DialRigTest, RefusedLoginIsAnAuthenticationErrorNeverConnected) {
    DialSettings s = Settings();
    s.user = "someone";
    s.password = "wrong";
    DialRig::Options o;
    o.pppd = DialRig::Pppd::AuthFail;
    const Outcome out = Dial(s, o);
    ASSERT_GE(out.statuses.size(), 3u);
    EXPECT_EQ(std::find(out.statuses.begin(), out.statuses.end(), 4), out.statuses.end());   // never connected
    EXPECT_EQ((std::vector<int>{11, 6}), std::vector<int>(out.statuses.end() - 2, out.statuses.end())) << out.output;
    // Status 3 must be there: the call went through and negotiation began, so the refusal came
    // from the login and not from the dial.
    EXPECT_NE(std::find(out.statuses.begin(), out.statuses.end(), 3), out.statuses.end());
    EXPECT_FALSE(out.fileLeft);
}

TEST_F(DialRigTest, MissingWvdialIsAnInitialisationError) {
    DialRig::Options o;
    o.hideWvdial = true;
    const Outcome out = Dial(Settings(), o);
    EXPECT_EQ(Connection::StatusModemInitError, out.run);
    // 9 stands alone: a run that could not start wvdial reports neither the start nor a
    // disconnection.
    EXPECT_EQ((std::vector<int>{9}), out.statuses) << out.output;
    EXPECT_FALSE(out.fileLeft);
    EXPECT_TRUE(m_sim->Commands().empty());
}

TEST_F(DialRigTest, AChildDeafToHangUpAndStopIsKilledBeforeDisconnected) {
    const std::string fake = m_dir / "deaf-wvdial";
    // This script takes wvdial's place. It ignores SIGINT and SIGTERM and prints one line that
    // gives status 1, the status at which the session is cancelled.
    TestSupport::WriteFile(fake,
                           "#!/bin/sh\ntrap '' INT TERM\necho '--> Initializing modem.' >&2\n"
                           "while :; do sleep 0.1; done\n");
    chmod(fake.c_str(), 0755);
    DialRig::Options o;
    o.wvdial = fake;
    WvdialProcess::Limits limits;
    // Short limits keep the test quick: SIGTERM follows SIGINT after 300 ms and SIGKILL, which a
    // process cannot ignore, after 300 ms more.
    limits.hangUpMs = 300;
    limits.terminateMs = 300;
    const Outcome out = Dial(Settings(), o, Connection::StatusModemInitializing, limits);
    EXPECT_EQ((std::vector<int>{SIGINT, SIGTERM, SIGKILL}), out.signals);
    EXPECT_EQ((std::vector<int>{0, 1, 5, 6}), out.statuses) << out.output;
    EXPECT_FALSE(out.fileLeft);
}

// Needs no rig, because the settings must be refused before a process is started. The simulator is
// there to show that no command reached the modem.
TEST(DialupSessionTest, ApnWithALineBreakIsRefusedBeforeAnythingRuns) {
    TestSupport::ModemSim sim;
    ASSERT_TRUE(sim.Start());
    TestSupport::TempDir dir{"mddialup"};
    TestSupport::ScopedCaptureLogger log;
    WvdialSession session(Toolkit::UTF8::ToUNICODE(dir.Path()));
    DialSettings s;
    s.modem = sim.Path();
    s.context = 1;
    // Written into a configuration file as it stands, this value would end its own line and add a
    // second setting that names another pppd.
    s.apn = "internet\"\nPPPD Path = /tmp/evil";
    s.dialNumber = "*99***1#";
    std::vector<int> statuses;
    const ConnectionStatus run = session.Run(s, [&](ConnectionStatus st) {
        statuses.push_back(st);
        return false;
    });
    EXPECT_EQ(Connection::StatusModemInitError, run);
    EXPECT_EQ((std::vector<int>{9}), statuses);
    EXPECT_EQ(0, session.GetProcess().GetPid());
    EXPECT_NE(0, access((dir / ".wvdial_tq.conf").c_str(), F_OK));
    EXPECT_TRUE(sim.Commands().empty());
    EXPECT_TRUE(log->Has(L"APN"));
}

}  // namespace
