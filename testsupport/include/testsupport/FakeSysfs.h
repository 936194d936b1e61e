#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "testsupport/TestEnv.h"

namespace TestSupport {

// A sysfs tree made by a test, laid out as the kernel lays it out for USB
// serial and network ports, so that the real libsysfs can walk it once it is
// bind-mounted over /sys (see RunWithSysfs):
//   class/tty/<tty>  -> devices/.../usb1/<dev>/<dev>:1.<if>/tty/<tty>   (dev "M:m")
//   .../<dev>:1.<if>/{bInterfaceNumber (hex), modalias, driver -> bus/usb/drivers/<drv>}
//   .../usb1/<dev>/{idVendor, idProduct}
class FakeSysfs {
public:
    FakeSysfs();
    const std::string& Root() const { return m_dir.Path(); }

    // A USB device named like the kernel names it ("1-1").
    void AddUsbDevice(const std::string& name, unsigned vendor, unsigned product);
    // A tty on interface `iface` of a USB device added before.
    void AddUsbTty(const std::string& usbDevice, unsigned iface, const std::string& tty, unsigned major,
                   unsigned minor, const std::string& driver = "cdc_acm");
    // A network interface on interface `iface` of a USB device added before.
    void AddUsbNet(const std::string& usbDevice, unsigned iface, const std::string& ifname,
                   const std::string& driver = "cdc_ether");
    // A legacy serial port of the platform bus with no USB attributes.
    void AddPlatformTty(const std::string& tty, unsigned major, unsigned minor,
                        const std::string& driver = "serial8250");
    // A virtual network interface such as "lo": no device behind it.
    void AddVirtualNet(const std::string& ifname);
    // Removes a class device ("tty", "ttyACM0") as an unplug would.
    void RemoveClassDevice(const std::string& cls, const std::string& name);

    // Runs `body` in a forked child whose /sys is this tree (a private mount
    // namespace; the rest of the machine is untouched). Returns the child's exit
    // code, or -1 when the child could not set up the namespace. The tree may be
    // changed from the parent while the child runs: it is the same directory.
    int RunWithSysfs(const std::function<int()>& body) const;
    // The same without waiting: the child's pid (the caller reaps it), or -1.
    // The child exits with 125 when it could not set up the namespace.
    pid_t StartWithSysfs(const std::function<int()>& body) const;

    // Whether this process may make private mount namespaces (root, or a
    // user namespace where the machine allows them).
    static bool NamespacesAvailable();

private:
    std::string UsbDevicePath(const std::string& usbDevice) const;
    TempDir m_dir;
};

// A stand-in for /dev: entries are symlinks to real nodes (a simulated
// modem's pty) so that stat() gives them a real device number.
class FakeDevDir {
public:
    FakeDevDir();
    const std::string& Path() const { return m_dir.Path(); }
    std::string operator/(const std::string& name) const { return m_dir / name; }
    void Link(const std::string& name, const std::string& target);
    void AddFile(const std::string& name);
    void Remove(const std::string& name);

private:
    TempDir m_dir;
};

// The st_rdev major and minor numbers of a device node (symlinks followed).
bool DeviceNumbers(const std::string& path, unsigned& major, unsigned& minor);

}  // namespace TestSupport
