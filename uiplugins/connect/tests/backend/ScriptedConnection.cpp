// A connection back-end for the plug-in's tests, loaded by the connection
// library like a real one. The profile's APN is its script, comma separated:
//   N      report status N
//   w      report the current status again every 20 ms
//   pMS    wait MS milliseconds
// Like a real back-end it hangs up when a report comes back cancelled or the
// job is cancelled: it reports 5 (once connected or on the way) and then 6.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "connmgr/ConnectionJob.h"
#include "toolkit/UTF8.h"

namespace {

class ScriptedConnection : public Connection::ConnectionJob {
public:
    ScriptedConnection(Connection::ConnectionModule& module, Toolkit::smart_ptr<Connection::ConnectionProfile> profile)
        : ConnectionJob(module, profile) {
        const std::string script = Toolkit::UTF8::ToUTF8(profile->GetAPN()).c_str();
        size_t start = 0;
        while (start < script.size()) {
            size_t comma = script.find(',', start);
            if (comma == std::string::npos) comma = script.size();
            m_script.push_back(script.substr(start, comma - start));
            start = comma + 1;
        }
    }

    Detection::Features GetFeatures() const override { return 1; }
    void GetStats(unsigned long long& received, unsigned long long& sent) override {
        received = 1000;
        sent = 500;
    }

    void DoOperation() override {
        if (Report(Connection::StatusStarting)) return HangUp();
        Connection::ConnectionStatus current = Connection::StatusStarting;
        for (const std::string& token : m_script) {
            if (token.empty()) continue;
            if (token == "w") {
                for (;;) {
                    if (Report(current)) return HangUp();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            if (token[0] == 'p') {
                const auto end = std::chrono::steady_clock::now() +
                                 std::chrono::milliseconds(std::strtoul(token.c_str() + 1, nullptr, 10));
                while (std::chrono::steady_clock::now() < end) {
                    if (IsCanceled()) return HangUp();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                continue;
            }
            current = static_cast<Connection::ConnectionStatus>(std::strtoul(token.c_str(), nullptr, 10));
            if (Report(current)) return HangUp();
        }
    }

private:
    bool Report(Connection::ConnectionStatus status) { return UpdateStatus(status, true) || IsCanceled(); }
    void HangUp() {
        UpdateStatus(Connection::StatusDisconnecting, true);
        UpdateStatus(Connection::StatusDisconnected, true);
    }

    std::vector<std::string> m_script;
};

}  // namespace

CONNECTION_PLUGIN_EXPORT bool GetConnectionPlugin(Toolkit::smart_ptr<Connection::ConnectionJob>& job,
                                                  Connection::ConnectionPluginParameters& parameters) {
    job = new ScriptedConnection(parameters.module, parameters.profile);
    return true;
}
