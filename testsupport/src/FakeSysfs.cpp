/*
 * Builds a small imitation of /sys in a temporary directory and runs code in a child process that
 * sees it mounted over the real one. The Add methods write a device's directory and then link it
 * from class/, where readers of sysfs look for it; AddUsbDevice must come before AddUsbTty or
 * AddUsbNet for the same device. RunWithSysfs waits for the child and returns its result, while
 * StartWithSysfs hands back its pid. FakeDevDir imitates a device directory in the same spirit,
 * and DeviceNumbers reads a node's major and minor numbers.
 */
#include "testsupport/FakeSysfs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace TestSupport {

namespace {

const char* const kUsbHost = "devices/pci0000:00/0000:00:14.0/usb1";

void MakeDirs(const std::string& path) {
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash: "/tmp/a" makes "/tmp", then "/tmp/a".
        // mkdir's result is ignored because leading parts usually exist already.
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (!cur.empty()) mkdir(cur.c_str(), 0755);
    }
}

std::string Hex(unsigned value, int width) {
    char buf[16];
    // Pads with zeros to the width: Hex(0x5c6, 4) gives "05c6".
    snprintf(buf, sizeof buf, "%0*x", width, value);
    return buf;
}

// A relative link target from directory `fromRel` (relative to the root) to
// `toRel`, as the kernel writes its sysfs links.
std::string Relative(const std::string& fromRel, const std::string& toRel) {
    std::string up;
    // One "../" per path component: from "class/tty" the depth is 2, so the target becomes
    // "../../devices/...".
    size_t depth = fromRel.empty() ? 0 : 1;
    for (char c : fromRel)
        if (c == '/') ++depth;
    for (size_t i = 0; i < depth; ++i) up += "../";
    return up + toRel;
}

void Symlink(const std::string& root, const std::string& linkRel, const std::string& targetRel) {
    // A relative link is resolved from the directory that holds it, so the link's own name must
    // not count towards the depth.
    std::string dirRel = linkRel.substr(0, linkRel.rfind('/'));
    std::string link = root + "/" + linkRel;
    // Makes a repeated Add replace its link, as symlink fails on an existing name. There is often
    // nothing to remove, hence no check.
    unlink(link.c_str());
    if (symlink(Relative(dirRel, targetRel).c_str(), link.c_str()) != 0)
        throw std::runtime_error("symlink failed: " + link);
}

// Sets up the mount namespace in a freshly forked child; false on failure.
bool EnterPrivateSysfs(const std::string& root) {
    // Read before unshare: in a new user namespace without a mapping, both calls would return the
    // overflow id instead.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0) return false;
    } else {
        // Without root, a new user namespace is what grants the right to mount inside the new
        // mount namespace.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The kernel refuses an unprivileged gid_map write until setgroups is denied, so this
        // comes before the maps.
        WriteFile("/proc/self/setgroups", "deny");
        // Maps a single id: for user 1000 the line is "0 1000 1", root inside and the same user
        // outside.
        WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n");
        WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
    }
    // Stops the mount on /sys from spreading to the host through shared mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // An empty root asks just whether the namespaces can be had; NamespacesAvailable uses this.
    if (root.empty()) return true;
    return mount(root.c_str(), "/sys", nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

int RunInChild(const std::string& root, const std::function<int()>& body) {
    // The child ends with _exit and removes nothing: what it makes goes
    // here, and goes with it once it has ended.
    TempDir made("child");
    // Keeps buffered output from appearing twice, once from each process.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        PlaceTempDirsUnder(made.Path());
        // 125 means that the namespace could not be set up and becomes -1 below, so a body should
        // not return it. 126 is an exception and reaches the caller unchanged.
        int rc = 125;
        try {
            rc = EnterPrivateSysfs(root) ? body() : 125;
        } catch (const std::exception& e) {
            fprintf(stderr, "FakeSysfs child: %s\n", e.what());
            rc = 126;
        }
        fflush(nullptr);
        _exit(rc);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit code and counts as a failure to run.
    if (!WIFEXITED(status)) return -1;
    int rc = WEXITSTATUS(status);
    return rc == 125 ? -1 : rc;
}

}  // namespace

FakeSysfs::FakeSysfs() : m_dir("mdsysfs") {
    for (const char* d : {"class/tty", "class/net", "bus/usb/drivers", "bus/platform/drivers", "devices/virtual/net",
                          "devices/platform"}) {
        MakeDirs(Root() + "/" + d);
    }
    MakeDirs(Root() + "/" + kUsbHost);
    WriteFile(Root() + "/devices/platform/uevent", "");
}

std::string FakeSysfs::UsbDevicePath(const std::string& usbDevice) const {
    return std::string(kUsbHost) + "/" + usbDevice;
}

// Gives the device its identity, which AddInterface later reads back; both ids are written as four
// hex digits and a newline.
void FakeSysfs::AddUsbDevice(const std::string& name, unsigned vendor, unsigned product) {
    std::string dev = Root() + "/" + UsbDevicePath(name);
    MakeDirs(dev);
    WriteFile(dev + "/uevent", "DEVTYPE=usb_device\n");
    WriteFile(dev + "/idVendor", Hex(vendor, 4) + "\n");
    WriteFile(dev + "/idProduct", Hex(product, 4) + "\n");
}

namespace {

// The interface directory of a USB device, with the attributes the kernel
// gives it; returns its path relative to the root.
std::string AddInterface(const std::string& root, const std::string& usbRel, const std::string& usbName,
                         unsigned iface, const std::string& driver) {
    // For device "1-2" and interface 3 the directory is "1-2/1-2:1.3" below the host.
    std::string ifRel = usbRel + "/" + usbName + ":1." + std::to_string(iface);
    std::string ifDir = root + "/" + ifRel;
    MakeDirs(ifDir);
    WriteFile(ifDir + "/uevent", "DEVTYPE=usb_interface\n");
    WriteFile(ifDir + "/bInterfaceNumber", Hex(iface, 2) + "\n");
    // Four characters are the id itself; the newline after it must not get into the modalias.
    std::string vendor = ReadFile(root + "/" + usbRel + "/idVendor").substr(0, 4);
    std::string product = ReadFile(root + "/" + usbRel + "/idProduct").substr(0, 4);
    WriteFile(ifDir + "/modalias", "usb:v" + vendor + "p" + product + "d0000dc02dsc00dp00ic02isc02ip01in" +
                                       Hex(iface, 2) + "\n");
    // The driver's directory has to exist for the link to resolve; interfaces with the same driver
    // share it.
    MakeDirs(root + "/bus/usb/drivers/" + driver);
    Symlink(root, ifRel + "/driver", "bus/usb/drivers/" + driver);
    return ifRel;
}

}  // namespace

void FakeSysfs::AddUsbTty(const std::string& usbDevice, unsigned iface, const std::string& tty, unsigned major,
                          unsigned minor, const std::string& driver) {
    std::string ifRel = AddInterface(Root(), UsbDevicePath(usbDevice), usbDevice, iface, driver);
    std::string ttyRel = ifRel + "/tty/" + tty;
    MakeDirs(Root() + "/" + ttyRel);
    WriteFile(Root() + "/" + ttyRel + "/dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
    WriteFile(Root() + "/" + ttyRel + "/uevent",
              "MAJOR=" + std::to_string(major) + "\nMINOR=" + std::to_string(minor) + "\nDEVNAME=" + tty + "\n");
    // Links run both ways: "device" leads from the tty up to its interface, and the class entry
    // leads down to the tty's directory. A reader can thus walk from a tty name to its USB device.
    Symlink(Root(), ttyRel + "/device", ifRel);
    Symlink(Root(), "class/tty/" + tty, ttyRel);
}

void FakeSysfs::AddUsbNet(const std::string& usbDevice, unsigned iface, const std::string& ifname,
                          const std::string& driver) {
    std::string ifRel = AddInterface(Root(), UsbDevicePath(usbDevice), usbDevice, iface, driver);
    std::string netRel = ifRel + "/net/" + ifname;
    MakeDirs(Root() + "/" + netRel);
    WriteFile(Root() + "/" + netRel + "/ifindex", "3\n");
    WriteFile(Root() + "/" + netRel + "/uevent", "INTERFACE=" + ifname + "\n");
    Symlink(Root(), netRel + "/device", ifRel);
    Symlink(Root(), "class/net/" + ifname, netRel);
}

void FakeSysfs::AddPlatformTty(const std::string& tty, unsigned major, unsigned minor, const std::string& driver) {
    // The device directory is named after the driver, so ttys added with the same driver sit under
    // one device.
    std::string devRel = "devices/platform/" + driver;
    MakeDirs(Root() + "/" + devRel);
    WriteFile(Root() + "/" + devRel + "/uevent", "DRIVER=" + driver + "\n");
    MakeDirs(Root() + "/bus/platform/drivers/" + driver);
    Symlink(Root(), devRel + "/driver", "bus/platform/drivers/" + driver);
    std::string ttyRel = devRel + "/tty/" + tty;
    MakeDirs(Root() + "/" + ttyRel);
    WriteFile(Root() + "/" + ttyRel + "/dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
    Symlink(Root(), ttyRel + "/device", devRel);
    Symlink(Root(), "class/tty/" + tty, ttyRel);
}

// Has no "device" link, unlike AddUsbNet, because no hardware stands behind a virtual interface.
void FakeSysfs::AddVirtualNet(const std::string& ifname) {
    std::string netRel = "devices/virtual/net/" + ifname;
    MakeDirs(Root() + "/" + netRel);
    WriteFile(Root() + "/" + netRel + "/ifindex", "1\n");
    Symlink(Root(), "class/net/" + ifname, netRel);
}

void FakeSysfs::RemoveClassDevice(const std::string& cls, const std::string& name) {
    std::string link = Root() + "/class/" + cls + "/" + name;
    char target[4096];
    // The target must be read before the link goes. readlink adds no terminator, so one byte is
    // kept free for it.
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    unlink(link.c_str());
    if (n > 0) {
        target[n] = '\0';
        // The target is relative to the class directory and is resolved from there. Just the tty
        // or network directory is removed; the interface and USB device above it stay.
        RemoveTree(Root() + "/class/" + cls + "/" + target);
    }
}

int FakeSysfs::RunWithSysfs(const std::function<int()>& body) const { return RunInChild(Root(), body); }

// Returns without waiting: the caller must reap the pid and keep this object, whose directory the
// child has mounted, until then. The exit codes arrive unconverted, 125 for a failed setup and 126
// for an exception; the pid is -1 if fork fails.
pid_t FakeSysfs::StartWithSysfs(const std::function<int()>& body) const {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 125;
        try {
            rc = EnterPrivateSysfs(Root()) ? body() : 125;
        } catch (const std::exception& e) {
            fprintf(stderr, "FakeSysfs child: %s\n", e.what());
            rc = 126;
        }
        fflush(nullptr);
        _exit(rc);
    }
    return pid;
}

bool FakeSysfs::NamespacesAvailable() {
    // The static makes the fork and the trial happen once per process; later calls reuse the
    // answer.
    static const bool available = RunInChild("", [] { return 0; }) == 0;
    return available;
}

FakeDevDir::FakeDevDir() : m_dir("mddev") {}

void FakeDevDir::Link(const std::string& name, const std::string& target) {
    std::string link = m_dir / name;
    unlink(link.c_str());
    // The target is stored as given, not made relative as for sysfs links, and need not exist.
    if (symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink failed: " + link);
}

void FakeDevDir::AddFile(const std::string& name) { WriteFile(m_dir / name, ""); }

void FakeDevDir::Remove(const std::string& name) { unlink((m_dir / name).c_str()); }

bool DeviceNumbers(const std::string& path, unsigned& maj, unsigned& min) {
    struct stat st;
    // stat follows links, so a name made by FakeDevDir::Link yields the numbers of the node it
    // points to. On failure maj and min are left untouched.
    if (stat(path.c_str(), &st) != 0) return false;
    maj = major(st.st_rdev);
    min = minor(st.st_rdev);
    return true;
}

}  // namespace TestSupport
