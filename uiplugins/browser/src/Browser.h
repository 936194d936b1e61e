#pragma once

#include <vector>

#include "skinui/IDataSource.h"
#include "skinui/IState.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/Plugin.h"
#include "toolkit/LibModule.h"

namespace UIBrowser {

// One screen listing the thumbnails of the loaded feature plug-ins, and a
// tool-bar button that opens it.
class Browser : public UIKit::Plugin {
public:
    Browser();
    ~Browser() override;

    bool Activate() override;
    bool Deactivate() override;
    void GetSettingEntries(SettingEntries& entries) const override;
    Descriptors GetToolbarButtonDescriptor() const override;

    static const wchar_t* const c_itemKey;        // "UIBrowser::ContainerListItemCtrl"
    static const wchar_t* const c_toolBarKey;     // "UIBrowser::ToolBarButton"
    static const wchar_t* const c_screenKey;      // "UIBrowser::MainScreen"
    static const wchar_t* const c_transitionKey;  // "UIBrowser::TActivateMainState"
};

class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override {}
    void Release() override {}
};

// The list's delegate and data source: the thumbnails of the plug-ins loaded
// when it was made, one per row.
class MainStateController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    // Plug-ins with an identifier above this one are not features of their own.
    static const int c_lastFeatureId = 4;

    MainStateController();

    bool shouldRefresh() override { return false; }
    bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending) override;
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_thumbs.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;

    const std::vector<Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>>& Thumbs() const { return m_thumbs; }

private:
    std::vector<Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>> m_thumbs;
};

class MainState : public UIKit::IState {
public:
    MainState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
    Toolkit::smart_ptr<MainStateController> Controller() const { return m_controller; }

private:
    Toolkit::smart_ptr<MainStateController> m_controller;
};

class TActivateMainState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

}  // namespace UIBrowser
