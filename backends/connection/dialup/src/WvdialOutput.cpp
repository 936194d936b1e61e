/*
 * Turns wvdial's raw output into connection statuses. Feed builds lines from chunks of any size,
 * keeping an unfinished line in m_line until a later call completes it. EndLine then takes the
 * interface name from the line, looks for a status with ReadInput and stores the text for logging.
 */
#include "dialup/WvdialOutput.h"

#include <cctype>

namespace Connection {
namespace Dialup {

namespace {

struct Message {
    const char* text;
    ConnectionStatus status;
};

// First match wins. wvdial prints "Pid of pppd" when pppd starts, before the
// peer has accepted the login: connected is pppd's address line for our end.
const Message c_messages[] = {
    {"Initializing modem", StatusModemInitializing},
    {"Modem initialized", StatusDialing},
    {"NO CARRIER", StatusDialError},
    {"CONNECT", StatusNegotiating},
    {"local  IP address", StatusConnected},
    {"Authentication error", StatusAuthenticationError},
    {"authentication failed", StatusAuthenticationError},
    {"Authentication (PAP) failed", StatusAuthenticationError},
    {"Authentication (CHAP) failed", StatusAuthenticationError},
    {"Disconnecting", StatusDisconnecting},
    {"Bad init string", StatusModemInitError},
    {"terminated by peer", StatusTerminated},
    {"A modem hung up the phone", StatusTerminated},
    {"Modem not responding", StatusModemInitError},
};

const char c_interfaceLine[] = "Using interface ";

// Linux limits interface names to 15 characters plus the terminating zero.
bool IsInterfaceName(const std::string& name) {
    if (name.empty() || name.size() > 15) return false;
    for (unsigned char c : name) {
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

// Leaves status untouched when nothing matches. The search is case-sensitive, so "Disconnecting"
// does not hit the CONNECT entry.
bool WvdialOutput::ReadInput(const std::string& line, ConnectionStatus& status) {
    for (const Message& m : c_messages) {
        if (line.find(m.text) != std::string::npos) {
            status = m.status;
            return true;
        }
    }
    return false;
}

void WvdialOutput::Feed(const char* data, size_t size, std::vector<ConnectionStatus>& statuses) {
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\n' || c == '\r') {
            // With "\r\n" the first character ends the line and the second finds it empty, so no
            // blank line is recorded.
            if (!m_line.empty()) EndLine(statuses);
        } else if (c >= 32 && c <= 125) {
            // Text beyond 4096 characters is dropped, which bounds memory if no line break comes.
            if (m_line.size() < 4096) m_line.push_back(static_cast<char>(c));
        }
    }
}

void WvdialOutput::EndLine(std::vector<ConnectionStatus>& statuses) {
    const size_t at = m_line.find(c_interfaceLine);
    if (at != std::string::npos) {
        // sizeof counts the terminating zero, hence the minus 1: the prefix has 16 characters, so
        // with at 4 the name starts at 20.
        std::string name = m_line.substr(at + sizeof(c_interfaceLine) - 1);
        const size_t end = name.find_first_of(" \t");
        if (end != std::string::npos) name.resize(end);
        if (IsInterfaceName(name)) m_interface = name;
    }
    ConnectionStatus status;
    if (ReadInput(m_line, status)) statuses.push_back(status);
    // Later lines are still matched for a status, just not stored.
    if (m_lines.size() < 1000) m_lines.push_back(m_line);
    m_line.clear();
}

}  // namespace Dialup
}  // namespace Connection
