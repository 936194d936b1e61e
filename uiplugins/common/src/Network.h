#pragma once

// The network settings: their list, the network type row and its selection
// screen, the flight mode row and the operator row with its scan.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "CommonScreen.h"

#include "handset/BackEnd.h"
#include "handset/Device.h"
#include "handset/Operator.h"
#include "skinui/CheckedListItemCtrl.h"
#include "skinui/ListCtrlDelegate.h"
#include "toolkit/Mutex.h"
#include "toolkit/Thread.h"

namespace UICommonCtrls {

class NetworkSettingsController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    NetworkSettingsController();
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldRefresh() override { return true; }
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_rowTemplates.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int) override {}
    const std::vector<W>& RowTemplates() const { return m_rowTemplates; }
private:
    std::vector<W> m_rowTemplates;
};

// Runs one blocking network-manager call off the GUI thread and tells the
// window when it has ended.
class NetworkCallHelper : public Toolkit::Thread {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_NetworkCall_Ended;
    using Call = std::function<int(Devices::NetworkManager&)>;
    NetworkCallHelper(wxWindow* window, Toolkit::smart_ptr<Devices::Device> device, Call call);
    ~NetworkCallHelper() override;
    int DoWork() override;
    int Result() const { return m_result; }
private:
    wxWindow* m_window;
    Toolkit::smart_ptr<Devices::Device> m_device;
    Call m_call;
    int m_result = 1;
};

class NetworkTypeSelectListItemCtrl;

class NetworkTypeSelectController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    explicit NetworkTypeSelectController(NetworkTypeSelectListItemCtrl* item);
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldSelectIndex(unsigned int& row) override;
    bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending) override;
    void doSelectedIndex(unsigned int row) override;
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_rows.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    Devices::NetworkSelectionMode SelectedMode() const { return m_selectedMode; }
private:
    std::vector<std::pair<Devices::NetworkSelectionMode, W>> m_rows;
    unsigned int m_selectedRow = 0xFFFFFFFFu;
    Devices::NetworkSelectionMode m_selectedMode = Devices::NetworkSelectionAutomatic;
    NetworkTypeSelectListItemCtrl* m_item;
};

class NetworkTypeSelectListItemCtrl : public UIKit::LabeledListItemCtrl {
public:
    NetworkTypeSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~NetworkTypeSelectListItemCtrl() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    virtual void OnRefreshNeeded(wxCommandEvent& e);
    void UpdateNetworkType(Devices::NetworkSelectionMode mode);
    // Sends the mode to the modem off the GUI thread; false when nothing was sent.
    bool ApplyNetworkType(Devices::NetworkSelectionMode mode);
    bool IsApplying() const { return m_helper.IsValid(); }
    Devices::NetworkSelectionMode GetSelectionMode() const { return m_selectionMode; }
protected:
    void OnLeftUp(wxMouseEvent& e) override;
private:
    void OnCallEnded(wxCommandEvent& e);
    Toolkit::smart_ptr<NetworkTypeSelectController> m_controller;
    Devices::NetworkSelectionMode m_selectionMode = Devices::NetworkSelectionAutomatic;
    Toolkit::smart_ptr<NetworkCallHelper> m_helper;
    Devices::NetworkSelectionMode m_applying = Devices::NetworkSelectionAutomatic;
};

class NetworkTypeSelectScreen : public CommonScreen {
public:
    NetworkTypeSelectScreen(wxWindow* parent, int id, const wxRect& rect);
protected:
    void OnListItemSelected(wxCommandEvent& e) override;
};

// ---- Flight mode ---------------------------------------------------------------

class NetworkModeChangeHelper : public Toolkit::Thread {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_NetworkModeChangeHelper_Ended;
    NetworkModeChangeHelper(wxWindow* window, Toolkit::smart_ptr<Devices::Device> device, Devices::NetworkMode mode,
                            Devices::NetworkMode previous);
    ~NetworkModeChangeHelper() override;
    int DoWork() override;
    // After the run: the mode the modem reports.
    Devices::NetworkMode GetNetworkMode() const { return m_mode; }
    int Result() const { return m_result; }
private:
    wxWindow* m_window;
    Toolkit::smart_ptr<Devices::Device> m_device;
    Devices::NetworkMode m_mode;
    Devices::NetworkMode m_previous;
    int m_result = 1;
};

class FlightModeListItemCtrl : public UIKit::CheckedListItemCtrl {
public:
    FlightModeListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~FlightModeListItemCtrl() override;
    virtual void OnRefreshNeeded(wxCommandEvent& e);
    void OnHelperEnded(wxCommandEvent& e);
    Devices::NetworkMode GetNetworkMode() const { return m_networkMode; }
    bool IsChanging() const { return m_helper.IsValid(); }
protected:
    void OnDoWork() override;
    void OnClick() override;
private:
    void ShowMode();
    Toolkit::smart_ptr<NetworkModeChangeHelper> m_helper;
    Devices::NetworkMode m_networkMode = Devices::NetworkModeUnknown;
};

// ---- Operator selection -----------------------------------------------------------

class OperatorSelectListItemCtrl;

// What an operator scan found, shared by the list's controller and the
// screen's worker: the row that owns the controller may go (its list rebuilt,
// the window closed) while the scan still runs, and the GUI thread does not
// wait for a modem's answer to let it go.
struct OperatorScanRows {
    using OperatorPtr = Toolkit::smart_ptr<Devices::Operator>;
    mutable Toolkit::Mutex lock;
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
    std::shared_ptr<OperatorScanRows> ScanRows() const { return m_scan; }
    std::vector<W> Labels() const;
private:
    const std::shared_ptr<OperatorScanRows> m_scan = std::make_shared<OperatorScanRows>();
    unsigned int m_selectedRow = 0xFFFFFFFFu;
    OperatorPtr m_selectedOperator;
    OperatorSelectListItemCtrl* m_item;
};

class OperatorSelectListItemCtrl : public UIKit::LabeledListItemCtrl {
public:
    OperatorSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~OperatorSelectListItemCtrl() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    virtual void OnRefreshNeeded(wxCommandEvent& e);
    void UpdateOperator(Toolkit::smart_ptr<Devices::Operator> op);
    // Registers on the operator (automatic for an empty handle) off the GUI
    // thread; false when nothing was sent.
    bool ApplyOperator(Toolkit::smart_ptr<Devices::Operator> op);
    bool IsApplying() const { return m_helper.IsValid(); }
protected:
    void OnLeftUp(wxMouseEvent& e) override;
private:
    void OnCallEnded(wxCommandEvent& e);
    Toolkit::smart_ptr<OperatorSelectController> m_controller;
    Toolkit::smart_ptr<Devices::Operator> m_operator;
    Toolkit::smart_ptr<Devices::Operator> m_applying;
    Toolkit::smart_ptr<NetworkCallHelper> m_helper;
};

class OperatorSelectScreen : public CommonScreen {
public:
    OperatorSelectScreen(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
protected:
    void OnDoWork() override;
    void OnWorkerThreadFinished(wxCommandEvent& e) override;
    void OnListItemSelected(wxCommandEvent& e) override;
private:
    std::shared_ptr<OperatorScanRows> m_scan;  // read by the worker: atomic loads and stores
};

}  // namespace UICommonCtrls
