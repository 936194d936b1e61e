#pragma once

#include <vector>

#include "skinui/Plugin.h"
#include "toolkit/LibModule.h"
#include "toolkit/TString.h"

namespace UIIConnect {

// Creates and releases the plug-in's process-wide objects.
class LibModule : public Toolkit::LibModule {
public:
    ~LibModule() override = default;
    void Initialize() override;
    void Release() override;
};

// The internet connection plug-in: registers its screens and states, starts
// the profile and connection controllers, and describes its entries.
class IConnect : public UIKit::Plugin {
public:
    explicit IConnect(const TString<wchar_t>& name);
    ~IConnect() override;

    bool Activate() override;
    bool Deactivate() override;
    void GetSettingEntries(SettingEntries& entries) const override;
    Descriptors GetThumbDescriptor() const override;
    Descriptors GetToolbarButtonDescriptor() const override;

    // The control keys registered by Activate, in their order.
    static std::vector<TString<wchar_t>> GeneratorKeys();
    static const wchar_t* const c_mainStateKey;
    static const wchar_t* const c_noProfileStateKey;
};

}  // namespace UIIConnect

extern "C" {
void DllInternetConnectModuleLoad();
void DllInternetConnectModuleUnload();
}
