#include "dashboard/Dashboard.h"

#include <wx/app.h>
#include <wx/process.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/DCControler.h"
#include "skinui/IDataSource.h"
#include "skinui/IDelegate.h"
#include "skinui/Plugin.h"
#include "skinui/PluginManager.h"
#include "skinui/ScreenCtrl.h"
#include "skinui/ScreenManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/ToolBar.h"
#include "skinui/UIUtil.h"
#include "toolkit/Files.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace UIQuenty {

const wxEventTypeTag<ActivateScreenEvent> Dashboard::EVT_SLIDE_TO_SCREEN(wxNewEventType());
const wxEventTypeTag<ActivateScreenEvent> Dashboard::EVT_DISMISS_TO_SCREEN(wxNewEventType());
const wxEventTypeTag<ExecuteMainThreadEvent> Dashboard::EVT_EXECUTE_ASYNC_MAINTHREAD(wxNewEventType());
const wxEventTypeTag<wxCommandEvent> Dashboard::EVT_CLOSE_APP(wxNewEventType());

namespace {
// Plug-ins with an id up to this one put their buttons before the spacer.
const int c_lastLeadingPluginId = 4;
const unsigned int c_appendAtEnd = 0xFFFFFFFFu;

// What the tool bar's buttons do: the screen flow and the selected device.
class SequenceFlow : public UIKit::ToolBarFlow {
public:
    bool HasSelectedDevice() override {
        auto controller = UIKit::DCControler::GetInstance();
        return controller.IsValid() && controller->GetSelectedDevice().IsValid();
    }
    void DoHome() override {
        if (auto sequences = UIKit::SequenceManager::GetInstance(); sequences.IsValid()) sequences->DoHome();
    }
    void DoSettings() override {
        if (auto sequences = UIKit::SequenceManager::GetInstance(); sequences.IsValid()) sequences->DoSettings();
    }
    void DoLiveUpdate() override {
        if (auto sequences = UIKit::SequenceManager::GetInstance(); sequences.IsValid()) sequences->DoLiveUpdate();
    }
    bool DoEvent(int id) override {
        auto sequences = UIKit::SequenceManager::GetInstance();
        return sequences.IsValid() && sequences->DoToolbarEvent(id);
    }
};
// The browser opener's exit: xdg-open ends with a failure when no browser
// (or no opener at all) is installed, which the user is then told on screen.
class BrowserProcess : public wxProcess {
public:
    explicit BrowserProcess(Dashboard* owner) : m_owner(owner) {}
    void OnTerminate(int, int status) override {
        if (status != 0 && m_owner) m_owner->ShowBrowserMissing();
        delete this;
    }

private:
    wxWeakRef<Dashboard> m_owner;
};

// The help's error, on the common error screen; OK goes back.
class BrowserMissingDelegate : public UIKit::IDelegate {
public:
    BrowserMissingDelegate() {
        m_backAnimation = UIKit::AnimationSlideDown;
        if (UIKit::Appearance::s_pInstance && UIKit::Appearance::GetInstance().IsValid()) {
            m_title = UIKit::Appearance::GetInstance()->GetStr(TString<char>("LB_TOOLTIP_HELP"));
            m_status = UIKit::Appearance::GetInstance()->GetStr(TString<char>("LB_HELP_NO_BROWSER"));
        }
    }
};
}  // namespace

ActivateScreenEvent::ActivateScreenEvent(wxEventType type, const TString<wchar_t>& screen, UIKit::Animation animation,
                                         UIKit::IDelegate* delegate, UIKit::IDataSource* dataSource)
    : wxCommandEvent(type, 0), m_screen(screen), m_animation(animation), m_delegate(delegate), m_dataSource(dataSource) {
    if (delegate) m_delegateLifetime = delegate->Lifetime();
    if (dataSource) m_dataSourceLifetime = dataSource->Lifetime();
}

bool ActivateScreenEvent::IsWithdrawn() const {
    return (m_delegate && m_delegateLifetime.expired()) || (m_dataSource && m_dataSourceLifetime.expired()) ||
           (m_wanted && !m_wanted());
}

Dashboard::Dashboard(const wxRect& rect) : IDashboard(rect), m_flow(new SequenceFlow()) {
    // Before the tool bar is made: it asks the flow whether a device is selected.
    UIKit::ToolBar::SetFlow(m_flow.get());
    Bind(EVT_SLIDE_TO_SCREEN, &Dashboard::OnSlideToScreen, this);
    Bind(EVT_DISMISS_TO_SCREEN, &Dashboard::OnDismissToScreen, this);
    Bind(EVT_EXECUTE_ASYNC_MAINTHREAD, &Dashboard::OnExecuteMainThread, this);
    Bind(UIKit::DCControler::EVT_DEVICE_LOST, &Dashboard::OnDeviceLost, this);
    // The tool bar is not a listener of its own: its settings button follows
    // the selected device through the main window.
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) {
        e.Skip();
        if (m_toolbar) m_toolbar->EnableSettings();
    });
    // At start the focus lands on the title bar's first button (the window's
    // first child, once it is active), where Enter or Space would minimise
    // the window: until the user's first key, the shown screen's first
    // control takes it, as after a screen change. After that the focus is
    // the user's (the Tab cycle passes the title bar by; a click still
    // focuses its buttons).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        m_keyed = true;
        e.Skip();
    });
    Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& e) {
        e.Skip();
        const int id = e.GetWindow() ? e.GetWindow()->GetId() : 0;
        if (m_keyed || (id != UIKit::ID_FRAME_MINIMIZE && id != UIKit::ID_FRAME_MAXIMIZE && id != UIKit::ID_FRAME_CLOSE))
            return;
        CallAfter([this] {
            auto* screen = dynamic_cast<UIKit::ScreenCtrl*>(m_currentScreen);
            if (!m_keyed && screen && screen->IsShown() && !IsClosing()) screen->SetFocus();
        });
    });
    Bind(wxEVT_MOUSEWHEEL, &Dashboard::OnMouseWheel, this);
    Bind(EVT_CLOSE_APP, &Dashboard::OnCloseApplication, this);
    Bind(wxEVT_BUTTON, &Dashboard::OnHelp, this, c_idHelp);
}

Dashboard::~Dashboard() {
    // A window destroyed without its close handling still leaves the controller.
    if (m_listening) {
        auto controller = UIKit::DCControler::GetInstance();
        if (controller.IsValid()) controller->RemoveListener(this);
    }
    if (UIKit::App::m_pDashboard == this) UIKit::App::m_pDashboard = nullptr;
    if (UIKit::ToolBar::GetFlow() == m_flow.get()) UIKit::ToolBar::SetFlow(nullptr);
}

bool Dashboard::SlideToScreen(const TString<wchar_t>& screen, UIKit::Animation animation, UIKit::IDelegate* delegate,
                              UIKit::IDataSource* dataSource) {
    return QueueSlide(nullptr, screen, animation, delegate, dataSource);
}

bool Dashboard::SlideToScreenWhile(const std::function<bool()>& wanted, const TString<wchar_t>& screen,
                                   UIKit::Animation animation, UIKit::IDelegate* delegate,
                                   UIKit::IDataSource* dataSource) {
    // Checked as the request is handled, not here: the user's own request
    // may come between, from the GUI thread, while this one waits in the queue.
    return QueueSlide(wanted, screen, animation, delegate, dataSource);
}

bool Dashboard::QueueSlide(const std::function<bool()>& wanted, const TString<wchar_t>& screen,
                           UIKit::Animation animation, UIKit::IDelegate* delegate, UIKit::IDataSource* dataSource) {
    if (IsClosing()) return true;
    auto* event = new ActivateScreenEvent(EVT_SLIDE_TO_SCREEN, screen, animation, delegate, dataSource);
    event->SetWanted(wanted);
    event->SetDeviceRequest(animation == UIKit::AnimationSlideUp && UIKit::DeviceRequestScope::Active());
    {
        std::lock_guard<std::mutex> lock(m_slideMutex);
        event->SetSerial(++m_slideSerial);
        // Set at once, so that a worker that waits for the modal screen sees it before it shows.
        SetModal(animation == UIKit::AnimationSlideUp);
    }
    wxQueueEvent(this, event);
    return true;
}

bool Dashboard::DismissToScreen(const TString<wchar_t>& screen, UIKit::Animation animation) {
    if (IsClosing()) return true;
    wxQueueEvent(this, new ActivateScreenEvent(EVT_DISMISS_TO_SCREEN, screen, animation, nullptr, nullptr));
    return true;
}

void Dashboard::ExecuteMainThread(const TString<wchar_t>& command) {
    wxQueueEvent(this, new ExecuteMainThreadEvent(EVT_EXECUTE_ASYNC_MAINTHREAD, command));
}

void Dashboard::CloseApplication() {
    NoteCloseAsked();
    wxQueueEvent(this, new wxCommandEvent(EVT_CLOSE_APP));
}

void Dashboard::NoteCloseAsked() {
    std::chrono::steady_clock::rep none = 0;
    m_closeAsked.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
}

void Dashboard::InsertPluginButtons() {
    auto plugins = UIKit::PluginManager::GetInstance();
    if (!plugins.IsValid()) return;
    for (const auto& entry : plugins->Plugins()) {
        if (!entry.second.IsValid()) continue;
        const unsigned int position =
            entry.second->Id() <= c_lastLeadingPluginId ? static_cast<unsigned int>(c_idSpacer) : c_appendAtEnd;
        for (const auto& button : entry.second->GetToolbarButtonDescriptor())
            if (button.IsValid()) m_toolbar->InsertItem(button, position);
    }
    m_toolbar->ArrangeItems();
}

bool Dashboard::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!UIKit::FrameCtrl::LoadDescriptor(descriptor)) return false;
    m_placeholder = UIKit::Util::FindControl<wxWindow>(this, c_idPlaceholder, true);
    m_toolbar = UIKit::Util::FindControl<UIKit::ToolBar>(this, c_idToolBar, true);
    if (m_toolbar) InsertPluginButtons();
    auto controller = UIKit::DCControler::GetInstance();
    if (controller.IsValid()) {
        controller->Start();
        controller->AddListener(this);
        m_listening = true;
    }
    auto sequences = UIKit::SequenceManager::GetInstance();
    if (sequences.IsValid()) sequences->DoHome();
    return true;
}

void Dashboard::OnSlideToScreen(ActivateScreenEvent& event) {
    if (IsClosing()) return;
    if (event.IsWithdrawn()) {
        // Its delegate or data source went before it could show (a device's
        // request withdrawn at once), or the state that asked for it is no
        // longer the active one: nothing is left to show. The modal
        // state it set is the shown screen's again, unless a later request
        // has set it since.
        TK_LOG(2, L"Screen request withdrawn before it showed: " << event.Screen());
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(m_slideMutex);
            last = event.Serial() == m_slideSerial;
            if (last) SetModal(m_currentModal);
        }
        if (last) SetModalState();
        return;
    }
    auto screens = UIKit::ScreenManager::GetInstance();
    if (!screens.IsValid()) return;
    UIKit::ScreenCtrl* screen = screens->Get(event.Screen());
    if (screen == nullptr) return;
    screen->SetDelegate(event.Delegate());
    screen->SetDataSource(event.DataSource());
    auto* current = dynamic_cast<UIKit::ScreenCtrl*>(m_currentScreen);
    if (m_currentScreen != nullptr) {
        // The way back is the screen left, but neither a device's request
        // going away (the way back is then what lay under it) nor the screen
        // itself (shown again, it keeps the way back it had). Any other modal
        // screen stays a way back: a form's own picker returns to the form.
        TString<wchar_t> key = m_currentScreen->Class();
        if (m_currentDeviceRequest && current) key = current->GetCallerScreen();
        if (key == screen->Class()) key = screen->GetCallerScreen();
        if (event.Delegate()) event.Delegate()->SetPreviousScreen(key);
        screen->SetCallerScreen(key);
    }
    // Screens change without animation, whatever was asked.
    screen->SetNativeAnimation(UIKit::AnimationNone);
    if (current) current->Hide();
    AdjustSizeToFitSize(screen->GetSize());
    screen->Show(true);
    Raise();
    m_currentScreen = screen;
    m_currentDeviceRequest = event.IsDeviceRequest();
    m_currentModal = event.Animation() == UIKit::AnimationSlideUp;
    screen->SetFocus();
    SetModalState();
}

void Dashboard::OnDismissToScreen(ActivateScreenEvent& event) {
    if (IsClosing()) return;
    auto screens = UIKit::ScreenManager::GetInstance();
    if (!screens.IsValid()) return;
    UIKit::ScreenCtrl* target = screens->Get(event.Screen());
    if (target == nullptr || target == m_currentScreen) return;
    auto* old = dynamic_cast<UIKit::ScreenCtrl*>(m_currentScreen);
    m_currentScreen = target;
    m_currentDeviceRequest = false;
    if (old) {
        old->SetDelegate(nullptr);
        old->SetDataSource(nullptr);
    }
    switch (event.Animation()) {
        case UIKit::AnimationSlideLeft:
            if (old) UIKit::Util::HLSlide(old, target);
            break;
        case UIKit::AnimationSlideRight:
            if (old) UIKit::Util::HRSlide(old, target);
            break;
        case UIKit::AnimationSlideDown:
            SetModal(false);
            m_currentModal = false;
            if (old) UIKit::Util::VDSlide(old, target);
            break;
        default:
            break;
    }
    // Whatever the animation (and with no screen before), the target ends up
    // the only one shown.
    if (old) old->Hide();
    if (!target->IsShown()) target->Show(true);
    target->SetFocus();
    SetModalState();
}

void Dashboard::SetModalState() {
    const bool enable = !IsModal();
    UIKit::Util::EnableWindow(this, c_idDeviceCtrl, enable);
    UIKit::Util::EnableWindow(this, c_idToolBar, enable);
}

bool Dashboard::SplitBrowserCommand(const TString<wchar_t>& command, std::vector<TString<wchar_t>>& argv) {
    argv.clear();
    static const TString<wchar_t> prefix = L"xdg-open \"";
    if (command.size() <= prefix.size() + 1 || command.compare(0, prefix.size(), prefix) != 0 ||
        command.back() != L'"')
        return false;
    TString<wchar_t> address = command.substr(prefix.size(), command.size() - prefix.size() - 1);
    // The address was escaped: a quote left in it means the text was made elsewhere.
    if (address.empty() || address.find(L'"') != TString<wchar_t>::npos) return false;
    argv.push_back(L"xdg-open");
    argv.push_back(address);
    return true;
}

void Dashboard::OnExecuteMainThread(ExecuteMainThreadEvent& event) {
    std::vector<TString<wchar_t>> args;
    if (!SplitBrowserCommand(event.GetCommand(), args)) {
        TK_LOG(1, L"Refused to run a command that is not a browser request");
        return;
    }
    // The arguments go to the program as they are: no shell splits them.
    std::vector<std::string> utf8;
    for (const auto& a : args) utf8.push_back(Toolkit::UTF8::ToUTF8(a));
    std::vector<const char*> argv;
    for (const auto& a : utf8) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    auto* process = new BrowserProcess(this);
    if (wxExecute(argv.data(), wxEXEC_ASYNC, process) == 0) {
        // Not started: wx keeps no hold on the process object then.
        delete process;
        ShowBrowserMissing();
    }
}

void Dashboard::ShowBrowserMissing() {
    TK_LOG(1, L"No web browser could be started");
    if (IsClosing()) return;
    if (!m_browserMissing) m_browserMissing.reset(new BrowserMissingDelegate());
    SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, m_browserMissing.get(), nullptr);
}

void Dashboard::OnCloseApplication(wxCommandEvent&) { Close(true); }

void Dashboard::OnApplyControl(wxCommandEvent& event) {
    if (event.GetId() != c_idCancel) return;
    auto sequences = UIKit::SequenceManager::GetInstance();
    if (sequences.IsValid()) sequences->DoHome();
}

void Dashboard::OnDeviceLost(wxCommandEvent& event) {
    event.Skip();
    if (m_toolbar) m_toolbar->EnableSettings();
    if (IsClosing()) return;
    auto controller = UIKit::DCControler::GetInstance();
    if (!controller.IsValid() || controller->GetSelectedDevice().IsValid()) return;
    auto sequences = UIKit::SequenceManager::GetInstance();
    if (sequences.IsValid()) sequences->DoHome();
}

void Dashboard::OnMouseWheel(wxMouseEvent& event) {
    if (m_currentScreen) m_currentScreen->GetEventHandler()->ProcessEvent(event);
}

TString<wchar_t> Dashboard::ChooseHelpFile(const std::vector<TString<wchar_t>>& names, const TString<wchar_t>& culture) {
    const TString<wchar_t> wanted = TString<wchar_t>(L"_") + culture + L".";
    for (const auto& name : names)
        if (!culture.empty() && name.find(wanted) != TString<wchar_t>::npos) return name;
    for (const auto& name : names)
        if (name.find(L"_en.") != TString<wchar_t>::npos) return name;
    return TString<wchar_t>();
}

void Dashboard::OnHelp(wxCommandEvent&) {
    TString<wchar_t> culture;
    if (UIKit::Appearance::s_pInstance && UIKit::Appearance::GetInstance().IsValid())
        UIKit::Appearance::GetInstance()->GetCurrentCulture(culture);
    TString<wchar_t> folder = UIKit::Util::GetHelpFolder();
    if (folder.empty()) return;
    if (folder.back() != L'/') folder += L"/";
    std::vector<TString<wchar_t>> names;
    Toolkit::Directory(folder).GetFiles(L"*.*", names);
    const TString<wchar_t> name = ChooseHelpFile(names, culture);
    if (!name.empty()) UIKit::Util::OpenBrowserUrl(folder + name);
}

void Dashboard::OnClose(wxCloseEvent& event) {
    NoteCloseAsked();
    UIKit::App::BeginClose();
    SetClosing();
    wxBeginBusyCursor();
    auto controller = UIKit::DCControler::GetInstance();
    bool retired = true;
    if (controller.IsValid()) {
        const std::chrono::steady_clock::time_point asked{std::chrono::steady_clock::duration(m_closeAsked.load())};
        controller->Stop(asked + std::chrono::milliseconds(int{UIKit::DCControler::c_nRetireWaitMs} - c_closeWorkMs));
        retired = controller->AreLostPortsRetired();
        controller->RemoveListener(this);
    }
    m_listening = false;
    m_currentScreen = nullptr;
    // From here on no request, even one queued before, reaches a screen.
    auto screens = UIKit::ScreenManager::GetInstance();
    if (screens.IsValid()) screens->Close();
    if (m_placeholder) {
        wxWindowList children = m_placeholder->GetChildren();
        for (wxWindow* child : children) {
            m_placeholder->RemoveChild(child);
            delete child;
        }
    }
    Hide();
    // A job still running on a lost port may be a plug-in's: the plug-ins
    // stay as they are (deactivating one may wait for its job) and the
    // process ends without unloading them (App::ApplicationIsAboutToExit).
    auto plugins = UIKit::PluginManager::GetInstance();
    if (plugins.IsValid() && retired) plugins->Unload();
    wxEndBusyCursor();
    UIKit::FrameCtrl::OnClose(event);
}

}  // namespace UIQuenty
