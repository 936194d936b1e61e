#pragma once

#include <vector>

#include "connmgr/ConnectionEvent.h"
#include "connmgr/ConnectionProfile.h"
#include "handset/CommunicationJob.h"
#include "handset/Parameters.h"
#include "toolkit/Mutex.h"
#include "toolkit/PluginLoader.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {
class Device;
}

namespace Connection {

class ConnectionModule;

// The job a connection back-end implements: queued once on the device by its
// connection module, it runs the whole connection in DoOperation() and reports
// every status through UpdateStatus().
class ConnectionJob : public Devices::CommunicationJob {
public:
    ConnectionJob(ConnectionModule& module, Toolkit::smart_ptr<ConnectionProfile> profile);
    ~ConnectionJob() override;

    // Returns only when the connection is over; the last status it reports is
    // 6 or a result of 8 or more.
    void DoOperation() override = 0;
    Detection::Features GetFeatures() const override = 0;
    // Sets the cancel flag; a back-end that overrides it stops its own work
    // first and then calls this one.
    virtual void Cancel();
    // Byte counters of the live connection.
    virtual void GetStats(unsigned long long& received, unsigned long long& sent) = 0;

    // Stores the status and, with `notify`, hands it to the module's listeners,
    // which may set the cancel flag. True asks the back-end to stop; always
    // false without `notify`.
    bool UpdateStatus(ConnectionStatus status, bool notify);
    ConnectionStatus GetStatus() const;
    bool IsCanceled() const;
    Devices::Device& GetDevice() const;

protected:
    Toolkit::smart_ptr<ConnectionProfile> m_profile;
    const Devices::Parameters* m_parameters;

private:
    bool m_cancelled = false;
    ConnectionModule* m_module;
    ConnectionStatus m_status = StatusStarting;
    mutable Toolkit::Mutex m_statusMutex;
    mutable Toolkit::Mutex m_cancelMutex;
};

// What a back-end's factory is given.
struct ConnectionPluginParameters {
    ConnectionPluginParameters(ConnectionModule& module, Toolkit::smart_ptr<ConnectionProfile> profile)
        : module(module), profile(profile) {}
    ConnectionModule& module;
    Toolkit::smart_ptr<ConnectionProfile> profile;
};

// The factory every back-end plug-in exports (its name comes from the device
// database's "PluginEntry" / "NdisPluginEntry").
using ConnectionPluginFactory = bool (*)(Toolkit::smart_ptr<ConnectionJob>& job,
                                         ConnectionPluginParameters& parameters);

// Loads the device's connection back-end: "PluginLib"/"PluginEntry" for a
// dial-up device, "NdisPluginLib"/"NdisPluginEntry" for one with the NDIS
// feature. Only the application's plug-ins folder is looked at, and loading
// stops at the first file (in name order) whose entry makes a job. The
// job's library stays loaded as long as the job lives.
class ConnectionPluginLoader {
public:
    static constexpr Detection::Features c_ndisFeature = 0x100000;

    ConnectionPluginLoader(const Devices::Device& device, ConnectionPluginParameters& parameters);
    // The same rule over a given folder.
    ConnectionPluginLoader(const Devices::Device& device, ConnectionPluginParameters& parameters,
                           const TString<wchar_t>& directory);

    // At most one job.
    const std::vector<Toolkit::smart_ptr<ConnectionJob>>& GetPlugins() const { return m_loader.GetPlugins(); }

private:
    Toolkit::IPluginLoader<ConnectionJob, ConnectionPluginParameters> m_loader;
};

}  // namespace Connection

// How a back-end plug-in exports its factory.
#define CONNECTION_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
