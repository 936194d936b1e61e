// Plug-to-announce, unplug-to-lost and idle CPU of port discovery on a fake
// machine with the simulated modem. Prints figures; asserts nothing.
#include <sys/resource.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "portscan/DiscoveryControl.h"
#include "portscan/Port.h"
#include "testsupport/FakeSysfs.h"
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"
#include "toolkit/LibModule.h"
#include "toolkit/PathManager.h"
#include "toolkit/Thread.h"
#include "toolkit/UTF8.h"

using namespace Detection;
using Clock = std::chrono::steady_clock;

namespace {

// The flags are atomic because discovery's callbacks set them while the main function polls them.
class Listener : public DiscoveryEvent {
public:
    void OnPortFound(uint16_t id) override {
        PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        // A port announced without an IMEI does not end the wait; the measured time runs until the
        // modem has been identified. The port is locked while its info is read.
        if (locker.GetPort()->info.imei != 0) foundWithImei = true;
    }
    void OnPortLost(uint16_t) override { lost = true; }
    std::atomic<bool> foundWithImei{false}, lost{false};
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User plus system time of the whole process, so the work of all its threads is included.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes the samples by value, so sorting leaves the caller's order alone. Runs that timed out add
// no sample, and an empty list has to return early because front and back need an element.
void Report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-20s no sample\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    // For an even number of runs this is the upper of the two middle values: with 4 samples it
    // picks the third smallest.
    std::printf("%-20s median %8.1f ms  min %8.1f ms  max %8.1f ms  (%zu runs)\n", what, v[v.size() / 2], v.front(),
                v.back(), v.size());
}

TString<wchar_t> Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }

}  // namespace

// Optional arguments are the number of plug rounds and the idle seconds. Exit code 2 means the
// setup was impossible, 1 that the run inside the fake sysfs failed.
int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
    if (!TestSupport::FakeSysfs::NamespacesAvailable()) {
        std::fprintf(stderr, "private mount namespaces are not available (run as root)\n");
        return 2;
    }
    TestSupport::ScopedHome home;
    wxInitializer wx;
    TestSupport::ModemSim sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "the simulated modem did not start\n");
        return 2;
    }
    unsigned major = 0, minor = 0;
    // The fake tty entry gets the device numbers of the simulated modem's own terminal, so that
    // sysfs and the linked node describe the same device.
    TestSupport::DeviceNumbers(sim.Slave(), major, minor);
    TestSupport::FakeSysfs sysfs;
    TestSupport::FakeDevDir dev;
    sysfs.AddUsbDevice("1-1", 0xABCD, 0x1234);
    sysfs.AddUsbTty("1-1", 0, "ttyACM0", major, minor);
    sysfs.AddUsbNet("1-1", 4, "usb0");
    setenv("MOBILEDASH_DEVICE_ROOT", dev.Path().c_str(), 1);

    int rc = sysfs.RunWithSysfs([&] {
        Toolkit::LibModuleManager::GetInstance()->Initialize(false);
        Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(TestSupport::ConfigDir()));
        std::string plugins = TestSupport::PluginsDir();
        // Cuts the last path component, so the resources path is the parent of the plugins
        // directory.
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(Wide(plugins.substr(0, plugins.rfind('/'))));
        Toolkit::smart_ptr<Listener> listener(new Listener);
        // Registered before the start, so that no early announcement is missed.
        DiscoveryControl::GetInstance()->AddEventListener(listener.StaticCast<DiscoveryEvent>());
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);

        std::vector<double> plug, unplug;
        for (int i = 0; i < runs; ++i) {
            Toolkit::Thread::Sleep(1000);
            // Cleared after the pause and before the link, so an announcement left over from the
            // previous round cannot end this one.
            listener->foundWithImei = false;
            auto t0 = Clock::now();
            dev.Link("ttyACM0", sim.Slave());
            if (TestSupport::WaitFor([&] { return listener->foundWithImei.load(); }, std::chrono::seconds(30)))
                plug.push_back(Ms(Clock::now() - t0));
            Toolkit::Thread::Sleep(1000);
            listener->lost = false;
            t0 = Clock::now();
            // Only the device node goes away; the sysfs entries stay in place for every round.
            dev.Remove("ttyACM0");
            if (TestSupport::WaitFor([&] { return listener->lost.load(); }, std::chrono::seconds(30)))
                unplug.push_back(Ms(Clock::now() - t0));
        }
        Report("plug-to-announce", plug);
        Report("unplug-to-lost", unplug);

        dev.Link("ttyACM0", sim.Slave());
        listener->foundWithImei = false;
        TestSupport::WaitFor([&] { return listener->foundWithImei.load(); }, std::chrono::seconds(30));
        // The CPU reading starts after the wait for the modem, to keep the cost of identifying it
        // out of the idle figure.
        double cpu0 = CpuSeconds();
        auto t0 = Clock::now();
        Toolkit::Thread::Sleep(static_cast<unsigned>(idleSeconds) * 1000);
        double cpu = CpuSeconds() - cpu0;
        double wall = Ms(Clock::now() - t0) / 1000.0;
        // Divides by the measured wall time, not the requested one: 0.3 s of CPU over 30 s gives
        // 1.00 %.
        std::printf("%-20s %.3f s CPU over %.1f s with one modem plugged (%.2f %% of one core)\n", "idle CPU", cpu, wall,
                    100.0 * cpu / wall);

        // Discovery stops first, then the listener is removed, and the modules are released last,
        // when discovery no longer runs.
        DiscoveryControl::GetInstance()->Stop();
        DiscoveryControl::GetInstance()->RemoveEventListener(listener.StaticCast<DiscoveryEvent>());
        Toolkit::LibModuleManager::GetInstance()->Release(false);
        return 0;
    });
    return rc == 0 ? 0 : 1;
}
