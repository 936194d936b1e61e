/*
 * Declares the screens for a SIM error, for SIM management and for plain messages, with the
 * delegates that drive them. For the error, a transition makes a state, the state builds a
 * delegate from its parameter, and the delegate has the dashboard slide to the screen by its key.
 * OK and Cancel then come back to the delegate as doFlush and doRollback. The screens look their
 * controls up while loading the descriptor, so that must happen before a delegate is set or the
 * screen is shown.
 */
#pragma once

// The SIM initialisation error and SIM management screens, and the message screens.

#include <vector>

#include "CommonScreen.h"

#include "handset/Device.h"
#include "skinui/IState.h"
#include "skinui/ListCtrl.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/StaticTextCtrl.h"

namespace UICommonCtrls {

// Carries one modem's error from the state to the screen. The values are fixed when it is made, so
// another error needs another delegate.
class SimInitErrorDelegate : public UIKit::IDelegate {
public:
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
    // Holds the delegate while the screen is up: the dashboard is handed only a plain pointer to
    // it.
    Toolkit::smart_ptr<UIKit::IDelegate> m_delegate;
};

class TActivateSimInitErrorState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// Shows the error of one modem and goes back by itself when a device event for the same IMEI makes
// it out of date.
class SimInitErrorScreen : public CommonScreen {
public:
    SimInitErrorScreen(wxWindow* parent, int id, const wxRect& rect);
    ~SimInitErrorScreen() override;
    bool Show(bool show = true) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void OnHideScreen(wxCommandEvent& e);
private:
    // Goes back from the error of that modem, if it is the one shown.
    void Withdraw(unsigned long long imei);
    UIKit::StaticTextCtrl* m_deviceName = nullptr;
    UIKit::StaticTextCtrl* m_message = nullptr;
    // True between AddListener and RemoveListener; Show and the destructor go by it.
    bool m_listening = false;
};

// Delegate and data source of the SIM list in one: it supplies the rows and also reacts when one
// is selected.
class SIMManagementController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    SIMManagementController();
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldRefresh() override { return true; }
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_rowTemplates.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;
    void AddOrRemoveChangePinCodeItem(bool enable);
    const std::vector<W>& RowTemplates() const { return m_rowTemplates; }
private:
    // Template keys by row number, filled once in the constructor; the row count is its size.
    std::vector<W> m_rowTemplates;
    // Not owned. Both stay null until row 1 is decorated, and the client also if the row has none.
    UIKit::Control* m_changePinRow = nullptr;
    UIKit::Control* m_changePinClient = nullptr;
};

// Links the two rows of the list: the checkbox in the first decides whether the controller enables
// the second.
class SIMManagementScreen : public CommonScreen {
public:
    SIMManagementScreen(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
    void OnPinRequestStatusChanged(wxCommandEvent& e);
private:
    // Null if the skin has no such list; the screen loads all the same, so each use tests it.
    UIKit::ListCtrl* m_list = nullptr;
};

// ---- Message screens --------------------------------------------------------

// The error, information and question screens: the delegate's title and
// status, OK and Cancel to it. They differ only in their key and skin.
class MessageScreen : public CommonScreen {
public:
    MessageScreen(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
private:
    // Either may be null, when the skin lacks that label.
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

}  // namespace UICommonCtrls
