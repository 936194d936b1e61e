#include "toolkit/DynamicLibrary.h"

#include <wx/dynlib.h>

namespace Toolkit {

DynamicLibrary::DynamicLibrary() : m_library(new wxDynamicLibrary()) {}

DynamicLibrary::DynamicLibrary(const TString<wchar_t>& path) : m_path(path), m_library(new wxDynamicLibrary()) {
    m_library->Load(wxString(path), wxDL_NOW | wxDL_GLOBAL);
}

DynamicLibrary::~DynamicLibrary() = default;

bool DynamicLibrary::IsLoaded() const { return m_library->IsLoaded(); }

void* DynamicLibrary::GetSymbol(const TString<wchar_t>& name) const {
    if (!m_library->IsLoaded() || !m_library->HasSymbol(wxString(name))) return nullptr;
    return m_library->GetSymbol(wxString(name));
}

void* DynamicLibrary::Detach() { return m_library->Detach(); }

void DynamicLibrary::Unload(void* handle) {
    if (handle) wxDynamicLibrary::Unload(static_cast<wxDllType>(handle));
}

PluginAction::~PluginAction() { DynamicLibrary::Unload(m_handle); }

}  // namespace Toolkit
