#include <algorithm>

#include "connmgr/ConnectionJob.h"
#include "handset/Device.h"
#include "toolkit/DynamicLibrary.h"
#include "toolkit/Files.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"

namespace Connection {

namespace {

TString<wchar_t> PluginsFolder() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    return paths.IsValid() ? paths->GetApplicationPluginsPath() : TString<wchar_t>();
}

}  // namespace

ConnectionPluginLoader::ConnectionPluginLoader(const Devices::Device& device, ConnectionPluginParameters& parameters)
    : ConnectionPluginLoader(device, parameters, PluginsFolder()) {}

ConnectionPluginLoader::ConnectionPluginLoader(const Devices::Device& device, ConnectionPluginParameters& parameters,
                                               const TString<wchar_t>& directory) {
    const bool dialup = (device.GetFeatures() & c_ndisFeature) == 0;
    const Devices::ConnectionSettings& settings = device.GetParameters().GetConnectionSettings();
    Load(settings.GetPluginLib(dialup), settings.GetPluginEntry(dialup), parameters, directory);
}

void ConnectionPluginLoader::Load(const TString<wchar_t>& pattern, const TString<wchar_t>& symbol,
                                  ConnectionPluginParameters& parameters, const TString<wchar_t>& directory) {
    if (pattern.empty() || directory.empty()) return;
    std::vector<TString<wchar_t>> names;
    Toolkit::Directory(directory).GetFiles(pattern, names);
    // The same file wins on every machine, whatever order the folder lists.
    std::sort(names.begin(), names.end());
    for (const TString<wchar_t>& name : names) {
        Toolkit::DynamicLibrary library(directory + L"/" + name);
        Toolkit::smart_ptr<ConnectionJob> job;
        auto factory = reinterpret_cast<ConnectionPluginFactory>(library.GetSymbol(symbol));
        if (factory && factory(job, parameters) && job.IsValid()) {
            // The library goes after the job's last handle.
            job.SetCustomAction(new Toolkit::PluginAction(library.Detach()));
            m_plugins.push_back(job);
            return;
        }
        TK_LOG(0, L"Not Found symbol SYMBOL[" << symbol << L"] PLUGIN[" << name << L"]");
    }
}

}  // namespace Connection
