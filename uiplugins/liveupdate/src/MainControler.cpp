/*
 * Runs the live update from schedule to installer: it points the engine at a server, asks it for
 * checks, and turns its callbacks into UI events, stored settings and installer launches. Start()
 * reads the settings, registers with the engine and starts two jobs, DoWork() for timed checks and
 * InstallLoop() for installs. Engine results enter through OnDownloadProgress(), which updates the
 * flags DoWork() polls and queues an accepted package for InstallLoop(). m_stopLock guards the
 * schedule's stop state, m_installLock the install queue and m_urlLock the server address. Stop()
 * blocks until both jobs have ended; only then can Start() begin a new schedule.
 */
#include "updateui/MainControler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cwctype>

#include "Labels.h"
#include "autoupd/Updater.h"
#include "skinui/App.h"
#include "skinui/Control.h"
#include "toolkit/Files.h"
#include "toolkit/IniFile.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"
#include "updateui/LiveUpdateSettings.h"

extern char** environ;

namespace UILiveUpdate {

using W = TString<wchar_t>;
using LiveUpdateLib::Updater;

namespace {

std::string Narrow(const W& s) { return Toolkit::UTF8::ToUTF8(s); }

Toolkit::smart_ptr<Updater> Engine() { return Updater::GetInstance(); }

Toolkit::smart_ptr<ILiveUpdateSettings> Settings() { return ILiveUpdateSettings::GetInstance(); }

W Extension(const W& path) {
    W volume, directory, name, extension;
    Toolkit::PathManager::SplitPath(path, volume, directory, name, extension);
    return extension;
}

}  // namespace

// ---- events and error screen ---------------------------------------------------

const wchar_t* const MainControler::c_strInstallerAppName = L"UpdateInstaller";
const wxEventType MainControler::EVT_LIVEUPDATE_STATUS = wxNewEventType();
const wxEventType MainControler::EVT_NEWUPDATE_STATUS = wxNewEventType();
const wxEventType MainControler::EVT_INSTALLER_STATUS = wxNewEventType();

// Only LU_NOT_CONFIGURED has a status text of its own; for other values m_status is left as
// constructed and the screen has just the title.
ErrorDelegate::ErrorDelegate(LiveUpdateStatus status) {
    m_title = Label("LB_LIVEUPDATE_TITLE");
    if (status == LiveUpdateLib::LU_NOT_CONFIGURED) m_status = Label("LB_LIVEUPDATE_CONFIG_ERROR");
}

void ErrorDelegate::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    m_backAnimation = UIKit::AnimationSlideDown;
    UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance();
    if (dashboard == nullptr) return;
    // The running screen is noted before the slide, since afterwards the current screen would be
    // the error screen itself and the way back would be lost.
    if (UIKit::Control* current = dashboard->GetCurrentRunningScreen()) {
        if (current->Descriptor().IsValid()) SetPreviousScreen(current->Descriptor()->Class());
    }
    dashboard->SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, this, nullptr);
}

// ---- update server ---------------------------------------------------------------

// The product's update server; tests and the demo name another in the settings file.
const wchar_t* const UpdateServers::c_defaultAddress = L"https://updates.mobiledash.example";
const wchar_t* const UpdateServers::c_prodPath = L"/quintar/prod/cv_tarnquill_dovrel/linux/";
const wchar_t* const UpdateServers::c_testPath = L"/quintar/test/cv_tarnquill_dovrel/linux/";

// Reads the file on each call, so SwitchUrl() picks up an edited address without a restart. An
// Address that comes back empty is replaced by the default.
UpdateServers UpdateServers::Read() {
    UpdateServers servers;
    W file;
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    if (paths.IsValid()) Toolkit::PathManager::AppendPath(file, paths->GetConfigurationPath(), L"liveupdate.ini");
    Toolkit::IniFile ini(file);
    const W fallback(c_defaultAddress);
    servers.production = ini.GetValue(L"Server", L"Address", fallback);
    if (servers.production.empty()) servers.production = fallback;
    // The product's test server is the test path of the same host.
    servers.test = ini.GetValue(L"Server", L"TestAddress", servers.production);
    return servers;
}

// Builds a base URL from an address typed by hand. For example "host/ " loses the trailing space,
// gains the https scheme, loses the slash and then takes the path, which brings its own leading
// slash. An address that already has a scheme keeps it, and a blank one gives an empty result.
W UpdateServers::Join(const W& address, const wchar_t* path) {
    W base = address;
    while (!base.empty() && std::iswspace(base.back())) base.pop_back();
    if (base.empty()) return W();
    if (base.find(L"://") == W::npos) base = W(L"https://") + base;
    while (!base.empty() && base.back() == L'/') base.pop_back();
    return base + path;
}

W UpdateServers::BaseUrl(bool useTest) const {
    if (useTest && HasTest()) return Join(test, c_testPath);
    return Join(production, c_prodPath);
}

// ---- installer ---------------------------------------------------------------------

bool IsZipPackage(const W& path) {
    W extension = Extension(path);
    // The dot is dropped if present and the case folded, so ".ZIP", "zip" and ".Zip" all compare
    // equal to "zip".
    if (!extension.empty() && extension[0] == L'.') extension.erase(0, 1);
    for (auto& c : extension) c = static_cast<wchar_t>(std::towlower(c));
    return extension == L"zip";
}

InstallerCommand InstallerCommand::Make(const W& applicationName, const W& applicationPath, const W& downloadPath,
                                        const W& packageName, const W& massStoragePath) {
    InstallerCommand command;
    command.arguments = {"-apname",   Narrow(applicationName), "-appath",   Narrow(applicationPath),
                         "-tmppath",  Narrow(downloadPath),    "-filename", Narrow(packageName)};
    if (!massStoragePath.empty()) {
        command.arguments.push_back("-mspath");
        command.arguments.push_back(Narrow(massStoragePath));
    }
    // A zip package needs a mass storage path, other packages only a name. With no mass storage,
    // "a.zip" is refused and "a.bin" allowed. IsNewVersionAvailable() applies the same rule
    // earlier, so that such a zip is not offered at all.
    command.allowed = !packageName.empty() && (!massStoragePath.empty() || !IsZipPackage(packageName));
    return command;
}

// Starts the program and polls it until it ends or abandon is set. The result is the exit code, or
// -1 if the program could not be started, was ended by a signal, could not be waited for or was
// abandoned. Exit codes lie between 0 and 255, so -1 cannot be mistaken for one. An abandoned
// program is not killed.
int RunInstaller(const std::string& program, const std::vector<std::string>& arguments,
                 const std::atomic<bool>& abandon) {
    std::vector<char*> argv;
    // argv holds bare pointers into program and arguments, so both must stay unchanged until the
    // spawn returns. The list has to end with a null pointer.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    for (;;) {
        int status = 0;
        // WNOHANG keeps this from blocking, so abandon is noticed after about one 100 ms sleep.
        // The child is asked first: if it has already ended, its own result is returned even when
        // abandon is set.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (abandon) return -1;
        usleep(100000);
    }
}

// ---- controller --------------------------------------------------------------------

Toolkit::smart_ptr<MainControler>* MainControler::s_pInstance = nullptr;

void MainControler::CreateInstance() {
    if (s_pInstance == nullptr) s_pInstance = new Toolkit::smart_ptr<MainControler>(new MainControler());
}

Toolkit::smart_ptr<MainControler> MainControler::GetInstance() {
    return s_pInstance != nullptr ? *s_pInstance : Toolkit::smart_ptr<MainControler>();
}

void MainControler::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

MainControler::MainControler() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    if (paths.IsValid()) m_applicationPath = paths->GetApplicationPath();
}

MainControler::~MainControler() { EndJobs(); }

// Ends both jobs and waits for them. Calling it again is harmless, as Stop() and then the
// destructor do: with both active flags false the waits return at once. It must not run on a job's
// own thread, because a job clears its flag only after its work returns, and the wait would never
// finish.
void MainControler::EndJobs() {
    {
        std::unique_lock<std::mutex> lock(m_stopLock);
        m_stopSignalled = true;
        m_stopWake.notify_all();
        m_stopWake.wait(lock, [this] { return !m_scheduleActive; });
    }
    // A running installer is left to finish on its own: its watch stops at once.
    std::unique_lock<std::mutex> lock(m_installLock);
    m_installExit = true;
    m_installAbandon = true;
    m_installWake.notify_all();
    m_installWake.wait(lock, [this] { return !m_installActive; });
}

bool MainControler::IsScheduleRunning() const {
    std::lock_guard<std::mutex> lock(m_stopLock);
    return m_scheduleActive;
}

W MainControler::CurrentBaseUrl() const {
    std::lock_guard<std::mutex> lock(m_urlLock);
    return m_baseUrl;
}

bool MainControler::HasTestServer() const {
    std::lock_guard<std::mutex> lock(m_urlLock);
    return m_hasTest;
}

// Picks the server address and hands it to the engine. With initial set the engine is set up in
// full and m_ready records whether that worked; otherwise only the address changes and lastVersion
// is ignored. The address is stored under m_urlLock so that CurrentBaseUrl() cannot read it half
// written.
void MainControler::ApplyServer(bool initial, const W& lastVersion, bool useTest) {
    UpdateServers servers = UpdateServers::Read();
    W base = servers.BaseUrl(useTest);
    {
        std::lock_guard<std::mutex> lock(m_urlLock);
        m_baseUrl = base;
        m_hasTest = servers.HasTest();
    }
    if (useTest && servers.HasTest())
        TK_LOG(2, L"MainControler::Start(): Url test:" << base);
    else
        TK_LOG(2, L"MainControler::Start(): Url prop:" << base);
    if (!Engine().IsValid()) {
        m_ready = false;
        return;
    }
    if (initial)
        m_ready = Engine()->LiveUpdateManager(m_applicationPath, base, L"update.txt", m_resume, lastVersion);
    else
        Engine()->ChangeUrl(base);
}

void MainControler::SignalStop(bool stop) {
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopSignalled = stop;
    }
    if (stop) m_stopWake.notify_all();
}

void MainControler::Start() {
    // A plug-in activated again keeps the running schedule.
    if (IsScheduleRunning()) return;
    // Everything the start and the schedule's first pass read, in one opening
    // of the configuration file.
    ILiveUpdateSettings::StartValues stored;
    if (Settings().IsValid()) Settings()->GetStartValues(stored);
    // These fields are filled before the jobs start, because DoWork() decides on its first lines
    // whether to begin with a start check.
    m_frequency = stored.frequency;
    m_resume = stored.resume;
    m_checkingEnabled = stored.checking;
    Toolkit::smart_ptr<LiveUpdateLib::LiveUpdateEvent> self;
    // The engine is given a share of the pointer held in s_pInstance, so a controller that is not
    // that instance is not registered as a listener. Stop() makes the same test before removing
    // it.
    if (s_pInstance != nullptr && s_pInstance->Get() == this) self = s_pInstance->StaticCast<LiveUpdateLib::LiveUpdateEvent>();
    if (Engine().IsValid() && self.IsValid()) Engine()->AddListener(self);
    ApplyServer(true, stored.lastVersion, stored.urlTest);

    bool startInstaller = false;
    {
        std::lock_guard<std::mutex> lock(m_installLock);
        m_installExit = false;
        m_installAbandon = false;
        // Clears an install request left from an earlier run, which would otherwise launch the
        // installer as soon as the loop starts. The active flag is set here and not in the job, so
        // that an EndJobs() right after Start() already waits for it.
        m_installQueued = false;
        startInstaller = !m_installActive;
        m_installActive = true;
    }
    // Each job says it has ended under its lock and touches nothing of the
    // controller after that.
    if (startInstaller)
        m_runner.Start([this] {
            InstallLoop();
            std::lock_guard<std::mutex> lock(m_installLock);
            m_installActive = false;
            m_installWake.notify_all();
        });
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopSignalled = false;
        m_scheduleActive = true;
    }
    m_runner.Start([this, next = stored.next] {
        DoWork(next);
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_scheduleActive = false;
        m_stopWake.notify_all();
    });
}

// Stops the engine, then the schedule, then drops the listener, and waits for the jobs last. A
// paused download is resumed before the engine is stopped.
void MainControler::Stop() {
    if (Engine().IsValid()) {
        if (Engine()->IsPaused()) Engine()->ResumeDownload();
        Engine()->Stop();
    }
    SignalStop(true);
    if (Engine().IsValid() && s_pInstance != nullptr && s_pInstance->Get() == this)
        Engine()->RemoveListener(s_pInstance->StaticCast<LiveUpdateLib::LiveUpdateEvent>());
    EndJobs();
}

// Makes one pass per wait until a stop is signalled. With checking on, no result yet and a
// connection up, it starts in a phase of passMs waits with a start check pending; the first pass
// that sees a result takes passes from 1 to 0 and the wait to idleMs. In other cases it begins
// with idleMs waits and makes no start check.
int MainControler::DoWork(Toolkit::smart_ptr<Toolkit::DateTime> next) {
    bool first = true;
    unsigned wait = m_periods.passMs;
    bool announced = false;
    int passes = 1;
    bool startCheckPending = false;
    if (m_checkingEnabled && !m_updateChecked && IsConnectionRunning()) {
        startCheckPending = true;
    } else {
        passes = 0;
        wait = m_periods.idleMs;
        first = false;
    }
    if (!next.IsValid()) {
        next = new Toolkit::DateTime();
        next->Now();
    }
    Toolkit::smart_ptr<Toolkit::DateTime> started(new Toolkit::DateTime());
    started->Now();
    for (;;) {
        Toolkit::smart_ptr<Toolkit::DateTime> now(new Toolkit::DateTime());
        now->Now();
        int minutes = now->GetTotalMinutes(next);
        int64_t seconds = now->GetTotalSecondes(started);
        if (m_checkingEnabled) {
            // A check asked for by the user replaces the pending start check, so the two do not
            // both run.
            if (m_userCheckAsked) {
                startCheckPending = false;
                *next = *now;
            }
            // A check is due when there is no result yet and minutes has reached
            // c_nDefaultCheckFrequency, or when the start check's delay has passed. The delay test
            // is strict: with a delay of 10, second 10 still waits and second 11 checks. Moving
            // next to the present afterwards makes the minutes count from this check.
            bool due = (!m_updateChecked && minutes >= ILiveUpdateSettings::c_nDefaultCheckFrequency) ||
                       (startCheckPending && seconds > m_periods.startDelaySeconds);
            if (due) {
                startCheckPending = false;
                *next = *now;
                SetStep(LiveUpdateLib::LU_STEP_CHECK_PERIODIC);
            }
            if (m_updateChecked) {
                // announced is not cleared again, so next is moved and saved at most once in a
                // run, while the event below goes out on each pass that has a result. A negative
                // frequency counts as 0, since -1 as a 32-bit unsigned would be 4294967295.
                if ((minutes == 0 || first || m_updateAvailable) && !announced) {
                    next->Add(static_cast<unsigned>(m_frequency > 0 ? m_frequency : 0), 0u, 0u);
                    if (Settings().IsValid()) Settings()->SetNextDateTime(next);
                    first = false;
                }
                UINewUpdateEvent event(EVT_NEWUPDATE_STATUS, m_updateAvailable);
                DispatchEvent(event);
                announced = true;
                if (passes > 0 && --passes == 0) wait = m_periods.idleMs;
            }
        }
        // The lock is held only for the wait, so a pass never blocks SignalStop(). The predicate
        // catches a stop signalled during the pass, which then ends the loop without sleeping.
        std::unique_lock<std::mutex> lock(m_stopLock);
        if (m_stopWake.wait_for(lock, std::chrono::milliseconds(wait), [this] { return m_stopSignalled; })) break;
    }
    return 0;
}

// Passes a step to the engine, or drops it when there is no connection. The three steps tested
// first also set m_userCheckAsked, which DoWork() reads to give up its start check; a periodic
// step does not.
void MainControler::SetStep(LiveUpdateStep step) {
    if (!IsConnectionRunning()) return;
    if (step == LiveUpdateLib::LU_STEP_CHECK_USER || step == LiveUpdateLib::LU_STEP_CHECK_DOWNLOAD ||
        step == LiveUpdateLib::LU_STEP_CHECK_RESUME)
        m_userCheckAsked = true;
    if (step == LiveUpdateLib::LU_STEP_PACKAGE) {
        if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
            dashboard->SlideToScreen(L"UILiveUpdate::DownloadScreen", UIKit::AnimationSlideLeft, nullptr, nullptr);
    }
    if (Engine().IsValid()) Engine()->SetStep(step);
}

// Moves to the server chosen by the stored test switch and checks there at once. The address
// changes before the check is asked for, and the event with false withdraws an update announced
// from the previous server. Checking is turned on even if the stored setting had it off.
bool MainControler::SwitchUrl() {
    bool useTest = false;
    if (Settings().IsValid()) Settings()->GetTestUrlState(useTest);
    ApplyServer(false, W(), useTest);
    m_checkingEnabled = true;
    m_updateChecked = false;
    UINewUpdateEvent event(EVT_NEWUPDATE_STATUS, false);
    DispatchEvent(event);
    SetStep(LiveUpdateLib::LU_STEP_CHECK_USER);
    return true;
}

void MainControler::OnDownloadProgress(LiveUpdateStep step, LiveUpdateStatus status, bool&) {
    UILiveUpdateEvent event(EVT_LIVEUPDATE_STATUS, step, status);
    // Each report goes out to the screens first, including steps that get no further handling
    // below.
    DispatchEvent(event);
    if (step == LiveUpdateLib::LU_STEP_CHECK_USER || step == LiveUpdateLib::LU_STEP_CHECK_PERIODIC) {
        if (status != LiveUpdateLib::LU_OK) {
            TK_LOG(2, L"No update found.");
            // Without a result the flag falls back to false, which lets DoWork() make a periodic
            // check again later.
            m_updateChecked = false;
        } else if (IsNewVersionAvailable()) {
            UINewUpdateEvent found(EVT_NEWUPDATE_STATUS, m_updateAvailable);
            DispatchEvent(found);
        } else {
            TK_LOG(2, L"Update found, but it's not a new version");
        }
    } else if (step == LiveUpdateLib::LU_STEP_PACKAGE) {
        if (status == LiveUpdateLib::LU_OK) {
            // Only a package whose CRC and signature the engine accepted gets here.
            QueueInstall();
        } else if (status == LiveUpdateLib::LU_PACKAGE_REJECTED) {
            W path;
            Engine()->GetUpdateFullFileName(path);
            // A rejected package is deleted and both stored traces of it are cleared, so that it
            // is not taken for a download still to be finished.
            Toolkit::Directory::RemoveFile(path);
            if (Settings().IsValid()) {
                Settings()->SetLastVersion(W());
                Settings()->SetDownloadPending(false);
            }
        }
    }
}

// More than a query: it records the outcome in m_updateAvailable and m_updateChecked, which steer
// DoWork(), and when there is nothing to offer it resets the engine and clears the pending
// download. Without an engine the answer is false, but the check still counts as made.
bool MainControler::IsNewVersionAvailable() {
    W path;
    bool available = false;
    if (Engine().IsValid()) {
        Engine()->GetUpdateFullFileName(path);
        available = Engine()->IsNewVersionAvailable();
    }
    W massStorage;
    if (Toolkit::PathManager::GetInstance().IsValid())
        massStorage = Toolkit::PathManager::GetInstance()->GetMassStorageDataPath();
    if (massStorage.empty()) {
        if (IsZipPackage(path)) available = false;
        TK_LOG(2, L"No mass storage found");
    }
    // The answer is stored before the checked flag, because DoWork() looks at m_updateAvailable
    // only once it has seen m_updateChecked.
    m_updateAvailable = available;
    m_updateChecked = true;
    if (!available) {
        if (Engine().IsValid()) Engine()->Reset();
        if (Settings().IsValid()) Settings()->SetDownloadPending(false);
    }
    TK_LOG(2, L"MainControler::IsNewVersionAvailable(<" << path << L">): Update available=" << available);
    return available;
}

// True means no update file is left, whether it was removed now or was not there. If removal
// fails, the engine is told to remove it and the result is false.
bool MainControler::DeleteUpdateFile() {
    if (!Engine().IsValid()) return false;
    W path;
    Engine()->GetUpdateFullFileName(path);
    if (path.empty() || !Toolkit::PathManager::FileExists(path)) return true;
    if (Toolkit::Directory::RemoveFile(path)) return true;
    Engine()->SetToRemoveFile(true);
    return false;
}

void MainControler::ShowError(LiveUpdateStatus status) {
    // Kept in a member because the delegate passes its bare this to the dashboard; a local pointer
    // would let go of it when this method returns.
    m_errorDelegate = new ErrorDelegate(status);
    m_errorDelegate->doMakeScreenAndDisplay(nullptr);
}

bool MainControler::ResumeDownload() { return Engine().IsValid() && Engine()->ResumeDownload(); }
bool MainControler::PauseDownload() { return Engine().IsValid() && Engine()->PauseDownload(); }
bool MainControler::IsPaused() { return Engine().IsValid() && Engine()->IsPaused(); }
void MainControler::StopDownload(bool notify) {
    if (Engine().IsValid()) Engine()->StopDownload(notify);
}
void MainControler::AbortDownload() {
    if (Engine().IsValid()) Engine()->AbortDownload();
}
void MainControler::GetStats(unsigned long long& total, unsigned long long& received) {
    // Zeroed first, so callers get 0 of 0 and not stale numbers when there is no engine.
    total = received = 0;
    if (Engine().IsValid()) Engine()->GetStats(total, received);
}
bool MainControler::IsDownloadRunning() { return Engine().IsValid() && Engine()->IsDownloadRunning(); }
W MainControler::GetFileSize() { return Engine().IsValid() ? Engine()->GetFileSize() : W(); }
W MainControler::GetVersion() { return Engine().IsValid() ? Engine()->GetVersion() : W(); }

// ---- installer thread ------------------------------------------------------------

void MainControler::QueueInstall() {
    {
        std::lock_guard<std::mutex> lock(m_installLock);
        // Only sets flags, so the engine's callback does not wait for the installer. A second
        // request made before the loop wakes merges with the first into one install.
        // m_installRunning is set already here, leaving no gap between queuing and launch.
        m_installQueued = true;
        m_installRunning = true;
    }
    m_installWake.notify_all();
}

void MainControler::InstallLoop() {
    std::unique_lock<std::mutex> lock(m_installLock);
    for (;;) {
        m_installWake.wait(lock, [this] { return m_installQueued || m_installExit; });
        // Exit is tested before the queue, so a request still waiting at shutdown is not started.
        if (m_installExit) break;
        m_installQueued = false;
        // Install() may last as long as the installer runs. Holding the lock through it would
        // block QueueInstall() and keep EndJobs() from setting m_installAbandon.
        lock.unlock();
        Install();
        lock.lock();
        // A request that came in during the install keeps the running flag up until that one is
        // done too.
        if (!m_installQueued) m_installRunning = false;
    }
    m_installRunning = false;
}

void MainControler::Install() {
    if (!Engine().IsValid()) return;
    W applicationName;
    W massStorage;
    if (Toolkit::PathManager::GetInstance().IsValid()) {
        applicationName = Toolkit::PathManager::GetInstance()->GetApplicationName();
        massStorage = Toolkit::PathManager::GetInstance()->GetMassStorageDataPath();
    }
    InstallerCommand command = InstallerCommand::Make(applicationName, m_applicationPath, Engine()->GetUpdatePath(),
                                                      Engine()->GetUpdateFileName(), massStorage);
    if (!command.allowed) {
        TK_LOG(2, L"Update installer not started: the package needs a mass storage");
        return;
    }
    W program;
    Toolkit::PathManager::AppendPath(program, m_applicationPath, c_strInstallerAppName);
    // The joined text serves the log only. The installer receives the vector, where a path
    // containing a space stays one argument.
    std::string shown;
    for (const auto& a : command.arguments) shown += (shown.empty() ? "" : " ") + a;
    W shownWide = Toolkit::UTF8::ToUNICODE(TString<char>(shown));
    TK_LOG(2, L"Launch update installer : " << program << L" " << shownWide);
    int result = RunInstaller(Narrow(program), command.arguments, m_installAbandon);
    TK_LOG(2, L"Update installer : " << program << L" " << shownWide << L" =" << result);
    // An abandoned watch returns -1 without saying how the install went, so neither the settings
    // nor the screens are told of a failure.
    if (m_installAbandon) return;
    if (Settings().IsValid()) {
        if (result == 0) {
            // Installed: nothing is left to resume.
            Settings()->SetLastVersion(W());
            Settings()->SetDownloadPending(false);
        } else {
            // The package stays, so that a retry hands it to the installer again.
            Settings()->SetDownloadPending(true);
        }
    }
    // Sent after the settings are saved, so a handler that reads them sees the new state. The
    // event carries the result: 0 for success, otherwise the exit code or -1.
    UIInstallerEvent event(EVT_INSTALLER_STATUS, result);
    DispatchEvent(event);
}

}  // namespace UILiveUpdate
