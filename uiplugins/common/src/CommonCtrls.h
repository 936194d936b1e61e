/*
 * Declares the controls, list rows, screens, delegates and states through which a user sees and
 * sets up a modem, together with the plug-in object that registers them. A transition returns a
 * state, the state holds a delegate or controller by handle, and that object brings up its screen.
 * Screens keep plain pointers to their delegate and data source, so the holder of the handle must
 * outlive their use. OK and Cancel travel back as doFlush and doRollback. Slow modem calls run on
 * workers, runners or a helper thread, and their results return to the GUI thread as events or
 * callbacks before a window is touched.
 */
#pragma once

#include <functional>
#include <vector>

#include "handset/BackEnd.h"
#include "handset/Device.h"
#include "handset/Operator.h"
#include "handset/PinCodes.h"
#include "skinui/AnimatedCtrl.h"
#include "skinui/BuiltinControls.h"
#include "skinui/CheckedListItemCtrl.h"
#include "skinui/DeviceEventsButtonCtrl.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/IDataSource.h"
#include "skinui/IDelegate.h"
#include "skinui/IState.h"
#include "skinui/ListCtrl.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/Plugin.h"
#include "skinui/Runner.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/ToolBar.h"
#include "skinui/UIUtil.h"
#include "skinui/WorkerCtrl.h"
#include "toolkit/Mutex.h"
#include "toolkit/Thread.h"

namespace UICommonCtrls {

using W = TString<wchar_t>;

// The plug-in object: registers the common controls, screens and states.
class CommonCtrls : public UIKit::Plugin {
public:
    CommonCtrls();
    ~CommonCtrls() override;
    bool Activate() override;
    bool Deactivate() override;
    // Fills the caller's list for this one plug-in; MainSettingsController::Gather takes one such
    // list per plug-in and joins them into rows.
    void GetSettingEntries(SettingEntries& entries) const override;
    Descriptors GetToolbarButtonDescriptor() const override;
};

// ---- Status controls -------------------------------------------------------

class SignalCtrl : public UIKit::AnimatedCtrl {
public:
    // The values run from 0 to 5 without a gap, the range Rules::SignalFrame returns, and
    // NoNetwork (5) matches its answer outside full operation. Keep the two in step when changing
    // either.
    enum SignalLevel { Level0 = 0, Level1, Level2, Level3, Level4, NoNetwork };
    SignalCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~SignalCtrl() override;
    void SetLevel(SignalLevel level);
    virtual void OnRefreshNeeded(wxCommandEvent& e);
};

// An animated control whose frames stand for charge levels; Rules::BatteryFrame maps charging to
// frame 5, the same frame as the top of its range.
class BatteryCtrl : public UIKit::AnimatedCtrl {
public:
    BatteryCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~BatteryCtrl() override;
    // The device is named by its IMEI, not by a handle. An IMEI has 15 decimal digits, more than
    // 32 bits can hold, hence the wide type here and in the delegates below.
    void SetLevelForDevice(unsigned long long imei);
    virtual void OnDeviceFound(wxCommandEvent& e);
    virtual void OnDeviceInformationUpdated(wxCommandEvent& e);
};

// Adds no fields: what it shows follows from the two device hooks of the base class, one for news
// of a device and one for its loss.
class RoamingCtrl : public UIKit::DeviceEventsButtonCtrl {
public:
    RoamingCtrl(wxWindow* parent, int id, const wxRect& rect);
protected:
    void OnDeviceInfo(wxCommandEvent& e) override;
    void OnDeviceLost(wxCommandEvent& e) override;
};

// Built like RoamingCtrl on the same two hooks. Rules::NetworkTypeName returns an empty text for
// an unknown technology, so an empty label is a normal state here.
class NetworkTypeCtrl : public UIKit::DeviceEventsButtonCtrl {
public:
    NetworkTypeCtrl(wxWindow* parent, int id, const wxRect& rect);
protected:
    void OnDeviceInfo(wxCommandEvent& e) override;
    void OnDeviceLost(wxCommandEvent& e) override;
};

class DeviceCtrl : public UIKit::PanelCtrl {
public:
    DeviceCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~DeviceCtrl() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    // The argument is true for the look without a device, so a caller that has found one passes
    // false.
    bool SetNoDeviceState(bool noDevice);
    // The look of the device the controller has selected, or the no-device look.
    bool ShowSelectedDevice();
    virtual void OnDeviceFound(wxCommandEvent& e);
    virtual void OnDeviceLost(wxCommandEvent& e);

private:
    // Takes a label key, as Text() does, and not a text ready to show.
    void SetStatus(const char* key);
};

class DeviceNameCtrl : public UIKit::StaticTextCtrl {
public:
    DeviceNameCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~DeviceNameCtrl() override;
    virtual void OnRefreshNeeded(wxCommandEvent& e);
};

// ---- Data list view --------------------------------------------------------

class DataListView : public UIKit::PanelCtrl, public UIKit::WorkerCtrl {
public:
    // An event tag, so that other windows can ask for the switch without a pointer to this class;
    // ToggleEditMode is the direct call for the same mode.
    static const wxEventTypeTag<wxCommandEvent> EVT_TOGGLE_EDIT_MODE;
    DataListView(wxWindow* parent, int id, const wxRect& rect);
    ~DataListView() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
    // The view borrows its data source and does not delete it; whoever sets it must keep it alive
    // or set another one first.
    void SetDataSource(UIKit::IDataSource* dataSource) override;
    void ToggleEditMode();
    bool IsEditMode() const { return m_editMode; }

    virtual void OnToggleEditMode(wxCommandEvent& e);
    virtual void TextFilterChange(wxCommandEvent& e);
    virtual void OnCancel(wxCommandEvent& e);
    virtual void OnOK(wxCommandEvent& e);
    virtual void OnListItemSelected(wxCommandEvent& e);
    virtual void OnProgressEvent(wxCommandEvent& e);
    virtual void OnDataStatusChanged(wxCommandEvent& e);
    // The worker's part, off the GUI thread. wxWidgets windows may be touched from the GUI thread
    // alone, so display work belongs in OnProgressEvent or OnWorkerThreadFinished.
    void OnDoWork() override;
    virtual void OnWorkerThreadFinished(wxCommandEvent& e);

private:
    // Takes a ListCtrlDelegate whereas SetDelegate accepts any IDelegate, so the pointer has to be
    // narrowed on the way in, and a delegate of another kind has no list events to listen to.
    void ListenTo(UIKit::ListCtrlDelegate* delegate);
    // These child controls start as null and depend on what the skin defines, so code that can run
    // before the descriptor is loaded has to allow for null.
    UIKit::ToolBar* m_titleBar = nullptr;
    UIKit::ToolBar* m_utilityBar = nullptr;
    UIKit::ListCtrl* m_list = nullptr;
    bool m_editMode = false;
    UIKit::ListCtrlDelegate* m_delegate = nullptr;
    UIKit::IDataSource* m_dataSource = nullptr;
};

// ---- Screens ---------------------------------------------------------------

// What the screens of this plug-in need of a screen: the delegate the main
// window hands them (their own delegate part when it hands none), the screen
// to go back to, and OK and Cancel sent to the delegate.
class CommonScreen : public UIKit::ScreenCtrl {
public:
    // Screens without background work leave worker at false. OperatorSelectScreen takes part in
    // the worker hooks of the base screen, while PINCodeChangeScreen carries a separate Worker
    // object instead.
    CommonScreen(wxWindow* parent, int id, const wxRect& rect, bool worker = false);
    ~CommonScreen() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
    void SetDataSource(UIKit::IDataSource* dataSource) override;
    virtual UIKit::IDelegate* GetDelegate() const { return m_delegate; }
    virtual UIKit::IDataSource* GetDataSource() const { return m_dataSource; }
    // Stores a copy of the screen's name and not a pointer, so it stays valid even if that screen
    // is destroyed meanwhile.
    virtual void SetCallerScreen(const W& screen) { m_callerScreen = screen; }
    virtual const W& GetCallerScreen() const { return m_callerScreen; }
    // The address of a member: it is valid only as long as the screen itself, and nobody may
    // delete it.
    UIKit::IDelegate* OwnDelegate() { return &m_own; }
    // Virtual so that a screen can do its own work first; PINCodeChangeScreen overrides both OK
    // and Cancel.
    virtual void OnOK(wxCommandEvent& e);
    virtual void OnCancel(wxCommandEvent& e);

protected:
    // The screen's own delegate part; screens that act on OK themselves override OwnFlush.
    class Own : public UIKit::IDelegate {
    public:
        // Screens open their message screens modally, so going back slides down.
        explicit Own(CommonScreen& screen) : m_screen(screen) { m_backAnimation = UIKit::AnimationSlideDown; }
        // OK on a screen with its own delegate goes from doFlush to the virtual OwnFlush, so a
        // derived screen changes what OK does by overriding one method and needs no delegate class
        // of its own.
        void doFlush() override { m_screen.OwnFlush(); }
        // The two fields belong to IDelegate, so a message screen reads them here just as it would
        // from a delegate handed in from outside.
        void SetTexts(const W& title, const W& status) {
            m_title = title;
            m_status = status;
        }
        // The qualified call is needed. A plain doFlush() would dispatch back to Own, from there
        // to OwnFlush and to BaseFlush again, without end.
        void BaseFlush() { IDelegate::doFlush(); }
    private:
        CommonScreen& m_screen;
    };
    // The default is the standard behaviour of IDelegate; an override that still wants it calls
    // m_own.BaseFlush().
    virtual void OwnFlush() { m_own.BaseFlush(); }

    Own m_own;
    // Has no initialiser, unlike the data source below it, so the constructor must set it before
    // anything calls GetDelegate.
    UIKit::IDelegate* m_delegate;
    UIKit::IDataSource* m_dataSource = nullptr;
    W m_callerScreen;
};

// Carries one request for a code in both directions. The constructor fixes the question (device,
// kind of code, attempts left, flags), the screen puts in the typed code, and the asker reads the
// answer afterwards.
class PINCodeDelegate : public UIKit::IDelegate {
public:
    PINCodeDelegate(unsigned long long imei, const W& deviceName, Devices::SecurityCode code, unsigned int retryCount,
                    bool showCancelButton, bool previousUnlockFailed);
    // The IMEI is kept both as text and as a number: this form is for showing, GetIMEI for finding
    // the device.
    const W& GetDeviceIMEI() const { return m_imeiText; }
    unsigned long long GetIMEI() const { return m_imei; }
    const W& GetDeviceName() const { return m_deviceName; }
    unsigned int GetRetryCount() const { return m_retryCount; }
    Devices::SecurityCode GetSecurityCode() const { return m_securityCode; }
    bool ShowCancelButton() const { return m_showCancel; }
    bool IsPreviousUnlockFailed() const { return m_previousFailed; }
    // Ask this before using the code. m_pinCode starts empty, so an empty code alone does not tell
    // a cancelled request from one not yet answered.
    bool HasOperationBeenCanceled() const { return m_cancelled; }
    // The modem did not answer the last code: the screen says so instead of the attempts.
    void SetPreviousUnanswered(bool unanswered) { m_previousUnanswered = unanswered; }
    bool IsPreviousUnanswered() const { return m_previousUnanswered; }
    // Called with what the user typed; the delegate stores it unchecked, and the length rules are
    // those of the screen.
    void SetPINCode(const W& code) { m_pinCode = code; }
    const W& GetPINCode() const { return m_pinCode; }
    void doFlush() override;
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;

protected:
    // Protected, because the settings and PUK delegates build on the same request and override how
    // it ends.
    unsigned long long m_imei;
    W m_imeiText;
    W m_deviceName;
    unsigned int m_retryCount;
    Devices::SecurityCode m_securityCode;
    W m_pinCode;
    bool m_cancelled = false;
    bool m_showCancel;
    bool m_previousFailed;
    bool m_previousUnanswered = false;
};

// The same request when it comes from the settings. Its constructor takes no cancel or
// previous-failure flag, so it has to choose both for the base class, and it takes the screen to
// return to instead.
class SettingsPinCodeDelegate : public PINCodeDelegate {
public:
    SettingsPinCodeDelegate(unsigned long long imei, const W& deviceName, Devices::SecurityCode code,
                            unsigned int retryCount, const W& callerScreen);
    void doFlush() override;
    void doRollback() override;
    // Set on the GUI thread when the screen has been left by OK or Cancel.
    bool IsAnswered() const;
private:
    W m_callerScreen;
    // Mutable so that the const IsAnswered can lock it. The flag is set on the GUI thread and
    // asked for from another one, which is why it needs the lock at all.
    mutable Toolkit::Mutex m_answerLock;
    bool m_answered = false;
};

class PINCodeState : public UIKit::IState {
public:
    PINCodeState();
    // With visible false a state is activated without bringing up its screen; the parameter handle
    // may be empty.
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
private:
    // The state's handle keeps the delegate alive while the screen holds a plain pointer to it.
    // Replacing it during display would leave the screen with a dangling pointer.
    Toolkit::smart_ptr<UIKit::IDelegate> m_delegate;
};

class TActivatePINCodeState : public UIKit::ITransition {
public:
    // Only returns the state; activating it is a step of its own, taken by the caller.
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// One screen for several kinds of code: title, label and buttons depend on the delegate, so the
// layout has to be brought up to date for each new request and not just when the skin is loaded.
class PINCodeScreen : public CommonScreen {
public:
    PINCodeScreen(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void OnTextChange(wxCommandEvent& e);
    void UpdateLayout(PINCodeDelegate* delegate);
    // Separates the device's personalisation locks from the SIM's PIN and PIN2, the distinction
    // Rules::IsDeviceLock makes. The result affects which input is acceptable, not just the
    // wording.
    bool IsDeviceLocked(PINCodeDelegate* delegate) const;
protected:
    void OnSetFocus(wxFocusEvent& e) override;
    void OnKeyDown(wxKeyEvent& e) override;
private:
    // Decides from the present text whether OK can be pressed. By Rules::IsPinLength "1234"
    // passes, "123" is too short and nine characters are too long.
    void ApplyTextRule();
    UIKit::StaticTextCtrl* m_title = nullptr;
    UIKit::StaticTextCtrl* m_device = nullptr;
    UIKit::EditTextCtrl* m_code = nullptr;
    UIKit::StaticTextCtrl* m_information = nullptr;
    UIKit::StaticTextCtrl* m_codeLabel = nullptr;
    bool m_deviceLocked = false;
    int m_unlockHotkey = 0;
    // The buttons' places as the skin gives them. OK moves to the middle when Cancel is hidden
    // (Rules::CentredOkX), and without the original values it could not be put back for a request
    // that shows Cancel.
    int m_cancelX = 0;
    int m_okX = 0;
};

// Adds the PUK to the inherited request, where the PIN code field now holds the new PIN. A SIM
// needs both in one command to be unblocked.
class PUKCodeDelegate : public PINCodeDelegate {
public:
    PUKCodeDelegate(unsigned long long imei, const W& deviceName, Devices::SecurityCode code, unsigned int retryCount,
                    bool previousUnlockFailed);
    void SetPUKCode(const W& code) { m_pukCode = code; }
    const W& GetPUKCode() const { return m_pukCode; }
    void doFlush() override;
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
private:
    W m_pukCode;
};

class PUKCodeState : public UIKit::IState {
public:
    PUKCodeState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
private:
    Toolkit::smart_ptr<UIKit::IDelegate> m_delegate;
};

class TActivatePUKCodeState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// Takes three inputs that are judged together, so a change in one field means testing all of them
// again.
class PUKCodeScreen : public CommonScreen {
public:
    PUKCodeScreen(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void OnTextChange(wxCommandEvent& e);
private:
    // Follows Rules::CanSendPuk: "12345678" with "1234" typed twice enables OK, while a PUK of
    // seven digits or a differing repeat does not. A wrong PUK costs one of the SIM's few
    // attempts, so the form is checked before sending.
    void ApplyTextRule();
    UIKit::EditTextCtrl* m_puk = nullptr;
    UIKit::EditTextCtrl* m_pin1 = nullptr;
    UIKit::EditTextCtrl* m_pin2 = nullptr;
    UIKit::StaticTextCtrl* m_device = nullptr;
    UIKit::StaticTextCtrl* m_information = nullptr;
    UIKit::StaticTextCtrl* m_title = nullptr;
    UIKit::StaticTextCtrl* m_codeLabel = nullptr;
};

// Brings the numbers of attempts left from the worker to the GUI thread. The counts are held by
// value, so the event does not depend on anything the worker still owns.
class PinRetryCountEvent : public wxCommandEvent {
public:
    explicit PinRetryCountEvent(const Devices::PinRetryCount& counts);
    const Devices::PinRetryCount& GetRetryCount() const { return m_counts; }
    // Queued events are cloned by wxWidgets. Without this override the copy would be a plain
    // wxCommandEvent and the handler would read counts that are not there.
    wxEvent* Clone() const override { return new PinRetryCountEvent(*this); }
private:
    Devices::PinRetryCount m_counts;
};

class PinCodeChangedEvent : public wxCommandEvent {
public:
    explicit PinCodeChangedEvent(Devices::PinCodeError error);
    Devices::PinCodeError GetErrorCode() const { return m_error; }
    // Needed for the same reason as in PinRetryCountEvent: the error code must survive the copy
    // made when the event is posted.
    wxEvent* Clone() const override { return new PinCodeChangedEvent(*this); }
private:
    Devices::PinCodeError m_error;
};

// Talks to the modem itself instead of leaving it to a delegate. OK hands the typed PINs to the
// worker, and the worker reports the attempts left and the outcome through the two events.
class PINCodeChangeScreen : public CommonScreen {
public:
    // The tags are typed with the event classes, so binding a handler with the wrong parameter
    // type fails to compile.
    static const wxEventTypeTag<PinRetryCountEvent> EVT_PINRETRYCOUNT_UPDATED;
    static const wxEventTypeTag<PinCodeChangedEvent> EVT_PINCODECHANGED;
    PINCodeChangeScreen(wxWindow* parent, int id, const wxRect& rect);
    ~PINCodeChangeScreen() override;
    bool Show(bool show = true) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void OnOK(wxCommandEvent& e) override;
    void OnCancel(wxCommandEvent& e) override;
    void OnTextChange(wxCommandEvent& e);
    void OnPinRetryCountUpdated(PinRetryCountEvent& e);
    void OnPinCodeChanged(PinCodeChangedEvent& e);
    // Runs on the worker's thread. It has to take the PINs from the members below and not from the
    // edit fields, which belong to the GUI thread.
    void OnDoWork();
protected:
    // Replaces the default OK of the screen's own delegate, which is how OK ends up starting the
    // change.
    void OwnFlush() override;
private:
    class Worker : public UIKit::WorkerCtrl {
    public:
        explicit Worker(PINCodeChangeScreen& screen) : m_screen(screen) {}
        // The thread is stopped here and not left to the base destructor: by then the object is no
        // longer a Worker, and OnDoWork could not reach the override any more.
        ~Worker() override { Stop(); }
        void OnDoWork() override { m_screen.OnDoWork(); }
    private:
        PINCodeChangeScreen& m_screen;
    };
    UIKit::StaticTextCtrl* m_device = nullptr;
    UIKit::StaticTextCtrl* m_information = nullptr;
    // The three fields of Rules::CanChangePin. With "1234" as the current PIN, "4321" typed twice
    // is accepted, but "1234" typed twice is not, since nothing would change.
    UIKit::EditTextCtrl* m_current = nullptr;
    UIKit::EditTextCtrl* m_pin1 = nullptr;
    UIKit::EditTextCtrl* m_pin2 = nullptr;
    UIKit::StaticTextCtrl* m_codeLabel = nullptr;
    // Copies of the typed PINs in narrow characters, made so that the worker need not read a
    // control. They pass between threads, so use them under m_lock.
    TString<char> m_currentPin;
    TString<char> m_newPin;
    Toolkit::Mutex m_lock;
    // Declared last and therefore destroyed first: its destructor stops the thread while the lock
    // and the PINs it uses still exist. Keep it the last member.
    Worker m_worker;
};

// ---- PIN request row -------------------------------------------------------

class PINCodeRequestHelper : public Toolkit::Thread {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_PINCodeRequestHelper_Ended;
    // The window gets the end event; pinRequested is the wanted or known state of the SIM's PIN
    // request, which IsPinCodeRequested gives back.
    PINCodeRequestHelper(wxWindow* window, Toolkit::smart_ptr<Devices::Device> device, bool pinRequested);
    ~PINCodeRequestHelper() override;
    // Runs on the helper's own thread, so asking the user for a code has to go through a delegate
    // and the GUI thread, and the outcome is left in the members.
    int DoWork() override;
    // This flag and the next are plain members without a lock. Read them after
    // EVT_PINCodeRequestHelper_Ended has arrived, when the thread no longer changes them.
    bool HasOperationSucceeded() const { return m_succeeded; }
    bool IsPinCodeRequested() const { return m_pinRequested; }
private:
    wxWindow* m_window;
    // The handle keeps the device object alive for the whole run, even if another device is
    // selected or this one is unplugged.
    Toolkit::smart_ptr<Devices::Device> m_device;
    bool m_pinRequested;
    bool m_succeeded = false;
    // The PIN screens' delegates: the screens may point at them until the
    // helper is released on the GUI thread.
    std::vector<Toolkit::smart_ptr<UIKit::IDelegate>> m_delegates;
};

// Row and delegate in one object: as a row it shows the check mark and takes the click, as a
// delegate it can be given to a screen whose OK comes back to doFlush.
class PINCodeRequestListItemCtrl : public UIKit::CheckedListItemCtrl, public UIKit::IDelegate {
public:
    PINCodeRequestListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~PINCodeRequestListItemCtrl() override;
    void doFlush() override;
    // Arrives on the GUI thread once the helper is through, which makes it the place to take over
    // the result and let the helper go.
    void OnHelperEnded(wxCommandEvent& e);
protected:
    void OnDoWork() override;
    void OnClick() override;
private:
    bool m_pinRequestOn = true;
    Toolkit::Mutex m_lock;
    // Holds the helper and, through it, the delegates the PIN screens may still point at. It must
    // therefore be released on the GUI thread and not from the worker.
    Toolkit::smart_ptr<PINCodeRequestHelper> m_helper;
};

// ---- SIM initialisation error and SIM management ----------------------------

class SimInitErrorDelegate : public UIKit::IDelegate {
public:
    // Everything the screen needs is copied in, so the error can still be shown after the device
    // has gone.
    SimInitErrorDelegate(unsigned long long imei, const W& deviceName, Devices::InitializationStep error);
    unsigned long long GetImei() const { return m_imei; }
    const W& GetDeviceName() const { return m_deviceName; }
    Devices::InitializationStep GetInitializationError() const { return m_error; }
    void doFlush() override;
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
private:
    unsigned long long m_imei;
    W m_deviceName;
    Devices::InitializationStep m_error;
};

class SimInitErrorState : public UIKit::IState {
public:
    SimInitErrorState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
private:
    Toolkit::smart_ptr<UIKit::IDelegate> m_delegate;
};

class TActivateSimInitErrorState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// Shows which step of starting the SIM failed. It can be hidden by an event as well as by a
// button, since the cause may disappear without the user doing anything.
class SimInitErrorScreen : public CommonScreen {
public:
    SimInitErrorScreen(wxWindow* parent, int id, const wxRect& rect);
    ~SimInitErrorScreen() override;
    bool Show(bool show = true) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void OnHideScreen(wxCommandEvent& e);
private:
    UIKit::StaticTextCtrl* m_deviceName = nullptr;
    UIKit::StaticTextCtrl* m_message = nullptr;
    bool m_listening = false;
};

// Serves the list both as delegate and as data source, so the rows drawn and the row selected come
// from the same vector and their numbers agree.
class SIMManagementController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    SIMManagementController();
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldRefresh() override { return true; }
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_rowTemplates.size()); }
    // The row's template name stands at the same index in m_rowTemplates. The index arrives by
    // reference, so any change to it is seen by the caller.
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;
    // A SIM lets its PIN be changed only while the PIN request is on, so this row comes and goes
    // with that setting. The row count changes with it, and the list has to learn of it before it
    // asks for an index again.
    void AddOrRemoveChangePinCodeItem(bool enable);
    const std::vector<W>& RowTemplates() const { return m_rowTemplates; }
private:
    std::vector<W> m_rowTemplates;
    // Plain pointers to controls the list owns. They are good only until the list rebuilds its
    // rows and must be set again then.
    UIKit::Control* m_changePinRow = nullptr;
    UIKit::Control* m_changePinClient = nullptr;
};

class SIMManagementScreen : public CommonScreen {
public:
    SIMManagementScreen(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
    // Links the two rows: the PIN request row reports its new state, and the row for changing the
    // PIN is added or removed to suit.
    void OnPinRequestStatusChanged(wxCommandEvent& e);
private:
    UIKit::ListCtrl* m_list = nullptr;
};

// ---- Message screens --------------------------------------------------------

// The error, information and question screens: the delegate's title and
// status, OK and Cancel to it. They differ only in their key and skin.
class MessageScreen : public CommonScreen {
public:
    MessageScreen(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    // Overridden because the two texts belong to the delegate and have to be shown anew whenever
    // another one is handed over.
    void SetDelegate(UIKit::IDelegate* delegate) override;
private:
    UIKit::StaticTextCtrl* m_title = nullptr;
    UIKit::StaticTextCtrl* m_status = nullptr;
};

class ErrorScreen : public MessageScreen {
public:
    using MessageScreen::MessageScreen;
};

class InformationScreen : public MessageScreen {
public:
    using MessageScreen::MessageScreen;
};

class QuestionScreen : public MessageScreen {
public:
    using MessageScreen::MessageScreen;
};

// ---- Main settings -----------------------------------------------------------

class MainSettingsController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    using Entries = UIKit::Plugin::SettingEntries;
    // The rows are not fixed as in the SIM list but gathered from what the loaded plug-ins report
    // as their setting entries.
    MainSettingsController();
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldRefresh() override { return true; }
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_entries.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    // The row number is an index into m_entries, so the order the list shows must remain the order
    // of that vector.
    void doSelectedIndex(unsigned int row) override;
    const Entries& GetEntries() const { return m_entries; }
    // The rows of the plug-ins' entries, plug-in by plug-in: entries whose
    // list would be empty are left out, entries with id 0 come last.
    static Entries Gather(const std::vector<Entries>& perPlugin);
private:
    Entries m_entries;
};

class MainSettingState : public UIKit::IState {
public:
    MainSettingState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
private:
    // Typed as the concrete controller and not as IDelegate, so the state can also use it as a
    // data source.
    Toolkit::smart_ptr<MainSettingsController> m_controller;
};

class TActivateMainSettingState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// ---- Network settings ----------------------------------------------------------

class NetworkSettingsController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    NetworkSettingsController();
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldRefresh() override { return true; }
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_rowTemplates.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    // Left empty because the rows deal with clicks themselves, through
    // NetworkSettingRowCtrl::OnLeftUp or their own OnClick.
    void doSelectedIndex(unsigned int) override {}
    const std::vector<W>& RowTemplates() const { return m_rowTemplates; }
private:
    std::vector<W> m_rowTemplates;
};

// A network setting's row: shows the setting, opens its selection screen on
// a click and sends the choice to the modem off the GUI thread, one change at
// a time. A row that goes while the modem has not answered does not wait for
// it. The label, the screen and the call are the derived row's.
class NetworkSettingRowCtrl : public UIKit::LabeledListItemCtrl {
public:
    using Call = std::function<int(Devices::NetworkManager&)>;
    NetworkSettingRowCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~NetworkSettingRowCtrl() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    virtual void OnRefreshNeeded(wxCommandEvent& e) = 0;
    // True from the start of a call until the modem has answered, which is what limits the row to
    // one change at a time.
    bool IsApplying() const { return m_runner.IsBusy(); }
protected:
    // The common part of a click; what opens then is up to the derived row's OpenSelection.
    void OnLeftUp(wxMouseEvent& e) override;
    virtual void OpenSelection() = 0;
    // Runs `call` on the selected device's network manager; false when
    // nothing was sent. OnApplied follows once the modem has answered.
    bool Apply(Call call);
    // Called after the answer, whatever the modem said, so the derived row has to check the
    // outcome or read the setting back before showing it as changed.
    virtual void OnApplied() = 0;
private:
    // The row may be destroyed while a call is still running. A Call should therefore hold copies
    // or handles of what it needs and not a pointer to the row.
    UIKit::Runner m_runner;
};

// Row and controller refer to each other, so one of them must be announced before the other is
// defined.
class NetworkTypeSelectListItemCtrl;

class NetworkTypeSelectController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    explicit NetworkTypeSelectController(NetworkTypeSelectListItemCtrl* item);
    // OK on the selection screen: the choice made by doSelectedIndex goes to the row, which does
    // the sending.
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    // Names the row to mark when the list opens by writing it to the reference; the result tells
    // whether there is one.
    bool shouldSelectIndex(unsigned int& row) override;
    bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending) override;
    void doSelectedIndex(unsigned int row) override;
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_rows.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    Devices::NetworkSelectionMode SelectedMode() const { return m_selectedMode; }
private:
    std::vector<std::pair<Devices::NetworkSelectionMode, W>> m_rows;
    // The largest unsigned value stands for no row selected. It can never be an index into m_rows,
    // whereas 0 would mean the first row.
    unsigned int m_selectedRow = 0xFFFFFFFFu;
    Devices::NetworkSelectionMode m_selectedMode = Devices::NetworkSelectionAutomatic;
    // A plain pointer back, because the row holds this controller by handle; a handle in both
    // directions would keep the two alive forever.
    NetworkTypeSelectListItemCtrl* m_item;
};

class NetworkTypeSelectListItemCtrl : public NetworkSettingRowCtrl {
public:
    NetworkTypeSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~NetworkTypeSelectListItemCtrl() override;
    void OnRefreshNeeded(wxCommandEvent& e) override;
    // Changes only what the row shows. ApplyNetworkType is the one that sends something to the
    // modem.
    void UpdateNetworkType(Devices::NetworkSelectionMode mode);
    // Sends the mode to the modem off the GUI thread; false when nothing was sent.
    bool ApplyNetworkType(Devices::NetworkSelectionMode mode);
    Devices::NetworkSelectionMode GetSelectionMode() const { return m_selectionMode; }
protected:
    void OpenSelection() override;
    void OnApplied() override;
private:
    Toolkit::smart_ptr<NetworkTypeSelectController> m_controller;
    // The mode shown is kept apart from the mode on its way to the modem, so the row need not show
    // a change before it has been answered.
    Devices::NetworkSelectionMode m_selectionMode = Devices::NetworkSelectionAutomatic;
    Devices::NetworkSelectionMode m_applying = Devices::NetworkSelectionAutomatic;
};

class NetworkTypeSelectScreen : public CommonScreen {
public:
    NetworkTypeSelectScreen(wxWindow* parent, int id, const wxRect& rect);
protected:
    void OnListItemSelected(wxCommandEvent& e) override;
};

// ---- Flight mode ---------------------------------------------------------------

class FlightModeListItemCtrl : public UIKit::CheckedListItemCtrl {
public:
    FlightModeListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~FlightModeListItemCtrl() override;
    virtual void OnRefreshNeeded(wxCommandEvent& e);
    Devices::NetworkMode GetNetworkMode() const { return m_networkMode; }
    bool IsChanging() const { return m_runner.IsBusy(); }
protected:
    // Off the GUI thread, so it can fetch the mode but must leave the display to ShowMode.
    void OnDoWork() override;
    // Follows Rules::FlightTarget: from full operation (1) a click asks for flight mode (2), and
    // from 2 it asks for 1. An unknown mode (0) also leads to flight mode.
    void OnClick() override;
private:
    // Only mode 2 sets the check mark (Rules::IsFlightChecked); a detached modem is shown
    // unchecked although it is not in full operation either.
    void ShowMode();
    // The modem has answered: `mode` is the one it reports.
    void OnModeChanged(Devices::NetworkMode mode);
    Devices::NetworkMode m_networkMode = Devices::NetworkModeUnknown;
    UIKit::Runner m_runner;
};

// ---- Operator selection -----------------------------------------------------------

class OperatorSelectListItemCtrl;

// What an operator scan found, shared by the list's controller and the
// screen's worker: the row that owns the controller may go (its list rebuilt,
// the window closed) while the scan still runs, and the GUI thread does not
// wait for a modem's answer to let it go.
struct OperatorScanRows {
    using OperatorPtr = Toolkit::smart_ptr<Devices::Operator>;
    // Guards rows, which the scan fills on its thread while the list on the GUI thread asks for
    // counts and labels.
    mutable Toolkit::Mutex lock;
    // Each label stays paired with its operator, so sorting or adding rows cannot give a name the
    // wrong operator.
    std::vector<std::pair<W, OperatorPtr>> rows;
    // Worker thread: scans for the operators the modem sees.
    void Scan();
};

class OperatorSelectController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    using OperatorPtr = Toolkit::smart_ptr<Devices::Operator>;
    explicit OperatorSelectController(OperatorSelectListItemCtrl* item);
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldSelectIndex(unsigned int& row) override;
    bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending) override;
    void doSelectedIndex(unsigned int row) override;
    unsigned int getRowCount() override;
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    // Returns a further owner and not a reference, so the rows live on with the scan even after
    // this controller has gone.
    std::shared_ptr<OperatorScanRows> ScanRows() const { return m_scan; }
    // A copy of the labels, which the caller can go through without holding the lock.
    std::vector<W> Labels() const;
private:
    // The pointer is const: the rows inside change, but the object never does, so controller and
    // screen cannot end up looking at different scans.
    const std::shared_ptr<OperatorScanRows> m_scan = std::make_shared<OperatorScanRows>();
    unsigned int m_selectedRow = 0xFFFFFFFFu;
    // The chosen operator is held by handle besides its row number, since a new scan may put
    // another operator at that number.
    OperatorPtr m_selectedOperator;
    OperatorSelectListItemCtrl* m_item;
};

class OperatorSelectListItemCtrl : public NetworkSettingRowCtrl {
public:
    OperatorSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~OperatorSelectListItemCtrl() override;
    void OnRefreshNeeded(wxCommandEvent& e) override;
    void UpdateOperator(Toolkit::smart_ptr<Devices::Operator> op);
    // Registers on the operator (automatic for an empty handle) off the GUI
    // thread; false when nothing was sent.
    bool ApplyOperator(Toolkit::smart_ptr<Devices::Operator> op);
protected:
    void OpenSelection() override;
    void OnApplied() override;
private:
    Toolkit::smart_ptr<OperatorSelectController> m_controller;
    // An empty handle is a valid value here and means automatic registration, not an error.
    Toolkit::smart_ptr<Devices::Operator> m_operator;
    Toolkit::smart_ptr<Devices::Operator> m_applying;
};

class OperatorSelectScreen : public CommonScreen {
public:
    OperatorSelectScreen(wxWindow* parent, int id, const wxRect& rect);
    // Being shown is what gives the screen a reason to scan, so results are tied to a showing and
    // not to the screen's creation.
    bool Show(bool show = true) override;
protected:
    // The scan holds only the rows it fills: the screen goes without waiting
    // for the modem's answer.
    std::function<void()> DetachedWork() override;
    // On the GUI thread again, where the list can be filled from the rows the scan left behind.
    void OnWorkerThreadFinished(wxCommandEvent& e) override;
    void OnListItemSelected(wxCommandEvent& e) override;
private:
    // The screen's own share in the rows. The detached work can copy it and then needs neither the
    // screen nor the controller.
    std::shared_ptr<OperatorScanRows> m_scan;
};

// ---- Languages and restart question ----------------------------------------------

class ItemLanguagesController : public UIKit::IDelegate {
public:
    // Takes both texts by value and moves them in, so a caller with temporaries pays for no second
    // copy.
    ItemLanguagesController(W culture, W name) : m_culture(std::move(culture)), m_name(std::move(name)) {}
    W Culture() const { return m_culture; }
    W Name() const { return m_name; }
private:
    W m_culture;
    W m_name;
};

class ReStartQuestionDelegate;

class LanguagesController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_LANGUAGE_CHANGED;
    LanguagesController();
    ~LanguagesController() override;
    // OK does not switch the language at once. By Rules::IsLanguageChange choosing "en-US" while
    // "en-us" is current is no change; a real one leads through the restart question to
    // ApplyChange.
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldRefresh() override { return true; }
    bool shouldSelectIndex(unsigned int& row) override;
    bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending) override;
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_rows.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;
    // Kept apart from doFlush so that it can run after the user has answered the question, using
    // the culture stored in m_newCulture.
    void ApplyChange();
    W GetNewCulture() const { return m_newCulture; }
private:
    UIKit::Plugin::SettingEntries m_rows;
    // Held by handle here while the question points back with a plain pointer, so the controller
    // has to outlive the question's screen.
    Toolkit::smart_ptr<ReStartQuestionDelegate> m_question;
    W m_newCulture;
};

class ReStartQuestionDelegate : public UIKit::IDelegate {
public:
    enum ReStartCase { ReStartLanguageChanged = 0 };
    // The case selects the wording of the question; the caller is the delegate to be told of a
    // yes.
    ReStartQuestionDelegate(ReStartCase restartCase, UIKit::IDelegate* caller);
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
private:
    ReStartCase m_case;
    UIKit::IDelegate* m_caller;
};

class LanguagesScreen : public CommonScreen {
public:
    LanguagesScreen(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    // Reacts to the controller's EVT_LANGUAGE_CHANGED, so the controller needs no pointer to this
    // screen.
    void OnLanguageChanged(wxCommandEvent& e);
private:
    UIKit::ListCtrl* m_list = nullptr;
};

// ---- About -------------------------------------------------------------------------

class AboutSettingsController : public UIKit::ListCtrlDelegate {
public:
    // Brings up its screen and nothing more: it is not a data source, so the About screen has no
    // rows to ask for.
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
};

class AboutScreen : public CommonScreen {
public:
    AboutScreen(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;

private:
    // Separate from loading the skin, so the text can be set again each time the screen is shown.
    void ShowRevision();
};

// The device the device-connection controller has selected, or an empty handle.
Toolkit::smart_ptr<Devices::Device> SelectedDevice();

// The text of a label key in the current language.
W Text(const char* key);

// The control of that name anywhere below the screen, or null.
template <class T>
T* NamedControl(wxWindow* screen, const wchar_t* name) {
    // The last argument makes the search go through all levels below the screen. Which controls
    // exist is up to the skin, so callers check for null before use.
    return UIKit::Util::FindControl<T>(screen, W(name), true);
}

}  // namespace UICommonCtrls
