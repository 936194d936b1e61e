// A connection back-end for the connection module's tests: its job follows a
// script read from the profile's APN, comma separated:
//   N       report status N (whatever the answer, the script goes on)
//   cR/S    the byte counters GetStats gives become R and S
//   w       re-report the current status every 20 ms until asked to stop
//   pMS     pause MS milliseconds
//   fHEX    (first) the port features the job needs instead of 1
//   n       (first) end at once without reporting anything
// Like every back-end it reports 0 first and ends at once with 6 when that
// first report asks it to stop.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "connmgr/ConnectionJob.h"
#include "toolkit/UTF8.h"

namespace {

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

class ScriptedJob : public Connection::ConnectionJob {
public:
    ScriptedJob(Connection::ConnectionModule& module, Toolkit::smart_ptr<Connection::ConnectionProfile> profile)
        : ConnectionJob(module, profile) {
        m_script = Split(Toolkit::UTF8::ToUTF8(profile->GetAPN()).c_str());
        if (!m_script.empty() && m_script.front()[0] == 'f') {
            m_features = std::strtoul(m_script.front().c_str() + 1, nullptr, 16);
            m_script.erase(m_script.begin());
        }
    }

    Detection::Features GetFeatures() const override { return m_features; }

    void GetStats(unsigned long long& received, unsigned long long& sent) override {
        received = m_received;
        sent = m_sent;
    }

    void DoOperation() override {
        if (!m_script.empty() && m_script.front() == "n") return;
        if (UpdateStatus(Connection::StatusStarting, true)) {
            UpdateStatus(Connection::StatusDisconnected, true);
            return;
        }
        Connection::ConnectionStatus current = Connection::StatusStarting;
        for (const std::string& token : m_script) {
            if (token.empty()) continue;
            if (token[0] == 'c') {
                m_received = std::strtoull(token.c_str() + 1, nullptr, 10);
                m_sent = std::strtoull(token.c_str() + token.find('/') + 1, nullptr, 10);
            } else if (token[0] == 'p') {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(token.c_str() + 1, nullptr, 10)));
            } else if (token == "w") {
                while (!UpdateStatus(current, true)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                current = static_cast<Connection::ConnectionStatus>(std::strtoul(token.c_str(), nullptr, 10));
                UpdateStatus(current, true);
            }
        }
    }

private:
    std::vector<std::string> m_script;
    Detection::Features m_features = 1;
    unsigned long long m_received = 0;
    unsigned long long m_sent = 0;
};

}  // namespace

CONNECTION_PLUGIN_EXPORT bool GetConnectionPlugin(Toolkit::smart_ptr<Connection::ConnectionJob>& job,
                                                  Connection::ConnectionPluginParameters& parameters) {
#ifdef BACKEND_MAKES_NOTHING
    // A factory that claims success and makes no job.
    (void)job;
    (void)parameters;
#else
    job = new ScriptedJob(parameters.module, parameters.profile);
#endif
    return true;
}
