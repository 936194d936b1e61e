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
#include "skinui/Runner.h"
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

// A network setting's row: shows the setting, opens its selection screen on
// a click or its key and sends the choice to the modem off the GUI thread, one change at
// a time. A row that goes while the modem has not answered does not wait for
// it. The label, the screen and the call are the derived row's.
class NetworkSettingRowCtrl : public UIKit::LabeledListItemCtrl {
public:
    using Call = std::function<int(Devices::NetworkManager&)>;
    NetworkSettingRowCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~NetworkSettingRowCtrl() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    virtual void OnRefreshNeeded(wxCommandEvent& e) = 0;
    bool IsApplying() const { return m_runner.IsBusy(); }
protected:
    void OnLeftUp(wxMouseEvent& e) override;
    void OnApplyControl(wxCommandEvent& e) override;
    virtual void OpenSelection() = 0;
    // Runs `call` on the selected device's network manager; false when
    // nothing was sent. OnApplied follows once the modem has answered, with
    // the call's result (0 when the modem took the change).
    bool Apply(Call call);
    virtual void OnApplied(int result) = 0;
private:
    UIKit::Runner m_runner;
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

class NetworkTypeSelectListItemCtrl : public NetworkSettingRowCtrl {
public:
    NetworkTypeSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~NetworkTypeSelectListItemCtrl() override;
    void OnRefreshNeeded(wxCommandEvent& e) override;
    void UpdateNetworkType(Devices::NetworkSelectionMode mode);
    // Sends the mode to the modem off the GUI thread; false when nothing was
    // sent. A refusal is told on the error screen with `label`, the choice
    // as the list showed it.
    bool ApplyNetworkType(Devices::NetworkSelectionMode mode, const W& label);
    Devices::NetworkSelectionMode GetSelectionMode() const { return m_selectionMode; }
protected:
    void OpenSelection() override;
    void OnApplied(int result) override;
private:
    Toolkit::smart_ptr<NetworkTypeSelectController> m_controller;
    Devices::NetworkSelectionMode m_selectionMode = Devices::NetworkSelectionAutomatic;
    Devices::NetworkSelectionMode m_applying = Devices::NetworkSelectionAutomatic;
    W m_applyingLabel;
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
    // The first refresh asks the device off the GUI thread, holding nothing
    // of the row; the row reads the answer once it is back.
    std::function<void()> DetachedWork() override;
    void OnDoWork() override {}
    void OnWorkerThreadFinished(wxCommandEvent& e) override;
    void OnClick() override;
private:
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

class OperatorSelectListItemCtrl : public NetworkSettingRowCtrl {
public:
    OperatorSelectListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~OperatorSelectListItemCtrl() override;
    void OnRefreshNeeded(wxCommandEvent& e) override;
    void UpdateOperator(Toolkit::smart_ptr<Devices::Operator> op);
    // Registers on the operator (automatic for an empty handle) off the GUI
    // thread; false when nothing was sent. A refusal is told on the error
    // screen with `label`, the choice as the list showed it.
    bool ApplyOperator(Toolkit::smart_ptr<Devices::Operator> op, const W& label);
protected:
    void OpenSelection() override;
    void OnApplied(int result) override;
private:
    Toolkit::smart_ptr<OperatorSelectController> m_controller;
    Toolkit::smart_ptr<Devices::Operator> m_operator;
    Toolkit::smart_ptr<Devices::Operator> m_applying;
    W m_applyingLabel;
};

// The error screen of a network choice (operator, network type) the modem
// refused: `title` names the setting, `choice` the choice refused.
class ChoiceRefusedDelegate : public UIKit::IDelegate {
public:
    ChoiceRefusedDelegate(const W& title, const W& choice);
    // Shows the screen; the delegate is kept until the next refusal.
    static void Show(const W& title, const W& choice);
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
};

class OperatorSelectScreen : public CommonScreen {
public:
    OperatorSelectScreen(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
protected:
    // The scan holds only the rows it fills: the screen goes without waiting
    // for the modem's answer.
    std::function<void()> DetachedWork() override;
    void OnWorkerThreadFinished(wxCommandEvent& e) override;
    void OnListItemSelected(wxCommandEvent& e) override;
private:
    std::shared_ptr<OperatorScanRows> m_scan;
};

}  // namespace UICommonCtrls
