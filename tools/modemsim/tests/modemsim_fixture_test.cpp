// The simulated-modem fixture, driven the way a transport drives a port:
// plain open/termios/read/write on the link it publishes.
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

using TestSupport::ModemSim;
using TestSupport::WaitFor;

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor on a simulator link and closes it when destroyed. Bytes that arrive behind a
// marker stay in m_buf for the next read, so a test has to take replies and unsolicited lines in
// the order they come.
class Port {
public:
    explicit Port(const std::string& path) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling one; otherwise the
        // hangup caused by Unplug could reach the test process as SIGHUP.
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (m_fd < 0) return;
        termios t{};
        tcgetattr(m_fd, &t);
        // Raw mode stops the terminal layer from echoing, gathering lines or translating CR and
        // LF, so the exact comparisons below see the simulator's own bytes.
        cfmakeraw(&t);
        cfsetspeed(&t, B115200);
        tcsetattr(m_fd, TCSANOW, &t);
        tcflush(m_fd, TCIOFLUSH);
    }
    ~Port() {
        if (m_fd >= 0) close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // A short write counts as failure; the rest is not sent again.
    bool Write(const std::string& s) { return write(m_fd, s.data(), s.size()) == static_cast<ssize_t>(s.size()); }

    // Reads until `marker` has arrived (or the limit passes); returns all read.
    std::string ReadUntil(const std::string& marker, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // The deadline is fixed once and each pass polls only for what is left of it, so input
        // that trickles in cannot stretch the limit.
        auto end = Clock::now() + limit;
        // The search covers bytes kept from earlier calls, so a marker already buffered returns
        // without polling.
        while (m_buf.find(marker) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{m_fd, POLLIN, 0};
            int r = poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            char buf[512];
            ssize_t n = read(m_fd, buf, sizeof buf);
            if (n <= 0) break;
            m_buf.append(buf, static_cast<size_t>(n));
        }
        size_t at = m_buf.find(marker);
        // The cut falls just behind the marker: for "3\r\n" in "\r\n+CMTI: \"SM\",3\r\n" it is 14
        // + 3 = 17. After a timeout, hangup or read error without the marker, everything buffered
        // is returned, which lets the caller's comparison show what did arrive.
        size_t cut = at == std::string::npos ? m_buf.size() : at + marker.size();
        std::string out = m_buf.substr(0, cut);
        m_buf.erase(0, cut);
        return out;
    }

    std::string Command(const std::string& cmd) {
        Write(cmd + "\r");
        // Only a final OK ends the wait early. A reply that ends in another way is returned when
        // the ten seconds are over.
        return ReadUntil("\r\nOK\r\n");
    }

private:
    int m_fd = -1;
    std::string m_buf;
};

TEST(ModemSimFixture, AnswersIdentityWithEchoOverTheLink) {
    ModemSim sim;
    ASSERT_TRUE(sim.Start());
    struct stat st;
    ASSERT_EQ(0, lstat(sim.Path().c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Searching backward from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(0u, sim.Slave().rfind("/dev/pts/", 0)) << sim.Slave();

    Port port(sim.Path());
    ASSERT_TRUE(port.IsOpen());
    // Three pieces in a row: the echo "AT+CGSN\r", the answer line wrapped in CR LF on both sides,
    // and "\r\nOK\r\n" wrapped the same way.
    EXPECT_EQ("AT+CGSN\r\r\n356938035643809\r\n\r\nOK\r\n", port.Command("AT+CGSN"));
    // The value goes in as JSON text, quotes included, and Get returns it in that form, while the
    // port answers without the quotes.
    ASSERT_TRUE(sim.Set("imei", "\"490154203237518\""));
    EXPECT_EQ("AT+CGSN\r\r\n490154203237518\r\n\r\nOK\r\n", port.Command("AT+CGSN"));
    EXPECT_EQ("\"490154203237518\"", sim.Get("imei"));

    auto cmds = sim.Commands();
    // Only lines written to the port are logged; the Set between them adds no entry.
    ASSERT_EQ(2u, cmds.size());
    EXPECT_EQ("AT+CGSN", cmds[0]);
}

TEST(ModemSimFixture, EchoOffOptionAndScenarioFile) {
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "rules.json",
                           R"([{"match": "^AT\\+CSQ$", "reply": ["+CSQ: 7,99"], "times": 1}])");
    ModemSim::Options o;
    // Without echo a reply starts directly with the CR LF of its first line.
    o.echo = false;
    o.scenario = dir / "rules.json";
    o.linkPath = dir / "ttyMODEM";
    ModemSim sim(o);
    ASSERT_TRUE(sim.Start());
    EXPECT_EQ(dir / "ttyMODEM", sim.Path());

    Port port(sim.Path());
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ("\r\n+CSQ: 7,99\r\n\r\nOK\r\n", port.Command("AT+CSQ"));
    // used once, then the built-in answer
    EXPECT_EQ("\r\n+CSQ: 20,99\r\n\r\nOK\r\n", port.Command("AT+CSQ"));
}

TEST(ModemSimFixture, InjectsUnsolicitedCodesAloneAndInsideAReply) {
    ModemSim sim;
    ASSERT_TRUE(sim.Start());
    Port port(sim.Path());
    ASSERT_TRUE(port.IsOpen());
    EXPECT_NE(std::string::npos, port.Command("AT").find("OK"));  // the port is seen open

    ASSERT_TRUE(sim.InjectUrc({"+CMTI: \"SM\",3"}));
    EXPECT_EQ("\r\n+CMTI: \"SM\",3\r\n", port.ReadUntil("3\r\n"));

    // Status report: code and PDU on consecutive lines, no blank line between.
    ASSERT_TRUE(sim.InjectUrc({"+CDS: 6", "0006"}));
    EXPECT_EQ("\r\n+CDS: 6\r\n0006\r\n", port.ReadUntil("0006\r\n"));

    ASSERT_TRUE(sim.AddRules(R"([{"match": "^AT\\+CLIST$", "reply": ["+CLIST: 1", "+CLIST: 2"]}])"));
    // With two reply lines and a count of 1, RING has to land between them.
    ASSERT_TRUE(sim.InjectInReply("CLIST", 1, {"RING"}));
    std::string reply = port.Command("AT+CLIST");
    size_t first = reply.find("+CLIST: 1"), ring = reply.find("RING"), second = reply.find("+CLIST: 2");
    // Checked first because npos is the largest size_t: a missing RING would otherwise satisfy the
    // first comparison.
    ASSERT_NE(std::string::npos, ring) << reply;
    EXPECT_LT(first, ring);
    EXPECT_LT(ring, second);

    // Bytes pass unchanged both ways.
    ASSERT_TRUE(sim.InjectUrc({"+CUSD: 0,\"caf\xc3\xa9\",15"}));
    EXPECT_EQ("\r\n+CUSD: 0,\"caf\xc3\xa9\",15\r\n", port.ReadUntil("15\r\n"));
}

TEST(ModemSimFixture, UnplugHangsUpTheSlaveAndReplugGivesANewPort) {
    ModemSim sim;
    ASSERT_TRUE(sim.Start());
    {
        // The old port stays open across Unplug to observe the hangup, and is closed at the end of
        // this block, before Replug.
        Port port(sim.Path());
        ASSERT_TRUE(port.IsOpen());
        EXPECT_NE(std::string::npos, port.Command("AT").find("OK"));
        ASSERT_TRUE(sim.Unplug());

        pollfd p{port.Fd(), POLLIN, 0};
        ASSERT_EQ(1, poll(&p, 1, 10000));
        // poll reports POLLHUP and POLLERR even though only POLLIN was requested.
        EXPECT_TRUE(p.revents & (POLLHUP | POLLERR | POLLIN)) << p.revents;
        char c;
        ssize_t n = read(port.Fd(), &c, 1);
        // A hung-up terminal may read as end of file or as EIO, so both are accepted.
        EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;
        struct stat st;
        EXPECT_NE(0, lstat(sim.Path().c_str(), &st));
        // A second Unplug with no Replug between has nothing to remove and returns false.
        EXPECT_FALSE(sim.Unplug());
    }
    ASSERT_TRUE(sim.Replug());
    Port again(sim.Path());
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ("AT\r\r\nOK\r\n", again.Command("AT"));
}

TEST(ModemSimFixture, SilentModemSaysNothingUntilResumed) {
    ModemSim sim;
    ASSERT_TRUE(sim.Start());
    Port port(sim.Path());
    ASSERT_TRUE(port.IsOpen());
    ASSERT_TRUE(sim.SetSilent(true));
    // Written directly, since Command would wait out its whole limit for an OK that never comes.
    port.Write("AT+CGMI\r");
    // Once the simulator has taken the line, it has already chosen silence.
    ASSERT_TRUE(WaitFor([&] {
        auto c = sim.Commands();
        return std::find(c.begin(), c.end(), "AT+CGMI") != c.end();
    }));
    ASSERT_TRUE(sim.SetSilent(false));
    // The expected text begins with this command's own echo, so it also proves that AT+CGMI left
    // neither echo nor late answer behind.
    EXPECT_EQ("AT+CGMM\r\r\nUM3G\r\n\r\nOK\r\n", port.Command("AT+CGMM"));
}

TEST(ModemSimFixture, DeliveredSmsIsAnnouncedAndStored) {
    ModemSim sim;
    ASSERT_TRUE(sim.Start());
    Port port(sim.Path());
    ASSERT_TRUE(port.IsOpen());
    // Text mode makes AT+CMGR return the sender and body readably instead of as a PDU.
    EXPECT_NE(std::string::npos, port.Command("AT+CMGF=1").find("OK"));
    // The returned storage index, 1, is the one the announcement carries and AT+CMGR reads.
    EXPECT_EQ(1, sim.DeliverSms("+33611223344", "Hello"));
    EXPECT_EQ("\r\n+CMTI: \"SM\",1\r\n", port.ReadUntil(",1\r\n"));
    std::string reply = port.Command("AT+CMGR=1");
    EXPECT_NE(std::string::npos, reply.find("+CMGR: \"REC UNREAD\",\"+33611223344\",,")) << reply;
    EXPECT_NE(std::string::npos, reply.find("\r\nHello\r\n")) << reply;
}

TEST(ModemSimFixture, SecondPortSharesTheModemAndGoesWithUnplug) {
    ModemSim::Options o;
    o.secondPort = true;
    o.echo = false;
    ModemSim sim(o);
    ASSERT_TRUE(sim.Start());
    ASSERT_FALSE(sim.Path2().empty());
    EXPECT_NE(sim.Slave(), sim.Slave2());
    EXPECT_EQ(0u, sim.Slave2().rfind("/dev/pts/", 0)) << sim.Slave2();
    {
        Port at(sim.Path()), second(sim.Path2());
        ASSERT_TRUE(at.IsOpen());
        ASSERT_TRUE(second.IsOpen());
        EXPECT_EQ("\r\nOK\r\n", second.Command("AT+CMGF=1"));
        // The mode set through the second port is read back through the first, so both share one
        // modem state, while the command logs below stay separate for each port.
        EXPECT_EQ("\r\n+CMGF: 1\r\n\r\nOK\r\n", at.Command("AT+CMGF?"));
        EXPECT_EQ(std::vector<std::string>{"AT+CMGF=1"}, sim.CommandsOn(2));
        EXPECT_EQ(std::vector<std::string>{"AT+CMGF?"}, sim.CommandsOn(1));
        ASSERT_TRUE(sim.InjectUrcOn(2, {"+CREG: 5"}));
        EXPECT_EQ("\r\n+CREG: 5\r\n", second.ReadUntil("5\r\n"));

        ASSERT_TRUE(sim.Unplug());
        struct stat st;
        EXPECT_NE(0, lstat(sim.Path2().c_str(), &st));
        pollfd p{second.Fd(), POLLIN, 0};
        // One Unplug hangs up both ports; the wait is bounded so that a missed hangup fails
        // instead of blocking.
        ASSERT_EQ(1, poll(&p, 1, 10000));
    }
    ASSERT_TRUE(sim.Replug());
    EXPECT_FALSE(sim.Slave2().empty());
    Port again(sim.Path2());
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ("\r\nUM3G\r\n\r\nOK\r\n", again.Command("AT+CGMM"));
}

TEST(ModemSimFixture, NoSecondPortByDefault) {
    ModemSim sim;
    ASSERT_TRUE(sim.Start());
    EXPECT_EQ("", sim.Path2());
    EXPECT_EQ("", sim.Slave2());
    EXPECT_FALSE(sim.InjectUrcOn(2, {"RING"}));
}

TEST(ModemSimFixture, DestructorReapsTheProcessAndRemovesTheLink) {
    pid_t pid;
    // Copied out of the block because they are checked after the simulator object is gone.
    std::string link, control;
    {
        ModemSim sim;
        ASSERT_TRUE(sim.Start());
        pid = sim.Pid();
        link = sim.Path();
        control = sim.ControlPath();
        ASSERT_GT(pid, 0);
        Port port(sim.Path());   // still open when the simulator goes
        ASSERT_TRUE(port.IsOpen());
    }
    // Cleared so that an ECHILD left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));   // already reaped: no zombie
    EXPECT_EQ(ECHILD, errno);
    struct stat st;
    EXPECT_NE(0, lstat(link.c_str(), &st));
    EXPECT_NE(0, lstat(control.c_str(), &st));
}

TEST(ModemSimFixture, StartFailsCleanlyOnABadScenario) {
    TestSupport::TempDir dir;
    // This rule has no "match", unlike the working rules above.
    TestSupport::WriteFile(dir / "bad.json", "[{\"reply\": []}]");
    ModemSim::Options o;
    o.scenario = dir / "bad.json";
    ModemSim sim(o);
    EXPECT_FALSE(sim.Start());
    // After a failed Start there is no process id, and Control gives back an empty answer.
    EXPECT_EQ(-1, sim.Pid());
    EXPECT_EQ("", sim.Control("{\"op\":\"commands\"}"));
}

}  // namespace
