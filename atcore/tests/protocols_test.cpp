/*
 * Exercises the protocols that sit on top of a transport, and the module registration of the
 * library. The dial-up tests follow the port's open count: Open() on the protocol gives up one
 * hold on its parent and Close() takes one back, so the parent's count shows who has the device.
 * The NDIS tests read the real loopback interface, with a missing interface and a cancelled
 * transport as the failing cases. Errors may sit on the protocol or on its parent, and the tests
 * pin down which.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Pty.h"
#include "atcore/ComCoreModule.h"
#include "atcore/DialupProtocol.h"
#include "atcore/NdisProtocol.h"
#include "atcore/NdisTransport.h"
#include "atcore/SerialTransport.h"

using namespace ComCore;

namespace {
bool WriteText(ITransport& t, const char* s) {
    return t.Write(reinterpret_cast<const unsigned char*>(s), static_cast<unsigned>(strlen(s)), 1000);
}

// Some loopback traffic, so that the interface counters move.
void PingLoopback() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);  // discard
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char payload[1000] = {};
    for (int i = 0; i < 20; ++i) sendto(fd, payload, sizeof(payload), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    close(fd);
}
}  // namespace

TEST(DialupProtocol, HandsThePortOverAndTakesItBack) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    auto transport = SerialTransport::CreateInstance(pty.Path(), Pty::Config());
    ASSERT_TRUE(transport->Open());
    DialupProtocol dialup;
    dialup.SetParent(transport);

    // Open() on the protocol releases a hold on the parent instead of adding one, so the count
    // goes from 1 to 0.
    ASSERT_TRUE(dialup.Open());  // the last holder: the device is closed
    EXPECT_EQ(transport->GetOpenCount(), 0);
    EXPECT_FALSE(WriteText(*transport, "AT\r"));
    EXPECT_EQ(transport->GetLastError().GetError(), NotOpen);

    ASSERT_TRUE(dialup.Close());  // reopened with its settings
    EXPECT_EQ(transport->GetOpenCount(), 1);
    EXPECT_TRUE(WriteText(*transport, "AT\r"));
    EXPECT_EQ(pty.Receive(3), "AT\r");

    // Held by someone else too: the device stays open.
    ASSERT_TRUE(transport->Open());
    // Two holds go down to one here, which keeps the device usable. Close() brings the count back
    // to two, hence the two transport closes below.
    ASSERT_TRUE(dialup.Open());
    EXPECT_EQ(transport->GetOpenCount(), 1);
    EXPECT_TRUE(WriteText(*transport, "X"));
    ASSERT_TRUE(dialup.Close());
    transport->Close();
    transport->Close();

    unsigned char b = 0;
    unsigned count = 0;
    // After the hand-over the protocol still offers no data path of its own: both transfers return
    // false without recording an error.
    EXPECT_FALSE(dialup.Write(&b, 1, 0));
    EXPECT_FALSE(dialup.Read(&b, 1, count, 0));
    EXPECT_EQ(dialup.GetLastError().GetError(), NoError);
}

TEST(DialupProtocol, ReopenFailureIsTheParentsError) {
    auto transport = SerialTransport::CreateInstance(L"/nonexistent/ttyUSB9", Pty::Config());
    DialupProtocol dialup;
    EXPECT_FALSE(dialup.Open());  // no parent yet
    dialup.SetParent(transport);
    // Close() tries to reopen the parent even though no Open() succeeded before. The path does not
    // exist, so the failure is recorded on the transport.
    EXPECT_FALSE(dialup.Close());
    EXPECT_EQ(transport->GetLastError().GetError(), OpenFailed);
}

TEST(NdisProtocol, ReportsStateAndGrowingCounters) {
    NdisProtocol ndis;
    ndis.SetParent(NdisTransport::CreateInstance(L"lo"));
    ndis.Initialize(L"lo");
    ASSERT_TRUE(ndis.Open());
    // Starts as the opposite of the expected result, so a call that left it untouched would be
    // noticed.
    NdisConnectedState state = NdisStateDisconnected;
    ASSERT_TRUE(ndis.GetConnectedState(state));
    EXPECT_EQ(state, NdisStateConnected);

    unsigned long long rx1 = 0, tx1 = 0, rx2 = 0, tx2 = 0;
    ASSERT_TRUE(ndis.GetStats(rx1, tx1));
    PingLoopback();
    ASSERT_TRUE(ndis.GetStats(rx2, tx2));
    // PingLoopback() sends 20 datagrams of 1000 bytes, so 20000 is the least growth. Headers and
    // other loopback traffic can only add to it.
    EXPECT_GE(rx2, rx1 + 20000u);
    EXPECT_GE(tx2, tx1 + 20000u);
    ndis.Close();
}

TEST(NdisProtocol, MissingInterfaceIsDisconnectedAndCancelledReadsFail) {
    NdisProtocol missing;
    missing.SetParent(NdisTransport::CreateInstance(L"nosuchif0"));
    NdisConnectedState state = NdisStateConnected;
    // A missing interface counts as an answer, not as a failure: the call returns true and sets
    // the state to disconnected.
    ASSERT_TRUE(missing.GetConnectedState(state));
    EXPECT_EQ(state, NdisStateDisconnected);

    auto transport = NdisTransport::CreateInstance(L"lo");
    NdisProtocol ndis;
    ndis.SetParent(transport);
    transport->CancelIO();
    unsigned long long rx = 5, tx = 5;
    EXPECT_FALSE(ndis.GetStats(rx, tx));
    // GetStats() clears both outputs even when it fails, while GetConnectedState() below leaves
    // its output as it was.
    EXPECT_EQ(rx, 0u);
    EXPECT_EQ(tx, 0u);
    // The protocol reports its own ChannelFailure here, not the Canceled of the transport.
    EXPECT_EQ(ndis.GetLastError().GetError(), ChannelFailure);
    state = NdisStateConnected;
    EXPECT_FALSE(ndis.GetConnectedState(state));
    EXPECT_EQ(state, NdisStateConnected);

    NdisProtocol orphan;
    EXPECT_FALSE(orphan.GetStats(rx, tx));
    EXPECT_EQ(orphan.GetLastError().GetError(), NoError);
}

TEST(ComCoreModule, RegistersWhileTheLibraryIsLoaded) {
    Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    auto find = [&] {
        for (Toolkit::LibModule* m : manager->GetModules())
            if (dynamic_cast<ComCoreModule*>(m)) return m;
        // The cast gives both returns one type, which the lambda's deduced return type requires.
        return static_cast<Toolkit::LibModule*>(nullptr);
    };
    Toolkit::LibModule* loaded = find();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(manager->GetRegistrationCount(loaded), 1);
    DllcomCoreModuleLoad();  // a second load changes nothing
    EXPECT_EQ(manager->GetRegistrationCount(loaded), 1);
    // One unload is enough after two loads, because the repeated load did not raise the count.
    DllcomCoreModuleUnload();
    EXPECT_EQ(find(), nullptr);
    // Also puts the registration back for whatever runs later in this process.
    DllcomCoreModuleLoad();
    EXPECT_NE(find(), nullptr);
}
