#pragma once

#include <cstdint>
#include <string>

namespace Connection {
namespace Dialup {

// Byte counters of one network interface from the kernel's table.
class InterfaceCounters {
public:
    static const char* const c_strStatFile;   // "/proc/net/dev"

    // The table to read: c_strStatFile, or MOBILEDASH_NET_DEV when set (tests).
    static std::string StatFile();

    explicit InterfaceCounters(std::string path = StatFile());

    // Received and sent bytes of `name`; false (both 0) when the table cannot
    // be read or has no such interface.
    bool Read(const std::string& name, uint64_t& received, uint64_t& sent) const;
    static bool Parse(const std::string& table, const std::string& name, uint64_t& received, uint64_t& sent);

private:
    std::string m_path;
};

}  // namespace Dialup
}  // namespace Connection
