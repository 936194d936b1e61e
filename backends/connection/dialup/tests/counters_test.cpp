/*
 * Checks how InterfaceCounters picks one interface's received and sent byte counts out of a table
 * in the layout of /proc/net/dev. The first test hands a fixed table straight to Parse, the second
 * goes through Read and a file that is rewritten between calls, and the third covers how StatFile
 * chooses the path. In the first two, a failed lookup must also zero both outputs.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "dialup/InterfaceCounters.h"
#include "testsupport/TestEnv.h"

using Connection::Dialup::InterfaceCounters;

namespace {

// Received bytes are the first number after the colon and sent bytes the ninth, so the ppp0 row
// gives 900 and 800. The ppp10 row stands before ppp1, so a match on a mere prefix would pick the
// wrong one.
const char* const kTable =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier "
    "compressed\n"
    "    lo:  1653865    1547    0    0    0     0          0         0  1653865    1547    0    0    0     0       0 0\n"
    "  ppp0: 900 9 0 0 0 0 0 0 800 8 0 0 0 0 0 0\n"
    " ppp10: 5 1 0 0 0 0 0 0 6 1 0 0 0 0 0 0\n"
    "  ppp1:18446744073709551615 2 0 0 0 0 0 0 12345678901 3 0 0 0 0 0 0\n"
    "  eth0: 1 2 3\n"
    "  ppp3: 18446744073709551616 2 0 0 0 0 0 0 7 3 0 0 0 0 0 0\n"
    "  ppp4: 5 1 0 x 0 0 0 0 6 1 0 0 0 0 0 0\n"
    "  ppp5:\t7 1 0 0 0 0 0 0\t8 1 0 0 0 0 0 0";

TEST(InterfaceCountersTest, CountersOfTheNamedInterface) {
    struct Case {
        const char* name;
        bool found;
        uint64_t received, sent;
    };
    const Case cases[] = {
        {"ppp0", true, 900, 800},
        {"ppp1", true, 18446744073709551615ull, 12345678901ull},   // no blank after the colon
        {"ppp10", true, 5, 6},
        {"ppp", false, 0, 0},
        {"ppp2", false, 0, 0},
        {"eth0", false, 0, 0},   // a short line is no reading
        {"ppp3", false, 0, 0},   // past 64 bits
        {"ppp4", false, 0, 0},   // not a number
        {"ppp5", true, 7, 8},    // tabs, and no line end at the end of the table
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Nonzero at the start, so the rows with found false prove that Parse clears the outputs
        // rather than leaving them alone.
        uint64_t rx = 7, tx = 7;
        EXPECT_EQ(c.found, InterfaceCounters::Parse(kTable, c.name, rx, tx)) << c.name;
        EXPECT_EQ(c.received, rx) << c.name;
        EXPECT_EQ(c.sent, tx) << c.name;
    }
}

TEST(InterfaceCountersTest, ReadsTheFileEachTime) {
    TestSupport::TempDir dir;
    const std::string path = dir / "dev";
    InterfaceCounters counters(path);
    uint64_t rx = 1, tx = 1;
    EXPECT_FALSE(counters.Read("ppp0", rx, tx));   // no file
    EXPECT_EQ(0u, rx);
    EXPECT_EQ(0u, tx);
    TestSupport::WriteFile(path, kTable);
    EXPECT_TRUE(counters.Read("ppp0", rx, tx));
    EXPECT_EQ(900u, rx);
    // The same object must now give 1000 where it gave 900, so nothing from the earlier read may
    // be kept.
    TestSupport::WriteFile(path, "  ppp0: 1000 9 0 0 0 0 0 0 2000 8 0 0 0 0 0 0\n");
    EXPECT_TRUE(counters.Read("ppp0", rx, tx));
    EXPECT_EQ(1000u, rx);
    EXPECT_EQ(2000u, tx);
}

TEST(InterfaceCountersTest, TheTableIsTheKernelsUnlessTheSeamIsSet) {
    // A value inherited from the environment of the test run would otherwise decide the first
    // check.
    unsetenv("MOBILEDASH_NET_DEV");
    EXPECT_EQ("/proc/net/dev", InterfaceCounters::StatFile());
    setenv("MOBILEDASH_NET_DEV", "/tmp/counters", 1);
    EXPECT_EQ("/tmp/counters", InterfaceCounters::StatFile());
    unsetenv("MOBILEDASH_NET_DEV");
}

}  // namespace
