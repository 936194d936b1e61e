/*
 * Finds the active locks of the selected device, turns them into list rows and sends unlock codes
 * to the modem on a worker. MainControler keeps the last answer together with the IMEI it came
 * from, under m_queryMutex, and drops it around each unlock. Unlocks are numbered and run one
 * after another, and a query first waits for those still under way. A separate gate lets Stop hold
 * back reports and cursor changes without waiting for the modem. The list controllers build the
 * entries and choose which screen opens next and where Back leads.
 */
#include "UnlockControler.h"

#include <wx/app.h>
#include <wx/utils.h>

#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/DCControler.h"
#include "skinui/IDashboard.h"
#include "skinui/ListItemCtrl.h"
#include "toolkit/UTF8.h"

namespace UIDeviceUnlock {

namespace {

const wchar_t* const c_mainSettingScreen = L"UIDeviceUnlock::MainSettingScreen";

// Ties a facility name, as it is keyed in Locks, to its label and to the value SetFacilityLock
// takes.
struct LockEntry {
    const char* facility;
    const char* labelKey;
    Devices::FacilityLockCode code;
};

// A facility that is not in this table gets no row, even when its lock is active.
const LockEntry c_lockTable[] = {
    {"PS", "LB_PH_SIMPIN", Devices::FacilityPhSim},
    {"PN", "LB_PH_NETPIN", Devices::FacilityPhNet},
    {"PU", "LB_PH_NET_SUBPIN", Devices::FacilityPhNetSub},
    {"PP", "LB_PH_SPPIN", Devices::FacilityPhSp},
    {"PC", "LB_PH_CORPPIN", Devices::FacilityPhCorp},
};

// The busy cursor belongs to the GUI thread: a worker asks for it there.
void BusyCursor(bool on) {
    wxApp* app = dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
    if (app == nullptr) return;   // no windows, no cursor
    if (wxThread::IsMain()) {
        on ? wxBeginBusyCursor() : wxEndBusyCursor();
        return;
    }
    // Posted calls run in the order they were queued, so "on" comes before its "off". wxWidgets
    // counts busy cursors, so each begin needs its end.
    app->CallAfter([on] { on ? wxBeginBusyCursor() : wxEndBusyCursor(); });
}

UIKit::IDashboard* Dashboard() { return UIKit::App::GetDashboardInstance(); }

// Overwrites a text that held a code before it is freed.
template <class S>
void Wipe(S& text) {
    for (auto& c : text) c = 0;
    text.clear();
}

}  // namespace

// Accepts 4 to 8 characters, each from 0 to 9. "0042" passes; "12a4", "123" and digits of other
// scripts do not. Both the OK button and Unlock rely on this one check.
bool IsUnlockCodeText(const TString<wchar_t>& code) {
    if (code.size() < 4 || code.size() > 8) return false;
    for (wchar_t c : code)
        if (c < L'0' || c > L'9') return false;
    return true;
}

std::vector<LockRow> LockRows(const Locks& locks, const UIKit::Util::LabelLookup& labels) {
    std::vector<LockRow> rows;
    for (const auto& lock : locks) {
        // The map also holds locks that are not active. With PN true and PS false, only the PN row
        // is made.
        if (!lock.second) continue;
        for (const LockEntry& entry : c_lockTable) {
            if (lock.first != entry.facility) continue;
            TString<wchar_t> text = labels(entry.labelKey);
            // A lock whose label is missing is left out, as the user would have no name to pick it
            // by. Rows follow the order of locks, not of the table.
            if (!text.empty()) rows.push_back(LockRow{labels("LB_CODE_TITLE") + text, entry.code});
        }
    }
    return rows;
}

TString<wchar_t> Label(const char* key) {
    // Tested before GetInstance is called. A missing appearance gives an empty text, which makes
    // LockRows drop the row.
    if (UIKit::Appearance::s_pInstance == nullptr) return TString<wchar_t>();
    Toolkit::smart_ptr<UIKit::Appearance> appearance = UIKit::Appearance::GetInstance();
    return appearance.IsValid() ? appearance->GetStr(TString<char>(key)) : TString<wchar_t>();
}

// ---------------------------------------------------------------------------

IUnLockErrorDelegate::IUnLockErrorDelegate(const TString<wchar_t>& error) {
    m_title = Label("LB_DEVICEUNLOCK_TITLE");
    m_status = error;
}

void IUnLockErrorDelegate::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    // Set after the base call, so this value holds whatever the base does. The error slides up and
    // leaves downwards.
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = Dashboard())
        dashboard->SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, this, nullptr);
}

// ---------------------------------------------------------------------------

UIKIT_SINGLETON_DEFINE(MainControler)

MainControler::MainControler() = default;

// Stop closes the gate and waits, so no report is in progress while the members are destroyed.
MainControler::~MainControler() { Stop(); }

// Asks leave to post or report. The closed flag is tested and the count raised under one lock, so
// Stop either sees this caller or has already shut it out. Each true must be matched by one Leave.
bool MainControler::Unlocks::Enter() {
    std::lock_guard<std::mutex> hold(lock);
    if (closed) return false;
    ++reporting;
    return true;
}

void MainControler::Unlocks::Leave() {
    std::lock_guard<std::mutex> hold(lock);
    --reporting;
    changed.notify_all();
}

// Only the gate is opened. The ticket numbers go on from where they were, since earlier unlocks
// may still be running.
void MainControler::Start() {
    std::lock_guard<std::mutex> hold(m_unlocks->lock);
    m_unlocks->closed = false;
}

// Closes the gate first, so the count can only fall while it waits. It does not wait for the
// modem: an unlock still there finds the gate closed afterwards and skips its report. Calling this
// from inside a report would wait for itself for ever.
void MainControler::Stop() {
    std::unique_lock<std::mutex> hold(m_unlocks->lock);
    m_unlocks->closed = true;
    m_unlocks->changed.wait(hold, [this] { return m_unlocks->reporting == 0; });
}

void MainControler::SetDeviceProvider(DeviceProvider provider) {
    std::lock_guard<std::mutex> lock(m_queryMutex);
    m_provider = std::move(provider);
}

Toolkit::smart_ptr<Devices::Device> MainControler::SelectedDevice() {
    // A provider that has been set replaces the DCControler completely, even when it returns no
    // device.
    if (m_provider) return m_provider();
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    return dc.IsValid() ? dc->GetSelectedDevice() : Toolkit::smart_ptr<Devices::Device>();
}

// Returns true only when the modem was asked now and answered. False also means that the stored
// answer still serves, so it is not by itself an error.
bool MainControler::QueryLockCapacities() {
    // An unlock still on its way would be answered by the locks from before it.
    WaitForUnlock();
    // Locked only after the wait. Without an application a report runs on the unlock's worker and
    // takes this mutex in SetErrorCode before its ticket is served; waiting with the mutex held
    // would then block both.
    std::lock_guard<std::mutex> lock(m_queryMutex);
    m_QuerySucceeded = false;
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    if (!device.IsValid()) return false;
    // A stored answer serves only the modem it came from.
    if (m_Queried && m_LocksImei == device->GetImei()) return false;
    // After Stop the application may be going: nothing is posted to it.
    const bool cursor = m_unlocks->Enter();
    // The gate is held just long enough to post the cursor change, not during the modem query, so
    // Stop never has to sit out a slow modem here.
    if (cursor) {
        BusyCursor(true);
        m_unlocks->Leave();
    }
    Locks found;
    ++m_queries;
    m_QuerySucceeded = Devices::PinCodeAdapter(*device).QueryFacilityLockCapacities(found) == Devices::PinCodeOk;
    m_Queried = true;
    if (m_QuerySucceeded) {
        m_Locks = found;
        m_LocksImei = device->GetImei();
    } else {
        m_Locks.clear();
        // With 0 stored, the comparison above fails for a device that has an IMEI, so a failed
        // query is repeated next time and not taken for an answer.
        m_LocksImei = 0;
    }
    if (cursor && m_unlocks->Enter()) {
        BusyCursor(false);
        m_unlocks->Leave();
    }
    return m_QuerySucceeded;
}

Locks MainControler::GetLockCodes() {
    // The result is ignored on purpose, because false may just mean the stored locks are still
    // good. The IMEI check below decides.
    QueryLockCapacities();
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    std::lock_guard<std::mutex> lock(m_queryMutex);
    // The selection may have changed since the query, so the locks are handed out only if they
    // belong to the device selected now. After a failed query the result is empty.
    if (!device.IsValid() || m_LocksImei != device->GetImei()) return Locks();
    return m_Locks;
}

// False also covers a missing device and a failed query, since both give an empty set of locks.
bool MainControler::IsDeviceLocked() {
    for (const auto& lock : GetLockCodes())
        if (lock.second) return true;
    return false;
}

void MainControler::SetErrorCode(Devices::PinCodeError code) {
    {
        std::lock_guard<std::mutex> lock(m_queryMutex);
        // The unlock may have changed the locks, so the next query goes to the modem. The mutex is
        // released before the error screen is built.
        m_Queried = false;
    }
    if (code == Devices::PinCodeOk) {
        m_lastErrorKey = nullptr;
        return;
    }
    m_lastErrorKey = code == Devices::PinCodeNotDone ? "LB_DEVICEUNLOCK_NO_LOCK_FOUND" : "LB_DEVICEUNLOCK_FAILED";
    // The delegate is kept in a member because the dashboard receives only a plain pointer to it.
    m_ErrorDelegate = new IUnLockErrorDelegate(Label(m_lastErrorKey));
    m_ErrorDelegate->doMakeScreenAndDisplay(nullptr);
}

// True means the job was started, not that the phone is unlocked; the result comes through done.
// On false nothing is sent and done is not called.
bool MainControler::Unlock(Devices::FacilityLockCode lock, TString<wchar_t> code, UnlockDone done) {
    if (!IsUnlockCodeText(code)) {
        Wipe(code);
        return false;
    }
    Toolkit::smart_ptr<Devices::Device> device;
    {
        std::lock_guard<std::mutex> guard(m_queryMutex);
        // Taken under the mutex that SetDeviceProvider uses, so the provider cannot be replaced
        // during the call.
        device = SelectedDevice();
    }
    if (!device.IsValid()) {
        Wipe(code);
        return false;
    }
    TString<char> text = Toolkit::UTF8::ToUTF8(code);
    Wipe(code);
    {
        // The next list asks the modem again, whatever the result.
        std::lock_guard<std::mutex> query(m_queryMutex);
        m_Queried = false;
    }
    unsigned long ticket = 0;
    {
        std::lock_guard<std::mutex> hold(m_unlocks->lock);
        // The ticket is drawn on the calling thread, so unlocks reach the modem in the order they
        // were requested. If next is 0, the first call gets 0 and the second 1, and the second
        // waits until serving is 1.
        ticket = m_unlocks->next++;
    }
    // The job works on its captures and never on this, so it does not depend on the controller
    // while the modem is busy. It is mutable because it wipes the captured text.
    m_runner.Start([unlocks = m_unlocks, ticket, device, lock, text, done]() mutable {
        {
            // This block ends the lock before the modem call, so other callers can draw tickets or
            // stop the controller meanwhile.
            std::unique_lock<std::mutex> hold(unlocks->lock);
            unlocks->changed.wait(hold, [&] { return unlocks->serving == ticket; });
        }
        Devices::PinCodeError result = Devices::PinCodeAdapter(*device).SetFacilityLock(lock, text);
        Wipe(text);
        // After Stop the report is skipped, but the ticket is still counted below. Otherwise later
        // unlocks and WaitForUnlock would hang.
        if (done && unlocks->Enter()) {
            done(result);
            unlocks->Leave();
        }
        std::lock_guard<std::mutex> hold(unlocks->lock);
        // Counted only after the report, so whoever waits for the unlock continues once done has
        // returned. All waiters are woken because they share one condition variable but wait for
        // different things.
        ++unlocks->serving;
        unlocks->changed.notify_all();
    });
    return true;
}

// Returns when each ticket drawn has been served. With next at 2 and serving at 1, one unlock is
// outstanding and the call blocks. It must not be called from done, whose own ticket is still
// open.
void MainControler::WaitForUnlock() {
    std::unique_lock<std::mutex> hold(m_unlocks->lock);
    m_unlocks->changed.wait(hold, [this] { return m_unlocks->serving == m_unlocks->next; });
}

// ---------------------------------------------------------------------------

void UnLockController::doRollback() {
    // A back screen set by the list takes precedence over the screen this one was opened from.
    if (UIKit::IDashboard* dashboard = Dashboard())
        dashboard->DismissToScreen(m_BackScreen.empty() ? m_previousScreen : m_BackScreen, m_backAnimation);
}

void UnLockController::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    m_backAnimation = UIKit::AnimationSlideRight;
    // Passes itself as the delegate, which the code screen casts back to UnLockController to read
    // the label and the lock.
    if (UIKit::IDashboard* dashboard = Dashboard())
        dashboard->SlideToScreen(L"UIDeviceUnlock::DeviceUnlockSettings", UIKit::AnimationSlideLeft, this, nullptr);
}

// ---------------------------------------------------------------------------

DeviceUnlockController::DeviceUnlockController() : ListCtrlDataSource(L"UIKit::ListItemCtrl") {}

void DeviceUnlockController::doRollback() {
    if (UIKit::IDashboard* dashboard = Dashboard()) dashboard->DismissToScreen(m_previousScreen, m_backAnimation);
}

void DeviceUnlockController::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    m_backAnimation = UIKit::AnimationSlideRight;
    // Passes itself twice, as delegate for going back and as data source for the rows.
    // FacilityLockScreen finds this controller again through the latter.
    if (UIKit::IDashboard* dashboard = Dashboard())
        dashboard->SlideToScreen(L"UIDeviceUnlock::FacilityLocksScreen", UIKit::AnimationSlideLeft, this, this);
}

unsigned int DeviceUnlockController::getRowCount() {
    std::lock_guard<std::mutex> lock(m_entriesMutex);
    return static_cast<unsigned int>(m_Entries.size());
}

// Returns a copy of the list, so callers can work through it without holding the mutex while
// screens open.
std::vector<Toolkit::smart_ptr<UIKit::PluginSettingEntry>> DeviceUnlockController::Entries() {
    std::lock_guard<std::mutex> lock(m_entriesMutex);
    return m_Entries;
}

void DeviceUnlockController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* listItem = dynamic_cast<UIKit::ListItemCtrl*>(&item);
    std::vector<Toolkit::smart_ptr<UIKit::PluginSettingEntry>> entries = Entries();
    // The index is checked against the copy, as the list may have been cleared since the row was
    // counted.
    if (listItem == nullptr || row >= entries.size() || !entries[row].IsValid()) return;
    listItem->SetControlLabel(entries[row]->Label());
    listItem->SetIndicator(UIKit::ListItemCtrl::IndicatorNext);
}

void DeviceUnlockController::doSelectedIndex(unsigned int row) {
    std::vector<Toolkit::smart_ptr<UIKit::PluginSettingEntry>> entries = Entries();
    if (row >= entries.size() || !entries[row].IsValid()) return;
    Toolkit::smart_ptr<UIKit::IDelegate> delegate = entries[row]->Delegate();
    if (!delegate.IsValid()) return;
    // With one lock the list would reopen the code entry at once, so Back is sent past it. With
    // several, Back returns to the list.
    if (auto* unlock = dynamic_cast<UnLockController*>(delegate.Get()); unlock != nullptr && entries.size() == 1)
        unlock->SetBackScreen(c_mainSettingScreen);
    delegate->doMakeScreenAndDisplay(nullptr);
}

void DeviceUnlockController::LockQuery::Ask() {
    Locks found;
    Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
    // Runs without the query's own lock, since waiting for earlier unlocks and the modem can take
    // long. Only the swap is guarded. Without a controller the earlier answer is replaced by an
    // empty one.
    if (controler.IsValid()) found = controler->GetLockCodes();
    std::lock_guard<std::mutex> hold(lock);
    locks.swap(found);
}

void DeviceUnlockController::ClearEntries() {
    std::lock_guard<std::mutex> lock(m_entriesMutex);
    m_Entries.clear();
}

void DeviceUnlockController::Populate() {
    Locks locks;
    {
        std::lock_guard<std::mutex> hold(m_query->lock);
        // Copied so that the query's lock is released before the labels are read and the entries
        // locked; the two mutexes are never held together here.
        locks = m_query->locks;
    }
    // The labels are read here, on the GUI thread, where the appearance lives.
    std::vector<LockRow> rows = LockRows(locks, [](const char* key) { return Label(key); });
    std::lock_guard<std::mutex> lock(m_entriesMutex);
    m_Entries.clear();
    for (const LockRow& row : rows)
        m_Entries.push_back(Toolkit::smart_ptr<UIKit::PluginSettingEntry>(new UIKit::PluginSettingEntry(
            TString<wchar_t>(), row.label, 1,
            Toolkit::smart_ptr<UIKit::IDelegate>(new UnLockController(row.label, row.code)))));
}

// ---------------------------------------------------------------------------

MainSettingsController::MainSettingsController() : ListCtrlDataSource(L"UIKit::ListItemCtrl") {
    // The single entry is made with the controller, so its label is the text the appearance gave
    // at that moment.
    m_Entries.push_back(Toolkit::smart_ptr<UIKit::PluginSettingEntry>(
        new UIKit::PluginSettingEntry(TString<wchar_t>(), Label("LB_DEVICEUNLOCK_PART"), 1,
                                      Toolkit::smart_ptr<UIKit::IDelegate>(new DeviceUnlockController()))));
}

void MainSettingsController::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    m_backAnimation = UIKit::AnimationSlideRight;
    if (UIKit::IDashboard* dashboard = Dashboard())
        dashboard->SlideToScreen(L"UIDeviceUnlock::MainSettingScreen", UIKit::AnimationSlideLeft, this, this);
}

void MainSettingsController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* listItem = dynamic_cast<UIKit::ListItemCtrl*>(&item);
    // No mutex is needed, unlike in DeviceUnlockController: the methods here fill the entries in
    // the constructor and leave them unchanged.
    if (listItem == nullptr || row >= m_Entries.size() || !m_Entries[row].IsValid()) return;
    listItem->SetControlLabel(m_Entries[row]->Label());
    listItem->SetIndicator(UIKit::ListItemCtrl::IndicatorNext);
}

void MainSettingsController::doSelectedIndex(unsigned int row) {
    // A row out of range or an entry without a delegate is ignored, so a stray selection opens
    // nothing.
    if (row >= m_Entries.size() || !m_Entries[row].IsValid() || !m_Entries[row]->Delegate().IsValid()) return;
    m_Entries[row]->Delegate()->doMakeScreenAndDisplay(nullptr);
}

}  // namespace UIDeviceUnlock
