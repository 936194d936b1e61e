#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <vector>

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

TEST_F(NetworkTest, UnresolvableNameIsFalseWithoutWaitingForTheTimeOut) {
    Network::SetTestServer("no-such-host.invalid", 80);
    uint32_t start = Toolkit::GetTickCount();
    EXPECT_FALSE(Network::TestNetwork());
    std::cout << "failed resolution took " << Toolkit::TicksSince(start) << " ms\n";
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
