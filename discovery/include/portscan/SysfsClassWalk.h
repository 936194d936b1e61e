#pragma once

#include "toolkit/TString.h"

struct sysfs_class;
struct sysfs_class_device;
struct dlist;

namespace Detection {

// One pass over the devices of a sysfs class, as the discoverers walk them.
class SysfsClassWalk {
public:
    SysfsClassWalk() = default;
    ~SysfsClassWalk() { Close(); }
    SysfsClassWalk(const SysfsClassWalk&) = delete;
    SysfsClassWalk& operator=(const SysfsClassWalk&) = delete;

    // Logs and returns false when the class or its device list cannot be read.
    bool Open(const TString<char>& className);
    // The next class device, or null once the walk has come round to its start.
    sysfs_class_device* Next();
    // False when nothing was open.
    bool Close();

private:
    sysfs_class* m_class = nullptr;
    dlist* m_devices = nullptr;
};

}  // namespace Detection
