/*
 * Declares what the shortcut plug-in gives the UI toolkit: the plug-in, its library module, the
 * thumbnail generator, and a state with its transition. Shortcut registers the generator and the
 * transition on activation and owns the opener that receives the thumbnails' clicks.
 */
#pragma once

#include "skinui/CtrlFactory.h"
#include "skinui/IState.h"
#include "skinui/Plugin.h"
#include "toolkit/LibModule.h"

namespace UIShortcut {

// Declared only, as the header needs just a pointer; the deletes belong in the source file, where
// the full type is known.
class LinkOpener;

// Up to nine link thumbnails, shown by the plug-in browser; no screen of its own.
class Shortcut : public UIKit::Plugin {
public:
    Shortcut();
    ~Shortcut() override;

    bool Activate() override;
    bool Deactivate() override;
    void GetSettingEntries(SettingEntries& entries) const override;
    Descriptors GetThumbDescriptor() const override;
    Descriptors GetToolbarButtonDescriptor() const override;

    static const wchar_t* const c_transitionKey;  // "UIShortcut::TActivateMainState"

private:
    // Owned. Null until an activation gets past loading the descriptor.
    LinkOpener* m_opener = nullptr;
};

class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override {}
    void Release() override {}
};

class ThumbGenerator : public UIKit::ICtrlFactoryGenerator {
public:
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> DoCreateDescriptor(Toolkit::smart_ptr<UIKit::XMLNode> node) override;
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor, wxWindow* parent,
                                    int id) override;
};

class MainState : public UIKit::IState {
public:
    MainState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
    bool Deactivate() override;
};

class TActivateMainState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

}  // namespace UIShortcut
