#include "toolkit/DynamicLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include <wx/dynlib.h>

namespace Toolkit {

namespace {

// Loads and unloads run libraries' initialisers and finalisers (static
// registries among them) under the C library's own lock, which the race
// checker cannot see; one lock of ours around them shows that order.
// Recursive: an initialiser may load a library itself. Taken only around
// the load or unload, never while waiting on anything else.
// Never destroyed: plug-ins held by statics unload after exit began.
std::recursive_mutex& LoaderLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

}  // namespace

DynamicLibrary::DynamicLibrary() : m_library(new wxDynamicLibrary()) {}

DynamicLibrary::DynamicLibrary(const TString<wchar_t>& path) : m_path(path), m_library(new wxDynamicLibrary()) {
    std::lock_guard<std::recursive_mutex> hold(LoaderLock());
    m_library->Load(wxString(path), wxDL_NOW | wxDL_GLOBAL);
}

DynamicLibrary::~DynamicLibrary() {
    // A library still attached is unloaded by its wrapper.
    std::lock_guard<std::recursive_mutex> hold(LoaderLock());
    m_library.reset();
}

bool DynamicLibrary::IsLoaded() const { return m_library->IsLoaded(); }

void* DynamicLibrary::GetSymbol(const TString<wchar_t>& name) const {
    if (!m_library->IsLoaded() || !m_library->HasSymbol(wxString(name))) return nullptr;
    return m_library->GetSymbol(wxString(name));
}

void* DynamicLibrary::Detach() { return m_library->Detach(); }

void DynamicLibrary::Unload(void* handle) {
    if (!handle) return;
    std::lock_guard<std::recursive_mutex> hold(LoaderLock());
    wxDynamicLibrary::Unload(static_cast<wxDllType>(handle));
}

void* DynamicLibrary::Holding(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
    std::lock_guard<std::recursive_mutex> hold(LoaderLock());
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

PluginAction::~PluginAction() { DynamicLibrary::Unload(m_handle); }

}  // namespace Toolkit
