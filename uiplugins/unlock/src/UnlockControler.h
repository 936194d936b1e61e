#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "handset/FacilityLock.h"
#include "handset/PinCodes.h"
#include "skinui/EventDispatcher.h"
#include "skinui/IDataSource.h"
#include "skinui/IDelegate.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/Runner.h"
#include "skinui/UISingleton.h"
#include "skinui/UIUtil.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Devices {
class Device;
}

namespace UIDeviceUnlock {

using Locks = std::map<TString<char>, bool>;

// Only digits reach the modem as an unlock code, 4 to 8 of them.
bool IsUnlockCodeText(const TString<wchar_t>& code);

// One row of the lock list: its label and the lock it lifts.
struct LockRow {
    TString<wchar_t> label;
    Devices::FacilityLockCode code;
};
// The rows for the active locks of the table, in facility order ("PC", "PN",
// "PP", "PS", "PU"); a facility outside the table or without a text adds none.
std::vector<LockRow> LockRows(const Locks& locks, const UIKit::Util::LabelLookup& labels);
// The text of a label key in the language in use (empty without an appearance).
TString<wchar_t> Label(const char* key);

// Shows the plug-in's errors on the common error screen.
class IUnLockErrorDelegate : public UIKit::IDelegate {
public:
    explicit IUnLockErrorDelegate(const TString<wchar_t>& error);
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
};

// Finds out which personalisation locks the selected modem has on, keeps the
// answer for that modem only, and sends unlock codes off the GUI thread.
class MainControler : public UIKit::EventDispatcher {
    UIKIT_SINGLETON_DECLARE(MainControler)

public:
    using DeviceProvider = std::function<Toolkit::smart_ptr<Devices::Device>()>;
    using UnlockDone = std::function<void(Devices::PinCodeError)>;

    MainControler();
    ~MainControler() override;

    // Results reach the application again (after a Stop).
    void Start() override;
    // From here on no result reaches the application. A query or an unlock
    // still waiting on the modem is not waited for: it holds what it uses.
    void Stop() override;

    // The selected device by default; the tests give their own.
    void SetDeviceProvider(DeviceProvider provider);

    bool QueryLockCapacities();
    // The locks of the selected modem: asked again after every unlock
    // attempt; never another modem's; empty after a failed query.
    Locks GetLockCodes();
    bool IsDeviceLocked();

    // After every unlock attempt and after an empty list: the next list asks
    // the modem again. Any code but 0 is shown on the error screen.
    void SetErrorCode(Devices::PinCodeError code);
    const char* LastErrorKey() const { return m_lastErrorKey; }
    // How many queries reached the device layer (for diagnostics).
    unsigned int QueryCount() const { return m_queries; }

    // Sends `code` for `lock` to the selected modem off the caller's thread,
    // after the codes sent before it, without waiting for them; `done` gets
    // the result on that thread. False, with nothing sent, for a code that
    // is not 4 to 8 digits or without a device. The code is wiped after use.
    bool Unlock(Devices::FacilityLockCode lock, TString<wchar_t> code, UnlockDone done);
    // Waits until every code sent has its answer (never on the GUI thread
    // but at the end).
    void WaitForUnlock();

private:
    Toolkit::smart_ptr<Devices::Device> SelectedDevice();

    // Codes in flight, answered in the order sent: ticket `serving` is the
    // one the modem gets next. Shared with the jobs, which outlive nothing
    // else of the controller. While `closed` (after Stop) no result is
    // handed on; `reporting` counts the hand-overs under way, which Stop
    // waits for (never for the modem).
    struct Unlocks {
        std::mutex lock;
        std::condition_variable changed;
        unsigned long next = 0;
        unsigned long serving = 0;
        bool closed = false;
        unsigned reporting = 0;
        // A hand-over may begin: false once closed.
        bool Enter();
        void Leave();
    };

    // Locks: m_queryMutex before Unlocks::lock, which is taken under it only
    // for a moment (a query's busy cursor); a query waits for the unlocks
    // with neither held, and a result is handed on with neither held.
    std::mutex m_queryMutex;   // one query at a time; guards the fields below
    Locks m_Locks;
    unsigned long long m_LocksImei = 0;   // whose locks m_Locks holds; 0: nobody's
    bool m_Queried = false;
    bool m_QuerySucceeded = false;
    unsigned int m_queries = 0;
    Toolkit::smart_ptr<IUnLockErrorDelegate> m_ErrorDelegate;
    const char* m_lastErrorKey = nullptr;
    DeviceProvider m_provider;
    const std::shared_ptr<Unlocks> m_unlocks = std::make_shared<Unlocks>();
    UIKit::Runner m_runner;
};

// The code entry's controller: the lock's label and code, and the way back.
class UnLockController : public UIKit::IDelegate {
public:
    UnLockController(const TString<wchar_t>& label, Devices::FacilityLockCode code)
        : m_Label(label), m_LockCode(code) {}
    const TString<wchar_t>& GetLabel() const { return m_Label; }
    Devices::FacilityLockCode GetLockCode() const { return m_LockCode; }
    void SetBackScreen(const TString<wchar_t>& screen) { m_BackScreen = screen; }
    const TString<wchar_t>& GetBackScreen() const { return m_BackScreen; }
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;

private:
    TString<wchar_t> m_Label;
    Devices::FacilityLockCode m_LockCode;
    TString<wchar_t> m_BackScreen;
};

// The list of active locks.
class DeviceUnlockController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    DeviceUnlockController();
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool shouldRefresh() override { return true; }
    unsigned int getRowCount() override;
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;
    // The selected modem's locks as last found, shared with the lock
    // screen's worker: the screen can go while the modem holds the answer.
    struct LockQuery {
        std::mutex lock;
        Locks locks;
        // Worker thread: asks the controller (the modem when the answer
        // is not kept).
        void Ask();
    };
    std::shared_ptr<LockQuery> Query() const { return m_query; }
    // GUI thread: the rows of the locks last found (none before an answer).
    void Populate();
    void ClearEntries();
    std::vector<Toolkit::smart_ptr<UIKit::PluginSettingEntry>> Entries();

private:
    const std::shared_ptr<LockQuery> m_query = std::make_shared<LockQuery>();
    std::mutex m_entriesMutex;
    std::vector<Toolkit::smart_ptr<UIKit::PluginSettingEntry>> m_Entries;
};

// The one-row list the settings entry leads to.
class MainSettingsController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    MainSettingsController();
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool shouldRefresh() override { return true; }
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_Entries.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;

private:
    std::vector<Toolkit::smart_ptr<UIKit::PluginSettingEntry>> m_Entries;
};

}  // namespace UIDeviceUnlock
