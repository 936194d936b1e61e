/*
 * Runs one fetch on its own thread and reports its outcome, as a LiveUpdateStatus, to the
 * listeners. SetFile comes first, then Start; DoWork downloads, then calls each listener once.
 * Pausing and stopping go through the abort and pause fields of FetchKit::httpstats, which are
 * shared by the whole process, so two fetches must not overlap.
 */
#include "autoupd/LiveUpdateThread.h"

#include "fetchkit/fetchkit.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"

namespace LiveUpdateLib {

LiveUpdateThread::LiveUpdateThread() = default;

// Joins while the members DoWork uses still exist; by the time the base class destructor runs they
// are gone.
LiveUpdateThread::~LiveUpdateThread() { Stop(); }

void LiveUpdateThread::SetFile(LiveUpdateStep step, const std::string& url, const std::string& localPath) {
    m_step = step;
    m_url = url;
    m_localPath = localPath;
}

bool LiveUpdateThread::Start() {
    FetchKit::httpstats.abort = 0;
    FetchKit::httpstats.pause = 0;
    return Run();
}

void LiveUpdateThread::Stop() {
    if (!IsRunning()) {
        // Nothing is left to abort, but a finished thread is still joined; the shared abort field
        // stays untouched.
        Wait();
        return;
    }
    FetchKit::httpstats.abort = 1;
    // Clearing the pause keeps the transfer from being held there while Wait blocks on it.
    FetchKit::httpstats.pause = 0;
    Wait();
}

bool LiveUpdateThread::PauseTransfer() {
    if (!IsRunning()) return false;
    FetchKit::httpstats.pause = 1;
    return true;
}

bool LiveUpdateThread::ResumeTransfer() {
    if (!IsRunning()) return false;
    FetchKit::httpstats.pause = 0;
    return true;
}

bool LiveUpdateThread::IsTransferPaused() const { return IsRunning() && FetchKit::httpstats.pause != 0; }

int LiveUpdateThread::DoWork() {
    LiveUpdateStatus status = DownloadFile();
    bool flag = false;
    // Listeners may drop themselves while called: walk a copy, under the lock.
    Toolkit::MutexLocker lock(m_mutex);
    auto listeners = m_listeners;
    for (auto& l : listeners) l->OnDownloadProgress(m_step, status, flag);
    return 0;
}

LiveUpdateStatus LiveUpdateThread::DownloadFile() {
    // Stays the answer for a result no branch below names, and for an oversized description.
    LiveUpdateStatus status = LU_RETRIEVAL_FAILED;
    if (m_url.empty() || m_localPath.empty()) return LU_EMPTY_URL_OR_PATH;

    char* file = nullptr;
    char* newloc = nullptr;
    int result = FetchKit::retrieve_url(m_url.c_str(), &file, &newloc, nullptr, nullptr, FetchKit::opt.recursive);
    if (result == FetchKit::FETCH_RETRIEVED && FetchKit::file_exists_p(m_localPath.c_str()) && newloc == nullptr) {
        status = LU_OK;
    } else if (result == FetchKit::FETCH_RETRIEVED) {
        status = LU_NO_NEW_VERSION;   // the file is not where it was expected, or came from elsewhere
    } else if (static_cast<unsigned>(result) <= 9u) {
        // The unsigned cast turns negative results into huge numbers, so just 0 to 9 land here,
        // less FETCH_RETRIEVED, which is taken above.
        status = LU_CONNECTION_FAILED;
    } else if (result == FetchKit::FETCH_HTTP_ERROR) {
        status = LU_NO_NEW_VERSION;
    } else if (result == FetchKit::FETCH_ABORTED) {
        status = LU_STOPPED;
    } else if (result == FetchKit::FETCH_TOO_LARGE) {
        TK_LOG(0, L"DownloadFile(" << m_url << L"): the document is longer than accepted, dropped");
        // A package longer than its description states is not the one described.
        if (m_step == LU_STEP_PACKAGE) status = LU_PACKAGE_REJECTED;
    }
    TK_LOG(2, L"DownloadFile(" << m_url << L") retrieve_url=" << result << L", LUstatus=" << static_cast<int>(status));
    FetchKit::xfree(file);
    FetchKit::xfree(newloc);
    return status;
}

}  // namespace LiveUpdateLib
