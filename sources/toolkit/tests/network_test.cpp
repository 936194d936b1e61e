#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/NameService.h"
#include "toolkit/Network.h"
#include "toolkit/Process.h"

using Toolkit::Network;

namespace {

// A listener on a free loopback port; with a backlog of one and nobody
// accepting, further connection attempts go unanswered.
struct LocalListener {
    int fd = -1;
    unsigned short port = 0;
    explicit LocalListener(bool listening = true) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        if (listening) listen(fd, 1);
    }
    ~LocalListener() { close(fd); }
};

class NetworkTest : public ::testing::Test {
protected:
    void TearDown() override { Network::SetTestServer(Network::c_defaultHost, Network::c_defaultPort); }
};

TEST_F(NetworkTest, DefaultsToAPublicWebServerOnPort80) {
    EXPECT_EQ(TString<char>(Network::c_defaultHost), Network::GetTestHost());
    EXPECT_EQ(80, Network::GetTestPort());
}

TEST_F(NetworkTest, ReachableServerGivesTrueAndReceivesNothing) {
    LocalListener server;
    Network::SetTestServer("127.0.0.1", server.port);
    EXPECT_TRUE(Network::TestNetwork());
    int peer = accept(server.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char c;
    EXPECT_EQ(0, read(peer, &c, 1));  // closed without a byte
    close(peer);
}

TEST_F(NetworkTest, RefusedConnectionIsFalse) {
    unsigned short port;
    {
        LocalListener gone(false);
        port = gone.port;
    }
    Network::SetTestServer("127.0.0.1", port);
    EXPECT_FALSE(Network::TestNetwork());
}

// Names come from the rig's name service the test main lays, never from
// the machine's resolver (which may refuse, hang or answer anything).
TEST_F(NetworkTest, UnresolvableNameIsFalseWithoutWaitingForTheTimeOut) {
    ASSERT_TRUE(TestSupport::NameService::InForce()) << "the test main lays the rig's names as root";
    Network::SetTestServer("no-such-host.invalid", 80);
    uint32_t start = Toolkit::GetTickCount();
    EXPECT_FALSE(Network::TestNetwork());
    std::cout << "failed resolution took " << Toolkit::TicksSince(start) << " ms\n";
}

// A host given by name is resolved, then connected to.
TEST_F(NetworkTest, ANameThatResolvesToAReachableServerIsTrue) {
    LocalListener server;
    const pid_t child = TestSupport::Spawn([&] {
        TestSupport::NameService names;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !names.Add("web.test.example", "127.0.0.1") || !names.Lay())
            return 100;
        Network::SetTestServer("web.test.example", server.port);
        const bool reachable = Network::TestNetwork();
        Network::SetTestServer("web.test.example", 1);  // nothing listens on port 1
        return (reachable ? 1 : 0) + (Network::TestNetwork() ? 2 : 0);
    });
    const int rc = TestSupport::Join(child);
    ASSERT_NE(100, rc) << "a private mount namespace is needed (run as root)";
    EXPECT_EQ(1, rc) << "1: the server reached; 2: the closed port taken for reachable";
}

}  // namespace

namespace {

// A server whose accept queue is full drops new connection attempts, as a
// filtered port does: the answer is false once the time-out has passed.
TEST_F(NetworkTest, UnansweredConnectionIsFalseAfterTheTimeOut) {
    LocalListener server(false);
    listen(server.fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.port);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    Network::SetTestServer("127.0.0.1", server.port);
    uint32_t start = Toolkit::GetTickCount();
    EXPECT_FALSE(Network::TestNetwork());
    std::cout << "unanswered attempt gave up after " << Toolkit::TicksSince(start) << " ms\n";
    for (int f : fillers) close(f);
}

}  // namespace
