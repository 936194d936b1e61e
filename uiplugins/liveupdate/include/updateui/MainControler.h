#pragma once

#include <wx/event.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "autoupd/LiveUpdateEvent.h"
#include "skinui/EventDispatcher.h"
#include "skinui/IDelegate.h"
#include "skinui/Runner.h"
#include "toolkit/DateTime.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UILiveUpdate {

using LiveUpdateLib::LiveUpdateStatus;
using LiveUpdateLib::LiveUpdateStep;

// An engine report, for the screens.
class UILiveUpdateEvent : public wxCommandEvent {
public:
    UILiveUpdateEvent(wxEventType type, LiveUpdateStep step, LiveUpdateStatus status)
        : wxCommandEvent(type), m_step(step), m_status(status) {}
    wxEvent* Clone() const override { return new UILiveUpdateEvent(*this); }
    LiveUpdateStep GetStep() const { return m_step; }
    LiveUpdateStatus GetStatus() const { return m_status; }

private:
    LiveUpdateStep m_step;
    LiveUpdateStatus m_status;
};

// Whether an update is available.
class UINewUpdateEvent : public wxCommandEvent {
public:
    UINewUpdateEvent(wxEventType type, bool available) : wxCommandEvent(type), m_available(available) {}
    wxEvent* Clone() const override { return new UINewUpdateEvent(*this); }
    bool GetUpdateState() const { return m_available; }

private:
    bool m_available;
};

// How the installer ended: its exit status, or -1 when it could not be
// started or did not end normally.
class UIInstallerEvent : public wxCommandEvent {
public:
    UIInstallerEvent(wxEventType type, int result) : wxCommandEvent(type), m_result(result) {}
    wxEvent* Clone() const override { return new UIInstallerEvent(*this); }
    int GetResult() const { return m_result; }
    bool Succeeded() const { return m_result == 0; }

private:
    int m_result;
};

// The plug-in's error screen.
class ErrorDelegate : public UIKit::IDelegate {
public:
    explicit ErrorDelegate(LiveUpdateStatus status);
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
};

// Where the update server lives: "[Server]" of "liveupdate.ini" in the
// configuration directory. Address is the production server, TestAddress the
// test server (empty: none); a value without a scheme gets https.
struct UpdateServers {
    static const wchar_t* const c_defaultAddress;
    static const wchar_t* const c_prodPath;
    static const wchar_t* const c_testPath;

    TString<wchar_t> production;
    TString<wchar_t> test;

    static UpdateServers Read();
    // The base URL of an address and path; empty for an empty address.
    static TString<wchar_t> Join(const TString<wchar_t>& address, const wchar_t* path);
    bool HasTest() const { return !test.empty(); }
    // The test server only when one is configured.
    TString<wchar_t> BaseUrl(bool useTest) const;
};

// The installer's argument vector (without the program) and whether it may
// run at all: never for a "zip" package without a mass-storage data path.
struct InstallerCommand {
    std::vector<std::string> arguments;
    bool allowed = false;

    static InstallerCommand Make(const TString<wchar_t>& applicationName, const TString<wchar_t>& applicationPath,
                                 const TString<wchar_t>& downloadPath, const TString<wchar_t>& packageName,
                                 const TString<wchar_t>& massStoragePath);
};

// Runs `program` with `arguments` (no shell) and waits for it, looking at
// `abandon` every 100 ms: when it is set, stops waiting and leaves the child
// running. The exit status; -1 when it could not start, was abandoned or
// ended through a signal.
int RunInstaller(const std::string& program, const std::vector<std::string>& arguments,
                 const std::atomic<bool>& abandon);

bool IsZipPackage(const TString<wchar_t>& path);

// The live-update UI plug-in's one controller: configures the engine, runs
// the update schedule, starts checks and downloads for the screens, hands
// reports to them as events and starts the installer after a download that
// the engine accepted.
class MainControler : public UIKit::EventDispatcher, public LiveUpdateLib::LiveUpdateEvent {
public:
    static const wchar_t* const c_strInstallerAppName;
    static const wxEventType EVT_LIVEUPDATE_STATUS;
    static const wxEventType EVT_NEWUPDATE_STATUS;
    static const wxEventType EVT_INSTALLER_STATUS;

    // The schedule's periods; tests shorten them.
    struct Periods {
        unsigned passMs = 5000;
        unsigned idleMs = 3600000;
        int startDelaySeconds = 10;
    };

    static void CreateInstance();
    static Toolkit::smart_ptr<MainControler> GetInstance();
    static void ReleaseInstance();

    ~MainControler() override;

    void Start() override;
    void Stop() override;

    void SetStep(LiveUpdateStep step);
    bool SwitchUrl();
    bool IsNewVersionAvailable();
    bool IsConnectionRunning() const { return true; }
    bool IsReady() const { return m_ready; }
    bool IsUpdateChecked() const { return m_updateChecked; }
    bool IsUpdateAvailable() const { return m_updateAvailable; }
    bool IsInstallerRunning() const { return m_installRunning; }
    bool IsScheduleRunning() const;
    bool DeleteUpdateFile();
    void ShowError(LiveUpdateStatus status);

    bool ResumeDownload();
    bool PauseDownload();
    bool IsPaused();
    void StopDownload(bool notify);
    void AbortDownload();
    void GetStats(unsigned long long& total, unsigned long long& received);
    bool IsDownloadRunning();
    TString<wchar_t> GetFileSize();
    TString<wchar_t> GetVersion();

    // The base URL the engine was given last.
    TString<wchar_t> CurrentBaseUrl() const;
    bool HasTestServer() const;

    void OnDownloadProgress(LiveUpdateStep step, LiveUpdateStatus status, bool& flag) override;

    void SetPeriods(const Periods& periods) { m_periods = periods; }

protected:
    // The schedule, a job of the runner that Stop ends and Start may begin again.
    // `next` is the stored next-check time, read by Start.
    int DoWork(Toolkit::smart_ptr<Toolkit::DateTime> next);

private:
    MainControler();

    void SignalStop(bool stop);
    // Signals both jobs and waits until neither works any more.
    void EndJobs();
    void QueueInstall();
    void InstallLoop();
    void Install();
    void ApplyServer(bool initial, const TString<wchar_t>& lastVersion, bool useTest);

    TString<wchar_t> m_applicationPath;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_updateAvailable{false};
    std::atomic<bool> m_updateChecked{false};
    // The stop of the schedule: it sleeps on this between passes and wakes
    // at the pass's time or at the stop, never in between. Its end is
    // announced on the same condition.
    mutable std::mutex m_stopLock;
    std::condition_variable m_stopWake;
    bool m_stopSignalled = false;   // guarded by m_stopLock
    bool m_scheduleActive = false;  // guarded by m_stopLock: the job runs
    std::atomic<bool> m_checkingEnabled{false};
    bool m_resume = false;
    int m_frequency = 0;
    Toolkit::smart_ptr<UIKit::IDelegate> m_errorDelegate;
    std::atomic<bool> m_userCheckAsked{false};

    Periods m_periods;
    mutable std::mutex m_urlLock;
    TString<wchar_t> m_baseUrl;
    bool m_hasTest = false;
    Toolkit::smart_ptr<LiveUpdateLib::LiveUpdateEvent> m_self;

    // The installer runs on a job of its own, never on the engine's thread
    // that reports the result while holding its listener lock.
    std::mutex m_installLock;
    std::condition_variable m_installWake;
    bool m_installQueued = false;
    bool m_installExit = false;
    bool m_installActive = false;  // guarded by m_installLock: the job runs
    std::atomic<bool> m_installAbandon{false};
    std::atomic<bool> m_installRunning{false};

    // Starts the two jobs. Stop and the destructor signal them and wait only
    // for a pass or an installer watch in progress, neither of which waits on
    // the network: the engine's fetches run on its own thread. The jobs'
    // threads are joined by the runner.
    // Locks: m_stopLock and m_installLock are never held together.
    UIKit::Runner m_runner;

    static Toolkit::smart_ptr<MainControler>* s_pInstance;
};

}  // namespace UILiveUpdate
