/*
 * Loads a plug-in library and calls its two entry points when the launcher starts or stops the
 * entry. The constructor looks both up once; if the library is refused, does not load or lacks a
 * symbol, the matching call does nothing.
 */
#include "autorun/LauncherPlugin.h"

#include "toolkit/DynamicLibrary.h"
#include "toolkit/Logger.h"
#include "toolkit/Privacy.h"

namespace Launcher {

const TString<wchar_t> Plugin::c_strBeforeEntryPoint = L"DoBefore";
const TString<wchar_t> Plugin::c_strAfterEntryPoint = L"DoAfter";

ConfigurationRecord::ConfigurationRecord(const TString<wchar_t>& path, bool flag) {
    for (int i = 0; i < 4; ++i) {
        m_paths[i] = path;
        // The record points into m_paths, so those strings must stay alive and unchanged while a
        // plug-in can read it.
        m_record.paths[i] = m_paths[i].c_str();
    }
    m_record.flag = flag;
}

Plugin::Plugin(const TString<wchar_t>& libraryPath) {
    if (libraryPath.empty()) return;
    // Checked before loading, because loading already runs the library's initialisers inside this
    // process.
    if (!Toolkit::Privacy::IsTrustedLibrary(libraryPath)) {
        TK_LOG(0, L"Plugin not loaded, another user owns it or may change it : " << libraryPath);
        return;
    }
    m_library.reset(new Toolkit::DynamicLibrary(libraryPath));
    if (!m_library->IsLoaded()) return;
    m_before = reinterpret_cast<Entry>(m_library->GetSymbol(c_strBeforeEntryPoint));
    m_after = reinterpret_cast<Entry>(m_library->GetSymbol(c_strAfterEntryPoint));
}

Plugin::~Plugin() = default;

bool Plugin::IsLoaded() const { return m_library && m_library->IsLoaded(); }

void Plugin::DoBefore(const Configuration* record) const {
    if (m_before) m_before(record);
}

void Plugin::DoAfter(const Configuration* record) const {
    if (m_after) m_after(record);
}

}  // namespace Launcher
