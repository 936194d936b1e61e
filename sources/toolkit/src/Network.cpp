/*
 * Tests whether a TCP connection to a configurable host and port can be opened. TestNetwork copies
 * both settings, resolves the host to an IPv4 address and passes it to ConnectWithin, which
 * connects and closes without sending data.
 */
#include "toolkit/Network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "toolkit/Process.h"

namespace Toolkit {

const char* const Network::c_defaultHost = "www.example.com";

namespace {
std::mutex s_serverMutex;
TString<char> s_host = Network::c_defaultHost;
unsigned short s_port = Network::c_defaultPort;

bool ConnectWithin(const sockaddr_in& address, unsigned timeoutMs) {
    // Non-blocking, so connect returns at once and poll bounds the wait instead of the system's
    // own connect timeout.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool connected = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        const uint32_t start = GetTickCount();
        for (;;) {
            // Worked out again each round, so a poll cut short by a signal resumes with the time
            // left: 300 ms spent of 1000 leaves 700.
            uint32_t spent = TicksSince(start);
            if (spent >= timeoutMs) break;
            pollfd p{fd, POLLOUT, 0};
            int rc = poll(&p, 1, static_cast<int>(timeoutMs - spent));
            if (rc < 0 && errno == EINTR) continue;
            if (rc > 0) {
                int error = 0;
                socklen_t len = sizeof error;
                // A refused connection also wakes poll, so only SO_ERROR being 0 means success.
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            }
            break;
        }
    }
    close(fd);
    return connected;
}
}  // namespace

void Network::SetTestServer(const TString<char>& host, unsigned short port) {
    std::lock_guard<std::mutex> lock(s_serverMutex);
    s_host = host;
    s_port = port;
}

TString<char> Network::GetTestHost() {
    std::lock_guard<std::mutex> lock(s_serverMutex);
    return s_host;
}

unsigned short Network::GetTestPort() {
    std::lock_guard<std::mutex> lock(s_serverMutex);
    return s_port;
}

bool Network::TestNetwork() {
    const TString<char> host = GetTestHost();
    const unsigned short port = GetTestPort();
    // The name is resolved first; without a network that fails at once.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    // Only the first result is used, copied before the list is freed. No service was given to the
    // lookup, so the port is filled in below.
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    address.sin_port = htons(port);
    return ConnectWithin(address, c_timeoutMs);
}

}  // namespace Toolkit
