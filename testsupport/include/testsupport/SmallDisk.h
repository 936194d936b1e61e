#pragma once

#include <string>

#include "testsupport/TestEnv.h"

namespace TestSupport {

// A small file system of its own (tmpfs) over a temporary folder, for a full
// disk as a user meets it: filled to its last block and emptied again. It is
// mounted where the test runs (a test with threads cannot take a mount
// namespace of its own), so it goes, with all it holds, when the object goes.
// Mounting needs root: Mounted() tells whether it worked, Error() why not.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& prefix, unsigned long long bytes = 8ull << 20);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_dir.Path(); }
    std::string operator/(const std::string& name) const { return m_dir / name; }
    // Writes a filler file until no block is left; true when none is.
    bool Fill();
    // Removes the filler: the space is back.
    bool Free();

private:
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_error;
};

}  // namespace TestSupport
