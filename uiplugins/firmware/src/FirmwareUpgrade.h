/*
 * Declares how the firmware upgrade plug-in joins the skin framework. The library module owns the
 * controller's lifetime, and the plug-in object starts and stops that controller and registers the
 * factories. The generators turn XML nodes into descriptors and descriptors into the tool-bar
 * button or the screen. Firing the transition yields a state whose activation slides the main
 * screen in.
 */
#pragma once

#include "skinui/CtrlFactory.h"
#include "skinui/IState.h"
#include "skinui/Plugin.h"
#include "toolkit/LibModule.h"

namespace UIFirmwareUpgrade {

class FirmwareUpgrade : public UIKit::Plugin {
public:
    FirmwareUpgrade();
    ~FirmwareUpgrade() override;

    bool Activate() override;
    bool Deactivate() override;
    // Empties the list it is given instead of adding to it.
    void GetSettingEntries(SettingEntries& entries) const override;
    Descriptors GetThumbDescriptor() const override;
    Descriptors GetToolbarButtonDescriptor() const override;
};

class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override;
    void Release() override;
};

class ThumbTinyGenerator : public UIKit::ICtrlFactoryGenerator {
public:
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> DoCreateDescriptor(Toolkit::smart_ptr<UIKit::XMLNode> node) override;
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor, wxWindow* parent,
                                    int id) override;
};

class MainScreenGenerator : public UIKit::ICtrlFactoryGenerator {
public:
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> DoCreateDescriptor(Toolkit::smart_ptr<UIKit::XMLNode> node) override;
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor, wxWindow* parent,
                                    int id) override;
};

class MainState : public UIKit::IState {
public:
    MainState();
    // Neither parameter affects the result, which is true even when no dashboard exists.
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
};

class TActivateMainState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

}  // namespace UIFirmwareUpgrade
