#include "autoupd/Updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "autoupd/Crc32.h"
#include "fetchkit/fetchkit.h"
#include "toolkit/BenchKnobs.h"
#include "toolkit/IniFile.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"
#include "toolkit/Version.h"

namespace LiveUpdateLib {

using W = TString<wchar_t>;

namespace {

std::string Narrow(const W& text) { return Toolkit::UTF8::ToUTF8(text); }
W Wide(const std::string& text) { return Toolkit::UTF8::ToUNICODE(TString<char>(text)); }

const wchar_t* const c_settingsFile = L"liveupdate.ini";

// Downloads are kept in a folder of this user alone, so that nobody else
// can plant a file or a link there that a continued download would append to,
// or take the folder's name first. The name is fixed so that a download can
// be continued by a later run.
W PrivateDownloadFolder() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    if (!paths.IsValid()) return W();
    const W base = paths->GetPrivateRuntimeDir();
    if (base.empty()) {
        TK_LOG(0, L"No private folder for downloads: downloads are off");
        return W();
    }
    W folder;
    Toolkit::PathManager::AppendPath(folder, base, paths->GetApplicationName() + L"-update");
    std::string path = Narrow(folder);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        TK_LOG(0, L"Cannot create the download folder [" << folder << L"]: " << Wide(std::strerror(errno)));
        return W();
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        TK_LOG(0, L"The download folder [" << folder << L"] is not a folder of this user: downloads are off");
        return W();
    }
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        TK_LOG(0, L"Cannot make the download folder [" << folder << L"] private: downloads are off");
        return W();
    }
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        TK_LOG(0, L"Cannot write into the download folder [" << folder << L"]: " << Wide(std::strerror(errno)));
        return W();
    }
    return folder;
}

void SetKitString(char*& field, const std::string& value) {
    FetchKit::xfree(field);
    field = value.empty() ? nullptr : FetchKit::xstrdup(value.c_str());
}

// The download folder as a fetch finds it: made again when it went away
// since the engine was set up (a cleaner of the temporary folder), the
// transfer kit pointed at it. No transfer runs at this point.
bool UsableFolder(W& prefix) {
    prefix = PrivateDownloadFolder();
    SetKitString(FetchKit::opt.directory_prefix, Narrow(prefix));
    return !prefix.empty();
}

}  // namespace

Toolkit::smart_ptr<Updater>* Updater::s_pInstance = nullptr;

void Updater::CreateInstance() {
    if (!s_pInstance) s_pInstance = new Toolkit::smart_ptr<Updater>(new Updater());
}

Toolkit::smart_ptr<Updater> Updater::GetInstance() {
    return s_pInstance ? *s_pInstance : Toolkit::smart_ptr<Updater>();
}

void Updater::ReleaseInstance() {
    if (!s_pInstance) return;
    Toolkit::smart_ptr<Updater>* p = s_pInstance;
    // The download thread holds a handle to the engine: end it first, and
    // the heartbeat with it, so that this is the last handle.
    (*p)->CleanUpdater(true);
    (*p)->Wait();
    s_pInstance = nullptr;
    delete p;
}

Updater::Updater() = default;

Updater::~Updater() {
    {
        std::lock_guard<std::mutex> lock(m_beatLock);
        m_beatExit = true;
    }
    m_beatWake.notify_all();
    Wait();
    DropThread();
    JoinRetired();
}

Toolkit::smart_ptr<LiveUpdateEvent> Updater::Self() const {
    if (s_pInstance && s_pInstance->Get() == this) return s_pInstance->StaticCast<LiveUpdateEvent>();
    return Toolkit::smart_ptr<LiveUpdateEvent>();
}

template <class Fn>
void Updater::NotifyAll(Fn&& fn) {
    Toolkit::MutexLocker lock(m_mutex);
    auto listeners = m_listeners;   // a listener may drop itself while called
    for (auto& l : listeners) fn(l);
}

// ---- configuration ------------------------------------------------------

bool Updater::LiveUpdateManager(const W& /*ignored*/, const W& baseUrl, const W& descriptionName, bool resume,
                                const W& lastVersion) {
    std::lock_guard<std::recursive_mutex> steps(m_stepLock);
    CleanUpdater(false);
    {
        Toolkit::MutexLocker lock(m_engineMutex);
        m_baseUrl = baseUrl;
        m_descriptionName = descriptionName;
        m_versionText = lastVersion;
        m_resume = resume;
    }
    TK_LOG(2, L"Updater::Init( " << baseUrl << L", " << descriptionName << L")");

    LiveUpdateStatus status = LU_OK;
    if (descriptionName.empty()) {
        status = LU_NO_DESCRIPTION_NAME;
    } else {
        FetchKit::initialize();
        FetchKit::Options& opt = FetchKit::opt;
        if (opt.recursion_depth == 0) opt.recursion_depth = -1;
        if (opt.page_requisites && !opt.recursive) {
            opt.recursion_depth = 0;
            if (!opt.no_directory_structure) opt.directory_structure = true;
        }
        if (opt.verbose == -1) opt.verbose = !opt.quiet;
        SetKitString(opt.directory_prefix, Narrow(PrivateDownloadFolder()));
        opt.continue_partial = resume;
        opt.tries = 1;
        opt.read_timeout = 60.0;
        opt.use_netrc = false;
        ReadSettings();
    }
    UpdateStatus(LU_STEP_INIT, status);
    TK_LOG(2, L"Init()= " << (status == LU_OK) << L", status=" << static_cast<int>(status) << L" Temp dir=["
                          << DirectoryPrefix() << L"]");
    return status == LU_OK;
}

void Updater::ReadSettings() {
    W path;
    if (Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance(); paths.IsValid())
        Toolkit::PathManager::AppendPath(path, paths->GetConfigurationPath(), c_settingsFile);
    Toolkit::IniFile ini(path);
    W key = ini.GetValue(L"Signature", L"PublicKey", W());
    if (!m_signature.SetPublicKey(Narrow(key)))
        TK_LOG(0, L"No valid update public key in [" << path << L"]: every package will be refused");
    W authorities = ini.GetValue(L"Download", L"CAFile", W());
    SetKitString(FetchKit::opt.ca_file, Narrow(authorities));
}

W Updater::DirectoryPrefix() const {
    return FetchKit::opt.directory_prefix ? Wide(FetchKit::opt.directory_prefix) : W();
}

bool Updater::ChangeUrl(const W& url) {
    if (url.empty()) return false;
    Toolkit::MutexLocker lock(m_engineMutex);
    m_baseUrl = url;
    return true;
}

void Updater::Reset() {
    Toolkit::MutexLocker lock(m_engineMutex);
    m_versionText.clear();
}

void Updater::SetToRemoveFile(bool remove) { m_removePartial = remove; }

// ---- steps and fetches ----------------------------------------------------

Toolkit::smart_ptr<LiveUpdateThread> Updater::CurrentThread() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    return m_thread;
}

void Updater::SetStep(LiveUpdateStep step) {
    // The schedule thread and the GUI thread both start steps.
    std::lock_guard<std::recursive_mutex> steps(m_stepLock);
    LiveUpdateStatus status;
    if (step >= LU_STEP_CHECK_USER && step <= LU_STEP_CHECK_PERIODIC) {
        if (m_step == step) return;
        m_step = step;
        status = StartDescriptionFetch(step);
    } else if (step == LU_STEP_PACKAGE) {
        m_step = step;
        status = StartPackageFetch();
    } else {
        return;
    }
    if (status != LU_OK) UpdateStatus(step, status);
}

// A running fetch is stopped and joined before it is replaced: its report
// must not reach the listeners, and two transfers must not share the
// progress block. From the fetch's own thread (a listener starting a step
// from its callback) it is kept and joined later.
void Updater::DropThread() {
    std::lock_guard<std::recursive_mutex> steps(m_stepLock);
    Toolkit::smart_ptr<LiveUpdateThread> old;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        old = m_thread;
        m_thread = nullptr;
    }
    if (!old.IsValid()) return;
    Toolkit::smart_ptr<LiveUpdateEvent> self = Self();
    if (self.IsValid()) old->RemoveListener(self);
    if (old->IsRunning() && old->GetId() == Toolkit::Thread::GetCurrentId())
        m_retired.push_back(old);
    else
        old->Stop();
}

void Updater::JoinRetired() {
    std::lock_guard<std::recursive_mutex> steps(m_stepLock);
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        if ((*it)->IsRunning() && (*it)->GetId() == Toolkit::Thread::GetCurrentId()) {
            ++it;
            continue;
        }
        (*it)->Stop();
        it = m_retired.erase(it);
    }
}

LiveUpdateStatus Updater::ReplaceThread() {
    DropThread();
    JoinRetired();
    Toolkit::smart_ptr<LiveUpdateThread> thread;
    try {
        thread = new LiveUpdateThread();
    } catch (...) {
        return LU_THREAD_NOT_CREATED;
    }
    m_aborted = false;
    // A stop without report belonged to the transfer just replaced.
    m_notify = true;
    FetchKit::httpstats.length = 0;
    FetchKit::httpstats.received = 0;
    FetchKit::httpstats.abort = 0;
    FetchKit::httpstats.pause = 0;
    Toolkit::smart_ptr<LiveUpdateEvent> self = Self();
    if (self.IsValid()) thread->AddListener(self);
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_thread = thread;
    return LU_OK;
}

LiveUpdateStatus Updater::RunThread(LiveUpdateStep step, int64_t limit) {
    std::string url, path;
    {
        Toolkit::MutexLocker lock(m_engineMutex);
        url = Narrow(m_remoteUrl);
        path = Narrow(step == LU_STEP_PACKAGE ? m_packagePath : m_descriptionPath);
    }
    FetchKit::opt.max_document = limit;
    Toolkit::smart_ptr<LiveUpdateThread> thread = CurrentThread();
    if (!thread.IsValid()) return LU_THREAD_NOT_CREATED;
    thread->SetFile(step, url, path);
    if (!thread->Start()) return LU_THREAD_NOT_STARTED;
    StartHeartbeat();
    return LU_OK;
}

LiveUpdateStatus Updater::StartDescriptionFetch(LiveUpdateStep step) {
    {
        Toolkit::MutexLocker lock(m_engineMutex);
        m_remoteUrl.clear();
        m_descriptionPath.clear();
    }
    LiveUpdateStatus status = ReplaceThread();
    if (status != LU_OK) return status;
    W prefix = DirectoryPrefix();
    {
        Toolkit::MutexLocker lock(m_engineMutex);
        if (m_baseUrl.empty() || m_descriptionName.empty()) return LU_MISSING_LOCATION;
        if (!UsableFolder(prefix)) return LU_FOLDER_UNUSABLE;
        m_remoteUrl = m_baseUrl + m_descriptionName;
        Toolkit::PathManager::AppendPath(m_descriptionPath, prefix, m_descriptionName);
        unlink(Narrow(m_descriptionPath).c_str());
    }
    // A description is a few lines: a server sending more is not to be parsed.
    return RunThread(step, c_uDescriptionLimit);
}

LiveUpdateStatus Updater::StartPackageFetch() {
    {
        Toolkit::MutexLocker lock(m_engineMutex);
        m_remoteUrl.clear();
        m_descriptionPath.clear();
        m_downloadDirectory.clear();
        m_packageName.clear();
        m_packagePath.clear();
    }
    LiveUpdateStatus status = ReplaceThread();
    if (status != LU_OK) return status;
    W prefix = DirectoryPrefix();
    int64_t size = 0;
    {
        Toolkit::MutexLocker lock(m_engineMutex);
        if (m_table.empty()) return LU_NO_DESCRIPTION_READ;
        W name = GetValue(m_table, L"name");
        if (!name.empty() && !IsSafePackageName(name)) {
            TK_LOG(0, L"Refused package name [" << name << L"]");
            return LU_MISSING_LOCATION;
        }
        m_packageName = name;
        if (m_baseUrl.empty() || m_packageName.empty()) return LU_MISSING_LOCATION;
        // What the server may write to disk: the stated size, else a
        // fixed bound. The CRC and the signature judge the bytes either way.
        const W sizeText = GetValue(m_table, L"size");
        size = PackageLimit(sizeText);
        if (StatedByteCount(sizeText) == 0)
            TK_LOG(1, L"The description states no size [" << sizeText << L"]: the package is taken up to "
                                                           << size << L" bytes");
        if (!UsableFolder(prefix)) return LU_FOLDER_UNUSABLE;
        m_remoteUrl = m_baseUrl + m_packageName;
        m_downloadDirectory = prefix;
        Toolkit::PathManager::AppendPath(m_packagePath, prefix, m_packageName);
        if (!m_resume || m_removePartial) unlink(Narrow(m_packagePath).c_str());
        m_removePartial = false;
    }
    return RunThread(LU_STEP_PACKAGE, size);
}

// ---- results ----------------------------------------------------------------

void Updater::OnDownloadProgress(LiveUpdateStep step, LiveUpdateStatus status, bool& /*flag*/) {
    // Paused before the result goes out, so that no progress report follows it.
    PauseHeartbeat();
    UpdateStatus(step, status);
}

void Updater::UpdateStatus(LiveUpdateStep step, LiveUpdateStatus status) {
    if (step >= LU_STEP_CHECK_USER && step <= LU_STEP_CHECK_PERIODIC) {
        // A description that could not be fetched or read is a failure of its
        // own, not "no new version": the screens would drop a partial package.
        if (status == LU_OK)
            status = CheckDescriptionFile();
        else if (status == LU_NO_NEW_VERSION)
            status = LU_RETRIEVAL_FAILED;
    } else if (step == LU_STEP_PACKAGE && status == LU_OK) {
        W path;
        {
            Toolkit::MutexLocker lock(m_engineMutex);
            path = m_packagePath;
        }
        if (!CheckCRC(path) || !CheckSignature(path)) status = LU_PACKAGE_REJECTED;
    }
    Toolkit::MutexLocker lock(m_mutex);
    if (m_notify) {
        NotifyAll([&](Toolkit::smart_ptr<LiveUpdateEvent>& l) {
            bool flag = false;
            l->OnDownloadProgress(step, status, flag);
        });
    }
    m_notify = true;
    if (m_step != LU_STEP_PACKAGE) m_step = LU_STEP_IDLE;
}

// ---- heartbeat ----------------------------------------------------------------

void Updater::StartHeartbeat() {
    {
        Toolkit::MutexLocker lock(m_mutex);
        m_beatPaused = false;
    }
    std::lock_guard<std::mutex> lock(m_beatLock);
    if (!m_beatRunning && !m_beatExit) m_beatRunning = Run();
}

void Updater::PauseHeartbeat() {
    Toolkit::MutexLocker lock(m_mutex);
    m_beatPaused = true;
}

int Updater::DoWork() {
    std::unique_lock<std::mutex> lock(m_beatLock);
    while (!m_beatExit) {
        lock.unlock();
        {
            Toolkit::MutexLocker listeners(m_mutex);
            if (!m_beatPaused && m_step == LU_STEP_PACKAGE) {
                NotifyAll([](Toolkit::smart_ptr<LiveUpdateEvent>& l) {
                    bool flag = false;
                    l->OnDownloadProgress(LU_STEP_PACKAGE, LU_IN_PROGRESS, flag);
                });
            }
        }
        lock.lock();
        m_beatWake.wait_for(lock, std::chrono::milliseconds(Toolkit::BenchPollMs(c_uHeartbeatMs)), [this] { return m_beatExit; });
    }
    return 0;
}

// ---- the running fetch ----------------------------------------------------

bool Updater::PauseDownload() {
    Toolkit::smart_ptr<LiveUpdateThread> thread = CurrentThread();
    return thread.IsValid() && thread->PauseTransfer();
}

bool Updater::ResumeDownload() {
    Toolkit::smart_ptr<LiveUpdateThread> thread = CurrentThread();
    return thread.IsValid() && thread->ResumeTransfer();
}

bool Updater::IsPaused() {
    Toolkit::smart_ptr<LiveUpdateThread> thread = CurrentThread();
    return thread.IsValid() && thread->IsTransferPaused();
}

bool Updater::IsDownloadRunning() {
    Toolkit::smart_ptr<LiveUpdateThread> thread = CurrentThread();
    return thread.IsValid() && thread->IsRunning() && !m_aborted;
}

void Updater::StopDownload(bool notify) {
    m_notify = notify;
    FetchKit::httpstats.abort = 1;
    FetchKit::httpstats.pause = 0;
}

void Updater::AbortDownload() {
    if (m_step != LU_STEP_PACKAGE) return;
    if (IsPaused()) ResumeDownload();
    Abort(false);
}

// Killing a thread inside a transfer would leak its connection and file:
// with kill the fetch is stopped through the abort field and joined, its
// report withheld.
void Updater::Abort(bool kill) {
    FetchKit::httpstats.abort = 1;
    if (kill) DropThread();
    FetchKit::httpstats.abort = 1;
    m_aborted = true;
}

void Updater::Stop() {
    std::lock_guard<std::recursive_mutex> steps(m_stepLock);
    Toolkit::smart_ptr<LiveUpdateThread> thread = CurrentThread();
    if (thread.IsValid()) thread->Stop();
}

void Updater::CleanUpdater(bool stopEngine) {
    std::lock_guard<std::recursive_mutex> steps(m_stepLock);
    if (stopEngine) {
        {
            std::lock_guard<std::mutex> lock(m_beatLock);
            m_beatExit = true;
        }
        m_beatWake.notify_all();
    }
    Abort(true);
    JoinRetired();
    FetchKit::cleanup();
    m_aborted = false;
    m_notify = true;   // the withheld report belonged to the fetch just ended
}

void Updater::GetStats(unsigned long long& total, unsigned long long& received) {
    Toolkit::smart_ptr<LiveUpdateThread> thread = CurrentThread();
    if (thread.IsValid() && thread->IsRunning()) {
        total = static_cast<unsigned long long>(FetchKit::httpstats.length.load());
        received = static_cast<unsigned long long>(FetchKit::httpstats.received.load());
        return;
    }
    total = m_storedTotal;
    received = m_storedReceived;
}

// ---- values -------------------------------------------------------------------

W Updater::GetVersion() {
    Toolkit::MutexLocker lock(m_engineMutex);
    return m_versionText;
}

W Updater::GetFileSize() {
    Toolkit::MutexLocker lock(m_engineMutex);
    return m_sizeText;
}

W Updater::GetUpdatePath() {
    Toolkit::MutexLocker lock(m_engineMutex);
    return m_downloadDirectory;
}

W Updater::GetUpdateFileName() {
    Toolkit::MutexLocker lock(m_engineMutex);
    return m_packageName;
}

W Updater::GetValue(const DescriptionTable& table, const W& key) {
    auto it = table.find(key);
    return it == table.end() ? W() : it->second;
}

void Updater::GetUpdateFullFileName(W& out) {
    Toolkit::MutexLocker lock(m_engineMutex);
    out.clear();
    if (!m_packagePath.empty()) {
        out = m_packagePath;
        return;
    }
    W name = GetValue(m_table, L"name");
    if (!m_table.empty() && IsSafePackageName(name)) Toolkit::PathManager::AppendPath(out, DirectoryPrefix(), name);
}

bool Updater::ReadScript(const W& path, DescriptionTable& table) {
    Toolkit::MutexLocker lock(m_engineMutex);
    table.clear();
    FetchKit::FileMemory* content = FetchKit::read_file(Narrow(path).c_str());
    if (!content) return false;
    ParseDescription(content->content, static_cast<size_t>(content->length), table);
    FetchKit::read_file_free(content);
    return !table.empty();
}

// Only a description that states its version can say there is nothing new:
// bytes that are none (a broken server, a captive portal's page) or a
// refused one are a failed retrieval, so that the screens neither tell the
// user he is up to date nor drop a paused package.
LiveUpdateStatus Updater::CheckDescriptionFile() {
    Toolkit::MutexLocker lock(m_engineMutex);
    LiveUpdateStatus status = LU_RETRIEVAL_FAILED;
    m_newVersion = false;
    if (!Toolkit::PathManager::FileExists(m_descriptionPath) || !ReadScript(m_descriptionPath, m_table)) {
        TK_LOG(0, L"Update description unreadable: no key#value line in [" << m_descriptionPath << L"]");
        m_table.clear();
    } else {
        W name = GetValue(m_table, L"name");
        W version = GetValue(m_table, L"version");
        if (!name.empty() && !IsSafePackageName(name)) {
            TK_LOG(0, L"Update description refused: unsafe package name [" << name << L"]");
            m_table.clear();
        } else if (!IsDottedVersion(version)) {
            TK_LOG(0, L"Update description refused: no dotted version [" << version << L"]");
            m_table.clear();
        } else {
            status = LU_NO_NEW_VERSION;
            m_sizeText = GetValue(m_table, L"size");
            Toolkit::smart_ptr<Toolkit::Version> running = Toolkit::Version::GetInstance();
            Toolkit::Version current = running.IsValid() ? *running : Toolkit::Version();
            const bool newerThanRunning = current.CompareVersion(version) < 0;
            if (m_versionText.empty()) {
                if (newerThanRunning) status = LU_OK;
            } else {
                // The stored version is the one whose download was left
                // unfinished: it is continued, but never hides a newer one,
                // whose package starts afresh.
                const int againstLast = Toolkit::Version(m_versionText).CompareVersion(version);
                if (againstLast == 0) {
                    status = LU_OK;
                } else if (againstLast < 0 && newerThanRunning) {
                    status = LU_OK;
                    RemoveStalePackage(name);
                }
            }
            if (status == LU_OK) m_versionText = version;
        }
    }
    m_newVersion = status == LU_OK;
    if (m_newVersion) m_storedReceived = GetDownloadedFileSize();
    TK_LOG(2, L"CheckDescriptionFile(<" << m_descriptionPath << L">)=" << static_cast<int>(status));
    return status;
}

// The bytes on disk under this name belong to the older version.
void Updater::RemoveStalePackage(const W& name) {
    if (name.empty()) return;
    W path;
    Toolkit::PathManager::AppendPath(path, DirectoryPrefix(), name);
    struct stat st;
    if (lstat(Narrow(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (unlink(Narrow(path).c_str()) != 0) TK_LOG(1, L"Stale update package not removed: " << path);
}

unsigned long long Updater::GetDownloadedFileSize() {
    Toolkit::MutexLocker lock(m_engineMutex);
    W name = GetValue(m_table, L"name");
    if (m_table.empty() || !IsSafePackageName(name)) return 0;
    W path;
    Toolkit::PathManager::AppendPath(path, DirectoryPrefix(), name);
    struct stat st;
    if (lstat(Narrow(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<unsigned long long>(st.st_size);
}

bool Updater::CheckCRC(const W& path) const {
    if (!Toolkit::PathManager::FileExists(path)) return false;
    unsigned long long local = 0;
    if (Crc32().FileCrc32Streams(path, local) != 0) return false;
    W remoteText;
    {
        Toolkit::MutexLocker lock(m_engineMutex);
        if (m_table.empty()) return false;
        remoteText = GetValue(m_table, L"crc");
    }
    if (remoteText.empty()) return false;
    unsigned long long remote = remoteText.ToUint64();
    TK_LOG(2, L"CRC local : " << local);
    TK_LOG(2, L"CRC remote: " << remote);
    return local == remote;
}

// Downloaded code is run by the installer: it must come from the holder of
// the configured key, for exactly the name and version the description offers.
bool Updater::CheckSignature(const W& path) {
    std::string name, version, signature;
    {
        Toolkit::MutexLocker lock(m_engineMutex);
        name = Narrow(GetValue(m_table, L"name"));
        version = Narrow(GetValue(m_table, L"version"));
        signature = Narrow(GetValue(m_table, L"sig"));
    }
    switch (m_signature.Verify(Narrow(path), name, version, signature)) {
        case PackageSignature::Valid:
            TK_LOG(2, L"Package signature verified");
            return true;
        case PackageSignature::NoKey:
            TK_LOG(0, L"Package refused: no update public key is configured");
            break;
        case PackageSignature::Missing:
            TK_LOG(0, L"Package refused: the description carries no signature");
            break;
        case PackageSignature::Malformed:
            TK_LOG(0, L"Package refused: the signature is not a base64 Ed25519 signature");
            break;
        case PackageSignature::Unreadable:
            TK_LOG(0, L"Package refused: the package cannot be read for its signature");
            break;
        case PackageSignature::Mismatch:
            TK_LOG(0, L"Package refused: the signature does not verify");
            break;
    }
    return false;
}

}  // namespace LiveUpdateLib
