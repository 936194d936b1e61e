/*
 * Finds the received and sent byte totals of one network interface in a table laid out like
 * /proc/net/dev. Read loads the whole file and leaves the search to Parse, which works on text
 * alone. Both zero the outputs first and return false without a usable row, so a caller that
 * ignores the result sees 0 and 0.
 */
#include "dialup/InterfaceCounters.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Connection {
namespace Dialup {

const char* const InterfaceCounters::c_strStatFile = "/proc/net/dev";

std::string InterfaceCounters::StatFile() {
    const char* seam = std::getenv("MOBILEDASH_NET_DEV");
    return seam && *seam ? seam : c_strStatFile;
}

InterfaceCounters::InterfaceCounters(std::string path) : m_path(std::move(path)) {}

bool InterfaceCounters::Read(const std::string& name, uint64_t& received, uint64_t& sent) const {
    received = sent = 0;
    if (name.empty()) return false;
    // Read several times a second while connected: plain reads into one
    // buffer, no streams.
    const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string table;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        table.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return Parse(table, name, received, sent);
}

bool InterfaceCounters::Parse(const std::string& table, const std::string& name, uint64_t& received,
                              uint64_t& sent) {
    received = sent = 0;
    size_t start = 0;
    while (start < table.size()) {
        size_t stop = table.find('\n', start);
        // A last line without a line break still counts; start then passes the end and the loop
        // stops.
        if (stop == std::string::npos) stop = table.size();
        const std::string line = table.substr(start, stop - start);
        start = stop + 1;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t first = line.find_first_not_of(" \t");
        // The whole name must match: in "  ppp0: 10" first is 2 and colon 6, so "ppp0" is
        // compared, and "ppp" would not fit.
        if (first == std::string::npos || line.compare(first, colon - first, name) != 0 || colon - first != name.size())
            continue;
        // receive: bytes packets errs drop fifo frame compressed multicast; transmit: bytes ...
        uint64_t value[9];
        const char* at = line.c_str() + colon + 1;
        for (uint64_t& v : value) {
            while (*at == ' ' || *at == '\t') ++at;
            // strtoull would accept a sign, turning "-1" into a huge count, so a digit is
            // required. A row with fewer than nine numbers also fails here.
            if (*at < '0' || *at > '9') return false;
            char* end = nullptr;
            errno = 0;
            v = std::strtoull(at, &end, 10);
            if (errno == ERANGE || end == at) return false;
            at = end;
        }
        received = value[0];
        sent = value[8];
        return true;
    }
    return false;
}

}  // namespace Dialup
}  // namespace Connection
