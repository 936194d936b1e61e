#pragma once

#include "skinui/CtrlGenerators.h"
#include "skinui/Plugin.h"
#include "skinui/PluginTable.h"
#include "smsui/Controls.h"
#include "smsui/Screens.h"
#include "toolkit/LibModule.h"

namespace UISMS {

// The SMS plug-in object, "sms".
class SMS : public UIKit::Plugin {
public:
    SMS();
    bool Activate() override;
    bool Deactivate() override;
    void GetSettingEntries(SettingEntries& entries) const override;
    Descriptors GetThumbDescriptor() const override;
    Descriptors GetToolbarButtonDescriptor() const override;
};

// Creates and releases the main-state controller.
class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override;
    void Release() override;
};

class SMSListItemCtrlGenerator : public UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, SMSListItemCtrl> {};
class SMSThreadListItemCtrlGenerator
    : public UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, SMSThreadListItemCtrl> {};
class ThumbGenerator : public UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, Thumb> {};
class ThumbTinyGenerator : public UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, ThumbTiny> {};
class SMSAddScreenGenerator : public UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, SMSAddScreen> {};
class SMSPickContactScreenGenerator : public UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, SMSPickContactScreen> {};
class SMSEditScreenGenerator : public UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, SMSEditScreen> {};
class SMSListScreenGenerator : public UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, SMSListScreen> {};

// The keys the plug-in registers, in their order.
extern const UIKit::PluginTable c_pluginTable;

}  // namespace UISMS
