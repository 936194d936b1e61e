#include "testsupport/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace TestSupport {

namespace {
const char* const kFiller = ".filler";
}

SmallDisk::SmallDisk(const std::string& prefix, unsigned long long bytes) : m_dir(prefix) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    m_mounted = mount("tmpfs", m_dir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!m_mounted) m_error = std::string("mount: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    // Detached: a process of the test that still has a file open there does
    // not keep the folder from going.
    if (m_mounted) umount2(m_dir.Path().c_str(), MNT_DETACH);
}

bool SmallDisk::Fill() {
    if (!m_mounted) return false;
    const int fd = open((m_dir / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Large blocks first, then single bytes for the last part-filled page.
    const std::vector<char> block(64 * 1024, 'x');
    for (size_t size : {block.size(), size_t(4096), size_t(1)}) {
        while (write(fd, block.data(), size) > 0) {
        }
    }
    const bool full = errno == ENOSPC;
    close(fd);
    struct statvfs space;
    return full && statvfs(m_dir.Path().c_str(), &space) == 0 && space.f_bavail == 0;
}

bool SmallDisk::Free() { return m_mounted && unlink((m_dir / kFiller).c_str()) == 0; }

}  // namespace TestSupport
