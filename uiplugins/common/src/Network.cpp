// The network settings: their list, the network type row and its selection
// screen, the flight mode row and the operator row with its scan.
// Modem round trips never run on the GUI thread: the scan runs on the
// selection screen's worker, every change on a helper thread of its row.
#include "CommonCtrls.h"
#include "comctrls/Rules.h"

#include "skinui/App.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/DCControler.h"
#include "skinui/TemplateManager.h"
#include "skinui/UIUtil.h"
#include "toolkit/UTF8.h"

namespace UICommonCtrls {

namespace {

const int c_networkIdOk = UIKit::ID_OK;
const int c_networkIdCancel = UIKit::ID_CANCEL;

void Listen(wxEvtHandler* handler) {
    auto controler = UIKit::DCControler::GetInstance();
    if (controler.IsValid()) controler->AddListener(handler);
}

void StopListening(wxEvtHandler* handler) {
    auto controler = UIKit::DCControler::GetInstance();
    if (controler.IsValid()) controler->RemoveListener(handler);
}

Toolkit::smart_ptr<Devices::NetworkManager> NetworkManagerOf(const Toolkit::smart_ptr<Devices::Device>& device) {
    return device.IsValid() ? device->GetNetworkManager() : Toolkit::smart_ptr<Devices::NetworkManager>();
}

// Asks the device for fresh information and has `window` read it from its
// own event queue.
void RefreshLater(wxWindow* window) {
    auto device = SelectedDevice();
    if (device.IsValid()) device->AskForInformationRefresh();
    window->GetEventHandler()->AddPendingEvent(UIKit::DeviceEvent(UIKit::DCControler::EVT_DEVICE_INFO, 0));
}

void NetworkSlide(const wchar_t* screen, UIKit::Animation animation, UIKit::IDelegate* delegate,
           UIKit::IDataSource* source) {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(screen, animation, delegate, source);
}

}  // namespace

// ---- Network settings list -------------------------------------------------------

NetworkSettingsController::NetworkSettingsController()
    : ListCtrlDataSource(L"UICommonCtrls::ContainerListItemCtrl") {
    auto templates = UIKit::TemplateManager::GetInstance();
    for (const wchar_t* key : {L"UICommonCtrls::OperatorSelectListItemCtrl",
                               L"UICommonCtrls::NetworkTypeSelectListItemCtrl",
                               L"UICommonCtrls::FlightModeListItemCtrl"})
        if (templates.IsValid() && templates->Get(key).IsValid()) m_rowTemplates.push_back(key);
}

void NetworkSettingsController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideRight;
    NetworkSlide(L"UICommonCtrls::NetworkManagementScreen", UIKit::AnimationSlideLeft, this,
          static_cast<UIKit::ListCtrlDataSource*>(this));
}

void NetworkSettingsController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* container = dynamic_cast<UIKit::ContainerListItemCtrl*>(&item);
    if (container && row < m_rowTemplates.size()) container->SetClientCtrl(m_rowTemplates[row]);
}

// ---- Network call helper ---------------------------------------------------------

const wxEventTypeTag<wxCommandEvent> NetworkCallHelper::EVT_NetworkCall_Ended(wxNewEventType());

NetworkCallHelper::NetworkCallHelper(wxWindow* window, Toolkit::smart_ptr<Devices::Device> device, Call call)
    : m_window(window), m_device(device), m_call(std::move(call)) {}

NetworkCallHelper::~NetworkCallHelper() { Wait(); }

int NetworkCallHelper::DoWork() {
    auto manager = NetworkManagerOf(m_device);
    if (manager.IsValid()) m_result = m_call(*manager);
    m_window->GetEventHandler()->AddPendingEvent(wxCommandEvent(EVT_NetworkCall_Ended, -1));
    return 0;
}

// ---- Network type ----------------------------------------------------------------

NetworkTypeSelectListItemCtrl::NetworkTypeSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : LabeledListItemCtrl(parent, id, rect, false) {
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(NetworkCallHelper::EVT_NetworkCall_Ended, &NetworkTypeSelectListItemCtrl::OnCallEnded, this);
    Listen(this);
}

NetworkTypeSelectListItemCtrl::~NetworkTypeSelectListItemCtrl() {
    StopListening(this);
    // A change still running ends here, before the row's window goes.
    m_helper = nullptr;
    m_controller = nullptr;
}

bool NetworkTypeSelectListItemCtrl::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    const bool loaded = LabeledListItemCtrl::LoadDescriptor(descriptor);
    UIKit::ShowNamedChild(this, "WorkingProgress", false);
    if (loaded) {
        wxCommandEvent none;
        OnRefreshNeeded(none);
    }
    return loaded;
}

void NetworkTypeSelectListItemCtrl::OnRefreshNeeded(wxCommandEvent&) {
    auto device = SelectedDevice();
    if (device.IsValid()) {
        m_selectionMode = device->GetNetworkSelectionMode();
        m_labelText = Text(Rules::NetworkTypeRowKey(m_selectionMode));
    } else {
        m_labelText = Text("LB_NETWORK_TYPE_AUTO");
    }
    RefreshUpdate(false);
}

void NetworkTypeSelectListItemCtrl::OnLeftUp(wxMouseEvent& e) {
    UIKit::ButtonCtrl::OnLeftUp(e);
    if (!IsEnabled() || m_helper.IsValid()) return;
    m_controller = new NetworkTypeSelectController(this);
    m_controller->doMakeScreenAndDisplay(nullptr);
}

void NetworkTypeSelectListItemCtrl::UpdateNetworkType(Devices::NetworkSelectionMode) { RefreshLater(this); }

bool NetworkTypeSelectListItemCtrl::ApplyNetworkType(Devices::NetworkSelectionMode mode) {
    auto device = SelectedDevice();
    if (m_helper.IsValid() || !NetworkManagerOf(device).IsValid()) return false;
    m_applying = mode;
    m_helper = new NetworkCallHelper(this, device, [mode](Devices::NetworkManager& manager) {
        return manager.SetNetworkSelection(mode, Devices::NetworkAcquisitionAutomatic);
    });
    if (!m_helper->Run()) {
        m_helper = nullptr;
        return false;
    }
    UIKit::ShowNamedChild(this, "WorkingProgress", true);
    Enable(false);
    return true;
}

void NetworkTypeSelectListItemCtrl::OnCallEnded(wxCommandEvent&) {
    if (!m_helper.IsValid()) return;
    m_helper = nullptr;
    UIKit::ShowNamedChild(this, "WorkingProgress", false);
    Enable(true);
    UpdateNetworkType(m_applying);
}

NetworkTypeSelectController::NetworkTypeSelectController(NetworkTypeSelectListItemCtrl* item)
    : ListCtrlDataSource(L"UIKit::ListItemCtrl"), m_item(item) {
    m_rows = {{Devices::NetworkSelectionAutomatic, Text("LB_NETWORK_TYPE_AUTO_LONG")},
              {Devices::NetworkSelection3G, Text("LB_NETWORK_TYPE_3G_LONG")},
              {Devices::NetworkSelection2G, Text("LB_NETWORK_TYPE_2G_LONG")}};
}

void NetworkTypeSelectController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    NetworkSlide(L"UICommonCtrls::NetworkTypeSelectScreen", UIKit::AnimationSlideUp, this,
          static_cast<UIKit::ListCtrlDataSource*>(this));
}

bool NetworkTypeSelectController::shouldSortAtIndex(unsigned int& firstRow, bool&) {
    firstRow = 1;
    return true;
}

bool NetworkTypeSelectController::shouldSelectIndex(unsigned int& row) {
    row = 0;
    auto device = SelectedDevice();
    if (!NetworkManagerOf(device).IsValid()) return true;
    const auto mode = device->GetNetworkSelectionMode();
    for (unsigned int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].first == mode) {
            row = i;
            break;
        }
    }
    return true;
}

void NetworkTypeSelectController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* listItem = dynamic_cast<UIKit::ListItemCtrl*>(&item);
    if (!listItem || row >= m_rows.size()) return;
    listItem->SetControlLabel(m_rows[row].second);
    listItem->ToggleEditMode();
}

void NetworkTypeSelectController::doSelectedIndex(unsigned int row) {
    if (row >= m_rows.size()) return;
    m_selectedRow = row;
    m_selectedMode = m_rows[row].first;
}

void NetworkTypeSelectController::doFlush() {
    bool sent = false;
    if (m_selectedRow != 0xFFFFFFFFu && m_item) sent = m_item->ApplyNetworkType(m_selectedMode);
    ListCtrlDelegate::doFlush();
    // A change that was sent refreshes the row when the modem has answered.
    if (m_item && !sent) m_item->UpdateNetworkType(m_selectedMode);
}

NetworkTypeSelectScreen::NetworkTypeSelectScreen(wxWindow* parent, int id, const wxRect& rect)
    : CommonScreen(parent, id, rect) {}

void NetworkTypeSelectScreen::OnListItemSelected(wxCommandEvent&) { UIKit::Util::EnableWindow(this, c_networkIdOk, true); }

// ---- Flight mode -------------------------------------------------------------------

const wxEventTypeTag<wxCommandEvent> NetworkModeChangeHelper::EVT_NetworkModeChangeHelper_Ended(wxNewEventType());

NetworkModeChangeHelper::NetworkModeChangeHelper(wxWindow* window, Toolkit::smart_ptr<Devices::Device> device,
                                                 Devices::NetworkMode mode, Devices::NetworkMode previous)
    : m_window(window), m_device(device), m_mode(mode), m_previous(previous) {}

NetworkModeChangeHelper::~NetworkModeChangeHelper() { Wait(); }

int NetworkModeChangeHelper::DoWork() {
    auto manager = NetworkManagerOf(m_device);
    if (manager.IsValid()) {
        m_result = manager->SetMode(m_mode);
        // The row shows what the modem says it is in: a refused change may
        // leave it detached rather than in the mode asked for.
        Devices::NetworkMode reported = Devices::NetworkModeUnknown;
        if (manager->GetMode(reported) == 0 && reported != Devices::NetworkModeUnknown)
            m_mode = reported;
        else if (m_result != 0)
            m_mode = m_previous;
    } else {
        m_mode = m_previous;
    }
    m_window->GetEventHandler()->AddPendingEvent(wxCommandEvent(EVT_NetworkModeChangeHelper_Ended, -1));
    return 0;
}

FlightModeListItemCtrl::FlightModeListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : CheckedListItemCtrl(parent, id, rect, true) {
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(NetworkModeChangeHelper::EVT_NetworkModeChangeHelper_Ended, &FlightModeListItemCtrl::OnHelperEnded, this);
}

FlightModeListItemCtrl::~FlightModeListItemCtrl() {
    WorkerCtrl::Stop();
    m_helper = nullptr;
}

void FlightModeListItemCtrl::OnDoWork() {
    auto device = SelectedDevice();
    if (device.IsValid()) device->AskForInformationRefresh();
    GetEventHandler()->AddPendingEvent(UIKit::DeviceEvent(UIKit::DCControler::EVT_DEVICE_INFO, 0));
}

void FlightModeListItemCtrl::ShowMode() {
    // No mark until the mode has been read once.
    if (m_networkMode == Devices::NetworkModeUnknown)
        SetState(CheckStateNone);
    else
        SetState(Rules::IsFlightChecked(m_networkMode) ? CheckStateChecked : CheckStateUnchecked);
    RefreshUpdate(false);
}

void FlightModeListItemCtrl::OnRefreshNeeded(wxCommandEvent&) {
    if (m_helper.IsValid()) return;
    auto device = SelectedDevice();
    const bool usable = NetworkManagerOf(device).IsValid();
    Enable(usable);
    if (usable) {
        m_networkMode = device->GetNetworkMode();
        ShowMode();
    }
}

void FlightModeListItemCtrl::OnClick() {
    if (m_helper.IsValid()) return;
    auto device = SelectedDevice();
    if (!NetworkManagerOf(device).IsValid()) {
        // Nothing can change: the mark the click toggled goes back.
        ShowMode();
        return;
    }
    UIKit::ShowNamedChild(this, "WorkingProgress", true);
    SetState(CheckStateNone);
    Enable(false);
    const auto target = static_cast<Devices::NetworkMode>(Rules::FlightTarget(m_networkMode));
    // The mark of the mode being left stays until the modem has answered.
    SetState(target == Devices::NetworkModeFlight ? CheckStateUnchecked : CheckStateChecked);
    m_helper = new NetworkModeChangeHelper(this, device, target, m_networkMode);
    if (!m_helper->Run()) {
        UIKit::ShowNamedChild(this, "WorkingProgress", false);
        Enable(true);
        m_helper = nullptr;
        ShowMode();
    }
    RefreshUpdate(false);
}

void FlightModeListItemCtrl::OnHelperEnded(wxCommandEvent&) {
    auto device = SelectedDevice();
    if (device.IsValid()) device->AskForInformationRefresh();
    if (m_helper.IsValid()) {
        m_helper->Wait();
        m_networkMode = m_helper->GetNetworkMode();
        m_helper = nullptr;
    }
    ShowMode();
    UIKit::ShowNamedChild(this, "WorkingProgress", false);
    Enable(true);
}

// ---- Operator selection --------------------------------------------------------------

OperatorSelectListItemCtrl::OperatorSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : LabeledListItemCtrl(parent, id, rect, false) {
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(NetworkCallHelper::EVT_NetworkCall_Ended, &OperatorSelectListItemCtrl::OnCallEnded, this);
    Listen(this);
}

OperatorSelectListItemCtrl::~OperatorSelectListItemCtrl() {
    StopListening(this);
    m_helper = nullptr;
    m_operator = nullptr;
    m_controller = nullptr;
}

bool OperatorSelectListItemCtrl::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    const bool loaded = LabeledListItemCtrl::LoadDescriptor(descriptor);
    UIKit::ShowNamedChild(this, "WorkingProgress", false);
    if (loaded) {
        wxCommandEvent none;
        OnRefreshNeeded(none);
    }
    return loaded;
}

void OperatorSelectListItemCtrl::OnRefreshNeeded(wxCommandEvent&) {
    auto device = SelectedDevice();
    m_labelText = Text("ID_OPERATOR_AUTO");
    if (device.IsValid()) {
        m_operator = device->GetOperator();
        if (m_operator.IsValid() && m_operator->GetOperatorMode() == Devices::OperatorModeManual) {
            if (!m_operator->GetName().empty()) {
                m_labelText = Toolkit::UTF8::ToUNICODE(m_operator->GetName()) + W(L" ");
                if (const char* key = Rules::CurrentTechnologyKey(m_operator->GetNetworkType()))
                    m_labelText += Text(key);
            } else {
                m_labelText = Text("LB_MANUAL_OPERATOR");
            }
        }
    }
    RefreshUpdate(false);
}

void OperatorSelectListItemCtrl::OnLeftUp(wxMouseEvent& e) {
    UIKit::ButtonCtrl::OnLeftUp(e);
    if (!IsEnabled() || m_helper.IsValid()) return;
    // Kept for the row's life: a scan left with Cancel still runs on the
    // screen's worker and fills this controller's rows.
    if (!m_controller.IsValid()) m_controller = new OperatorSelectController(this);
    m_controller->doMakeScreenAndDisplay(nullptr);
}

void OperatorSelectListItemCtrl::UpdateOperator(Toolkit::smart_ptr<Devices::Operator> op) {
    m_operator = op;
    RefreshLater(this);
}

bool OperatorSelectListItemCtrl::ApplyOperator(Toolkit::smart_ptr<Devices::Operator> op) {
    auto device = SelectedDevice();
    if (m_helper.IsValid() || !NetworkManagerOf(device).IsValid()) return false;
    m_applying = op;
    m_helper = new NetworkCallHelper(this, device,
                                     [op](Devices::NetworkManager& manager) { return manager.SetOperator(op); });
    if (!m_helper->Run()) {
        m_helper = nullptr;
        return false;
    }
    UIKit::ShowNamedChild(this, "WorkingProgress", true);
    Enable(false);
    return true;
}

void OperatorSelectListItemCtrl::OnCallEnded(wxCommandEvent&) {
    if (!m_helper.IsValid()) return;
    m_helper = nullptr;
    UIKit::ShowNamedChild(this, "WorkingProgress", false);
    Enable(true);
    UpdateOperator(m_applying);
}

OperatorSelectController::OperatorSelectController(OperatorSelectListItemCtrl* item)
    : ListCtrlDataSource(L"UIKit::ListItemCtrl"), m_item(item) {}

void OperatorSelectController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    {
        Toolkit::MutexLocker lock(m_scan->lock);
        m_selectedRow = 0xFFFFFFFFu;
        m_selectedOperator = OperatorPtr();
    }
    m_backAnimation = UIKit::AnimationSlideDown;
    NetworkSlide(L"UICommonCtrls::OperatorSelectScreen", UIKit::AnimationSlideUp, this,
          static_cast<UIKit::ListCtrlDataSource*>(this));
}

void OperatorScanRows::Scan() {
    std::vector<std::pair<W, OperatorPtr>> scanned;
    scanned.emplace_back(Text("ID_OPERATOR_AUTO_LONG"), OperatorPtr());
    std::vector<OperatorPtr> found;
    auto manager = NetworkManagerOf(SelectedDevice());
    if (manager.IsValid()) manager->GetOperators(found);
    for (const OperatorPtr& op : found) {
        if (!op.IsValid()) continue;
        TString<char> name = Rules::ScanName(op->GetName(), op->GetShortName(), op->GetCode());
        if (name.empty()) continue;
        scanned.emplace_back(Toolkit::UTF8::ToUNICODE(name) + W(L" ") + Text(Rules::ScanTechnologyKey(op->GetNetworkType())),
                          op);
    }
    Toolkit::MutexLocker hold(lock);
    rows.swap(scanned);
}

std::vector<W> OperatorSelectController::Labels() const {
    Toolkit::MutexLocker lock(m_scan->lock);
    std::vector<W> labels;
    for (const auto& row : m_scan->rows) labels.push_back(row.first);
    return labels;
}

unsigned int OperatorSelectController::getRowCount() {
    Toolkit::MutexLocker lock(m_scan->lock);
    return static_cast<unsigned int>(m_scan->rows.size());
}

bool OperatorSelectController::shouldSelectIndex(unsigned int& row) {
    row = 0;
    return true;
}

bool OperatorSelectController::shouldSortAtIndex(unsigned int& firstRow, bool&) {
    firstRow = 1;
    return true;
}

void OperatorSelectController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* listItem = dynamic_cast<UIKit::ListItemCtrl*>(&item);
    if (!listItem) return;
    W label;
    {
        Toolkit::MutexLocker lock(m_scan->lock);
        if (row >= m_scan->rows.size()) return;
        label = m_scan->rows[row].first;
    }
    listItem->SetControlLabel(label);
    listItem->ToggleEditMode();
}

void OperatorSelectController::doSelectedIndex(unsigned int row) {
    Toolkit::MutexLocker lock(m_scan->lock);
    if (row >= m_scan->rows.size()) return;
    m_selectedRow = row;
    m_selectedOperator = m_scan->rows[row].second;
}

void OperatorSelectController::doFlush() {
    bool sent = false;
    if (m_selectedRow != 0xFFFFFFFFu && m_item) sent = m_item->ApplyOperator(m_selectedOperator);
    ListCtrlDelegate::doFlush();
    if (m_item && !sent) m_item->UpdateOperator(m_selectedOperator);
}

OperatorSelectScreen::OperatorSelectScreen(wxWindow* parent, int id, const wxRect& rect)
    : CommonScreen(parent, id, rect, true) {}

// A scan takes its time: Cancel stays a way out while it runs.
bool OperatorSelectScreen::Show(bool show) {
    if (show) {
        auto* controller = dynamic_cast<OperatorSelectController*>(GetDataSource());
        std::atomic_store(&m_scan, controller ? controller->ScanRows() : std::shared_ptr<OperatorScanRows>());
    }
    const bool result = CommonScreen::Show(show);
    if (show) UIKit::Util::EnableWindow(this, c_networkIdCancel, true);
    return result;
}

void OperatorSelectScreen::OnDoWork() {
    if (auto scan = std::atomic_load(&m_scan)) scan->Scan();
}

void OperatorSelectScreen::OnWorkerThreadFinished(wxCommandEvent& e) {
    CommonScreen::OnWorkerThreadFinished(e);
    if (UIKit::IDataSource* source = GetDataSource()) SetDataSource(source);
}

void OperatorSelectScreen::OnListItemSelected(wxCommandEvent&) { UIKit::Util::EnableWindow(this, c_networkIdOk, true); }

}  // namespace UICommonCtrls
