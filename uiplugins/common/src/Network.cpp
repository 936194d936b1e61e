// The network settings: their list, the network type row and its selection
// screen, the flight mode row and the operator row with its scan.
// Modem round trips never run on the GUI thread: the scan runs on the
// selection screen's worker, every change on its row's runner.
#include "Network.h"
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

// The controller may not exist, and then the handler simply gets no device events. Each handler
// added here has to be taken off with StopListening before it is destroyed.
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
    // The event is queued rather than handled at once, so the window updates after the current
    // handler has returned. It is queued even without a device, which lets the row fall back to
    // its default text.
    auto device = SelectedDevice();
    if (device.IsValid()) device->AskForInformationRefresh();
    window->GetEventHandler()->AddPendingEvent(UIKit::DeviceEvent(UIKit::DCControler::EVT_DEVICE_INFO, 0));
}

void NetworkSlide(const wchar_t* screen, UIKit::Animation animation, UIKit::IDelegate* delegate,
           UIKit::IDataSource* source) {
    // Without a dashboard the request is dropped silently and no screen opens.
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(screen, animation, delegate, source);
}

}  // namespace

// ---- Network settings list -------------------------------------------------------

NetworkSettingsController::NetworkSettingsController()
    : ListCtrlDataSource(L"UICommonCtrls::ContainerListItemCtrl") {
    // Only templates the manager can supply get a row. The order of the keys is the order of the
    // rows, and a missing template moves the later ones up: without the first, the network type
    // row becomes row 0.
    auto templates = UIKit::TemplateManager::GetInstance();
    for (const wchar_t* key : {L"UICommonCtrls::OperatorSelectListItemCtrl",
                               L"UICommonCtrls::NetworkTypeSelectListItemCtrl",
                               L"UICommonCtrls::FlightModeListItemCtrl"})
        if (templates.IsValid() && templates->Get(key).IsValid()) m_rowTemplates.push_back(key);
}

void NetworkSettingsController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    // Going back runs opposite to the way in: the screen enters to the left and leaves to the
    // right. The controller is passed twice, once as delegate and once, through the cast, as data
    // source.
    m_backAnimation = UIKit::AnimationSlideRight;
    NetworkSlide(L"UICommonCtrls::NetworkManagementScreen", UIKit::AnimationSlideLeft, this,
          static_cast<UIKit::ListCtrlDataSource*>(this));
}

void NetworkSettingsController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* container = dynamic_cast<UIKit::ContainerListItemCtrl*>(&item);
    // The generic container gets its real content here, picked by row number from the templates
    // found in the constructor. A row beyond them stays empty.
    if (container && row < m_rowTemplates.size()) container->SetClientCtrl(m_rowTemplates[row]);
}

// ---- A network setting's row ------------------------------------------------------

NetworkSettingRowCtrl::NetworkSettingRowCtrl(wxWindow* parent, int id, const wxRect& rect)
    : LabeledListItemCtrl(parent, id, rect, false) {
    // Both events end in OnRefreshNeeded, where each kind of row reads its own setting from the
    // device.
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Listen(this);
}

// A change still under way goes on without the row; its end is dropped.
NetworkSettingRowCtrl::~NetworkSettingRowCtrl() { StopListening(this); }

bool NetworkSettingRowCtrl::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    const bool loaded = LabeledListItemCtrl::LoadDescriptor(descriptor);
    // The progress mark belongs to a running change only, so it is hidden until Apply shows it.
    UIKit::ShowNamedChild(this, "WorkingProgress", false);
    if (loaded) {
        // The first reading is made directly, so the row has its text without waiting for a device
        // event. The empty event only fills the parameter.
        wxCommandEvent none;
        OnRefreshNeeded(none);
    }
    return loaded;
}

void NetworkSettingRowCtrl::OnLeftUp(wxMouseEvent& e) {
    UIKit::ButtonCtrl::OnLeftUp(e);
    // The base class finishes its button handling first. A disabled row, or one whose change is
    // still under way, then opens no selection.
    if (!IsEnabled() || IsApplying()) return;
    OpenSelection();
}

// Space, or Enter (the screen has no OK): as a click.
void NetworkSettingRowCtrl::OnApplyControl(wxCommandEvent& e) {
    if (!IsEnabled() || IsApplying()) return;
    UIKit::LabeledListItemCtrl::OnApplyControl(e);
    OpenSelection();
}

// Runs a modem call on the row's runner and reports its end through OnApplied. False means that
// nothing was started and OnApplied will not come, so the caller has to refresh the row itself.
bool NetworkSettingRowCtrl::Apply(Call call) {
    auto device = SelectedDevice();
    if (IsApplying() || !NetworkManagerOf(device).IsValid()) return false;
    // The device is captured by value, so the change goes to the device selected at the start even
    // if another is selected meanwhile. The row itself is touched only in the second function,
    // which gets the result.
    m_runner.Start<int>(
        [device, call = std::move(call)] {
            // The manager is fetched again because it may have gone since the check above. The -1
            // then counts as a refusal, as any result other than 0 does.
            auto manager = NetworkManagerOf(device);
            return manager.IsValid() ? call(*manager) : -1;
        },
        [this](int result) {
            UIKit::ShowNamedChild(this, "WorkingProgress", false);
            Enable(true);
            OnApplied(result);
        });
    // These two lines undo what the finishing function does, so they rely on it running after
    // Start has returned. Otherwise the row would stay disabled.
    UIKit::ShowNamedChild(this, "WorkingProgress", true);
    Enable(false);
    return true;
}

// ---- Network type ----------------------------------------------------------------

NetworkTypeSelectListItemCtrl::NetworkTypeSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : NetworkSettingRowCtrl(parent, id, rect) {}

NetworkTypeSelectListItemCtrl::~NetworkTypeSelectListItemCtrl() = default;

// Without a device the label falls back to automatic, while m_selectionMode keeps the last mode
// read.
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

void NetworkTypeSelectListItemCtrl::OpenSelection() {
    // A new controller for each opening, so no choice from an earlier visit can be sent by
    // mistake.
    m_controller = new NetworkTypeSelectController(this);
    m_controller->doMakeScreenAndDisplay(nullptr);
}

// The mode passed in is not used: the label comes from the device when the queued event arrives.
void NetworkTypeSelectListItemCtrl::UpdateNetworkType(Devices::NetworkSelectionMode) { RefreshLater(this); }

// The check comes before the assignments so that a second request cannot overwrite the mode and
// label of the change under way, which OnApplied needs when that one ends.
bool NetworkTypeSelectListItemCtrl::ApplyNetworkType(Devices::NetworkSelectionMode mode, const W& label) {
    if (IsApplying()) return false;
    m_applying = mode;
    m_applyingLabel = label;
    return Apply([mode](Devices::NetworkManager& manager) {
        return manager.SetNetworkSelection(mode, Devices::NetworkAcquisitionAutomatic);
    });
}

void NetworkTypeSelectListItemCtrl::OnApplied(int result) {
    // The row reads the mode in force from the modem either way.
    UpdateNetworkType(m_applying);
    // The message names the choice that was refused, since the row's own label shows what the
    // device reports.
    if (result != 0) ChoiceRefusedDelegate::Show(Text("LB_NETWORK_TYPE"), m_applyingLabel);
}

NetworkTypeSelectController::NetworkTypeSelectController(NetworkTypeSelectListItemCtrl* item)
    : ListCtrlDataSource(L"UIKit::ListItemCtrl"), m_item(item) {
    // The automatic entry has to stay in row 0: shouldSelectIndex falls back to that row and
    // shouldSortAtIndex leaves it out of the sorting.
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
    // Sorting begins at row 1, which keeps the automatic entry on top.
    firstRow = 1;
    return true;
}

// Preselects the mode in force. With the rows as built, 3G gives row 1 and 2G row 2; a mode that
// is not in the list, or a device without a network manager, gives row 0.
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

// Sends the choice, then lets the base class finish the screen. 0xFFFFFFFF stands for no row
// chosen, and in that case nothing is sent. The row number is tested before it is used as an
// index.
void NetworkTypeSelectController::doFlush() {
    bool sent = false;
    if (m_selectedRow != 0xFFFFFFFFu && m_item) sent = m_item->ApplyNetworkType(m_selectedMode, m_rows[m_selectedRow].second);
    ListCtrlDelegate::doFlush();
    // A change that was sent refreshes the row when the modem has answered.
    if (m_item && !sent) m_item->UpdateNetworkType(m_selectedMode);
}

NetworkTypeSelectScreen::NetworkTypeSelectScreen(wxWindow* parent, int id, const wxRect& rect)
    : CommonScreen(parent, id, rect) {}

// OK becomes available once a row has been selected.
void NetworkTypeSelectScreen::OnListItemSelected(wxCommandEvent&) { UIKit::Util::EnableWindow(this, c_networkIdOk, true); }

// ---- Flight mode -------------------------------------------------------------------

namespace {

// Off the GUI thread: asks for `mode` and returns the mode the row is to
// show, the one the modem says it is in: a refused change may leave it
// detached rather than in the mode asked for.
Devices::NetworkMode ChangeNetworkMode(const Toolkit::smart_ptr<Devices::Device>& device, Devices::NetworkMode mode,
                                       Devices::NetworkMode previous) {
    auto manager = NetworkManagerOf(device);
    if (!manager.IsValid()) return previous;
    const int result = manager->SetMode(mode);
    // The mode the modem reports wins over the result of the change. If it reports none, the
    // result decides: after a successful change the row shows the mode asked for, after a failed
    // one the mode it had before.
    Devices::NetworkMode reported = Devices::NetworkModeUnknown;
    if (manager->GetMode(reported) == 0 && reported != Devices::NetworkModeUnknown) return reported;
    return result != 0 ? previous : mode;
}

}  // namespace

FlightModeListItemCtrl::FlightModeListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : CheckedListItemCtrl(parent, id, rect, true) {
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
}

// Stopped here, while this class's own members still exist; a base destructor would run only after
// they are gone.
FlightModeListItemCtrl::~FlightModeListItemCtrl() { WorkerCtrl::Stop(); }

std::function<void()> FlightModeListItemCtrl::DetachedWork() {
    // Captures nothing of the row, so the work does not depend on the row still being there.
    return [] {
        auto device = SelectedDevice();
        if (device.IsValid()) device->AskForInformationRefresh();
    };
}

void FlightModeListItemCtrl::OnWorkerThreadFinished(wxCommandEvent& e) {
    // The mode is read from the refreshed device before the base class completes its own handling
    // of the finished work.
    UIKit::DeviceEvent info(UIKit::DCControler::EVT_DEVICE_INFO, 0);
    OnRefreshNeeded(info);
    CheckedListItemCtrl::OnWorkerThreadFinished(e);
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
    // A refresh that arrives during a change is ignored, as the device may still give the old mode
    // and would overwrite the pending mark. Without a network manager the row is disabled and
    // keeps the last mode it read.
    if (IsChanging()) return;
    auto device = SelectedDevice();
    const bool usable = NetworkManagerOf(device).IsValid();
    Enable(usable);
    if (usable) {
        m_networkMode = device->GetNetworkMode();
        ShowMode();
    }
}

void FlightModeListItemCtrl::OnClick() {
    if (IsChanging()) return;
    auto device = SelectedDevice();
    if (!NetworkManagerOf(device).IsValid()) {
        // Nothing can change: the mark the click toggled goes back.
        ShowMode();
        return;
    }
    UIKit::ShowNamedChild(this, "WorkingProgress", true);
    SetState(CheckStateNone);
    Enable(false);
    // The target follows from the mode last stored, not from the mark, which the click has already
    // toggled. When the target is flight mode the row therefore stays unchecked while it waits.
    const auto target = static_cast<Devices::NetworkMode>(Rules::FlightTarget(m_networkMode));
    // The mark of the mode being left stays until the modem has answered.
    SetState(target == Devices::NetworkModeFlight ? CheckStateUnchecked : CheckStateChecked);
    // A copy for the worker, which needs the old mode as its fallback and must not read the row's
    // members.
    const auto previous = m_networkMode;
    m_runner.Start<Devices::NetworkMode>([device, target, previous] { return ChangeNetworkMode(device, target, previous); },
                                         [this](Devices::NetworkMode mode) { OnModeChanged(mode); });
    RefreshUpdate(false);
}

void FlightModeListItemCtrl::OnModeChanged(Devices::NetworkMode mode) {
    auto device = SelectedDevice();
    if (device.IsValid()) device->AskForInformationRefresh();
    // Stored before the mark is drawn, since ShowMode reads it and the next click works out its
    // target from it.
    m_networkMode = mode;
    ShowMode();
    UIKit::ShowNamedChild(this, "WorkingProgress", false);
    Enable(true);
}

// ---- Operator selection --------------------------------------------------------------

OperatorSelectListItemCtrl::OperatorSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : NetworkSettingRowCtrl(parent, id, rect) {}

OperatorSelectListItemCtrl::~OperatorSelectListItemCtrl() = default;

// Starts from the automatic label and replaces it only for an operator chosen by hand. With a
// name, the label is the name, a space and the technology text if there is a key for it; without a
// name it is the general text for a manual choice.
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

void OperatorSelectListItemCtrl::OpenSelection() {
    // Kept for the row's life: a scan left with Cancel still runs on the
    // screen's worker and fills this controller's rows.
    if (!m_controller.IsValid()) m_controller = new OperatorSelectController(this);
    m_controller->doMakeScreenAndDisplay(nullptr);
}

void OperatorSelectListItemCtrl::UpdateOperator(Toolkit::smart_ptr<Devices::Operator> op) {
    // A provisional value: the queued refresh replaces it with the operator the device reports, if
    // there is a device.
    m_operator = op;
    RefreshLater(this);
}

// A null operator is a valid argument and stands for the automatic entry. As with the network
// type, the early check protects the operator and label of a change still under way.
bool OperatorSelectListItemCtrl::ApplyOperator(Toolkit::smart_ptr<Devices::Operator> op, const W& label) {
    if (IsApplying()) return false;
    m_applying = op;
    m_applyingLabel = label;
    return Apply([op](Devices::NetworkManager& manager) { return manager.SetOperator(op); });
}

void OperatorSelectListItemCtrl::OnApplied(int result) {
    // The row reads the choice in force from the modem either way.
    UpdateOperator(m_applying);
    if (result != 0) ChoiceRefusedDelegate::Show(Text("LB_OPERATOR"), m_applyingLabel);
}

ChoiceRefusedDelegate::ChoiceRefusedDelegate(const W& title, const W& choice) {
    m_title = title;
    // Two lines of text: the refusal followed by the choice, then the note that the setting is
    // unchanged.
    m_status = Text("LB_OPERATOR_REFUSED") + W(L" ") + choice + W(L"\n") + Text("LB_OPERATOR_UNCHANGED");
}

void ChoiceRefusedDelegate::Show(const W& title, const W& choice) {
    // Held beyond the row: the row may go with its list while the screen is up.
    static Toolkit::smart_ptr<ChoiceRefusedDelegate> shown;
    // One message is held at a time, and a later refusal takes the place of the earlier one.
    shown = new ChoiceRefusedDelegate(title, choice);
    shown->doMakeScreenAndDisplay(nullptr);
}

void ChoiceRefusedDelegate::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    // No data source is needed, as the message consists of the delegate's title and status.
    NetworkSlide(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, this, nullptr);
}

OperatorSelectController::OperatorSelectController(OperatorSelectListItemCtrl* item)
    : ListCtrlDataSource(L"UIKit::ListItemCtrl"), m_item(item) {}

void OperatorSelectController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    {
        // This controller is reused, so the last choice is cleared; otherwise OK without a new
        // selection could send it again. The block releases the lock before the slide, because the
        // screen reads its rows through methods that take the same lock.
        Toolkit::MutexLocker lock(m_scan->lock);
        m_selectedRow = 0xFFFFFFFFu;
        m_selectedOperator = OperatorPtr();
    }
    m_backAnimation = UIKit::AnimationSlideDown;
    NetworkSlide(L"UICommonCtrls::OperatorSelectScreen", UIKit::AnimationSlideUp, this,
          static_cast<UIKit::ListCtrlDataSource*>(this));
}

// Runs on the worker. The list is built in local vectors, and the lock is taken only for the swap,
// so the GUI thread can go on reading the old rows during the long modem call.
void OperatorScanRows::Scan() {
    std::vector<std::pair<W, OperatorPtr>> scanned;
    // Row 0 is the automatic entry with a null operator. It is there even when there is no manager
    // or the scan finds nothing, so a finished scan leaves at least one row.
    scanned.emplace_back(Text("ID_OPERATOR_AUTO_LONG"), OperatorPtr());
    std::vector<OperatorPtr> found;
    auto manager = NetworkManagerOf(SelectedDevice());
    if (manager.IsValid()) manager->GetOperators(found);
    for (const OperatorPtr& op : found) {
        if (!op.IsValid()) continue;
        // An operator for which no name can be made is left out, as its row could not be told from
        // others.
        TString<char> name = Rules::ScanName(op->GetName(), op->GetShortName(), op->GetCode());
        if (name.empty()) continue;
        scanned.emplace_back(Toolkit::UTF8::ToUNICODE(name) + W(L" ") + Text(Rules::ScanTechnologyKey(op->GetNetworkType())),
                          op);
    }
    // The old rows end up in scanned, which was declared before the lock and so is destroyed after
    // it: they are freed with the lock already released.
    Toolkit::MutexLocker hold(lock);
    rows.swap(scanned);
}

// Returns copies, so the caller can use the labels without the lock while a scan replaces the
// rows.
std::vector<W> OperatorSelectController::Labels() const {
    Toolkit::MutexLocker lock(m_scan->lock);
    std::vector<W> labels;
    for (const auto& row : m_scan->rows) labels.push_back(row.first);
    return labels;
}

unsigned int OperatorSelectController::getRowCount() {
    Toolkit::MutexLocker lock(m_scan->lock);
    // The count holds only for this moment, as a scan may swap the rows right after. The methods
    // that take a row number therefore check it again under the lock.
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
    // The label is copied under the lock and the control is changed after it is released, so no
    // GUI code runs while the worker may be waiting.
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
    // The operator is kept along with its row number, so a scan that swaps the rows later does not
    // change which operator is sent.
    m_selectedOperator = m_scan->rows[row].second;
}

void OperatorSelectController::doFlush() {
    bool sent = false;
    // The row number tells whether a choice was made. The operator cannot, because it is null for
    // the automatic entry as well.
    if (m_selectedRow != 0xFFFFFFFFu && m_item) {
        W label;
        {
            Toolkit::MutexLocker lock(m_scan->lock);
            // A later scan may have left fewer rows; the label then stays empty, but the chosen
            // operator is still sent.
            if (m_selectedRow < m_scan->rows.size()) label = m_scan->rows[m_selectedRow].first;
        }
        sent = m_item->ApplyOperator(m_selectedOperator, label);
    }
    ListCtrlDelegate::doFlush();
    // Without a change under way OnApplied will not come, so the row is refreshed from here.
    if (m_item && !sent) m_item->UpdateOperator(m_selectedOperator);
}

OperatorSelectScreen::OperatorSelectScreen(wxWindow* parent, int id, const wxRect& rect)
    : CommonScreen(parent, id, rect, true) {}

// A scan takes its time: Cancel stays a way out while it runs.
bool OperatorSelectScreen::Show(bool show) {
    if (show) {
        // Taken before the base class shows the screen, so that DetachedWork has the rows of this
        // showing to copy. A source of another type gives an empty pointer, and the scan then does
        // nothing.
        auto* controller = dynamic_cast<OperatorSelectController*>(GetDataSource());
        m_scan = controller ? controller->ScanRows() : std::shared_ptr<OperatorScanRows>();
    }
    const bool result = CommonScreen::Show(show);
    // Comes after the base call, so Cancel ends up enabled whatever that call has disabled.
    if (show) UIKit::Util::EnableWindow(this, c_networkIdCancel, true);
    return result;
}

std::function<void()> OperatorSelectScreen::DetachedWork() {
    // The lambda shares ownership of the rows and does not hold the screen, so a scan still
    // running can finish after the screen and its controller are gone.
    return [scan = m_scan] {
        if (scan) scan->Scan();
    };
}

void OperatorSelectScreen::OnWorkerThreadFinished(wxCommandEvent& e) {
    // The scan's rows first: the focus the screen gives as it ends its
    // loading goes to the chosen one of them, not to a row about to go.
    if (UIKit::IDataSource* source = GetDataSource()) SetDataSource(source);
    CommonScreen::OnWorkerThreadFinished(e);
}

void OperatorSelectScreen::OnListItemSelected(wxCommandEvent&) { UIKit::Util::EnableWindow(this, c_networkIdOk, true); }

}  // namespace UICommonCtrls
