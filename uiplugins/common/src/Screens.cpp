// The screen base of the plug-in, the error screen, the SIM initialisation
// error and the SIM management screen.
#include "Screens.h"

#include <wx/utils.h>

#include "skinui/App.h"
#include "skinui/CheckedListItemCtrl.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/DCControler.h"
#include "skinui/SequenceManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/UIUtil.h"

namespace UICommonCtrls {

namespace {
const int c_idOk = UIKit::ID_OK;
const int c_idCancel = UIKit::ID_CANCEL;
}  // namespace

// ---- CommonScreen ----------------------------------------------------------

CommonScreen::CommonScreen(wxWindow* parent, int id, const wxRect& rect, bool worker)
    : ScreenCtrl(parent, id, rect, worker), m_own(*this), m_delegate(&m_own) {
    // Button events climb from a child window to its parents, so these two bindings catch OK and
    // Cancel without the screen having to look the buttons up.
    Bind(wxEVT_BUTTON, &CommonScreen::OnOK, this, c_idOk);
    Bind(wxEVT_BUTTON, &CommonScreen::OnCancel, this, c_idCancel);
}

CommonScreen::~CommonScreen() = default;

bool CommonScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!descriptor.IsValid()) return false;
    ScreenCtrl::LoadDescriptor(descriptor);
    // Show is virtual, so a derived screen's Show(false) runs here, before that screen has looked
    // up its own controls. An override must cope with null control pointers when hiding.
    Show(false);
    const wxRect bounds = descriptor->Bounds();
    SetSize(bounds.x, bounds.y, bounds.width, bounds.height, wxSIZE_AUTO);
    return true;
}

// Null puts the screen's own m_own back, so m_delegate itself is not null after this call.
void CommonScreen::SetDelegate(UIKit::IDelegate* delegate) {
    m_delegate = delegate ? delegate : &m_own;
    ScreenCtrl::SetDelegate(m_delegate);
}

void CommonScreen::SetDataSource(UIKit::IDataSource* dataSource) {
    m_dataSource = dataSource;
    ScreenCtrl::SetDataSource(dataSource);
}

// For a delegate other than m_own the answer is null when m_delegateLifetime has expired. Callers
// ask again at each use and test the result instead of keeping the pointer.
UIKit::IDelegate* CommonScreen::GetDelegate() const {
    if (m_delegate != &m_own && m_delegateLifetime.expired()) return nullptr;
    return m_delegate;
}

// OK goes to the delegate as doFlush and Cancel, below, as doRollback. With no delegate to be had,
// the click does nothing but switch the busy cursor on and off; the two cursor calls must stay
// paired, since wxWidgets counts them.
void CommonScreen::OnOK(wxCommandEvent&) {
    wxBeginBusyCursor();
    if (UIKit::IDelegate* delegate = GetDelegate()) delegate->doFlush();
    wxEndBusyCursor();
}

void CommonScreen::OnCancel(wxCommandEvent&) {
    wxBeginBusyCursor();
    if (UIKit::IDelegate* delegate = GetDelegate()) delegate->doRollback();
    wxEndBusyCursor();
}

// ---- Message screens ---------------------------------------------------------

MessageScreen::MessageScreen(wxWindow* parent, int id, const wxRect& rect) : CommonScreen(parent, id, rect) {}

// A skin may leave out either label: the screen still loads, and SetDelegate passes over the one
// that is null.
bool MessageScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!CommonScreen::LoadDescriptor(descriptor)) return false;
    m_title = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, W(L"TitleLabel"), true);
    m_status = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, W(L"Status"), true);
    return true;
}

// The texts are taken from the delegate once, here. The delegate must therefore have its title and
// status before it is handed over, and the descriptor must be loaded first, or there are no labels
// to fill. A null delegate leaves the old texts standing.
void MessageScreen::SetDelegate(UIKit::IDelegate* delegate) {
    CommonScreen::SetDelegate(delegate);
    if (!delegate) return;
    if (m_title) m_title->SetControlLabel(delegate->Title());
    if (m_status) m_status->SetControlLabel(delegate->Status());
}

// ---- SIM initialisation error ----------------------------------------------

SimInitErrorDelegate::SimInitErrorDelegate(unsigned long long imei, const W& deviceName,
                                           Devices::InitializationStep error)
    : m_imei(imei), m_deviceName(deviceName), m_error(error) {}

// The screen comes up from below and the back animation takes it down again. The source is
// ignored, as the screen has no list; without a dashboard nothing is shown.
void SimInitErrorDelegate::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::SimInitError", UIKit::AnimationSlideUp, this, nullptr);
}

// There is nothing to store or undo for an error message, so OK and Cancel both just go back.
void SimInitErrorDelegate::doFlush() { UIKit::SequenceManager::GetInstance()->PreviousSequence(); }

void SimInitErrorDelegate::doRollback() { UIKit::SequenceManager::GetInstance()->PreviousSequence(); }

SimInitErrorState::SimInitErrorState() : IState(L"PINCode", L"UICommonCtrls::SimInitErrorState") {}

// A parameter of another kind makes no delegate; a new state then shows nothing, yet still reports
// success.
bool SimInitErrorState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    auto error = parameter.DynamicCast<UIKit::DeviceInitializationErrorParameter>();
    if (error.IsValid())
        m_delegate = new SimInitErrorDelegate(error->GetIMEI(), error->GetDisplayName(), error->GetInitializationError());
    if (m_delegate.IsValid()) m_delegate->doMakeScreenAndDisplay(nullptr);
    return true;
}

// A new state for each transition, so the delegate of an earlier error is not carried over.
Toolkit::smart_ptr<UIKit::IState> TActivateSimInitErrorState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new SimInitErrorState());
}

SimInitErrorScreen::SimInitErrorScreen(wxWindow* parent, int id, const wxRect& rect) : CommonScreen(parent, id, rect) {
    // One handler serves the three events because only the IMEI in them matters. Show decides when
    // the screen listens to the controler.
    for (auto type : {UIKit::DCControler::EVT_DEVICE_GHOST_LOST, UIKit::DCControler::EVT_DEVICE_PIN_REQUESTED,
                      UIKit::DCControler::EVT_DEVICE_PUK_REQUESTED})
        Bind(type, [this](UIKit::DeviceEvent& e) { OnHideScreen(e); });
}

// Covers a screen destroyed while still shown: without this the controler would be left with a
// listener that no longer exists.
SimInitErrorScreen::~SimInitErrorScreen() {
    auto controler = UIKit::DCControler::GetInstance();
    if (m_listening && controler.IsValid()) controler->RemoveListener(this);
}

// Unlike the message screens, this one fails to load when either label is missing.
bool SimInitErrorScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!CommonScreen::LoadDescriptor(descriptor)) return false;
    m_deviceName = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, W(L"DeviceName"), true);
    m_message = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, W(L"StaticTextCtrl"), true);
    return m_deviceName != nullptr && m_message != nullptr;
}

// Fills the labels anew at each showing, since the same screen can be given the error of another
// modem, and listens for device events only while it is shown.
bool SimInitErrorScreen::Show(bool show) {
    bool result = CommonScreen::Show(show);
    auto controler = UIKit::DCControler::GetInstance();
    if (show) {
        auto* delegate = dynamic_cast<SimInitErrorDelegate*>(GetDelegate());
        if (m_deviceName) m_deviceName->SetControlLabel(delegate ? delegate->GetDeviceName() : W());
        // Step 6 has a text of its own; other steps, and a missing delegate, get the general one.
        if (m_message)
            m_message->SetControlLabel(Text(delegate && delegate->GetInitializationError() == 6
                                                ? "LB_SIMINITBLOCKEDERROR_MESSAGE"
                                                : "LB_SIMINITERROR_MESSAGE"));
        // Show(true) may come twice in a row; the flag keeps the screen from being added as a
        // listener twice.
        if (controler.IsValid() && !m_listening) {
            controler->AddListener(this);
            m_listening = true;
        }
        // Shown after its modem went (the slide was queued while the ports
        // were being lost): the event that takes it back has gone out already.
        if (delegate && controler.IsValid() && controler->IsSimErrorWithdrawn(delegate->GetImei()))
            CallAfter([this, imei = delegate->GetImei()] { Withdraw(imei); });
    } else if (m_listening) {
        // The flag is cleared even when the controler is gone, so the next showing registers
        // again.
        if (controler.IsValid()) controler->RemoveListener(this);
        m_listening = false;
    }
    return result;
}

// An event of another type carries no IMEI and is ignored.
void SimInitErrorScreen::OnHideScreen(wxCommandEvent& e) {
    if (auto* event = dynamic_cast<UIKit::DeviceEvent*>(&e)) Withdraw(event->GetIMEI());
}

// Also reached through CallAfter, once Show has returned. By then the screen may be hidden or hold
// the error of another modem, so both are tested again here and not taken from the time of the
// call.
void SimInitErrorScreen::Withdraw(unsigned long long imei) {
    if (!IsShown()) return;
    auto* delegate = dynamic_cast<SimInitErrorDelegate*>(GetDelegate());
    // Without its own delegate the screen cannot tell whose error it shows: it stays.
    if (!delegate || delegate->GetImei() != imei) return;
    delegate->doRollback();
}

// ---- SIM management ----------------------------------------------------------

SIMManagementController::SIMManagementController() : ListCtrlDataSource(L"UICommonCtrls::ContainerListItemCtrl") {
    // Only templates the manager has become rows, so a skin without them gives an empty list. The
    // order of the keys matters: the methods below take row 1 for the change-PIN row.
    auto templates = UIKit::TemplateManager::GetInstance();
    for (const wchar_t* key : {L"UICommonCtrls::PINCodeRequestListItemCtrl", L"UICommonCtrls::ChangePINCodeItemCtrl"})
        if (templates.IsValid() && templates->Get(key).IsValid()) m_rowTemplates.push_back(key);
}

// The one object is handed over twice, as the delegate and as the data source of the list.
void SIMManagementController::doMakeScreenAndDisplay(UIKit::IDataSource* source) {
    ListCtrlDelegate::doMakeScreenAndDisplay(source);
    m_backAnimation = UIKit::AnimationSlideRight;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::SIMManagementScreen", UIKit::AnimationSlideLeft, this,
                                 static_cast<UIKit::ListCtrlDataSource*>(this));
}

void SIMManagementController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* container = dynamic_cast<UIKit::ContainerListItemCtrl*>(&item);
    if (!container) return;
    // Made from its key, the client takes the row's id: its clicks then name
    // the row to the list, which selects it.
    if (row < m_rowTemplates.size()) container->SetClientCtrl(m_rowTemplates[row]);
    // The change-PIN row waits for the switch row to read the PIN request.
    if (row == 1) {
        // Kept for AddOrRemoveChangePinCodeItem and replaced whenever row 1 is decorated again.
        // The client has to be asked for after SetClientCtrl, which makes it.
        m_changePinRow = container;
        m_changePinClient = container->GetClientControl();
        m_changePinRow->Disable();
        if (m_changePinClient) m_changePinClient->Disable();
    }
}

// Only the change-PIN row opens a screen. Row 0 works through its checkbox, whose event goes to
// SIMManagementScreen.
void SIMManagementController::doSelectedIndex(unsigned int row) {
    if (row != 1) return;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::PINCodeChangeScreen", UIKit::AnimationSlideUp, nullptr, nullptr);
}

// Despite its name it leaves the number of rows alone and only enables or disables the row with
// its client. Before row 1 has been decorated both pointers are null and the call does nothing.
void SIMManagementController::AddOrRemoveChangePinCodeItem(bool enable) {
    if (m_changePinRow) m_changePinRow->Enable(enable);
    if (m_changePinClient) m_changePinClient->Enable(enable);
}

SIMManagementScreen::SIMManagementScreen(wxWindow* parent, int id, const wxRect& rect)
    : CommonScreen(parent, id, rect) {
    Bind(UIKit::CheckedListItemCtrl::EVT_CHECKBOX_STATUS_CHANGED, &SIMManagementScreen::OnPinRequestStatusChanged,
         this);
}

bool SIMManagementScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!CommonScreen::LoadDescriptor(descriptor)) return false;
    m_list = UIKit::Util::FindControl<UIKit::ListCtrl>(this, W(L"List"), true);
    return true;
}

// The list is given the argument as it came, null included, while the base class puts its own
// delegate in place of null. The list exists only once the descriptor is loaded.
void SIMManagementScreen::SetDelegate(UIKit::IDelegate* delegate) {
    CommonScreen::SetDelegate(delegate);
    if (m_list) m_list->SetDelegate(delegate);
}

// Reads the state from the checkbox in the first row, not from the event. Only CheckStateChecked
// enables the change-PIN row; another state, or a first row without a checkbox, disables it.
void SIMManagementScreen::OnPinRequestStatusChanged(wxCommandEvent&) {
    auto* controller = dynamic_cast<SIMManagementController*>(GetDelegate());
    if (!controller || !m_list || m_list->GetItems().empty()) return;
    auto* first = dynamic_cast<UIKit::ContainerListItemCtrl*>(m_list->GetItems().front());
    auto* row = first ? dynamic_cast<UIKit::CheckedListItemCtrl*>(first->GetClientControl()) : nullptr;
    controller->AddOrRemoveChangePinCodeItem(row && row->GetState() == UIKit::CheckedListItemCtrl::CheckStateChecked);
}

}  // namespace UICommonCtrls
