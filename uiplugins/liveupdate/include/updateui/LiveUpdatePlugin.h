/*
 * Declares the parts by which the live-update plug-in joins the application: the plug-in object,
 * the module that holds the lifetime of the shared settings and controller, the state and its
 * transition, the tool-bar button and the control generators. The module has to be initialized
 * before the screens can do useful work, since they reach both shared objects through static
 * instances. The button receives new-update events and keeps its own timer and flag.
 */
#pragma once

#include <wx/timer.h>

#include "autoupd/LiveUpdateEvent.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DeviceEventsButtonCtrl.h"
#include "skinui/IState.h"
#include "skinui/Plugin.h"
#include "toolkit/LibModule.h"
#include "updateui/DownloadScreen.h"
#include "updateui/MainControler.h"
#include "updateui/SettingsScreens.h"

namespace UILiveUpdate {

// The live-update plug-in object, "liveupdate".
class LiveUpdate : public UIKit::Plugin {
public:
    LiveUpdate();
    bool Activate() override;
    bool Deactivate() override;
    void GetSettingEntries(SettingEntries& entries) const override;
    Descriptors GetThumbDescriptor() const override;
    Descriptors GetToolbarButtonDescriptor() const override;
};

// Creates and releases the settings store and the controller.
class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override;
    void Release() override;
};

// Entered to show the download screen.
class MainState : public UIKit::IState, public LiveUpdateLib::LiveUpdateEvent {
public:
    MainState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
    bool Deactivate() override;
};

class TActivateMainState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// The tool-bar button; it blinks while an update is available.
class ThumbTiny : public UIKit::DeviceEventsButtonCtrl {
public:
    static constexpr int c_blinkMs = 500;
    ThumbTiny(wxWindow* parent, int id, const wxRect& rect);
    ~ThumbTiny() override;

    virtual bool UseSelectImage() { return true; }
    virtual void OnTimer(wxTimerEvent& e);
    virtual void OnNewUpdateStatus(UINewUpdateEvent& e);

    // The running timer is itself the blinking state, so starting or stopping m_timer is all that
    // changes this answer.
    bool IsBlinking() const { return m_timer.IsRunning(); }
    bool UpdateState() const { return m_updateState; }

protected:
    void EnableWithDeviceFeatures() override;

private:
    wxTimer m_timer;
    // Separate from the timer, so UpdateState can still answer while nothing blinks.
    bool m_updateState = false;
};

// The generator bodies are empty: the descriptor type and control type given to the template are
// all that tells one from another.
class CheckUpdateListItemCtrlGenerator
    : public UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, CheckUpdateListItemCtrl> {};
class ThumbTinyGenerator : public UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, ThumbTiny> {};
class DownloadScreenGenerator : public UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, DownloadScreen> {};
class FrequencyScreenGenerator : public UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, FrequencyScreen> {};

}  // namespace UILiveUpdate
