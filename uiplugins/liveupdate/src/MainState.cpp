/*
 * Puts the download screen on the dashboard whenever the live-update state is activated as
 * visible; TActivateMainState hands out a new state object for each transition.
 */
#include "skinui/App.h"
#include "updateui/LiveUpdatePlugin.h"

namespace UILiveUpdate {

// ---- state -------------------------------------------------------------------------

MainState::MainState() : IState(L"LiveUpdate", L"UILiveUpdate::MainState") {}

bool MainState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    if (visible) {
        // With no dashboard the slide is skipped, and the activation still reports success.
        if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
            dashboard->SlideToScreen(L"UILiveUpdate::DownloadScreen", UIKit::AnimationSlideLeft, nullptr, nullptr);
    }
    return true;
}

bool MainState::Deactivate() {
    IState::Deactivate();
    return true;
}

Toolkit::smart_ptr<UIKit::IState> TActivateMainState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new MainState());
}

}  // namespace UILiveUpdate
