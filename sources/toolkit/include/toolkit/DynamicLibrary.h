#pragma once

#include <memory>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

class wxDynamicLibrary;

namespace Toolkit {

// A shared object loaded with immediate binding and global symbols.
class DynamicLibrary {
public:
    DynamicLibrary();
    explicit DynamicLibrary(const TString<wchar_t>& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool IsLoaded() const;
    const TString<wchar_t>& GetPath() const { return m_path; }
    // Null when the library lacks the symbol or is not loaded.
    void* GetSymbol(const TString<wchar_t>& name) const;
    // Hands over the system handle: the library then stays loaded.
    void* Detach();
    static void Unload(void* handle);
    // One more load of the library already loaded that holds `address`,
    // given back by Unload(); null when no library loaded by name holds it.
    static void* Holding(const void* address);

private:
    TString<wchar_t> m_path;
    std::unique_ptr<wxDynamicLibrary> m_library;
};

// Unloads a plug-in's library when the count block of the object it made is
// destroyed, that is after the object's destructor has returned.
class PluginAction : public smart_ptr_custom_action {
public:
    explicit PluginAction(void* handle) : m_handle(handle) {}
    ~PluginAction() override;

private:
    void* m_handle;
};

// Keeps the library that holds `anchor` (an object of the calling library)
// loaded while the handle's object lives: for an object a plug-in hands to a
// thread that may let it go after the plug-in's own objects, whose end
// unloads the library.
template <class T, class P>
void KeepLoadedWhile(smart_ptr<T, P>& handle, const void* anchor) {
    if (handle.IsValid()) handle.SetCustomAction(new PluginAction(DynamicLibrary::Holding(anchor)));
}

}  // namespace Toolkit
