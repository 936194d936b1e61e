#include "dialup/InterfaceCounters.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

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
    std::ifstream in(m_path);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), name, received, sent);
}

bool InterfaceCounters::Parse(const std::string& table, const std::string& name, uint64_t& received,
                              uint64_t& sent) {
    received = sent = 0;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, colon - first, name) != 0 || colon - first != name.size())
            continue;
        // receive: bytes packets errs drop fifo frame compressed multicast; transmit: bytes ...
        std::istringstream fields(line.substr(colon + 1));
        uint64_t value[9];
        for (uint64_t& v : value) {
            if (!(fields >> v)) return false;
        }
        received = value[0];
        sent = value[8];
        return true;
    }
    return false;
}

}  // namespace Dialup
}  // namespace Connection
