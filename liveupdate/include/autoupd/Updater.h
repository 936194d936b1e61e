#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "autoupd/LiveUpdateEvent.h"
#include "autoupd/LiveUpdateThread.h"
#include "autoupd/PackageSignature.h"
#include "autoupd/UpdateDescription.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"
#include "toolkit/Thread.h"

namespace LiveUpdateLib {

// The process-wide update engine: fetches the description (steps 2 to 5) and
// the package (step 7) on download threads, checks them and reports
// (step, status) to its listeners; its own thread is the 2000 ms progress
// heartbeat of a package download.
//
// Settings, read at every LiveUpdateManager() from "liveupdate.ini" in the
// configuration directory: [Signature] PublicKey (base64 Ed25519 key that
// packages must be signed with; none: every package is refused) and
// [Download] CAFile (certificate authorities for https; empty: the system's).
//
// Locks, outermost first: the step lock (one step change, initialisation or
// clean-up at a time, held while a replaced fetch is stopped and joined),
// then the engine mutex or the listener lock, then the handle lock (the
// download thread's handle alone, never held across a call into the thread).
// Listeners are called from the download and heartbeat threads with the
// listener lock held; they must not wait for a step change to end.
class Updater : public Toolkit::Thread,
                public Toolkit::EventNotifier<LiveUpdateEvent>,
                public LiveUpdateEvent {
public:
    static constexpr unsigned c_uHeartbeatMs = 2000;
    static constexpr int64_t c_uDescriptionLimit = 64 * 1024;   // bytes of "update.txt" accepted

    static void CreateInstance();
    static Toolkit::smart_ptr<Updater> GetInstance();
    static void ReleaseInstance();

    ~Updater() override;

    bool LiveUpdateManager(const TString<wchar_t>& ignored, const TString<wchar_t>& baseUrl,
                           const TString<wchar_t>& descriptionName, bool resume,
                           const TString<wchar_t>& lastVersion);
    void SetStep(LiveUpdateStep step);
    bool ChangeUrl(const TString<wchar_t>& url);
    void Reset();
    void SetToRemoveFile(bool remove);

    bool PauseDownload();
    bool ResumeDownload();
    bool IsPaused();
    bool IsDownloadRunning();
    void StopDownload(bool notify);
    void AbortDownload();
    void Abort(bool kill);
    void Stop();
    void CleanUpdater(bool stopEngine);
    void GetStats(unsigned long long& total, unsigned long long& received);

    TString<wchar_t> GetVersion();
    TString<wchar_t> GetFileSize();
    TString<wchar_t> GetUpdatePath();
    TString<wchar_t> GetUpdateFileName();
    bool IsNewVersionAvailable() const { return m_newVersion; }

    void GetUpdateFullFileName(TString<wchar_t>& out);
    LiveUpdateStatus CheckDescriptionFile();
    bool CheckCRC(const TString<wchar_t>& path) const;
    bool ReadScript(const TString<wchar_t>& path, DescriptionTable& table);
    static TString<wchar_t> GetValue(const DescriptionTable& table, const TString<wchar_t>& key);
    unsigned long long GetDownloadedFileSize();

    void OnDownloadProgress(LiveUpdateStep step, LiveUpdateStatus status, bool& flag) override;

protected:
    int DoWork() override;

private:
    Updater();

    void UpdateStatus(LiveUpdateStep step, LiveUpdateStatus status);
    template <class Fn>
    void NotifyAll(Fn&& fn);
    LiveUpdateStatus StartDescriptionFetch(LiveUpdateStep step);
    LiveUpdateStatus StartPackageFetch();
    LiveUpdateStatus ReplaceThread();
    // `limit`: the longest document the fetch takes, in bytes.
    LiveUpdateStatus RunThread(LiveUpdateStep step, int64_t limit);
    void DropThread();
    void JoinRetired();
    void StartHeartbeat();
    void PauseHeartbeat();
    bool CheckSignature(const TString<wchar_t>& path);
    void ReadSettings();
    TString<wchar_t> DirectoryPrefix() const;
    void RemoveStalePackage(const TString<wchar_t>& name);
    Toolkit::smart_ptr<LiveUpdateEvent> Self() const;
    Toolkit::smart_ptr<LiveUpdateThread> CurrentThread();

    std::atomic<int> m_step{LU_STEP_IDLE};
    std::atomic<bool> m_aborted{false};
    DescriptionTable m_table;
    std::recursive_mutex m_stepLock;
    std::mutex m_threadLock;
    Toolkit::smart_ptr<LiveUpdateThread> m_thread;   // under m_threadLock
    std::list<Toolkit::smart_ptr<LiveUpdateThread>> m_retired;   // replaced from their own thread
    TString<wchar_t> m_remoteUrl;
    TString<wchar_t> m_descriptionPath;
    TString<wchar_t> m_downloadDirectory;
    TString<wchar_t> m_packageName;
    TString<wchar_t> m_packagePath;
    TString<wchar_t> m_baseUrl;
    TString<wchar_t> m_descriptionName;
    std::atomic<unsigned long long> m_storedTotal{0};
    std::atomic<unsigned long long> m_storedReceived{0};
    mutable Toolkit::Mutex m_engineMutex;
    TString<wchar_t> m_versionText;
    TString<wchar_t> m_sizeText;
    std::atomic<bool> m_newVersion{false};
    bool m_removePartial = false;
    bool m_resume = false;
    std::atomic<bool> m_notify{true};
    PackageSignature m_signature;

    // Heartbeat: paused and its sends checked under the listener lock, so
    // that no (7, 19) follows a result.
    bool m_beatPaused = true;
    bool m_beatRunning = false;
    bool m_beatExit = false;
    std::mutex m_beatLock;
    std::condition_variable m_beatWake;

    static Toolkit::smart_ptr<Updater>* s_pInstance;
};

}  // namespace LiveUpdateLib
