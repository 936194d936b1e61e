#pragma once

// The plug-in object and the module of its file.

#include "skinui/Plugin.h"
#include "toolkit/LibModule.h"

namespace UICommonCtrls {

// The plug-in object: registers the common controls, screens and states.
class CommonCtrls : public UIKit::Plugin {
public:
    CommonCtrls();
    ~CommonCtrls() override;
    bool Activate() override;
    bool Deactivate() override;
    void GetSettingEntries(SettingEntries& entries) const override;
    Descriptors GetToolbarButtonDescriptor() const override;
};

// The plug-in makes no singleton of its own: its module only marks the file's
// place among the modules.
class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override {}
    void Release() override {}
};

}  // namespace UICommonCtrls
