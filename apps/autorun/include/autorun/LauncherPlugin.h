#pragma once

#include <memory>

#include "autorun/LauncherPluginApi.h"
#include "toolkit/TString.h"

namespace Toolkit {
class DynamicLibrary;
}

namespace Launcher {

// Owns the texts a Configuration points to.
class ConfigurationRecord {
public:
    // The launcher fills every path with its application directory.
    explicit ConfigurationRecord(const TString<wchar_t>& path, bool flag = false);
    ConfigurationRecord(const ConfigurationRecord&) = delete;
    ConfigurationRecord& operator=(const ConfigurationRecord&) = delete;

    const Configuration* Get() const { return &m_record; }

private:
    TString<wchar_t> m_paths[4];
    Configuration m_record;
};

// A launcher plug-in library, loaded for the object's life. A missing library
// or entry is not an error: the calls for it are skipped.
class Plugin {
public:
    static const TString<wchar_t> c_strBeforeEntryPoint;  // "DoBefore"
    static const TString<wchar_t> c_strAfterEntryPoint;   // "DoAfter"

    explicit Plugin(const TString<wchar_t>& libraryPath);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool IsLoaded() const;
    bool HasBefore() const { return m_before != nullptr; }
    bool HasAfter() const { return m_after != nullptr; }
    void DoBefore(const Configuration* record) const;
    void DoAfter(const Configuration* record) const;

private:
    std::unique_ptr<Toolkit::DynamicLibrary> m_library;
    Entry m_before = nullptr;
    Entry m_after = nullptr;
};

}  // namespace Launcher
