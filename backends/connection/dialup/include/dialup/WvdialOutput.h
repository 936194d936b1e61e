#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "connmgr/ConnectionEvent.h"

namespace Connection {
namespace Dialup {

// Turns what wvdial writes on its standard error (its own progress and the
// lines of pppd it passes on) into connection statuses, and learns the name
// of the link's interface.
class WvdialOutput {
public:
    // Bytes as they arrive: a line is handled when its CR or LF arrives; only
    // the printable characters from the blank to '}' are kept.
    void Feed(const char* data, size_t size, std::vector<ConnectionStatus>& statuses);

    // The status a line reports, first match in table order; false for none.
    // Connected only once pppd has an address for our end of the link.
    static bool ReadInput(const std::string& line, ConnectionStatus& status);

    // The interface pppd named ("ppp0"); empty before.
    const std::string& GetInterface() const { return m_interface; }
    // Every line seen so far, for the log of a failed run.
    const std::vector<std::string>& GetLines() const { return m_lines; }

private:
    void EndLine(std::vector<ConnectionStatus>& statuses);

    std::string m_line;
    std::string m_interface;
    std::vector<std::string> m_lines;
};

}  // namespace Dialup
}  // namespace Connection
