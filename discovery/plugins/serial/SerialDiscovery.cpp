/*
 * Finds serial ports by joining two sources on the device number: the nodes in the device
 * directory and the class devices in sysfs. Begin takes a snapshot of the nodes and opens the
 * class walk; FindNext then reports a class device if its driver matches and a node with its
 * number exists. The plug-in at the end supplies the two serial discoverers and the AT checker.
 */
#include "SerialDiscovery.h"

#include "ATChecker.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sysfs/libsysfs.h>

#include <cstdlib>
#include <cstring>

#include "portscan/Seams.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace Detection {

TString<char> DeviceDiscoverer::s_strClassName;

DeviceDiscoverer::DeviceDiscoverer(DiscoveryControl::Configuration configuration, const TString<char>& className,
                                   const TString<char>& driverName, PortKind kind)
    : IDiscoverer(configuration), m_className(className), m_driverName(driverName), m_kind(kind) {}

DeviceDiscoverer::~DeviceDiscoverer() { End(); }

// Matches by prefix: with the class name "tty", "ttyACM0" and "ttyS0" are kept and "null" is
// dropped.
int DeviceDiscoverer::FileSelector(const struct dirent64* entry) {
    return strncmp(entry->d_name, s_strClassName.c_str(), s_strClassName.size()) == 0;
}

bool DeviceDiscoverer::Begin() {
    s_strClassName = m_className;

    // Only the nodes present now: a node that vanished must not keep its
    // port alive through a stale entry.
    m_deviceNumbers.clear();
    TString<char> root = Toolkit::UTF8::ToUTF8(GetDeviceRoot());
    struct dirent64** entries = nullptr;
    // On failure scandir64 returns -1 and leaves entries null, so the loop is skipped, the free
    // does nothing and the walk finds no matching node.
    int count = scandir64(root.c_str(), &entries, &DeviceDiscoverer::FileSelector, nullptr);
    for (int i = 0; i < count; ++i) {
        TString<char> path = root + "/" + entries[i]->d_name;
        struct stat64 st;
        // The key is the number of the device the node stands for (st_rdev), not of the file
        // system it lies on. Major 166, minor 0 gives 166 * 256 + 0 = 42496. If two names share a
        // number, emplace keeps the first one listed.
        if (stat64(path.c_str(), &st) == 0)
            m_deviceNumbers.emplace(static_cast<unsigned int>(st.st_rdev), Toolkit::UTF8::ToUNICODE(path));
        free(entries[i]);
    }
    free(entries);

    return m_walk.Open(m_className);
}

bool DeviceDiscoverer::FindNext(unsigned short* port, PortStatus* status) {
    *port = 0;
    while (sysfs_class_device* classDevice = m_walk.Next()) {
        sysfs_device* device = sysfs_get_classdev_device(classDevice);
        if (device == nullptr || strncasecmp(device->driver_name, m_driverName.c_str(), 64) != 0) continue;
        dlist* attributes = sysfs_get_classdev_attributes(classDevice);
        if (attributes == nullptr) continue;
        unsigned int number = GetDeviceNumber(attributes);
        auto node = m_deviceNumbers.find(number);
        // A regular file has device number 0 and may be in the map, so 0 must be refused, or a
        // device without a "dev" attribute would match it.
        if (number == 0 || node == m_deviceNumbers.end()) continue;

        status->devicePath = node->second;
        GetDeviceInstancePath(device, status->devicePath, number, status->instancePath);
        return ClaimPort(device, m_kind, status, port);
    }
    return false;
}

bool DeviceDiscoverer::End() { return m_walk.Close(); }

void DiscoveryGenericPlugin::GetDiscoverers(std::vector<Toolkit::smart_ptr<IDiscoverer>>& discoverers) const {
    discoverers.push_back(Toolkit::smart_ptr<IDiscoverer>(new ModemDiscoverer));
    discoverers.push_back(Toolkit::smart_ptr<IDiscoverer>(new ComPortDiscoverer));
}

void DiscoveryGenericPlugin::GetCheckers(std::vector<Toolkit::smart_ptr<IChecker>>& checkers) const {
    checkers.push_back(Toolkit::smart_ptr<IChecker>(new ATChecker));
}

}  // namespace Detection

extern "C" bool GetDiscoveryPlugin(Toolkit::smart_ptr<Detection::DiscoveryPlugin>& plugin, int& /*argument*/) {
    plugin = new Detection::DiscoveryGenericPlugin;
    return true;
}
