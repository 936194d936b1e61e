/*
 * Walks the devices of one sysfs class: Open readies the list, Next returns one device per call
 * and null at the end, and Close frees the class. The devices belong to the class, so their
 * pointers end with Close.
 */
#include "portscan/SysfsClassWalk.h"

#include <sysfs/libsysfs.h>

#include "toolkit/Logger.h"

namespace Detection {

bool SysfsClassWalk::Open(const TString<char>& className) {
    // Lets one object be opened again without leaking the previous class.
    Close();
    m_class = sysfs_open_class(className.c_str());
    if (m_class == nullptr) {
        TK_LOG(1, L"Unable to open device class " << className);
        return false;
    }
    m_devices = sysfs_get_class_devices(m_class);
    if (m_devices == nullptr) {
        TK_LOG(1, L"Unable to retrieve device list for class " << className);
        Close();
        return false;
    }
    dlist_start(m_devices);
    return true;
}

sysfs_class_device* SysfsClassWalk::Next() {
    if (m_devices == nullptr) return nullptr;
    auto* classDevice = static_cast<sysfs_class_device*>(_dlist_mark_move(m_devices, 1));
    if (classDevice == nullptr || m_devices->marker == m_devices->head) {
        // Later calls then keep returning null, while the class stays open for devices already
        // handed out.
        m_devices = nullptr;  // the walk would wrap round to the start
        return nullptr;
    }
    return classDevice;
}

bool SysfsClassWalk::Close() {
    if (m_class == nullptr) return false;
    sysfs_close_class(m_class);
    m_class = nullptr;
    m_devices = nullptr;
    return true;
}

}  // namespace Detection
