// Runs the real port discovery and prints the ports it finds and loses, one
// line each ("found ttyACM0", "lost ttyACM0"), after "ready <pid>". Ends with
// status 0 on SIGTERM or SIGINT. A stand-in for the dashboard under demorig.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <wx/init.h>

#include "portscan/DiscoveryControl.h"
#include "portscan/Port.h"
#include "testsupport/TestEnv.h"
#include "toolkit/LibModule.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

std::mutex g_out;

void Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_out);
    printf("%s\n", text.c_str());
    fflush(stdout);
}

TString<wchar_t> Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }

class Printer : public Detection::DiscoveryEvent {
public:
    void OnPortFound(uint16_t id) override {
        std::string path;
        {
            Detection::PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
            path = Toolkit::UTF8::ToUTF8(locker.GetPort()->status.devicePath);
        }
        std::string name = path.substr(path.rfind('/') + 1);
        std::lock_guard<std::mutex> lock(m_lock);
        // Every periodic probe finds the port again: only the first counts.
        if (m_names.count(id)) return;
        m_names[id] = name;
        Line("found " + name);
    }
    void OnPortLost(uint16_t id) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_names.find(id);
        if (it == m_names.end()) return;
        Line("lost " + it->second);
        m_names.erase(it);
    }

private:
    std::mutex m_lock;
    std::map<uint16_t, std::string> m_names;
};

}  // namespace

int main() {
    // Blocked before any thread starts, so that only sigwait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    wxInitializer wx;
    Toolkit::LibModuleManager::GetInstance()->Initialize(false);
    Toolkit::PathManager::CreateInstance();
    Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(TestSupport::ConfigDir()));
    std::string plugins = TestSupport::PluginsDir();
    Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(Wide(plugins.substr(0, plugins.rfind('/'))));
    Line("ready " + std::to_string(getpid()));
    {
        Toolkit::smart_ptr<Printer> printer(new Printer);
        auto control = Detection::DiscoveryControl::GetInstance();
        control->AddEventListener(printer.StaticCast<Detection::DiscoveryEvent>());
        control->Start(Detection::DiscoveryControl::c_nDashboard);
        int sig = 0;
        sigwait(&stop, &sig);
        control->Stop();
        control->RemoveEventListener(printer.StaticCast<Detection::DiscoveryEvent>());
    }
    Toolkit::PathManager::ReleaseInstance();
    Toolkit::LibModuleManager::GetInstance()->Release(false);
    Line("stopped");
    return 0;
}
