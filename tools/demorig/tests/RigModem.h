#pragma once
// The simulated modems' control sockets, which demorig announces ("control
// socket <path>"), for tests with or without a display.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace RigModem {

// One request to a simulated modem's control socket; its reply line (empty
// when the socket cannot be reached).
inline std::string Control(const std::string& socketPath, const std::string& request) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return std::string();
    }
    const std::string line = request + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        close(fd);
        return std::string();
    }
    std::string reply;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') reply += c;
    close(fd);
    return reply;
}

// The control socket a line of demorig announces; empty when it names none.
inline std::string SocketOf(const std::string& line) {
    const std::string mark = "control socket ";
    const size_t at = line.find(mark);
    return at == std::string::npos ? std::string() : line.substr(at + mark.size());
}

}  // namespace RigModem
