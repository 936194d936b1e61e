/*
 * Pins down how wvdial's text output becomes connection statuses and how the command line for
 * wvdial is built. ReadInput judges one whole line; Feed takes raw bytes, assembles lines across
 * calls, adds the statuses it finds to the caller's vector and keeps the lines and the interface
 * name in the object. The process test starts nothing: it compares argument lists and asks whether
 * sudo is present.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "dialup/WvdialOutput.h"
#include "dialup/WvdialProcess.h"

using Connection::ConnectionStatus;
using Connection::Dialup::WvdialOutput;

namespace {

struct LineCase {
    const char* line;
    int status;   // -1: reports nothing
};

TEST(WvdialOutputTest, LinesGiveTheirStatusFirstMatchInOrder) {
    // A line can fit more than one rule: a dead PPP daemon gives 13 after a modem hang-up but 11
    // after an authentication error. Reordering the rules behind ReadInput can therefore change
    // results although no phrase has changed.
    const LineCase cases[] = {
        {"--> Initializing modem.", 1},
        {"--> Modem initialized.", 2},
        {"CONNECT 7200000", 3},
        {"--> Modem initialized. CONNECT", 2},                 // table order, not position
        {"--> Pid of pppd: 4242", -1},                          // pppd started, nothing negotiated yet
        {"--> Using interface ppp0", -1},
        {"--> local  IP address 10.64.64.64", 4},               // the link is up
        {"--> remote IP address 10.64.64.65", -1},
        {"--> Disconnecting at Mon Dec 14 11:36:50 2026", 5},
        {"--> Bad init string.", 9},
        {"--> Modem not responding.", 9},
        {"LCP terminated by peer", 13},
        {"--> The PPP daemon has died: A modem hung up the phone (exit code = 16)", 13},
        {"--> The PPP daemon has died: Authentication error.", 11},
        {"PAP authentication failed", 11},
        {"--> Authentication (CHAP) failed", 11},
        {"NO CARRIER", 10},
        {"--> Connect time 0.1 minutes.", -1},                  // not the modem's CONNECT
        {"--> Carrier detected.  Waiting for prompt.", -1},
    };
    for (const LineCase& c : cases) {
        ConnectionStatus status = Connection::StatusError;
        const bool found = WvdialOutput::ReadInput(c.line, status);
        EXPECT_EQ(c.status >= 0, found) << c.line;
        // For a line that reports nothing only the return value is checked; what status holds then
        // is left open.
        if (found && c.status >= 0) {
            EXPECT_EQ(static_cast<ConnectionStatus>(c.status), status) << c.line;
        }
    }
}

TEST(WvdialOutputTest, LinesArriveInPiecesAndEndOnCrOrLf) {
    WvdialOutput out;
    std::vector<ConnectionStatus> got;
    out.Feed("--> Initial", 11, got);
    EXPECT_TRUE(got.empty());   // no line end yet
    // These 27 bytes finish the first line, end it and begin a second, so one call both completes
    // a line and leaves a remainder for the next.
    out.Feed("izing modem.\r\n--> Modem ini", 27, got);
    ASSERT_EQ(1u, got.size());  // CR LF handles the line once
    EXPECT_EQ(Connection::StatusModemInitializing, got[0]);
    // Three line ends follow the text, yet GetLines holds two entries afterwards: empty lines are
    // neither stored nor reported.
    out.Feed("tialized.\n\n\r", 12, got);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(Connection::StatusDialing, got[1]);
    ASSERT_EQ(2u, out.GetLines().size());
    EXPECT_EQ("--> Modem initialized.", out.GetLines()[1]);
}

TEST(WvdialOutputTest, CharactersOutsideBlankToBraceNeverReachTheLine) {
    WvdialOutput out;
    std::vector<ConnectionStatus> got;
    // The literal is split because a hex escape takes in the hex digits after it: in "\x01CT" the
    // C would join the escape. Of the 14 bytes, the seven letters of CONNECT and the line end
    // count; '~' lies just past '}' and is dropped like the control and UTF-8 bytes.
    const std::string bytes = std::string("~CON\x7f" "NE\x01" "CT\xc3\xa9~\n", 14);
    out.Feed(bytes.data(), bytes.size(), got);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(Connection::StatusNegotiating, got[0]);
    EXPECT_EQ("CONNECT", out.GetLines()[0]);
}

TEST(WvdialOutputTest, TheInterfaceIsTheOneNamedForThisLink) {
    WvdialOutput out;
    std::vector<ConnectionStatus> got;
    EXPECT_EQ("", out.GetInterface());
    const std::string text = "--> Using interface ppp1\n";
    out.Feed(text.data(), text.size(), got);
    EXPECT_EQ("ppp1", out.GetInterface());
    // A name an interface cannot have is not taken.
    const std::string junk = "--> Using interface ../../etc/passwd-and-more\n";
    out.Feed(junk.data(), junk.size(), got);
    EXPECT_EQ("ppp1", out.GetInterface());
}

}  // namespace

namespace {

TEST(WvdialProcessTest, WvdialRunsThroughSudoOnlyWhenSudoIsInstalled) {
    using Connection::Dialup::WvdialProcess;
    // The first element is the path of the program and the second its name as argv[0]; the
    // arguments follow from the third on.
    EXPECT_EQ((std::vector<std::string>{"/usr/bin/sudo", "sudo", "wvdial", "--config", "/home/u/.wvdial_tq.conf"}),
              WvdialProcess::Command(true, "/home/u/.wvdial_tq.conf"));
    // A path with blanks stays one argument: no shell sees it.
    EXPECT_EQ((std::vector<std::string>{"/usr/bin/wvdial", "wvdial", "--config", "/home/a b/.wvdial_tq.conf"}),
              WvdialProcess::Command(false, "/home/a b/.wvdial_tq.conf"));
    // The expected value is taken from the machine itself, so the check holds with or without sudo
    // installed.
    EXPECT_EQ(access("/usr/bin/sudo", F_OK) == 0, WvdialProcess().IsSudoPresent());
}

}  // namespace
